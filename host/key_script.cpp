/*
 * Turns characters into a time-ordered list of key press and release bytes, then hands them out as
 * machine time reaches them. The constructor builds the whole list through Add; after that Poll
 * only moves next_ forward. ScriptedKeyHost puts such a script in front of another host's keys.
 */
#include "host/key_script.h"

#include <algorithm>
#include <stdexcept>

#include "pc/keyboard.h"

bool KeyScript::CanType(std::string_view keys) {
  return std::all_of(keys.begin(), keys.end(), [](char c) { return pc::KeyStrokeOfCharacter(c).has_value(); });
}

KeyScript::KeyScript(std::string_view keys, std::optional<pc::Nanos> esc_at) {
  pc::Nanos time = kFirstKeyTime;
  for (char c : keys) {
    const std::optional<pc::KeyStroke> stroke = pc::KeyStrokeOfCharacter(c);
    if (!stroke) throw std::invalid_argument(std::string("no key types the character '") + c + "'");
    // Shift shares its times with the key, so the order of these calls puts it down before the key
    // and up after it. The first key goes down at 500 ms and up at 550, the second down at 750.
    if (stroke->shift) Add(time, pc::kScanLeftShift);
    Add(time, stroke->make_code);
    Add(time + kKeyHold, static_cast<uint8_t>(stroke->make_code | pc::kBreakBit));
    if (stroke->shift) Add(time + kKeyHold, static_cast<uint8_t>(pc::kScanLeftShift | pc::kBreakBit));
    time += kKeySpacing;
  }
  if (esc_at) Add(*esc_at, pc::kScanEscape);
}

void KeyScript::Add(pc::Nanos time, uint8_t scan_code) {
  // The search finds the place after all equal times, which keeps bytes of one moment in order of
  // adding.
  auto at = std::upper_bound(bytes_.begin(), bytes_.end(), time,
                             [](pc::Nanos t, const TimedByte& b) { return t < b.time; });
  bytes_.insert(at, TimedByte{time, scan_code});
}

std::optional<pc::KeyEvent> KeyScript::Poll(pc::Nanos now) {
  if (Finished() || bytes_[next_].time > now) return std::nullopt;
  // One byte a call, even when several are due.
  return pc::KeyEvent{bytes_[next_++].scan_code};
}

std::optional<pc::Nanos> KeyScript::NextTime() const {
  if (Finished()) return std::nullopt;
  return bytes_[next_].time;
}

ScriptedKeyHost::ScriptedKeyHost(std::unique_ptr<pc::Host> inner, KeyScript script)
    : inner_(std::move(inner)), script_(std::move(script)) {}

std::optional<pc::KeyEvent> ScriptedKeyHost::PollKey(pc::Nanos now) {
  // While a script byte is due, the wrapped host is not asked.
  if (std::optional<pc::KeyEvent> key = script_.Poll(now)) return key;
  return inner_->PollKey(now);
}

std::optional<pc::Nanos> ScriptedKeyHost::NextKeyTime() const {
  std::optional<pc::Nanos> scripted = script_.NextTime();
  std::optional<pc::Nanos> typed = inner_->NextKeyTime();
  if (scripted && typed) return std::min(*scripted, *typed);
  return scripted ? scripted : typed;
}
