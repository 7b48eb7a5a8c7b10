// The whole show on every sound path against the checkpoint table: the
// screens at its retraces, the sound track of every scene and the timeline.
// A deliberate change is recorded with tests/checkpoints/update.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/checkpoints/show_run.h"
#include "tests/checkpoints/table.h"

namespace checkpoints {

// The path's name where a test names its parameter.
void PrintTo(const SoundPath& path, std::ostream* out) { *out << path.name; }

namespace {

const std::filesystem::path kDataFile = FLUXOR_BINARY_DIR "/FLUXOR.EXE";
const std::filesystem::path kTableFile = FLUXOR_SOURCE_DIR "/tests/checkpoints/checkpoints.txt";
const std::filesystem::path kScreenDir = FLUXOR_BINARY_DIR "/checkpoint-failures";

std::filesystem::path WorkDirectory(const std::string& name) {
  return std::filesystem::path(::testing::TempDir()) /
         ("fluxor-checkpoints-" + std::to_string(::getpid()) + "-" + name);
}

class WholeShowCheckpoints : public ::testing::TestWithParam<SoundPath> {};

TEST_P(WholeShowCheckpoints, ScreensSoundAndTimelineAreThoseOfTheTable) {
  const SoundPath& path = GetParam();
  Table table;
  try {
    table = ReadTable(kTableFile);
  } catch (const TableError& error) {
    FAIL() << error.what();
  }
  const Table expected = table.Of(path.name);
  ASSERT_FALSE(expected.frames.empty()) << "the table has no checkpoints of " << path.name
                                        << "; run tests/checkpoints/update";
  std::set<uint64_t> retraces;
  for (const FrameCheckpoint& frame : expected.frames) retraces.insert(frame.retrace);

  const std::filesystem::path work = WorkDirectory(path.name);
  const ShowRun run = RunShow(path, kDataFile, work, retraces);
  std::filesystem::remove_all(work);
  ASSERT_EQ(run.error, "") << path.name;

  const std::filesystem::path screens = kScreenDir / path.name;
  std::filesystem::remove_all(screens);
  const std::vector<std::string> problems = Compare(expected, TableOf(path.name, run, expected.frames), run, screens);
  std::string report;
  for (const std::string& problem : problems) report += "\n  " + problem;
  EXPECT_TRUE(problems.empty()) << problems.size() << " checkpoints differ:" << report
                                << "\nIf the change is meant, run tests/checkpoints/update and say why in the commit.";
}

INSTANTIATE_TEST_SUITE_P(SoundPaths, WholeShowCheckpoints, ::testing::ValuesIn(SoundPaths()),
                         [](const ::testing::TestParamInfo<SoundPath>& info) { return info.param.name; });

TEST(CheckpointRun, AShowThatCannotStartSaysWhyInsteadOfComparing) {
  const std::filesystem::path work = WorkDirectory("cannot-start");
  const ShowRun missing = RunShow(*FindSoundPath("none"), work / "NOTHERE.EXE", work, {});
  EXPECT_EQ(missing.error, "the show cannot start: the data file " + (work / "NOTHERE.EXE").string() + " is not built");

  const ShowRun no_card = RunShow({"nosb", {"--sound", "sb", "--rate", "8000", "--no-sb"}}, kDataFile, work, {});
  EXPECT_NE(no_card.error.find("exit status 1"), std::string::npos) << no_card.error;
  EXPECT_NE(no_card.error.find("Sound Blaster not detected."), std::string::npos) << no_card.error;
  std::filesystem::remove_all(work);
}

TEST(CheckpointTable, AMalformedLineIsAnErrorNamingIt) {
  const struct {
    const char* line;
    const char* says;
  } cases[] = {
      {"frame none 12 0123456789abcdef first intro", "7 fields"},
      {"frame none x2 0123456789abcdef first intro fade", "retrace is not a number"},
      {"frame none -2 0123456789abcdef first intro fade", "retrace is not a number"},
      {"frame none 12 0123456789ABCDEF first intro fade", "16 hex digits"},
      {"frame none 12 0123456789abcde first intro fade", "16 hex digits"},
      {"frame none 12 0123456789abcdef begin intro fade", "first, middle or last"},
      {"frame none 12  0123456789abcdef first intro fade", "7 fields"},
      {"frame none 12 0123456789abcdef first intro fade ", "trailing space"},
      {"sound none 0 10 0123456789abcdef setup extra", "6 fields"},
      {"sound none 0 ten 0123456789abcdef setup", "are numbers"},
      {"event none \"t\":0.5", "{JSON}"},
      {"picture none 1 2", "frame, a sound or an event"},
      {" frame none 12 0123456789abcdef first intro fade", "frame, a sound or an event"},
  };
  for (const auto& c : cases) {
    const std::string text = "# checkpoints\nframe none 1 0123456789abcdef first setup -\n" + std::string(c.line) + "\n";
    try {
      ParseTable(text, "t.txt");
      ADD_FAILURE() << "accepted: " << c.line;
    } catch (const TableError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("t.txt:3: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_NE(message.find(c.line), std::string::npos) << message;
    }
  }
}

TEST(CheckpointTable, WhatIsWrittenReadsBackTheSame) {
  Table table;
  table.frames = {{"sb8000", "town", "red fade", "middle", 23456, 0xfedcba9876543210ull}};
  table.sounds = {{"gus", "credits", 12, 345, 1}};
  table.events = {{"none", R"({"t":1.000000,"ev":"phase","scene":"credits","name":"pass 1"})"}};
  const Table back = ParseTable(FormatTable(table), "t.txt");
  EXPECT_EQ(back.frames, table.frames);
  EXPECT_EQ(back.sounds, table.sounds);
  EXPECT_EQ(back.events, table.events);
}

// A show of two retraces a second (times in whole seconds): the setup, then
// a scene of two phases from 3 s and a scene without phases from 9 s, to 14 s.
TEST(CheckpointChoice, FirstAndLastOfEverySceneAndTheMiddleOfEachPhase) {
  ShowRun run;
  for (int i = 0; i < 28; ++i) run.retrace_times.push_back(i * 500'000'000ll);
  run.timeline = {R"({"t":3.000000,"ev":"scene","name":"one"})",
                  R"({"t":3.000000,"ev":"phase","scene":"one","name":"slow in"})",
                  R"({"t":6.000000,"ev":"phase","scene":"one","name":"out"})",
                  R"({"t":9.000000,"ev":"scene","name":"two"})",
                  R"({"t":14.000000,"ev":"exit","code":0})"};
  // Scan-out n is at n / 2 s: retrace 35 n, numbered 70 a second.
  const auto retrace = [](uint64_t index) { return index * 35; };
  std::vector<std::tuple<std::string, std::string, std::string, uint64_t>> got;
  for (const FrameCheckpoint& f : ChooseCheckpoints("none", run)) got.emplace_back(f.scene, f.phase, f.which, f.retrace);
  const std::vector<std::tuple<std::string, std::string, std::string, uint64_t>> want = {
      {"setup", "-", "first", retrace(0)},        {"setup", "-", "middle", retrace(3)},
      {"setup", "-", "last", retrace(6)},         {"one", "slow in", "first", retrace(7)},
      {"one", "slow in", "middle", retrace(9)},   {"one", "out", "middle", retrace(15)},
      {"one", "out", "last", retrace(18)},        {"two", "-", "first", retrace(19)},
      {"two", "-", "middle", retrace(23)},        {"two", "-", "last", retrace(27)},
  };
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace checkpoints
