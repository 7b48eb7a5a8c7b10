// A WAV file of 16-bit stereo PCM written as the sound comes, as an
// OutputFile: the header's sizes are filled in when the file is closed (a
// pipe keeps the header of a stream of unknown length), and only then does
// it take its name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "pc/output_file.h"

class WavFile {
 public:
  // Creates the file; throws std::runtime_error naming it when it cannot.
  WavFile(const std::filesystem::path& path, int rate_hz, int channels);
  ~WavFile();
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  // The format the header gives, when it is not yet known at creation; it
  // holds from the first Write on.
  void SetFormat(int rate_hz, int channels);
  // Appends interleaved samples; throws std::runtime_error naming the file
  // when the disk fails or the file would pass 4 GiB, which a WAV cannot
  // describe.
  void Write(const std::vector<int16_t>& samples);
  // Completes the header and the file; throws when the disk failed.
  void Close();

  const std::filesystem::path& path() const { return file_->path(); }

 private:
  std::optional<pc::OutputFile> file_;
  int rate_hz_;
  int channels_;
  uint64_t data_bytes_ = 0;
  bool header_written_ = false;
};
