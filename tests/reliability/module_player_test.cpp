// fluxor-modplay's outputs: written as the music plays, in the same memory
// however long the run; bounded in length; a failed write names the file.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/datafile.h"
#include "tests/reliability/fluxor_process.h"

namespace reliability {
namespace {

// Play changes the child's directory before the program is looked up, so a relative path here
// would be searched for inside the test's directory.
const std::filesystem::path kPlayer = std::filesystem::path(FLUXOR_BINARY_DIR) / "app/modplay/fluxor-modplay";

// The status stays -1 when the player could not be spawned or a signal ended it, so it never
// equals an expected exit status. Linux gives the peak memory in kilobytes.
struct PlayerRun {
  int status = -1;
  long max_rss_kb = 0;
  std::string err;
};

// Plays the show's module (inside the data file) with `args`, in `dir`.
PlayerRun Play(const std::filesystem::path& dir, std::vector<std::string> args) {
  // The caller's options follow the program, the data file and the module's offset. The insertion
  // comes before any pointer is taken, because it may move the strings.
  args.insert(args.begin(), {kPlayer.string(), kDataFile.string(), "--offset", std::to_string(kModuleOffset)});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string err = (dir / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in this order in the child, so relative names in the arguments, such as
  // brief.wav, land in the run's directory.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  PlayerRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int raw = 0;
    // wait4 reports the usage of this one child. A total over all children would carry one run's
    // peak into the next and spoil the comparison of two runs.
    rusage usage = {};
    ::wait4(pid, &raw, 0, &usage);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.max_rss_kb = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.err = ReadWholeFile(err);
  return run;
}

class ModulePlayer : public ReliabilityTest {};

TEST_F(ModulePlayer, MemoryStaysFlatForALongRender) {
  // AddressSanitizer holds freed memory back (its quarantine, 256 MB), so
  // the figure means nothing there.
  if (kSanitized) GTEST_SKIP() << "memory is measured without the sanitizers";
  const std::filesystem::path dir = RunDirectory("run");
  const PlayerRun brief = Play(dir, {"--path", "gus", "--seconds", "20", "--wav", "brief.wav"});
  const PlayerRun long_run = Play(dir, {"--path", "gus", "--seconds", "1200", "--wav", "long.wav"});
  ASSERT_EQ(brief.status, 0) << brief.err;
  ASSERT_EQ(long_run.status, 0) << long_run.err;
  // 20 minutes of 44.1 kHz stereo: over 200 MB.
  EXPECT_GT(std::filesystem::file_size(dir / "long.wav"), 200'000'000u);
  // The long run is 60 times the brief one but may use only 8 MB more. A player that kept its
  // samples until the end would need some 200 MB more and fail here.
  EXPECT_LT(long_run.max_rss_kb, brief.max_rss_kb + 8 * 1024)
      << "brief " << brief.max_rss_kb << " KB, long " << long_run.max_rss_kb << " KB";
}

TEST_F(ModulePlayer, LengthsAreBoundedAndFailuresNameTheFile) {
  const std::filesystem::path dir = RunDirectory("run");
  // The first case names this file but asks for 3601 seconds, one more than allowed. The check
  // after the loop shows that the refusal came before the output was opened.
  WriteWholeFile(dir / "kept.wav", "what the user had\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"over an hour", {"--path", "gus", "--seconds", "3601", "--wav", "kept.wav"}, 2,
       "--seconds: expected a positive number of seconds up to 3600"},
      {"a full disk", {"--path", "sb", "--seconds", "5", "--wav", "/dev/full"}, 1,
       "fluxor-modplay: cannot write /dev/full: No space left on device"},
      {"the module file", {"--path", "sb", "--seconds", "5", "--raw", kDataFile.string()}, 1,
       "is the module file; name another file"},
      {"a missing directory", {"--path", "sb", "--seconds", "5", "--timeline", "missing/t.jsonl"}, 1,
       "cannot write missing/t.jsonl: the directory missing does not exist"},
  };
  // The cases share one directory. Each run truncates stderr.txt first, so a message from an
  // earlier case cannot satisfy a later one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlayerRun run = Play(dir, c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(ReadWholeFile(dir / "kept.wav"), "what the user had\n");
}

}  // namespace
}  // namespace reliability
