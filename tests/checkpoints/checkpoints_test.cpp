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

// Where this show's program is built. A missing file makes RunShow return an error, so the table
// test fails rather than being skipped.
const std::filesystem::path kDataFile = FLUXOR_BINARY_DIR "/FLUXOR.EXE";
// The table is read from the source tree, where it is kept with the code. The failure screens
// below go to the build tree and outlast the test, unlike the work directories.
const std::filesystem::path kTableFile = FLUXOR_SOURCE_DIR "/tests/checkpoints/checkpoints.txt";
const std::filesystem::path kScreenDir = FLUXOR_BINARY_DIR "/checkpoint-failures";

// Only builds a path and creates nothing. The process id keeps test processes running side by side
// apart, and the name does the same for the tests of one process.
std::filesystem::path WorkDirectory(const std::string& name) {
  return std::filesystem::path(::testing::TempDir()) /
         ("fluxor-checkpoints-" + std::to_string(::getpid()) + "-" + name);
}

class WholeShowCheckpoints : public ::testing::TestWithParam<SoundPath> {};

// One run is compared with the whole table. A second run is made only when a span differs, because
// the first one was asked for the screens of the frame checkpoints alone.
TEST_P(WholeShowCheckpoints, ScreensSoundAndTimelineAreThoseOfTheTable) {
  const SoundPath& path = GetParam();
  Table table;
  // FAIL returns from the test, so nothing below works on a table that was only half read.
  try {
    table = ReadTable(kTableFile);
  } catch (const TableError& error) {
    FAIL() << error.what();
  }
  const Table expected = table.Of(path.name);
  ASSERT_FALSE(expected.frames.empty()) << "the table has no checkpoints of " << path.name
                                        << "; run tests/checkpoints/update";
  // The retraces whose screens the run is asked for. A set, so a retrace named by two checkpoints
  // is asked for once.
  std::set<uint64_t> retraces;
  for (const FrameCheckpoint& frame : expected.frames) retraces.insert(frame.retrace);

  const std::filesystem::path work = WorkDirectory(path.name);
  const ShowRun run = RunShow(path, kDataFile, work, retraces);
  // Removed before the assertion, which leaves the test when the run failed and would otherwise
  // leave the directory behind.
  std::filesystem::remove_all(work);
  ASSERT_EQ(run.error, "") << path.name;

  const std::filesystem::path screens = kScreenDir / path.name;
  // Cleared on every run, also one that passes, so that pictures of an earlier failure are not
  // taken for this run's.
  std::filesystem::remove_all(screens);
  // Filled by Compare with the spans that differ, next to the messages it returns.
  std::vector<SpanCheckpoint> spans;
  const std::vector<std::string> problems = Compare(expected, run, screens, spans);
  std::string report;
  for (const std::string& problem : problems) report += "\n  " + problem;
  if (!spans.empty()) {
    // The screens of the first span that differs, from a second run.
    std::set<uint64_t> span;
    // A span has one digest for all its screens, which does not tell which of them changed, so
    // every retrace is asked for, the last included: 245 to 420 makes 176 numbers. Later spans are
    // only reported, as a difference often carries on from the first.
    for (uint64_t retrace = spans.front().first; retrace <= spans.front().last; ++retrace) span.insert(retrace);
    const ShowRun again = RunShow(path, kDataFile, work, span);
    std::filesystem::remove_all(work);
    for (const auto& [retrace, screen] : again.screens) WriteScreenPng(screen, screens);
    report += "\n  this run's screens of retraces " + std::to_string(spans.front().first) + " to " +
              std::to_string(spans.front().last) + " are in " + screens.string();
  }
  EXPECT_TRUE(problems.empty()) << problems.size() << " checkpoints differ:" << report
                                << "\nIf the change is meant, run tests/checkpoints/update and say why in the commit.";
}

// The path's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(SoundPaths, WholeShowCheckpoints, ::testing::ValuesIn(SoundPaths()),
                         [](const ::testing::TestParamInfo<SoundPath>& info) { return info.param.name; });

