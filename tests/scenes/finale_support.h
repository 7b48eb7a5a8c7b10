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
#include "sound/device.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/timeline_log.h"

namespace finale_test {

constexpr pc::Nanos kMillisecond = 1'000'000;
constexpr pc::Nanos kSecond = 1000 * kMillisecond;
constexpr pc::Nanos kRetrace = kSecond / 70;
const std::filesystem::path kDataFile = FLUXOR_BINARY_DIR "/FLUXOR.EXE";

using timeline_log::Event;
using timeline_log::ReadTimeline;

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
