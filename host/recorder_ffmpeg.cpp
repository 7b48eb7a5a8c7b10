/*
 * Finds ffmpeg, runs it as a child process in its own process group and, where wanted, feeds its
 * standard input through a pipe. An FfmpegRun holds one child and the pipe's write end; finishing
 * it closes the pipe and judges the exit status, and destroying it stops a child still running. An
 * FfmpegFeed puts a thread and a bounded queue in front of a run, so its caller waits for room in
 * the queue, not for the pipe. A failure in that thread is kept and thrown from the caller's next
 * Write or Finish.
 */
#include "host/recorder_ffmpeg.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace {

std::runtime_error SystemError(const std::string& what, int error) {
  return std::runtime_error(what + ": " + std::strerror(error));
}

// The running children, for KillFfmpegRunsNow (0: a free place): the
// recorder's pieces being encoded at once, and one more.
std::atomic<pid_t> running_children[8];

void Register(pid_t pid) {
  for (std::atomic<pid_t>& place : running_children) {
    // A failed exchange overwrites this with the pid it found, so it has to be 0 again for each
    // place.
    pid_t free = 0;
    if (place.compare_exchange_strong(free, pid)) return;
  }
}

void Unregister(pid_t pid) {
  for (std::atomic<pid_t>& place : running_children) {
    pid_t mine = pid;
    place.compare_exchange_strong(mine, 0);
  }
}

}  // namespace

