// A WAV file of 16-bit stereo PCM written as the sound comes: the header's
// sizes are filled in when the file is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

class WavFile {
 public:
  // Creates the file; throws std::runtime_error naming it when it cannot.
  WavFile(const std::filesystem::path& path, int rate_hz, int channels);
  ~WavFile();
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  // Appends interleaved samples.
  void Write(const std::vector<int16_t>& samples);
  // Completes the header and closes the file; throws when the disk failed.
  void Close();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  int rate_hz_;
  int channels_;
  uint64_t data_bytes_ = 0;
};
