// The ffmpeg program from the ffmpeg package, run as a child process that
// encodes what the recorder feeds it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Where ffmpeg is on the PATH, if it is installed.
std::optional<std::filesystem::path> FindFfmpeg();

// The message for a recording without ffmpeg.
std::string FfmpegMissingMessage();

class FfmpegRun {
 public:
  // Starts `ffmpeg args…`. With `feed`, its standard input is a pipe that
  // Write fills; otherwise it reads nothing. Its messages go to this
  // program's standard error. Throws std::runtime_error when it cannot start.
  FfmpegRun(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args, bool feed);
  // A run that was not finished is stopped.
  ~FfmpegRun();
  FfmpegRun(const FfmpegRun&) = delete;
  FfmpegRun& operator=(const FfmpegRun&) = delete;

  // Throws std::runtime_error when ffmpeg no longer takes its input.
  void Write(const void* data, size_t bytes);

  // Ends the input and waits for ffmpeg to end; throws std::runtime_error
  // naming `what` when it failed.
  void Finish(const std::string& what);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};
