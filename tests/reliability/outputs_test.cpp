// What a run does to the files its outputs name: nothing the user had is
// removed or cut unless the run completes; devices are written in place and
// never removed; an output that names an input is refused before anything is
// opened; a failed write ends the run with a message naming the user's file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "tests/reliability/fluxor_process.h"

namespace reliability {
namespace {

// A short silent show: it completes in well under a second.
const std::vector<std::string> kShortShow = {"--headless", "--sound", "none", "--esc-at", "1"};
// Tests put this where an output will go and read it back afterwards, which reveals a file that
// was truncated, replaced or removed.
const std::string kBefore = "what the user had\n";

// The hidden temporaries and work directories a run may leave.
std::vector<std::string> HiddenEntries(const std::filesystem::path& dir) {
  std::vector<std::string> hidden;
  // Only the directory's own entries are looked at, not those of subdirectories. Their order is
  // unspecified, which does not matter as callers expect an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().find(".fluxor-") != std::string::npos)
      hidden.push_back(entry.path().filename().string());
  return hidden;
}

class Outputs : public ReliabilityTest {};

TEST_F(Outputs, NothingTheUserHadIsLostAndEveryFailureNamesTheFile) {
  std::string damaged = ReadWholeFile(kDataFile);
  // Keeps the first 65,536 bytes, which the runs given this copy must reject as cut short.
  damaged.resize(0x10000);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool damaged_data;    // --data damaged.exe, cut short: the run fails before the show
    int status;
    std::string message;  // in standard error; empty: none
    std::string out_file; // kept as kBefore ("" for none)
  };
  // Status 1 is expected throughout. Where a file is put in place first, it has the very name the
  // run would write, such as frame-000000.png for --frames in the current directory.
  const std::vector<Case> cases = {
      {"a failed run keeps the WAV that was there", {"--wav", "out.wav"}, true, 1, "cut short", "out.wav"},
      {"and writes no frame", {"--frames", "."}, true, 1, "cut short", "frame-000000.png"},
      {"--wav naming the data file", {"--wav", "FLUXOR.EXE"}, false, 1,
       "--wav FLUXOR.EXE is the data file; name another file", ""},
      {"--timeline naming the data file", {"--timeline", "./FLUXOR.EXE"}, false, 1,
       "--timeline ./FLUXOR.EXE is the data file", ""},
      {"two outputs in one file", {"--wav", "out.wav", "--timeline", "out.wav"}, false, 1,
       "--timeline out.wav is also the file of --wav", "out.wav"},
      {"--timeline on a full disk", {"--timeline", "/dev/full"}, false, 1,
       "cannot write /dev/full: No space left on device", ""},
      {"--wav on a full disk", {"--wav", "/dev/full"}, false, 1, "cannot write /dev/full: No space left on device",
       ""},
      {"--wav onto a directory", {"--wav", "."}, false, 1, "cannot write .: it is a directory", ""},
      {"--record onto a directory", {"--record", "dir.mp4"}, false, 1, "cannot write dir.mp4: it is a directory",
       ""},
  };
  std::vector<Invocation> runs;
  for (size_t i = 0; i < cases.size(); ++i) {
    Invocation run;
    // RunAll runs these at the same time, and each writes its stdout.txt and stderr.txt to its
    // directory, so no two may share one.
    run.directory = RunDirectory("case" + std::to_string(i));
    // Each run gets its own copy, so one that did write over its input would spoil neither the
    // built data file nor another case.
    std::filesystem::copy_file(kDataFile, run.directory / "FLUXOR.EXE");
    std::filesystem::create_directory(run.directory / "dir.mp4");
    if (!cases[i].out_file.empty()) WriteWholeFile(run.directory / cases[i].out_file, kBefore);
    run.args = kShortShow;
    if (cases[i].damaged_data) {
      WriteWholeFile(run.directory / "damaged.exe", damaged);
      run.args.insert(run.args.end(), {"--data", "damaged.exe"});
    }
    run.args.insert(run.args.end(), cases[i].args.begin(), cases[i].args.end());
    runs.push_back(run);
  }
  const std::vector<RunResult> results = RunAll(runs);
  const std::string data = ReadWholeFile(kDataFile);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(results[i].ending.status, cases[i].status) << results[i].err;
    EXPECT_NE(results[i].err.find(cases[i].message), std::string::npos) << results[i].err;
    EXPECT_EQ(results[i].err.find(".fluxor-"), std::string::npos) << "names no temporary: " << results[i].err;
    // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print both binary files on
    // a mismatch.
    EXPECT_TRUE(ReadWholeFile(runs[i].directory / "FLUXOR.EXE") == data) << "the data file is untouched";
    if (!cases[i].out_file.empty()) {
      EXPECT_EQ(ReadWholeFile(runs[i].directory / cases[i].out_file), kBefore);
    }
    EXPECT_EQ(HiddenEntries(runs[i].directory), std::vector<std::string>{});
  }
}

