/*
 * Runs the application from start to end and checks its exit status, its messages and the files it
 * leaves. Most tests call it in-process through AppRun::Run and read the captured streams, with
 * the last line of the timeline telling how the run ended. Others repeat a run to show that it is
 * deterministic, or move the data file about to test the search for it. The last test starts the
 * built program through the shell, and TextScreen is tested on a hand-made screen.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/text_screen.h"
#include "tests/app/app_fixture.h"

namespace {

std::string LastLine(const std::string& text) {
  // Line breaks at the end are skipped first, so they do not count as an empty last line. For
  // "a\nb\n" `end` is 2 and the break before it is at 1, which gives "b".
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST_F(AppRun, HeadlessRunsEndWithTheExitEvent) {
  // The option and the key press are two ways to give the same answer, so both runs must end
  // alike.
  for (const std::vector<std::string>& answer : {std::vector<std::string>{"--sound", "none"},
                                                 std::vector<std::string>{"--keys", "2"}}) {
    std::vector<std::string> args = {"--headless", "--timeline", Path("t.jsonl")};
    args.insert(args.end(), answer.begin(), answer.end());
    EXPECT_EQ(Run(args), 0) << err_;
    const std::string last = LastLine(ReadWholeFile(Path("t.jsonl")));
    EXPECT_NE(last.find("\"ev\":\"exit\",\"code\":0}"), std::string::npos) << last;
    EXPECT_EQ(out_, "") << "the show leaves a cleared text screen";
  }
}

TEST_F(AppRun, SetupFailureExitsOneLeavingItsMessageOnTheTerminal) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--sound", "sb", "--rate", "8000", "--no-sb"}, "Sound Blaster not detected.\n"},
      {{"--sound", "gus", "--no-gus"}, "ULTRASND environment variable not found.\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--headless", "--timeline", Path("t.jsonl")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Run(args), 1) << c.message;
    // The whole output is compared, so anything else left on the text screen would fail the test
    // too.
    EXPECT_EQ(out_, c.message);
    EXPECT_NE(LastLine(ReadWholeFile(Path("t.jsonl"))).find("\"code\":1}"), std::string::npos);
  }
}

TEST_F(AppRun, AnUnseenSetupQuestionIsACommandLineErrorNamingItsOption) {
  EXPECT_EQ(Run({"--headless"}), 2);
  EXPECT_NE(err_.find("answer it with --sound sb|gus|none"), std::string::npos) << err_;
  // A window run is refused as well, because --start-at hides the setup screen on which the rate
  // would be asked.
  EXPECT_EQ(Run({"--sound", "sb", "--start-at", "town"}), 2);
  EXPECT_NE(err_.find("--sound sb asks for the mixing rate, which --start-at does not show: add --rate"),
            std::string::npos)
      << err_;
}

TEST_F(AppRun, AHeadlessRunThatWritesNothingSaysSo) {
  EXPECT_EQ(Run({"--headless", "--sound", "none", "--esc-at", "1"}), 0);
  EXPECT_NE(err_.find("this headless run writes nothing"), std::string::npos) << err_;
  // The same run with a timeline has something to show for itself, so the notice must be gone and
  // nothing else may appear in its place.
  EXPECT_EQ(Run({"--headless", "--sound", "none", "--esc-at", "1", "--timeline", Path("t.jsonl")}), 0);
  EXPECT_EQ(err_, "");
}

// Relies on show time being independent of real time: any use of the clock or of unset memory
// could make the two runs differ.
TEST_F(AppRun, TwoHeadlessRunsWriteTheSameFramesAndTimeline) {
  for (const char* run : {"a", "b"}) {
    EXPECT_EQ(Run({"--headless", "--sound", "none", "--esc-at", "4", "--frames", Path(std::string(run) + "-frames"),
                   "--timeline", Path(std::string(run) + ".jsonl")}),
              0)
        << err_;
  }
  EXPECT_EQ(ReadWholeFile(Path("a.jsonl")), ReadWholeFile(Path("b.jsonl")));
  int frames = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Path("a-frames"))) {
    // Frames are paired by name, since the order of iteration is not promised.
    const std::filesystem::path twin = Path("b-frames") / entry.path().filename();
    ASSERT_TRUE(std::filesystem::exists(twin)) << twin;
    EXPECT_EQ(ReadWholeFile(entry.path()), ReadWholeFile(twin)) << entry.path().filename();
    ++frames;
  }
  EXPECT_GT(frames, 30) << "the setup screen is shown for more than half a second";
  // The loop sees only the first run's frames. Comparing the counts catches extra ones in the
  // second.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("b-frames")), std::filesystem::directory_iterator()), frames);
}

TEST_F(AppRun, DataFileIsSearchedHereThenNextToTheProgramThenWhereItIsInstalled) {
  // The file is moved and not copied, so each run has just one place where it can be found.
  std::filesystem::rename(dir_ / DataFileName, dir_ / "bin" / "Fluxor.exe");
  EXPECT_EQ(Run({"--headless", "--sound", "none"}), 0) << err_ << "names are matched as DOS matches them";

  std::filesystem::create_directories(dir_ / "share" / "fluxor");
  std::filesystem::rename(dir_ / "bin" / "Fluxor.exe", dir_ / "share" / "fluxor" / DataFileName);
  EXPECT_EQ(Run({"--headless", "--sound", "none"}), 0) << err_ << "../share/fluxor from the program";

  std::filesystem::remove(dir_ / "share" / "fluxor" / DataFileName);
  EXPECT_EQ(Run({"--headless", "--sound", "none"}), 1);
  // The bracket after the path matters: the bare directory is also the beginning of the two longer
  // paths, and would be found in them even if it were not listed itself.
  EXPECT_NE(err_.find(dir_.string() + ")"), std::string::npos) << err_;
  EXPECT_NE(err_.find((dir_ / "bin").string() + ")"), std::string::npos) << err_;
  EXPECT_NE(err_.find((dir_ / "share" / "fluxor").string() + ")"), std::string::npos) << err_;

  EXPECT_EQ(Run({"--headless", "--sound", "none", "--data", Path("missing.exe")}), 1);
  EXPECT_NE(err_.find("missing.exe"), std::string::npos) << err_;
}

TEST_F(AppRun, DamagedDataFileStopsTheRunNamingTheFile) {
  WriteTestDataFile(Path("short.exe"));
  // The file is valid until it is cut, so its length is the only thing wrong with it.
  std::filesystem::resize_file(Path("short.exe"), 0x10000);
  EXPECT_EQ(Run({"--headless", "--sound", "none", "--data", Path("short.exe"), "--timeline", Path("t.jsonl")}), 1);
  EXPECT_NE(err_.find("short.exe"), std::string::npos) << err_;
  // The timeline is closed with an exit event even when the data file is refused.
  EXPECT_NE(LastLine(ReadWholeFile(Path("t.jsonl"))).find("\"code\":1}"), std::string::npos);
}

TEST(TextScreen, PrintsTheRowsDownToTheLastOneWithText) {
  // 80 columns by 25 rows, with two bytes a cell: the character, then its attribute. Only the
  // characters are set below.
  std::vector<uint8_t> cells(4000);
  for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ';
  // A blank screen gives no text at all, not 25 empty lines.
  EXPECT_EQ(TextScreenLines(cells.data()), "");

  const std::string message = "UltraSound not detected.";
  for (size_t i = 0; i < message.size(); ++i) cells[i * 2] = static_cast<uint8_t>(message[i]);
  // Row 2, column 3. The characters are in the PC's own code page and must come out as Unicode.
  cells[(2 * 80 + 3) * 2] = 0xDB;  // a full block
  cells[(2 * 80 + 4) * 2] = 0x00;  // shows blank
  cells[(2 * 80 + 5) * 2] = 0x82;  // é
  // Row 1 is empty but kept because row 2 has text. Spaces at the end of a row and the blank rows
  // below are left out.
  EXPECT_EQ(TextScreenLines(cells.data()), message + "\n\n   \u2588 \u00e9\n");
}

// The built program itself, run from a directory with its data file.
TEST_F(AppRun, TheBuiltProgramRunsAndReportsItsStatus) {
  const std::string fluxor = std::string(FLUXOR_BINARY_DIR) + "/fluxor";
  ASSERT_TRUE(std::filesystem::exists(fluxor)) << fluxor;
  auto status = [&](const std::string& args) {
    // The program starts in the test's directory, so it finds the data file there. Its two streams
    // go to files in the same place, which each call overwrites.
    const int raw = std::system(("cd '" + dir_.string() + "' && '" + fluxor + "' " + args + " >out.txt 2>err.txt").c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  EXPECT_EQ(status("--help"), 0);
  EXPECT_NE(ReadWholeFile(Path("out.txt")).find("--conventional-kb"), std::string::npos);
  // Shows that the status for a bad command line also reaches the shell, and not just the caller
  // of RunFluxor.
  EXPECT_EQ(status("--no-such-option"), 2);
  EXPECT_EQ(status("--headless --sound none --timeline t.jsonl"), 0) << ReadWholeFile(Path("err.txt"));
  EXPECT_NE(LastLine(ReadWholeFile(Path("t.jsonl"))).find("\"ev\":\"exit\",\"code\":0}"), std::string::npos);
}

}  // namespace
