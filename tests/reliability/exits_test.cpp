// Every way out of the show: ESC in every phase of every scene, SIGINT and
// SIGTERM at the setup screen and during the show, a failed setup, too little
// memory for the module. Each ends through the one shut-down path: the text
// screen comes back (blank after the show, with its message after a failure)
// and the exit status says how it ended.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/reliability/fluxor_process.h"

namespace reliability {
namespace {

// ESC is tested at least once per frame or waited retrace; allowing for the
// longest single step of a loop, it ends the show well within this.
constexpr int64_t kEscLatencyUs = 60'000;

// The phases that do not test ESC at all: the intro's bounce, the flash at
// the end of the dot objects, the town's curtain, its wait for the music and
// its closing fade, the tunnel's fade. ESC pressed there ends the show at the
// first test after them. (The shatter's wait for the music and the pause
// after the vector balls do not test it either, but lie inside phases that
// do, away from their middle.)
bool TestsEsc(const std::string& scene, const std::string& phase) {
  static const std::pair<const char*, const char*> kUntested[] = {
      {"intro", "bounce"}, {"dots", "flash"},  {"town", "curtain"},
      {"town", "cue"},     {"town", "red fade"}, {"tunnel", "fade"}};
  for (const auto& [s, p] : kUntested)
    if (scene == s && phase == p) return false;
  return true;
}

// A phase and where it lies in the full run's timeline.
struct Phase {
  std::string scene, name;
  int64_t start_us, end_us;
  size_t index;  // of its event in the timeline
};

std::vector<Event> FullShowTimeline(const std::filesystem::path& dir, const std::vector<std::string>& sound) {
  Invocation full;
  full.directory = dir;
  full.args = {"--headless", "--timeline", "full.jsonl"};
  full.args.insert(full.args.end(), sound.begin(), sound.end());
  const RunResult result = RunToEnd(full);
  EXPECT_EQ(result.ending.status, 0) << result.err;
  return ParseTimeline(ReadWholeFile(dir / "full.jsonl"));
}

// Every phase with the time up to the next phase, scene or the end.
std::vector<Phase> PhasesOf(const std::vector<Event>& events) {
  std::vector<Phase> phases;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].ev != "phase") continue;
    int64_t end = events.back().t_us;
    for (size_t j = i + 1; j < events.size(); ++j) {
      if (events[j].ev == "phase" || events[j].ev == "scene" || events[j].ev == "exit") {
        end = events[j].t_us;
        break;
      }
    }
    phases.push_back({events[i].scene, events[i].name, events[i].t_us, end, i});
  }
  return phases;
}

class WaysOut : public ReliabilityTest {
 protected:
  // Runs the show with ESC pressed in the middle of each phase and checks that
  // the show ended there, cleanly, having run exactly as the full run did.
  void EscInEveryPhase(const std::vector<std::string>& sound, bool every_phase) {
    const std::vector<Event> full = FullShowTimeline(dir_, sound);
    ASSERT_FALSE(full.empty());
    std::vector<Phase> phases = PhasesOf(full);
    if (!every_phase) {
      std::vector<Phase> firsts;
      for (const Phase& phase : phases)
        if (firsts.empty() || firsts.back().scene != phase.scene) firsts.push_back(phase);
      phases = firsts;
    }
    std::vector<Invocation> runs;
    for (size_t i = 0; i < phases.size(); ++i) {
      Invocation run;
      run.directory = RunDirectory("esc" + std::to_string(i));
      run.args = {"--headless", "--timeline", "esc.jsonl", "--esc-at",
                  SecondsText((phases[i].start_us + phases[i].end_us) / 2)};
      run.args.insert(run.args.end(), sound.begin(), sound.end());
      runs.push_back(run);
    }
    const std::vector<RunResult> results = RunAll(runs);
    const std::vector<Phase> all_phases = PhasesOf(full);
    int64_t slowest = 0;
    for (size_t i = 0; i < phases.size(); ++i) {
      const Phase& phase = phases[i];
      const int64_t esc_at = (phase.start_us + phase.end_us) / 2;
      // When ESC is first looked at: at once, or where the next part that tests it begins.
      int64_t tested_from = esc_at;
      for (const Phase& later : all_phases) {
        if (later.end_us <= esc_at) continue;
        if (TestsEsc(later.scene, later.name)) break;
        tested_from = later.end_us;
      }
      SCOPED_TRACE(phase.scene + " / " + phase.name + " at " + SecondsText(esc_at));
      EXPECT_EQ(results[i].ending.status, 0) << results[i].err;
      EXPECT_EQ(results[i].out, "") << "the text screen is blank after the show";
      const std::vector<Event> events = ParseTimeline(ReadWholeFile(runs[i].directory / "esc.jsonl"));
      ASSERT_GE(events.size(), 2u);
      const Event& esc = events[events.size() - 2];
      ASSERT_EQ(esc.ev, "esc");
      EXPECT_EQ(events.back().ev, "exit");
      EXPECT_EQ(events.back().code, 0);
      EXPECT_GE(esc.t_us, esc_at);
      EXPECT_LE(esc.t_us - tested_from, kEscLatencyUs) << "ESC seen late";
      slowest = std::max(slowest, esc.t_us - tested_from);
      // Up to ESC the run logged what the full run logged (a wait is logged
      // when it ends, so one that ESC cut short is missing).
      const size_t logged = events.size() - 2;
      ASSERT_LE(logged, full.size());
      EXPECT_GE(logged, phase.index + 1) << "the phase began";
      for (size_t k = 0; k < logged; ++k) ASSERT_EQ(events[k].line, full[k].line) << "line " << k;
    }
    std::printf("%zu phases; ESC seen at most %s s after it was first tested\n", phases.size(),
                SecondsText(slowest).c_str());
  }
};

