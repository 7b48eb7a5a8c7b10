// What the program does with bad input, one case per row of the README's
// table: a data file damaged in each way the start-up check knows, a module
// the reader rejects, ULTRASND values that name no usable card, too little
// memory, outputs that cannot be written. Each ends with a message that says
// what is wrong and exit status 1, before anything of the show is shown.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/datafile.h"
#include "sound/ultrasound.h"
#include "tests/reliability/fluxor_process.h"
#include "tests/support/machine_fixture.h"

namespace reliability {
namespace {

// The built data file with `change` applied.
std::string DamagedDataFile(void (*change)(std::string&)) {
  std::string bytes = ReadWholeFile(kDataFile);
  change(bytes);
  return bytes;
}

struct BadRun {
  const char* what;
  std::vector<std::string> args;
  std::optional<std::string> data_file;  // written as damaged.exe and named with --data
  std::optional<std::string> ultrasnd;   // the ULTRASND of the run's environment
  std::string message;                   // on the terminal: the text screen, or the error
  bool on_text_screen;                   // the message is what the text screen shows (else standard error)
};

class BadInput : public ReliabilityTest {
 protected:
  void RunAllAndCheck(const std::vector<BadRun>& cases) {
    std::vector<Invocation> runs;
    for (size_t i = 0; i < cases.size(); ++i) {
      Invocation run;
      run.directory = RunDirectory("case" + std::to_string(i));
      run.args = {"--headless", "--timeline", "t.jsonl"};
      if (cases[i].data_file) {
        WriteWholeFile(run.directory / "damaged.exe", *cases[i].data_file);
        run.args.insert(run.args.end(), {"--data", "damaged.exe"});
      }
      run.args.insert(run.args.end(), cases[i].args.begin(), cases[i].args.end());
      run.environment["ULTRASND"] = cases[i].ultrasnd;
      runs.push_back(run);
    }
    const std::vector<RunResult> results = RunAll(runs);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].what);
      EXPECT_EQ(results[i].ending.status, 1) << results[i].err;
      if (cases[i].on_text_screen) {
        EXPECT_EQ(results[i].out, cases[i].message + "\n");
      } else {
        EXPECT_NE(results[i].err.find(cases[i].message), std::string::npos) << results[i].err;
        EXPECT_EQ(results[i].out, "");
      }
      if (cases[i].data_file && !cases[i].on_text_screen) {
        EXPECT_NE(results[i].err.find("damaged.exe"), std::string::npos) << "names the file: " << results[i].err;
      }
      const std::filesystem::path timeline = runs[i].directory / "t.jsonl";
      if (!std::filesystem::exists(timeline)) continue;  // the run stopped before it could open it
      const std::vector<Event> events = ParseTimeline(ReadWholeFile(timeline));
      ASSERT_EQ(events.size(), 1u) << "no scene starts";
      EXPECT_EQ(events[0].code, 1);
    }
  }
};

TEST_F(BadInput, DamagedDataFileStopsBeforeTheShowNamingTheCheckThatFailed) {
  RunAllAndCheck({
      {"cut short", {"--sound", "none"}, DamagedDataFile([](std::string& b) { b.resize(0x10000); }), std::nullopt,
       "FLUXOR.EXE is cut short in chunk 6 (a credit picture).", false},
      {"empty", {"--sound", "none"}, DamagedDataFile([](std::string& b) { b.clear(); }), std::nullopt,
       "FLUXOR.EXE is cut short in chunk 0 (the title picture).", false},
      {"picture header", {"--sound", "none"},
       DamagedDataFile([](std::string& b) { b[ChunkDirectory[15]] = 0; }), std::nullopt,
       "FLUXOR.EXE has a bad picture header in chunk 15 (the first picture).", false},
      {"palette marker", {"--sound", "none"},
       DamagedDataFile([](std::string& b) { b[ChunkDirectory[0] + ChunkByteCounts[0] - 769] ^= 0xFF; }),
       std::nullopt, "FLUXOR.EXE has no palette marker in chunk 0 (the title picture).", false},
      {"no module", {"--sound", "none"},
       DamagedDataFile([](std::string& b) { b.replace(kModuleOffset + 0x2C, 4, "SCRX"); }), std::nullopt,
       "FLUXOR.EXE has no music module after its chunks.", false},
      {"a directory", {"--sound", "none", "--data", "."}, std::nullopt, std::nullopt,
       "the data file . is a directory", false},
      {"a device", {"--sound", "none", "--data", "/dev/zero"}, std::nullopt, std::nullopt,
       "the data file /dev/zero is not a regular file (a device or a FIFO)", false},
  });
}

TEST_F(BadInput, ModuleTheReaderRejectsEndsTheSetupWithItsCause) {
  const std::string slow = DamagedDataFile([](std::string& b) { b[kModuleOffset + 0x31] = 0; });
  const std::string cut = DamagedDataFile([](std::string& b) { b.resize(kModuleOffset + 0x2000); });
  RunAllAndCheck({
      {"speed 0, Sound Blaster", {"--sound", "sb", "--rate", "8000"}, slow, std::nullopt,
       "Music module rejected: initial speed 0 is outside 1-31.", true},
      {"speed 0, UltraSound", {"--sound", "gus"}, slow, std::nullopt,
       "Music module rejected: initial speed 0 is outside 1-31.", true},
      {"samples cut off", {"--sound", "sb", "--rate", "20000"}, cut, std::nullopt,
       "Music module rejected: the file ends inside sample 1.", true},
  });

  // Without sound the module is never read, and the show runs.
  Invocation silent;
  silent.directory = RunDirectory("silent");
  WriteWholeFile(silent.directory / "damaged.exe", slow);
  silent.args = {"--headless", "--sound", "none", "--data", "damaged.exe", "--esc-at", "5"};
  const RunResult result = RunToEnd(silent);
  EXPECT_EQ(result.ending.status, 0) << result.err;
}

