// Reading back the timeline log a run wrote (one JSON object per line), for
// tests that check scenes, phases, waits and frame counts.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/scheduler.h"

namespace timeline_log {

struct Event {
  pc::Nanos t = 0;  // machine time of the record
  std::string ev, scene, name, what;
  pc::Nanos end = -1;  // waits: when the wait ended
  long count = -1;     // frames: the scene's frame count
  int value = -1;      // order: the order; exit: the exit code
};

// The raw text of `key`'s value in a one-line JSON object (strings unquoted);
// empty when the key is absent.
inline std::string Field(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return {};
  const size_t begin = at + key.size() + 3;
  if (line[begin] == '"') return line.substr(begin + 1, line.find('"', begin + 1) - begin - 1);
  return line.substr(begin, line.find_first_of(",}", begin) - begin);
}

// "12.345678" seconds as nanoseconds; -1 when empty.
inline pc::Nanos Nanos(const std::string& seconds) {
  if (seconds.empty()) return -1;
  const size_t dot = seconds.find('.');
  return std::stoll(seconds.substr(0, dot)) * pc::kNanosPerSecond + std::stoll(seconds.substr(dot + 1)) * 1000;
}

inline std::vector<Event> ReadTimeline(const std::filesystem::path& path) {
  std::vector<Event> events;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    Event e;
    e.t = Nanos(Field(line, "t"));
    e.ev = Field(line, "ev");
    e.scene = Field(line, "scene");
    e.name = Field(line, "name");
    e.what = Field(line, "what");
    e.end = Nanos(Field(line, "end"));
    if (const std::string count = Field(line, "count"); !count.empty()) e.count = std::stol(count);
    if (const std::string value = Field(line, "value"); !value.empty()) e.value = std::stoi(value);
    if (const std::string code = Field(line, "code"); !code.empty()) e.value = std::stoi(code);
    events.push_back(e);
  }
  return events;
}

}  // namespace timeline_log
