// Test support for the fifth scene: a machine in mode 13h with the trig
// tables built and the data file the build makes, the timeline read back,
// and PNG copies of scan-outs when FLUXOR_TEST_PNG_DIR names a directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/png_file.h"
#include "runtime/datafile.h"
#include "runtime/platform.h"
#include "runtime/trig.h"
#include "sound/setup.h"
#include "tests/support/machine_fixture.h"

namespace finale_test {

constexpr pc::Nanos kMillisecond = 1'000'000;
constexpr pc::Nanos kSecond = 1000 * kMillisecond;
constexpr pc::Nanos kRetrace = kSecond / 70;
const std::filesystem::path kDataFile = FLUXOR_BINARY_DIR "/FLUXOR.EXE";

struct Event {
  pc::Nanos t = 0;
  std::string ev, scene, name, what;
  pc::Nanos end = -1;
  long count = -1;
};

// The raw text of `key`'s value in a one-line JSON object (strings unquoted).
inline std::string Field(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return {};
  const size_t begin = at + key.size() + 3;
  if (line[begin] == '"') return line.substr(begin + 1, line.find('"', begin + 1) - begin - 1);
  return line.substr(begin, line.find_first_of(",}", begin) - begin);
}

// "12.345678" seconds as nanoseconds; -1 when absent.
inline pc::Nanos Nanos(const std::string& seconds) {
  if (seconds.empty()) return -1;
  const size_t dot = seconds.find('.');
  return std::stoll(seconds.substr(0, dot)) * kSecond + std::stoll(seconds.substr(dot + 1)) * 1000;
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
    const std::string count = Field(line, "count");
    if (!count.empty()) e.count = std::stol(count);
    events.push_back(e);
  }
  return events;
}

inline const Event* Find(const std::vector<Event>& events, const std::string& ev, const std::string& name) {
  for (const Event& e : events)
    if (e.ev == ev && (e.name == name || e.scene == name || e.what == name)) return &e;
  return nullptr;
}

// A machine in mode 13h with the built data file, trig tables ready and no
// sound chosen. Tests that need the data file skip when it is not built.
class FinaleMachine : public MachineFixture {
 protected:
  void SetUp() override {
    if (std::filesystem::exists(kDataFile)) config.file_overrides[DataFileName] = kDataFile;
    MachineFixture::SetUp();
    machine().SetVideoMode(0x13);
    BuildTrigTables();
    SoundDevice = kNoSound;
  }
  void RequireDataFile() {
    if (!std::filesystem::exists(kDataFile)) GTEST_SKIP() << "the data file is not built: " << kDataFile;
  }
  // The timeline of this machine, written to a file of the test's directory.
  void OpenTimeline() { machine().timeline().Open((directory() / "timeline.jsonl").string()); }
  std::vector<Event> CloseTimeline() {
    machine().timeline().Close();
    return ReadTimeline(directory() / "timeline.jsonl");
  }
  // The 6-bit DAC components of colour `index`, read through the DAC ports.
  std::array<uint8_t, 3> DacEntry(uint8_t index) {
    Out(0x3C7, index);
    return {In(0x3C9), In(0x3C9), In(0x3C9)};
  }
  uint8_t* Video() { return Pc().At(0xA000, 0); }
};

// Writes a graphics scan-out as FLUXOR_TEST_PNG_DIR/<name>.png when the
// variable is set.
inline void MaybeWritePng(const TestHost::Frame& frame, const std::string& name) {
  const char* dir = std::getenv("FLUXOR_TEST_PNG_DIR");
  if (dir == nullptr || !frame.graphics) return;
  IndexedImage image;
  image.width = 320;
  image.height = 200;
  image.indices = frame.pixels;
  image.palette.resize(768);
  for (int i = 0; i < 768; ++i) image.palette[i] = static_cast<uint8_t>(frame.dac[i] * 255 / 63);
  std::filesystem::create_directories(dir);
  WritePngFile(std::filesystem::path(dir) / (name + ".png"), image);
}

}  // namespace finale_test
