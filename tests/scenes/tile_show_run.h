// Test support for the second and third scenes: the program run headless on
// a stand-in PC with the data file the build makes and a chain of the music
// start, the tile and (optionally) the third scene; the timeline it writes,
// read back; frames taken at moments of a reference run; and PNG dumps of
// frames when FLUXOR_TEST_PNG_DIR is set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/png_file.h"
#include "music/loader.h"
#include "pc/keyboard.h"
#include "runtime/datafile.h"
#include "scenes/meshes/third_scene.h"
#include "scenes/tile/tile_scene.h"
#include "show/startup.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/program_entry.h"
#include "tests/support/timeline_log.h"

namespace tile_show {

constexpr pc::Nanos kMillisecond = 1'000'000;
constexpr pc::Nanos kSecond = 1000 * kMillisecond;
constexpr pc::Nanos kRetrace = kSecond / 70;
const std::filesystem::path kDataFile = FLUXOR_BINARY_DIR "/FLUXOR.EXE";

// Machine time of `ticks` timer ticks at a divisor.
inline pc::Nanos TicksAt(int64_t ticks, int64_t divisor) { return ticks * divisor * kSecond / 1193182; }

using timeline_log::Event;

struct Timeline {
  std::vector<Event> events;

  // The first event of kind `ev` whose name (or wait condition) is `name`,
  // within `scene` when given.
  const Event* Find(const std::string& ev, const std::string& name = {}, const std::string& scene = {}) const {
    for (const Event& e : events)
      if (e.ev == ev && (name.empty() || e.name == name || e.what == name) && (scene.empty() || e.scene == scene))
        return &e;
    return nullptr;
  }
  // Start of the n-th (from 0) phase `name` of `scene`, -1 when there is none.
  pc::Nanos Phase(const std::string& scene, const std::string& name, int n = 0) const {
    for (const Event& e : events)
      if (e.ev == "phase" && e.scene == scene && e.name == name && n-- == 0) return e.t;
    return -1;
  }
  pc::Nanos Scene(const std::string& name) const {
    const Event* e = Find("scene", name);
    return e ? e->t : -1;
  }
  // Phase names of `scene` in order, repeats folded.
  std::vector<std::string> Phases(const std::string& scene) const {
    std::vector<std::string> names;
    for (const Event& e : events)
      if (e.ev == "phase" && e.scene == scene && (names.empty() || names.back() != e.name)) names.push_back(e.name);
    return names;
  }
  const Event* FirstOrder(int value) const {
    for (const Event& e : events)
      if (e.ev == "order" && e.value == value) return &e;
    return nullptr;
  }
};

inline Timeline ReadTimeline(const std::filesystem::path& path) { return {timeline_log::ReadTimeline(path)}; }

// The music starts where the intro would have started it.
inline void StartMusicScene() { StartMusic(); }

inline const SceneEntry kTileChain[] = {&StartMusicScene, &TileScene};
inline const SceneEntry kThirdChain[] = {&StartMusicScene, &TileScene, &ThirdScene};

struct RunResult {
  int code = -1;
  Timeline timeline;
};

// Answers the sound setup with `answers` (digits a tenth of a second apart)
// and runs the program on the attached machine with `chain` as its scenes.
inline RunResult RunChain(pc::Machine& machine, TestHost& host, const std::string& answers,
                          std::span<const SceneEntry> chain, const std::filesystem::path& timeline) {
  pc::Nanos at = 100 * kMillisecond;
  for (char digit : answers) {
    host.PressKey(at, pc::KeyStrokeOfCharacter(digit)->make_code);
    at += 100 * kMillisecond;
  }
  machine.timeline().Open(timeline.string());
  RunResult result;
  result.code = RunProgramEntry(chain);
  machine.timeline().Close();
  result.timeline = ReadTimeline(timeline);
  return result;
}

// A fixture on the data file; tests are skipped while it is not built.
class ShowTest : public MachineFixture {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kDataFile)) GTEST_SKIP() << "the data file is not built: " << kDataFile;
    config.file_overrides[DataFileName] = kDataFile;
    MachineFixture::SetUp();
  }

  RunResult Run(const std::string& answers, std::span<const SceneEntry> chain) {
    return RunChain(machine(), host, answers, chain, directory() / "timeline.jsonl");
  }

  // The newest scan-out at machine time `t`, copied into `into`.
  void SnapshotAt(pc::Nanos t, TestHost::Frame* into) {
    machine().scheduler().Schedule(t, this, [this, into] { *into = host.last_frame; });
  }
};

// The timeline of a run without sound on a machine of its own, made once per
// chain: the moments that other runs aim at.
inline const Timeline& ReferenceTimeline(pc::Machine& attached, std::span<const SceneEntry> chain) {
  static std::vector<std::pair<const SceneEntry*, Timeline>> made;
  for (const auto& [key, timeline] : made)
    if (key == chain.data()) return timeline;
  pc::MachineConfig config;
  config.current_directory = std::filesystem::temp_directory_path();
  config.file_overrides[DataFileName] = kDataFile;
  TestHost host;
  pc::Machine machine(config, host);
  AttachMachine(&machine);
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("fluxor-tile-reference-" + std::to_string(::getpid()) + ".jsonl");
  RunResult result = RunChain(machine, host, "2", chain, path);
  std::filesystem::remove(path);
  AttachMachine(&attached);
  made.emplace_back(chain.data(), std::move(result.timeline));
  return made.back().second;
}

// Writes a scan-out as `name`.png into FLUXOR_TEST_PNG_DIR, if that is set.
inline void DumpIfAsked(const std::string& name, const TestHost::Frame& frame) {
  const char* dir = std::getenv("FLUXOR_TEST_PNG_DIR");
  if (dir == nullptr || *dir == '\0' || frame.pixels.size() != 64000u) return;
  IndexedImage image;
  image.width = 320;
  image.height = 200;
  image.indices = frame.pixels;
  for (uint8_t component : frame.dac) image.palette.push_back(static_cast<uint8_t>(component * 255 / 63));
  WritePngFile(std::filesystem::path(dir) / (name + ".png"), image);
}

// How many pixels of a frame have a colour in first..last.
inline int PixelsIn(const TestHost::Frame& frame, int first, int last) {
  int count = 0;
  for (uint8_t p : frame.pixels) count += (p >= first && p <= last) ? 1 : 0;
  return count;
}

}  // namespace tile_show
