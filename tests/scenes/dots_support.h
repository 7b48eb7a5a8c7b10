// Test support for the fourth scene: a machine in mode 13h with the data file
// the build makes, the program run with the fourth scene as its only scene,
// the timeline it writes read back, scan-outs taken at chosen moments, and
// PNG copies of them when FLUXOR_TEST_PNG_DIR names a directory.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/png_file.h"
#include "pc/keyboard.h"
#include "runtime/datafile.h"
#include "runtime/trig.h"
#include "scenes/dots/fourth_scene.h"
#include "show/startup.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/program_entry.h"
#include "tests/support/timeline_log.h"

namespace dots_test {

constexpr pc::Nanos kMillisecond = 1'000'000;
constexpr pc::Nanos kSecond = 1000 * kMillisecond;
// The stand-in PC's retraces come 70 times a second.
constexpr pc::Nanos kRetrace = kSecond / 70;
const std::filesystem::path kDataFile = FLUXOR_BINARY_DIR "/FLUXOR.EXE";

// Machine time of `ticks` timer ticks at a divisor.
inline pc::Nanos TicksAt(int64_t ticks, int64_t divisor) { return ticks * divisor * kSecond / 1'193'182; }

// ---- The timeline log ---------------------------------------------------------

using timeline_log::Event;
using timeline_log::ReadTimeline;

// A phase of one scene and how long it lasted: until the next phase or
// scene event.
struct Phase {
  std::string name;
  pc::Nanos start = 0;
  pc::Nanos length = 0;
};

inline std::vector<Phase> PhasesOf(const std::vector<Event>& events, const std::string& scene) {
  std::vector<Phase> phases;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].ev != "phase" || events[i].scene != scene) continue;
    Phase p{events[i].name, events[i].t, 0};
    for (size_t j = i + 1; j < events.size(); ++j) {
      if (events[j].ev == "phase" || events[j].ev == "scene" || events[j].ev == "frames") {
        p.length = events[j].t - p.start;
        break;
      }
    }
    phases.push_back(p);
  }
  return phases;
}

inline const Event* Find(const std::vector<Event>& events, const std::string& ev, const std::string& name = {}) {
  for (const Event& e : events) {
    if (e.ev == ev && (name.empty() || e.name == name || e.scene == name || e.what == name)) return &e;
  }
  return nullptr;
}

// Whole retraces in a span of machine time.
inline long Retraces(pc::Nanos span) { return static_cast<long>((span + kRetrace / 2) / kRetrace); }

// ---- Running the program ---------------------------------------------------

inline const std::array<SceneEntry, 1> kFourthSceneOnly = {&FourthScene};

// A machine with the data file the build makes; the program runs with the
// fourth scene as its only scene.
class FourthSceneRun : public MachineFixture {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kDataFile)) GTEST_SKIP() << "the data file is not built: " << kDataFile;
    config.file_overrides[DataFileName] = kDataFile;
    MachineFixture::SetUp();
  }

  // Answers the sound setup with `answers` (a tenth of a second apart) and
  // runs the program to its end. Returns the exit code.
  int Run(const std::string& answers) {
    pc::Nanos at = 100 * kMillisecond;
    for (char digit : answers) {
      host.PressKey(at, pc::KeyStrokeOfCharacter(digit)->make_code);
      at += 100 * kMillisecond;
    }
    const std::filesystem::path path = directory() / "timeline.jsonl";
    machine().timeline().Open(path.string());
    const int code = RunProgramEntry(kFourthSceneOnly);
    machine().timeline().Close();
    timeline = ReadTimeline(path);
    return code;
  }

  // The newest scan-out at machine time `t`, taken while the program runs.
  void SnapshotAt(pc::Nanos t, TestHost::Frame* into) {
    machine().scheduler().Schedule(t, this, [this, into] { *into = host.last_frame; });
  }

  std::vector<Event> timeline;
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

}  // namespace dots_test
