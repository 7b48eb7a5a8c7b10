// The tick rates of the whole show on every sound path: the divisor each
// timed scene programs, as the stand-in PC's timer counts it, and the
// stretches that run with the timer stopped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/checkpoints/show_run.h"
#include "tests/support/timeline_log.h"

namespace checkpoints {
namespace {

const std::filesystem::path kDataFile = FLUXOR_BINARY_DIR "/FLUXOR.EXE";

// A divisor a scene programs, and the phase it starts when the scene
// changes its rate part-way.
struct Rate {
  std::string scene, phase;
  uint32_t divisor;
};

// In the order the show programs them.
const std::vector<Rate> kRates = {
    {"intro", "", 1790}, {"intro", "bounce", 2136}, {"intro", "shrink", 1888}, {"tile", "", 1200},
    {"meshes", "", 3284}, {"shatter", "", 3900},    {"balls", "", 1245},       {"town", "", 3681},
    {"cube", "", 1501},  {"tunnel", "", 17000},
};
// These run with the timer stopped, at the standard rate (divisor 65536).
const std::vector<std::string> kUntimed = {"dots", "credits"};

struct Case {
  const char* path;
  uint32_t factor;  // of the Sound Blaster's correction, 1024 = none
};

// The scene and phase under way at machine time `time`.
std::pair<std::string, std::string> SceneAt(const std::vector<std::string>& timeline, pc::Nanos time) {
  std::pair<std::string, std::string> at = {"setup", ""};
  for (const std::string& line : timeline) {
    if (timeline_log::Nanos(timeline_log::Field(line, "t")) > time) break;
    const std::string ev = timeline_log::Field(line, "ev");
    if (ev == "scene") at = {timeline_log::Field(line, "name"), ""};
    if (ev == "phase") at.second = timeline_log::Field(line, "name");
  }
  return at;
}

// From the start of `scene` to the start of the next or the exit.
std::pair<pc::Nanos, pc::Nanos> SceneTimes(const std::vector<std::string>& timeline, const std::string& scene) {
  pc::Nanos start = -1;
  for (const std::string& line : timeline) {
    const std::string ev = timeline_log::Field(line, "ev");
    const pc::Nanos t = timeline_log::Nanos(timeline_log::Field(line, "t"));
    if (start >= 0 && (ev == "scene" || ev == "exit")) return {start, t};
    if (ev == "scene" && timeline_log::Field(line, "name") == scene) start = t;
  }
  return {start, -1};
}

class TimerFigures : public ::testing::TestWithParam<Case> {};

TEST_P(TimerFigures, EveryTimedSceneProgramsItsDivisorAndTheOthersRunWithTheTimerStopped) {
  const SoundPath& path = *FindSoundPath(GetParam().path);
  const std::filesystem::path work =
      std::filesystem::path(::testing::TempDir()) / ("fluxor-timer-" + std::to_string(::getpid()) + path.name);
  const ShowRun run = RunShow(path, kDataFile, work, {});
  std::filesystem::remove_all(work);
  ASSERT_EQ(run.error, "");

  // The rates programmed after the setup, in order, where they came into force.
  std::vector<Rate> seen;
  for (const TimerChange& change : run.timer) {
    const auto [scene, phase] = SceneAt(run.timeline, change.time);
    if (scene != "setup" && change.divisor != 65536) seen.push_back({scene, phase, change.divisor});
  }
  ASSERT_EQ(seen.size(), kRates.size());
  for (size_t i = 0; i < kRates.size(); ++i) {
    const Rate& want = kRates[i];
    EXPECT_EQ(seen[i].scene, want.scene) << "rate " << i;
    EXPECT_EQ(seen[i].divisor, want.divisor * GetParam().factor >> 10) << want.scene << " " << want.phase;
    if (!want.phase.empty()) {
      EXPECT_EQ(seen[i].phase, want.phase) << want.scene << " " << want.divisor;
    }
  }
  for (const std::string& scene : kUntimed) {
    const auto [start, end] = SceneTimes(run.timeline, scene);
    ASSERT_GE(end, 0) << scene;
    uint32_t divisor = 0;
    for (const TimerChange& change : run.timer)
      if (change.time <= (start + end) / 2) divisor = change.divisor;
    EXPECT_EQ(divisor, 65536u) << scene << " runs with the timer stopped";
  }
}

INSTANTIATE_TEST_SUITE_P(SoundPaths, TimerFigures,
                         ::testing::Values(Case{"none", 1024}, Case{"gus", 1024}, Case{"sb8000", 1005},
                                           Case{"sb10000", 1004}, Case{"sb16000", 1001}, Case{"sb20000", 1001}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.path); });

}  // namespace
}  // namespace checkpoints
