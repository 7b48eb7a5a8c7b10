// Running the built fluxor as a process of its own, the way a user does: the
// program's state is process-wide, so every run that is compared or ended
// gets a fresh process. Also: a run's timeline as events, the runs of a list
// at most a core's worth at a time, and an X server of the tests' own for the
// runs that need a window.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace reliability {

inline const std::filesystem::path kProgram = std::filesystem::path(FLUXOR_BINARY_DIR) / "fluxor";
inline const std::filesystem::path kDataFile = std::filesystem::path(FLUXOR_BINARY_DIR) / "FLUXOR.EXE";

// A sanitizer build runs several times slower; the longest tests then sample
// less of the show.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// A run that has not ended after this long is stopped and fails: the show is
// six minutes of machine time, which a headless run covers in seconds.
inline constexpr auto kLongestRun = std::chrono::minutes(10);

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// 64-bit FNV-1a of some bytes.
inline uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001B3ull;
  return hash;
}

// How a process ended: its exit status, or the signal that ended it.
struct Ending {
  int status = -1;  // -1 when a signal ended it
  int signal = 0;
  bool timed_out = false;
};

// One run of fluxor: its arguments, the directory it runs in, changes to the
// environment it inherits, and where its output goes.
struct Invocation {
  std::vector<std::string> args;
  std::filesystem::path directory;
  std::map<std::string, std::optional<std::string>> environment;  // nullopt: removed
  std::filesystem::path program = kProgram;
  int terminal = -1;  // a terminal for standard input, output and error instead of files
  bool own_process_group = false;  // as a shell starts a job: a terminal's Ctrl+C reaches the whole group
};

// A started fluxor process.
class FluxorProcess {
 public:
  explicit FluxorProcess(const Invocation& invocation) : directory_(invocation.directory) {
    std::vector<std::string> strings = {invocation.program.string()};
    strings.insert(strings.end(), invocation.args.begin(), invocation.args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string entry = *variable;
      if (!invocation.environment.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [name, value] : invocation.environment)
      if (value) environment.push_back(name + "=" + *value);
    std::vector<char*> envp;
    for (std::string& s : environment) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory_.c_str());
    if (invocation.terminal >= 0) {
      for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, invocation.terminal, fd);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, OutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_addopen(&actions, 2, ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (invocation.own_process_group) {
      posix_spawnattr_setpgroup(&attributes, 0);
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    const int spawned = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) pid_ = -1;
  }

  ~FluxorProcess() {
    if (pid_ > 0 && !ending_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  FluxorProcess(const FluxorProcess&) = delete;
  FluxorProcess& operator=(const FluxorProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void Signal(int number) const {
    if (pid_ > 0 && !ending_) ::kill(pid_, number);
  }
  // To every process of its group (one started with own_process_group).
  void SignalGroup(int number) const {
    if (pid_ > 0 && !ending_) ::kill(-pid_, number);
  }

  // Whether the process has ended, reaping it if so.
  bool Ended() {
    if (ending_ || pid_ <= 0) return true;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
    ending_ = Ending{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0, false};
    return true;
  }

  // Waits for the end; a process still running after `limit` is killed.
  Ending Wait(std::chrono::steady_clock::duration limit = kLongestRun) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!Ended()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ending_ = Ending{-1, SIGKILL, true};
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return *ending_;
  }

  std::string Out() const { return ReadWholeFile(OutPath()); }
  std::string Err() const { return ReadWholeFile(ErrPath()); }

 private:
  std::filesystem::path OutPath() const { return directory_ / "stdout.txt"; }
  std::filesystem::path ErrPath() const { return directory_ / "stderr.txt"; }

  std::filesystem::path directory_;
  pid_t pid_ = -1;
  std::optional<Ending> ending_;
};

// What a finished run left.
struct RunResult {
  Ending ending;
  std::string out, err;
};

inline RunResult RunToEnd(const Invocation& invocation) {
  FluxorProcess process(invocation);
  if (!process.started()) return {Ending{}, "", "fluxor could not be started"};
  const Ending ending = process.Wait();
  return {ending, process.Out(), process.Err()};
}

// Runs every invocation, at most a core's worth at a time; results in order.
inline std::vector<RunResult> RunAll(const std::vector<Invocation>& invocations) {
  std::vector<RunResult> results(invocations.size());
  const size_t workers = std::max(1u, std::thread::hardware_concurrency());
  size_t next = 0;
  std::vector<std::thread> threads;
  std::mutex lock;
  for (size_t w = 0; w < std::min(workers, invocations.size()); ++w) {
    threads.emplace_back([&] {
      for (;;) {
        size_t mine;
        {
          const std::lock_guard<std::mutex> guard(lock);
          if (next == invocations.size()) return;
          mine = next++;
        }
        results[mine] = RunToEnd(invocations[mine]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return results;
}

// ---- The timeline ----------------------------------------------------------------

// One line of a --timeline log. Times in microseconds, as the log writes them.
struct Event {
  int64_t t_us = 0;
  std::string ev, name, scene;
  int code = -1;
  std::string line;
};

inline int64_t MicrosecondsOf(const std::string& seconds) {
  const size_t dot = seconds.find('.');
  std::string fraction = dot == std::string::npos ? "" : seconds.substr(dot + 1);
  fraction.resize(6, '0');
  return std::stoll(seconds.substr(0, dot)) * 1'000'000 + std::stoll(fraction);
}

// The value of "key": in a log line: a string's characters, or a number.
inline std::string FieldOf(const std::string& line, const std::string& key) {
  const std::string marker = "\"" + key + "\":";
  const size_t at = line.find(marker);
  if (at == std::string::npos) return "";
  size_t begin = at + marker.size();
  if (begin < line.size() && line[begin] == '"') {
    ++begin;
    return line.substr(begin, line.find('"', begin) - begin);
  }
  return line.substr(begin, line.find_first_of(",}", begin) - begin);
}

inline std::vector<Event> ParseTimeline(const std::string& text) {
  std::vector<Event> events;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    Event event;
    event.line = line;
    if (const std::string t = FieldOf(line, "t"); !t.empty()) event.t_us = MicrosecondsOf(t);
    event.ev = FieldOf(line, "ev");
    event.name = FieldOf(line, "name");
    event.scene = FieldOf(line, "scene");
    if (const std::string code = FieldOf(line, "code"); !code.empty()) event.code = std::stoi(code);
    events.push_back(event);
  }
  return events;
}

// Seconds for --esc-at, to the microsecond.
inline std::string SecondsText(int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(us / 1'000'000),
                static_cast<long long>(us % 1'000'000));
  return text;
}

// ---- A directory per test ----------------------------------------------------------

// A fresh directory for the running test, removed afterwards.
class ReliabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = std::filesystem::path(::testing::TempDir()) / ("fluxor-rel-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ASSERT_TRUE(std::filesystem::exists(kProgram)) << kProgram << " is built with the tests";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // A directory of its own for one run.
  std::filesystem::path RunDirectory(const std::string& name) const {
    const std::filesystem::path path = dir_ / name;
    std::filesystem::create_directories(path);
    return path;
  }

  std::filesystem::path dir_;
};

// ---- An X server ---------------------------------------------------------------------

// An Xvfb of the tests' own, for the runs that open a window; DISPLAY names
// it while it runs.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) pid_ = -1;
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c;
    while (pid_ > 0 && ::poll(&wait, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace reliability