TEST(CheckpointRun, AShowThatCannotStartSaysWhyInsteadOfComparing) {
  const std::filesystem::path work = WorkDirectory("cannot-start");
  const ShowRun missing = RunShow(*FindSoundPath("none"), work / "NOTHERE.EXE", work, {});
  EXPECT_EQ(missing.error, "the show cannot start: the data file " + (work / "NOTHERE.EXE").string() + " is not built");

  // A path made up here and not in the table's list: the program starts, finds no card and exits
  // with 1. The error has to carry both that status and the program's own message. This half needs
  // the built data file.
  const ShowRun no_card = RunShow({"nosb", {"--sound", "sb", "--rate", "8000", "--no-sb"}}, kDataFile, work, {});
  EXPECT_NE(no_card.error.find("exit status 1"), std::string::npos) << no_card.error;
  EXPECT_NE(no_card.error.find("Sound Blaster not detected."), std::string::npos) << no_card.error;
  std::filesystem::remove_all(work);
}

TEST(CheckpointTable, AMalformedLineIsAnErrorNamingIt) {
  // Each line breaks one rule and is paired with a part of the message it must give. Spaces count:
  // two in a row are not read as one separator, and one at either end is refused. Digests are
  // lower case and exactly 16 digits long.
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
      {"span none 7 9 0123456789abcdef intro", "7 fields"},
      {"span none 9 7 0123456789abcdef intro fade", "not after the last"},
      {"sound none 0 10 0123456789abcdef setup extra", "6 fields"},
      {"sound none 0 ten 0123456789abcdef setup", "are numbers"},
      {"event none \"t\":0.5", "{JSON}"},
      {"picture none 1 2", "frame, a span, a sound or an event"},
      {" frame none 12 0123456789abcdef first intro fade", "frame, a span, a sound or an event"},
  };
  for (const auto& c : cases) {
    // The bad line comes third, after a comment and a valid line, so the expected "t.txt:3: " also
    // shows that comments are counted.
    const std::string text = "# checkpoints\nframe none 1 0123456789abcdef first setup -\n" + std::string(c.line) + "\n";
    try {
      ParseTable(text, "t.txt");
      // Reached only when nothing was thrown. It records the failure without leaving the test, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.line;
    } catch (const TableError& error) {
      const std::string message = error.what();
      // rfind from position 0 tests for a prefix: the message must begin with the file and line.
      EXPECT_EQ(message.rfind("t.txt:3: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_NE(message.find(c.line), std::string::npos) << message;
    }
  }
}

TEST(CheckpointTable, WhatIsWrittenReadsBackTheSame) {
  // Values that are easily lost in text: a phase with a space in it, a digest with its top bit
  // set, digests as small as 42 and 1 that need leading zeros, and an event with spaces and
  // quotes.
  Table table;
  table.frames = {{"sb8000", "town", "red fade", "middle", 23456, 0xfedcba9876543210ull}};
  table.spans = {{"sb20000", "credits", "pass 2", 100, 169, 42}};
  table.sounds = {{"gus", "credits", 12, 345, 1}};
  table.events = {{"none", R"({"t":1.000000,"ev":"phase","scene":"credits","name":"pass 1"})"}};
  const Table back = ParseTable(FormatTable(table), "t.txt");
  EXPECT_EQ(back.frames, table.frames);
  EXPECT_EQ(back.spans, table.spans);
  EXPECT_EQ(back.sounds, table.sounds);
  EXPECT_EQ(back.events, table.events);
}

// A show of two scan-outs a second (times in whole seconds): the setup, then
// a scene of two phases from 3 s and a scene without phases from 9 s, to 14 s.
class CheckpointChoice : public ::testing::Test {
 protected:
  CheckpointChoice() {
    // Scan-outs 0 to 27 fall at 0 to 13.5 s, the last one before the exit at 14 s. Each digest is
    // 1000 plus the index, so a digest tells which scan-out it came from.
    for (int i = 0; i < 28; ++i) {
      run.retrace_times.push_back(i * 500'000'000ll);
      run.retrace_digests.push_back(1000 + i);
    }
    // Scene and phase starts fall exactly on scan-outs 6, 12 and 18. Such a scan-out still belongs
    // to what came before: scan-out 6, at 3 s, is the last of the setup, and scene "one" begins
    // with 7.
    run.timeline = {R"({"t":3.000000,"ev":"scene","name":"one"})",
                    R"({"t":3.000000,"ev":"phase","scene":"one","name":"slow in"})",
                    R"({"t":6.000000,"ev":"phase","scene":"one","name":"out"})",
                    R"({"t":9.000000,"ev":"scene","name":"two"})",
                    R"({"t":14.000000,"ev":"exit","code":0})"};
  }
  // Scan-out n is at n / 2 s: retrace 35 n, numbered 70 a second.
  static uint64_t Retrace(uint64_t index) { return index * 35; }

  ShowRun run;
};

TEST_F(CheckpointChoice, FirstAndLastOfEverySceneTheMiddleOfEachPhaseAndSpansOfEachPhase) {
  const Table table = TableOf("none", run);
  using Row = std::tuple<std::string, std::string, std::string, uint64_t>;
  std::vector<Row> frames;
  for (const FrameCheckpoint& f : table.frames) frames.emplace_back(f.scene, f.phase, f.which, f.retrace);
  // The middle is halfway between the first and last index, rounded down: "slow in" has 7 to 12,
  // so 9. Scan-outs 12 and 13, where the phase changes inside a scene, get no row of their own.
  EXPECT_EQ(frames, (std::vector<Row>{
                        {"setup", "-", "first", Retrace(0)},       {"setup", "-", "middle", Retrace(3)},
                        {"setup", "-", "last", Retrace(6)},        {"one", "slow in", "first", Retrace(7)},
                        {"one", "slow in", "middle", Retrace(9)},  {"one", "out", "middle", Retrace(15)},
                        {"one", "out", "last", Retrace(18)},       {"two", "-", "first", Retrace(19)},
                        {"two", "-", "middle", Retrace(23)},       {"two", "-", "last", Retrace(27)},
                    }));
  EXPECT_EQ(table.frames[4].digest, 1009u) << "the digest of the screen itself";
  using Span = std::tuple<std::string, std::string, uint64_t, uint64_t>;
  std::vector<Span> spans;
  for (const SpanCheckpoint& s : table.spans) spans.emplace_back(s.scene, s.phase, s.first, s.last);
  // The spans join without a gap, 0 to 6, 7 to 12, 13 to 18 and 19 to 27, so a change in any
  // screen shows even where no frame checkpoint lies.
  EXPECT_EQ(spans, (std::vector<Span>{{"setup", "-", Retrace(0), Retrace(6)},
                                      {"one", "slow in", Retrace(7), Retrace(12)},
                                      {"one", "out", Retrace(13), Retrace(18)},
                                      {"two", "-", Retrace(19), Retrace(27)}}));
}

TEST_F(CheckpointChoice, AScreenThatDiffersIsNamedByItsPathScenePhaseAndRetrace) {
  // Taken before the digests are changed, so it stands for the recorded show.
  const Table table = TableOf("none", run);
  run.retrace_digests[10] = 7;  // inside "slow in", not a checkpoint of its own
  run.retrace_digests[15] = 7;  // the middle of "out"
  std::vector<SpanCheckpoint> spans;
  const std::vector<std::string> problems = Compare(table, run, ::testing::TempDir(), spans);
  // Two changed screens give three problems: scan-out 10 alters only its span, while 15 alters its
  // own checkpoint and its span. Frames are reported before spans, and 15 * 35 is retrace 525.
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0].rfind("none, scene one, phase out (middle), retrace 525: the screen differs", 0), 0u)
      << problems[0];
  EXPECT_EQ(problems[1].rfind("none, scene one, phase slow in, retraces 245 to 420: a screen differs", 0), 0u)
      << problems[1];
  EXPECT_EQ(problems[2].rfind("none, scene one, phase out, retraces 455 to 630: a screen differs", 0), 0u)
      << problems[2];
  // Only the span problems are handed back here, in table order.
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].first, Retrace(7));

  // Times and digests are paired by index, so both are cut to the same length. Scan-out 19,
  // retrace 665, is then the last, and the span of "two" up to 945 cannot be completed. The
  // digests changed above still differ, so the message is looked for at the end of the list.
  run.retrace_times.resize(20);
  run.retrace_digests.resize(20);
  spans.clear();
  const std::vector<std::string> shorter = Compare(table, run, ::testing::TempDir(), spans);
  ASSERT_FALSE(shorter.empty());
  EXPECT_NE(shorter.back().find("two, phase -, retraces 665 to 945: the show ended before them"), std::string::npos)
      << shorter.back();
}

}  // namespace
}  // namespace checkpoints
