// The ffmpeg program from the ffmpeg package, run as a child process that
// encodes what the recorder feeds it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Where ffmpeg is on the PATH, if it is installed.
std::optional<std::filesystem::path> FindFfmpeg();

// The message for a recording without ffmpeg.
std::string FfmpegMissingMessage();

// Ends every running ffmpeg at once (SIGKILL to its process group); safe in
// a signal handler, for a process about to end without unwinding.
void KillFfmpegRunsNow();

// An ffmpeg child, in a process group of its own and with SIGINT blocked from
// its start: a terminal's Ctrl+C reaches only this program, which then ends
// the recording itself. A child that takes
// nothing of its input for kLongestStall, or does not end within
// kLongestFinish once its input is closed, is stopped: SIGTERM, then SIGKILL
// when it is still there after kLongestTermination.
class FfmpegRun {
 public:
  static constexpr int kLongestStallSeconds = 20;
  static constexpr int kLongestFinishSeconds = 120;
  static constexpr int kLongestTerminationSeconds = 5;

  // Starts `ffmpeg args…` for the recording `recording` (named in messages).
  // With `feed`, its standard input is a pipe that Write fills; otherwise it
  // reads nothing. Its messages go to this program's standard error. Throws
  // std::runtime_error when it cannot start.
  FfmpegRun(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args, bool feed,
            const std::filesystem::path& recording);
  // A run that was not finished is stopped.
  ~FfmpegRun();
  FfmpegRun(const FfmpegRun&) = delete;
  FfmpegRun& operator=(const FfmpegRun&) = delete;

  // Throws std::runtime_error when ffmpeg no longer takes its input. Returns
  // early, with the rest unwritten, once `*abandoned` is true.
  void Write(const void* data, size_t bytes, const std::atomic<bool>* abandoned = nullptr);

  // Ends the input and waits for ffmpeg to end; throws std::runtime_error
  // naming `what` when it failed.
  void Finish(const std::string& what);

 private:
  // Waits up to `seconds` for the child's end; returns its status, or
  // nothing when it is still running.
  std::optional<int> WaitForEnd(int seconds);
  // SIGTERM, then SIGKILL; the child is reaped.
  void Stop();

  std::filesystem::path recording_;
  pid_t pid_ = -1;
  int input_ = -1;
};

// An ffmpeg run fed from a queue by a thread of its own, so that the show
// goes on while ffmpeg encodes what it was given; the thread also waits for
// ffmpeg's end once the input is complete.
class FfmpegFeed {
 public:
  // Data waiting beyond this makes Write wait.
  static constexpr size_t kLongestQueueBytes = size_t{64} << 20;

  // As FfmpegRun, with its input fed; `what` names the work in messages.
  FfmpegFeed(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
             const std::filesystem::path& recording, std::string what);
  // A feed that was not finished stops feeding, and its ffmpeg is stopped.
  ~FfmpegFeed();
  FfmpegFeed(const FfmpegFeed&) = delete;
  FfmpegFeed& operator=(const FfmpegFeed&) = delete;

  // Queues `data` for ffmpeg's input. Throws the error that ended the
  // feeding, if one has.
  void Write(std::vector<uint8_t> data);
  // The input is complete: ffmpeg gets the rest, then the end of its input.
  // Returns at once.
  void EndInput();
  // Ends the input and waits until ffmpeg has ended; throws
  // std::runtime_error when it failed.
  void Finish();

 private:
  void Feed();

  FfmpegRun run_;
  std::string what_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> waiting_;
  size_t waiting_bytes_ = 0;
  bool input_ended_ = false;
  bool done_ = false;
  std::atomic<bool> abandoned_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};
