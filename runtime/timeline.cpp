/*
 * Turns the show's events into timeline records: the functions join quoted JSON fields into one
 * string and pass it to the attached machine's log. Records carry the current machine time, except
 * waits, which carry their start.
 */
#include "runtime/timeline.h"

#include <string>

#include "runtime/platform.h"

namespace {

void Record(pc::Nanos time, const std::string& fields) { Pc().timeline().Record(time, fields); }
void Record(const std::string& fields) { Record(Pc().Now(), fields); }

std::string Event(std::string_view name) { return "\"ev\":" + pc::Timeline::Quote(name); }

// Machine time in seconds with six decimals, as the log writes its stamps.
std::string Seconds(pc::Nanos time) {
  // Digits below a microsecond are dropped: 1,002,003,456 ns gives 1,002,003.
  const pc::Nanos micros = time / 1000;
  std::string fraction = std::to_string(micros % 1'000'000);
  // Zeros in front keep six places: 2003 becomes 002003, so the result reads 1.002003 and not
  // 1.2003.
  fraction.insert(0, 6 - fraction.size(), '0');
  return std::to_string(micros / 1'000'000) + "." + fraction;
}

}  // namespace

void TimelineScene(std::string_view name) { Pc().timeline().RecordScene(Pc().Now(), name); }

void TimelinePhase(std::string_view scene, std::string_view name) {
  Record(Event("phase") + ",\"scene\":" + pc::Timeline::Quote(scene) + ",\"name\":" + pc::Timeline::Quote(name));
}

void TimelineOrder(int value) { Record(Event("order") + ",\"value\":" + std::to_string(value)); }

void TimelineWait(std::string_view what, pc::Nanos start, bool gave_up) {
  // Recorded once the wait is over, so its stamp can lie before those of records made meanwhile.
  Record(start, Event("wait") + ",\"what\":" + pc::Timeline::Quote(what) + ",\"end\":" + Seconds(Pc().Now()) +
                    (gave_up ? ",\"gave_up\":true" : ""));
}

void TimelineFrames(std::string_view scene, uint32_t count) {
  Record(Event("frames") + ",\"scene\":" + pc::Timeline::Quote(scene) + ",\"count\":" + std::to_string(count));
}

void TimelineEsc() { Record(Event("esc")); }

void TimelineExit(int code) { Record(Event("exit") + ",\"code\":" + std::to_string(code)); }