TEST_F(BadInput, UltrasndThatNamesNoUsableCardIsNotDetected) {
  RunAllAndCheck({
      {"another base", {"--sound", "gus"}, std::nullopt, "250,3,3,5,5", "UltraSound not detected.", true},
      {"no lines", {"--sound", "gus"}, std::nullopt, "240", "UltraSound not detected.", true},
      {"a line the card cannot take", {"--sound", "gus"}, std::nullopt, "240,3,3,9,9", "UltraSound not detected.", true},
      {"letters", {"--sound", "gus"}, std::nullopt, "xyz", "UltraSound not detected.", true},
      {"empty", {"--sound", "gus"}, std::nullopt, "", "UltraSound not detected.", true},
      {"no card, no variable", {"--sound", "gus", "--no-gus"}, std::nullopt, std::nullopt,
       "ULTRASND environment variable not found.", true},
  });

  // One too long for the DOS environment is left out of it, and a warning
  // says so.
  Invocation run;
  run.directory = RunDirectory("overlong");
  run.args = {"--headless", "--sound", "gus"};
  run.environment["ULTRASND"] = "240,3,3,5,5" + std::string(40000, ' ');
  const RunResult result = RunToEnd(run);
  EXPECT_EQ(result.ending.status, 1);
  EXPECT_EQ(result.out, "ULTRASND environment variable not found.\n");
  EXPECT_NE(result.err.find("fluxor: ULTRASND is 40011 characters long, more than the DOS environment of 32768 bytes"),
            std::string::npos)
      << result.err;
}

TEST_F(BadInput, TooLittleMemoryAndUnwritableOutputs) {
  RunAllAndCheck({
      {"below the machine's least", {"--sound", "none", "--conventional-kb", "64"}, std::nullopt, std::nullopt,
       "conventional memory must be 96 to 640 KB, not 64", false},
      {"timeline in a missing directory", {"--sound", "none", "--timeline", "missing/t.jsonl"}, std::nullopt, std::nullopt,
       "cannot write missing/t.jsonl: the directory missing does not exist", false},
      {"frames under a file", {"--sound", "none", "--frames", "/dev/null/frames"}, std::nullopt, std::nullopt,
       "cannot create", false},
  });
}

TEST_F(BadInput, DataFileCutWhileTheShowRunsEndsItWithTheMessage) {
  const std::filesystem::path dir = RunDirectory("run");
  std::filesystem::copy_file(kDataFile, dir / "copy.exe");
  Invocation run;
  run.directory = dir;
  run.args = {"--headless", "--sound", "none", "--data", "copy.exe", "--timeline", "t.jsonl"};
  FluxorProcess process(run);
  ASSERT_TRUE(process.started());
  // When the town starts (the log is written line by line under a hidden
  // name until the end), the file is cut before the tunnel's palette and the
  // credits' pictures.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (bool cut = false; !cut;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    ASSERT_FALSE(process.Ended()) << process.Err();
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.path().filename().string().starts_with(".t.jsonl.fluxor-")) continue;
      if (ReadWholeFile(entry.path()).find("\"name\":\"town\"") == std::string::npos) continue;
      process.Signal(SIGSTOP);
      std::filesystem::resize_file(dir / "copy.exe", ChunkDirectory[5]);
      process.Signal(SIGCONT);
      cut = true;
    }
  }
  const Ending ending = process.Wait();
  EXPECT_EQ(ending.status, 1) << process.Err();
  // The tunnel's palette, or a credit picture when the cut came late.
  EXPECT_TRUE(process.Out().starts_with("FLUXOR.EXE is cut short in chunk 13 (the tunnel palette).") ||
              process.Out().starts_with("FLUXOR.EXE is cut short in chunk 5 (a credit picture)."))
      << process.Out();
  const std::vector<Event> events = ParseTimeline(ReadWholeFile(dir / "t.jsonl"));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().code, 1);
}

// The card's interrupt latch selects lines 2, 3, 5, 7, 11, 12 and 15; with
// any other first line the card could never interrupt, so it counts as not
// detected instead of leaving the show waiting for music that never moves.
class UltraSoundLines : public MachineFixture {};

TEST_F(UltraSoundLines, OnlyALatchableFirstLineMakesTheCardUsable) {
  for (uint16_t line = 0; line < 16; ++line) {
    Boot();
    UltraSoundBase = 0x240;
    UltraSoundPlaybackDma = UltraSoundRecordDma = 3;
    UltraSoundIrq = UltraSoundMidiIrq = line;
    UltraSoundPresent = false;
    const bool latchable = line == 2 || line == 3 || line == 5 || line == 7 || line == 11 || line == 12 || line == 15;
    EXPECT_EQ(InitUltraSound(), latchable) << "line " << line;
    EXPECT_EQ(UltraSoundPresent, latchable) << "line " << line;
    EXPECT_TRUE(Pc().InterruptFlag()) << "line " << line;
  }
}

}  // namespace
}  // namespace reliability