std::optional<std::filesystem::path> FindFfmpeg() {
  const char* path = std::getenv("PATH");
  std::string_view directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!directories.empty()) {
    const size_t colon = directories.find(':');
    const std::string_view directory = directories.substr(0, colon);
    // "/a:/b" yields "/a" and leaves "/b"; without a colon the whole rest is taken and the loop
    // ends.
    directories = colon == std::string_view::npos ? std::string_view() : directories.substr(colon + 1);
    if (directory.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(directory) / "ffmpeg";
    std::error_code error;
    // With the error code, a directory that cannot be read counts as no match instead of throwing.
    // The file test is needed because a directory can pass X_OK too.
    if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

void KillFfmpegRunsNow() {
  for (const std::atomic<pid_t>& place : running_children) {
    const pid_t pid = place.load();
    // The negative pid addresses the whole process group, which the child leads. Reaping it and
    // freeing its place are left to WaitForEnd.
    if (pid > 0) ::kill(-pid, SIGKILL);
  }
}

std::string FfmpegMissingMessage() {
  return "--record needs the ffmpeg program, which is not on the PATH; on Debian it is the package ffmpeg "
         "(apt-get install ffmpeg)";
}

FfmpegRun::FfmpegRun(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args, bool feed,
                     const std::filesystem::path& recording)
    : recording_(recording) {
  // A write to a pipe whose reader has gone fails with EPIPE instead of
  // ending this program; ffmpeg itself starts with the usual handling.
  std::signal(SIGPIPE, SIG_IGN);

  int pipe_ends[2] = {-1, -1};
  // Without O_CLOEXEC an ffmpeg started later would inherit this write end, and this one would not
  // see the end of its input while the other ran. The dup2 copy on standard input does not carry
  // the flag.
  if (feed && ::pipe2(pipe_ends, O_CLOEXEC) != 0) throw SystemError("cannot make a pipe for ffmpeg", errno);
  // This end never blocks, so a child that stops reading is noticed.
  if (feed) ::fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feed) {
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  // The child moves to its own process group just before it starts ffmpeg;
  // a Ctrl+C that came before that would reach it too. SIGINT stays blocked
  // in ffmpeg, so it stays with this program (the child is ended by SIGTERM
  // or SIGKILL only).
  sigset_t blocked;
  // With no new set this only reads the calling thread's mask, to which SIGINT is then added.
  pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
  sigaddset(&blocked, SIGINT);
  posix_spawnattr_setsigmask(&attributes, &blocked);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> words = {ffmpeg.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `words`, which must not change or go before the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int error = posix_spawn(&pid_, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While this program held a read end itself, writing to an ffmpeg that had gone would not fail
  // with EPIPE.
  if (feed) ::close(pipe_ends[0]);
  // The destructor does not run for a constructor that throws, so the write end is closed here.
  if (error != 0) {
    if (feed) ::close(pipe_ends[1]);
    pid_ = -1;
    throw SystemError("cannot start " + ffmpeg.string(), error);
  }
  Register(pid_);
  input_ = feed ? pipe_ends[1] : -1;
}

FfmpegRun::~FfmpegRun() {
  if (input_ >= 0) ::close(input_);
  if (pid_ > 0) Stop();
}

void FfmpegRun::Write(const void* data, size_t bytes, const std::atomic<bool>* abandoned) {
  const auto* at = static_cast<const uint8_t*>(data);
  auto last_taken = std::chrono::steady_clock::now();
  while (bytes > 0) {
    if (abandoned != nullptr && abandoned->load()) return;
    const ssize_t written = ::write(input_, at, bytes);
    if (written > 0) {
      at += written;
      bytes -= static_cast<size_t>(written);
      last_taken = std::chrono::steady_clock::now();
      continue;
    }
    if (errno != EAGAIN && errno != EINTR)
      throw SystemError("ffmpeg stopped taking the recording of " + recording_.string(), errno);
    // The limit runs from the last bytes taken, not from the start of the call, so a slow but
    // steady ffmpeg is not stopped.
    if (std::chrono::steady_clock::now() - last_taken > std::chrono::seconds(kLongestStallSeconds)) {
      Stop();
      throw std::runtime_error("ffmpeg took nothing of the recording of " + recording_.string() + " for " +
                               std::to_string(kLongestStallSeconds) + " s, and was stopped");
    }
    pollfd ready{input_, POLLOUT, 0};
    ::poll(&ready, 1, 100);
  }
}

// Returns the raw wait status, or nothing if the child still runs at the deadline. Once it is
// reaped, pid_ becomes -1, so that no later signal goes to a pid the system may have given to
// another process.
std::optional<int> FfmpegRun::WaitForEnd(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_ || (ended < 0 && errno != EINTR)) {
      Unregister(pid_);
      pid_ = -1;
      return status;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void FfmpegRun::Stop() {
  ::kill(-pid_, SIGTERM);
  // Returning here matters: pid_ is now -1, and negating it below would address process 1.
  if (WaitForEnd(kLongestTerminationSeconds)) return;
  ::kill(-pid_, SIGKILL);
  WaitForEnd(kLongestTerminationSeconds);
}

void FfmpegRun::Finish(const std::string& what) {
  // Closing the pipe is what tells ffmpeg that its input is complete.
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  const std::optional<int> status = WaitForEnd(kLongestFinishSeconds);
  const std::string during = what + " for " + recording_.string();
  if (!status) {
    Stop();
    throw std::runtime_error("ffmpeg did not end within " + std::to_string(kLongestFinishSeconds) + " s " +
                             during + ", and was stopped");
  }
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return;
  const std::string how = WIFEXITED(*status) ? "with status " + std::to_string(WEXITSTATUS(*status))
                                             : "by signal " + std::to_string(WTERMSIG(*status));
  throw std::runtime_error("ffmpeg failed " + during + " (it ended " + how + ")");
}

// Feed uses the other members from its first step, so thread_ has to be constructed after them.
FfmpegFeed::FfmpegFeed(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                       const std::filesystem::path& recording, std::string what)
    : run_(ffmpeg, args, true, recording), what_(std::move(what)), thread_([this] { Feed(); }) {}

FfmpegFeed::~FfmpegFeed() {
  // Set before the thread is woken: otherwise Feed could take an empty queue for a normal end and
  // wait for ffmpeg to finish. A Write under way notices it after at most one 100 ms poll.
  abandoned_ = true;
  {
    std::lock_guard lock(mutex_);
    input_ended_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void FfmpegFeed::Feed() {
  std::unique_lock lock(mutex_);
  try {
    for (;;) {
      changed_.wait(lock, [this] { return input_ended_ || !waiting_.empty(); });
      if (abandoned_) break;
      // The wait is over and nothing is queued, so the input has ended; pictures queued before
      // EndInput have all been written by now.
      if (waiting_.empty()) {
        lock.unlock();
        run_.Finish(what_);
        lock.lock();
        break;
      }
      std::vector<uint8_t> data = std::move(waiting_.front());
      waiting_.pop_front();
      waiting_bytes_ -= data.size();
      lock.unlock();
      // Wakes a Write waiting for room, before the slow pipe write, which runs without the lock.
      changed_.notify_all();
      run_.Write(data.data(), data.size(), &abandoned_);
      lock.lock();
    }
  } catch (...) {
    // Exceptions from run_ arrive with the lock released, but error_ and done_ are shared with the
    // caller.
    if (!lock.owns_lock()) lock.lock();
    error_ = std::current_exception();
  }
  done_ = true;
  waiting_.clear();
  changed_.notify_all();
}

void FfmpegFeed::Write(std::vector<uint8_t> data) {
  std::unique_lock lock(mutex_);
  // The limit is tested before the data is added, so the queue can pass it by part of one picture,
  // and a picture larger than the limit still gets in. done_ also ends the wait, since nobody
  // empties the queue after that.
  changed_.wait(lock, [this] { return waiting_bytes_ < kLongestQueueBytes || done_; });
  if (error_) std::rethrow_exception(error_);
  if (done_) return;
  waiting_bytes_ += data.size();
  waiting_.push_back(std::move(data));
  lock.unlock();
  changed_.notify_all();
}

// Does not wait for the queue to drain. Recorder::Finish ends every piece's input this way before
// waiting for the first, so they complete side by side.
void FfmpegFeed::EndInput() {
  {
    std::lock_guard lock(mutex_);
    input_ended_ = true;
  }
  changed_.notify_all();
}

void FfmpegFeed::Finish() {
  EndInput();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return done_; });
  if (error_) std::rethrow_exception(error_);
}