TEST_F(WaysOut, EscInEveryPhaseOfEveryScene) { EscInEveryPhase({"--sound", "none"}, !kSanitized); }

TEST_F(WaysOut, EscInEverySceneWithTheMusicPlaying) {
  EscInEveryPhase({"--sound", "sb", "--rate", "16000"}, false);
  EscInEveryPhase({"--sound", "gus"}, false);
}

// A setup failure ends through Shutdown without touching the screen again:
// the message stays as the only text and no scene starts.
TEST_F(WaysOut, SetupFailureLeavesItsMessage) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> ultrasnd;
    const char* message;
  } cases[] = {
      {{"--sound", "sb", "--rate", "8000", "--no-sb"}, std::nullopt, "Sound Blaster not detected.\n"},
      {{"--sound", "sb", "--rate", "8000", "--sb", "220,4"}, std::nullopt, "Sound Blaster not detected.\n"},
      {{"--sound", "gus", "--no-gus"}, std::nullopt, "ULTRASND environment variable not found.\n"},
      {{"--sound", "sb", "--rate", "20000", "--conventional-kb", "128"}, std::nullopt, "Not enough base memory.\n"},
      {{"--sound", "gus", "--conventional-kb", "128"}, std::nullopt, "Not enough base memory.\n"},
  };
  std::vector<Invocation> runs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    Invocation run;
    run.directory = RunDirectory("case" + std::to_string(i));
    run.args = {"--headless", "--timeline", "t.jsonl"};
    run.args.insert(run.args.end(), cases[i].args.begin(), cases[i].args.end());
    run.environment["ULTRASND"] = cases[i].ultrasnd;
    runs.push_back(run);
  }
  const std::vector<RunResult> results = RunAll(runs);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].message);
    EXPECT_EQ(results[i].ending.status, 1) << results[i].err;
    EXPECT_EQ(results[i].out, cases[i].message);
    const std::vector<Event> events = ParseTimeline(ReadWholeFile(runs[i].directory / "t.jsonl"));
    ASSERT_EQ(events.size(), 1u) << "no scene starts";
    EXPECT_EQ(events[0].ev, "exit");
    EXPECT_EQ(events[0].code, 1);
  }
}

// ---- Signals, on a window of a display of the test's own -------------------------

class SignalWaysOut : public ReliabilityTest {
 protected:
  void SetUp() override {
    ReliabilityTest::SetUp();
    if (display_.display().empty()) GTEST_SKIP() << "Xvfb did not start";
  }

  // A window run in real time with its terminal on a pseudo-terminal of the
  // test, whose settings must be the same after the run.
  Invocation WindowRun(std::vector<std::string> args) {
    Invocation run;
    run.directory = dir_;
    run.args = {"--timeline", "t.jsonl"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.environment["DISPLAY"] = display_.display();
    run.environment["SDL_AUDIODRIVER"] = "dummy";
    return run;
  }

  // Waits until the window is up and the handlers are in (the timeline is
  // opened after both), then `more` of the run's real time.
  static void WaitForTheWindow(FluxorProcess& process, const std::filesystem::path& timeline,
                               std::chrono::milliseconds more) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(timeline) && !process.Ended() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(more);
  }

  VirtualDisplay display_;
};

// SIGINT at the setup screen is Ctrl+C: DOS ends the program before anything
// was changed; the menu stays on the terminal and the status is 130.
TEST_F(SignalWaysOut, InterruptAtTheSetupScreen) {
  FluxorProcess process(WindowRun({}));
  ASSERT_TRUE(process.started());
  WaitForTheWindow(process, dir_ / "t.jsonl", std::chrono::milliseconds(300));
  process.Signal(SIGINT);
  const Ending ending = process.Wait(std::chrono::seconds(60));
  EXPECT_EQ(ending.status, 130) << process.Err();
  EXPECT_NE(process.Out().find("1 - Gravis UltraSound"), std::string::npos) << process.Out();
  EXPECT_NE(process.Out().find("^C"), std::string::npos) << process.Out();
  const std::vector<Event> events = ParseTimeline(ReadWholeFile(dir_ / "t.jsonl"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, 130);
}

// SIGTERM during the show is ESC: the show ends through Shutdown, the text
// screen comes back blank, the terminal is as it was and the status is 143.
TEST_F(SignalWaysOut, TerminateDuringTheShowLeavesTheTerminalAsItWas) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  Invocation run = WindowRun({"--sound", "sb", "--rate", "20000"});
  run.terminal = slave;
  std::string terminal_output;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) terminal_output.append(buffer, n);
  });
  Ending ending;
  {
    FluxorProcess process(run);
    // The answers are typed from 0.5 s on; the show starts at once after them.
    if (process.started()) WaitForTheWindow(process, dir_ / "t.jsonl", std::chrono::milliseconds(4000));
    process.Signal(SIGTERM);
    ending = process.Wait(std::chrono::seconds(60));
  }
  termios after{};
  const int got_after = ::tcgetattr(slave, &after);
  ::close(slave);
  reader.join();
  ::close(master);

  ASSERT_EQ(got_after, 0);
  EXPECT_EQ(ending.status, 143) << terminal_output;
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_oflag, after.c_oflag);
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_cflag, after.c_cflag);
  const std::vector<Event> events = ParseTimeline(ReadWholeFile(dir_ / "t.jsonl"));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].name, "intro") << "the show had started";
  EXPECT_EQ(events[events.size() - 2].ev, "esc") << "the show ended through its ESC test";
  EXPECT_EQ(events.back().code, 143);
  EXPECT_EQ(terminal_output.find("Select"), std::string::npos) << "the text screen is blank: " << terminal_output;
}

}  // namespace
}  // namespace reliability