TEST_F(Outputs, ACompletedRunReplacesTheFileAndWritesDevicesInPlace) {
  const std::filesystem::path dir = RunDirectory("run");
  WriteWholeFile(dir / "out.wav", kBefore);
  ::chmod((dir / "out.wav").c_str(), 0640);
  // A device node of the test's own, standing for /dev/null (only root may
  // make one).
  const std::filesystem::path device = dir / "null";
  // Numbers 1 and 3 are those of the null device on Linux. Without the right to make a node, the
  // run uses /dev/null itself and the checks on the node are skipped.
  const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  Invocation run;
  run.directory = dir;
  run.args = kShortShow;
  run.args.insert(run.args.end(), {"--wav", "out.wav", "--timeline", have_device ? "null" : "/dev/null"});
  const RunResult result = RunToEnd(run);
  EXPECT_EQ(result.ending.status, 0) << result.err;
  const std::string wav = ReadWholeFile(dir / "out.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // Bytes 40 to 43 hold the length of the samples, lowest byte first, after a header of 44 bytes.
  // For example, 10 27 00 00 in hex is 10,000, which fits a file of 10,044 bytes. The casts to
  // uint8_t keep bytes of 0x80 and above from turning negative, and the top byte is widened to
  // unsigned before its shift so that it cannot reach the sign bit.
  EXPECT_EQ(static_cast<uint8_t>(wav[40]) | static_cast<uint8_t>(wav[41]) << 8 |
                static_cast<uint8_t>(wav[42]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(wav[43])) << 24,
            wav.size() - 44)
      << "the header holds the sizes";
  EXPECT_EQ(std::filesystem::status(dir / "out.wav").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read)
      << "the file keeps its mode";
  if (have_device) {
    EXPECT_TRUE(std::filesystem::is_character_file(device)) << "the device stays";
  }

  // The same, failing before the show: the device stays too.
  std::string damaged = ReadWholeFile(kDataFile);
  damaged.resize(0x10000);
  WriteWholeFile(dir / "damaged.exe", damaged);
  // The first run's arguments stay, so this run names the same two outputs. What it must preserve
  // is now the finished WAV, no longer kBefore.
  run.args.insert(run.args.end(), {"--data", "damaged.exe"});
  const RunResult failed = RunToEnd(run);
  EXPECT_EQ(failed.ending.status, 1);
  EXPECT_EQ(ReadWholeFile(dir / "out.wav"), wav);
  if (have_device) {
    EXPECT_TRUE(std::filesystem::is_character_file(device)) << "the device stays";
  }
  EXPECT_EQ(HiddenEntries(dir), std::vector<std::string>{});
}

TEST_F(Outputs, WorkDirectoriesOfKilledRunsGoAtTheNextStart) {
  // A process that has ended: its number names no running process.
  pid_t dead = -1;
  // The child must also be waited for: until then it remains as a zombie and its number is still
  // taken.
  const char* argv[] = {"/bin/true", nullptr};
  ASSERT_EQ(posix_spawn(&dead, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  ::waitpid(dead, nullptr, 0);
  const std::filesystem::path dir = RunDirectory("run");
  const std::filesystem::path stale = dir / (".rec.mp4.fluxor-" + std::to_string(dead) + "-abcdef");
  // The two directory names differ only in the process number. This one carries the test's own,
  // which is alive for the whole run, so the number alone decides which directory goes.
  const std::filesystem::path running = dir / (".rec.mp4.fluxor-" + std::to_string(::getpid()) + "-abcdef");
  std::filesystem::create_directories(stale);
  // With a file inside, the stale directory can only go by a recursive removal.
  WriteWholeFile(stale / "video.nut", "pieces");
  std::filesystem::create_directories(running);
  Invocation run;
  run.directory = dir;
  run.args = {"--headless", "--sound", "none", "--esc-at", "0.5", "--record", "rec.mp4"};
  run.environment["PATH"] = dir.string();  // no ffmpeg: the run stops before the show
  const RunResult result = RunToEnd(run);
  EXPECT_EQ(result.ending.status, 1);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(running)) << "a running process's directory stays";
}

// The hidden work directory of a recording in `dir`, once it is there.
std::optional<std::filesystem::path> WorkDirectory(const std::filesystem::path& dir) {
  // Unlike HiddenEntries, this takes directories only, and only those for rec.mp4, so a temporary
  // file of another output is not mistaken for the recording's.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_directory() && entry.path().filename().string().starts_with(".rec.mp4.fluxor-")) return entry.path();
  return std::nullopt;
}

TEST_F(Outputs, CtrlCToTheTerminalsJobEndsTheRecordingAsPromised) {
  if (std::system("command -v ffmpeg > /dev/null") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const std::filesystem::path dir = RunDirectory("run");
  Invocation run;
  run.directory = dir;
  // SignalGroup signals the group numbered after the process, which exists only with this set. It
  // also keeps the test itself out of the group that gets SIGINT.
  run.own_process_group = true;
  run.args = {"--headless", "--sound", "sb", "--rate", "8000", "--record", "rec.mp4", "--wav", "rec.wav"};
  FluxorProcess process(run);
  ASSERT_TRUE(process.started());
  // Once ffmpeg has encoded some of the show's frames (the second piece of
  // the recording, after the setup's text screen), Ctrl+C: SIGINT to the
  // whole job.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::error_code error;
  for (;;) {
    const std::optional<std::filesystem::path> work = WorkDirectory(dir);
    // While the piece does not exist, file_size sets the error and returns the largest uintmax_t,
    // which would pass the size test below. That is why the error is looked at first. A later
    // successful call clears it.
    const uintmax_t encoded = work ? std::filesystem::file_size(*work / "video-1.nut", error) : 0;
    if (!error && encoded > 100'000) break;
    // Giving up here leaves the test, and the destructor of the process then kills the run.
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << process.Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  process.SignalGroup(SIGINT);
  const Ending ending = process.Wait();
  // 130 is 128 plus 2, the number of SIGINT, as a shell reports it.
  EXPECT_EQ(ending.status, 130) << process.Err();
  EXPECT_EQ(process.Err(), "");
  // An MP4 file opens with a box whose four-byte size comes before its type, so the type is at
  // bytes 4 to 7.
  EXPECT_EQ(ReadWholeFile(dir / "rec.mp4").substr(4, 4), "ftyp") << "a complete recording";
  EXPECT_EQ(ReadWholeFile(dir / "rec.wav").substr(0, 4), "RIFF");
  EXPECT_EQ(HiddenEntries(dir), std::vector<std::string>{});
}

TEST_F(Outputs, AnFfmpegThatStopsReadingAndIgnoresSigtermIsKilled) {
  const std::filesystem::path dir = RunDirectory("run");
  const std::filesystem::path bin = RunDirectory("bin");
  // The script notes its own number, ignores both signals and never reads its input. exec keeps
  // the process number, and ignored signals stay ignored across it, so the sleep is just as deaf
  // to SIGTERM. It is called by its full path because PATH holds only the bin directory.
  WriteWholeFile(bin / "ffmpeg", "#!/bin/sh\necho $$ > " + (dir / "ffmpeg.pid").string() +
                                     "\ntrap '' TERM INT\nexec /bin/sleep 600\n");
  // A file just written has no execute permission, and without it the script could not stand in
  // for ffmpeg.
  std::filesystem::permissions(bin / "ffmpeg", std::filesystem::perms::owner_all);
  WriteWholeFile(dir / "rec.mp4", kBefore);
  Invocation run;
  run.directory = dir;
  run.environment["PATH"] = bin.string();
  run.args = {"--headless", "--sound", "none", "--record", "rec.mp4", "--wav", "rec.wav"};
  const auto start = std::chrono::steady_clock::now();
  const RunResult result = RunToEnd(run);
  // The limit leaves room for the 20 s named in the message, yet is far below the script's 600 s,
  // so a run that merely waited for the child to finish would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "a bounded wait";
  EXPECT_EQ(result.ending.status, 1);
  EXPECT_NE(result.err.find("ffmpeg took nothing of the recording of rec.mp4 for 20 s, and was stopped"),
            std::string::npos)
      << result.err;
  const pid_t child = std::stoi(ReadWholeFile(dir / "ffmpeg.pid"));
  // Signal 0 delivers nothing and only asks whether the process exists. A zombie still counts as
  // existing, so the child must have been reaped as well as killed.
  EXPECT_NE(::kill(child, 0), 0) << "the child is gone";
  EXPECT_EQ(ReadWholeFile(dir / "rec.mp4"), kBefore);
  // There was no rec.wav before, so the failed run must not leave a partial one, while the earlier
  // rec.mp4 keeps its contents.
  EXPECT_FALSE(std::filesystem::exists(dir / "rec.wav"));
  std::filesystem::remove(dir / "ffmpeg.pid");
  EXPECT_EQ(HiddenEntries(dir), std::vector<std::string>{});
}

}  // namespace
}  // namespace reliability
