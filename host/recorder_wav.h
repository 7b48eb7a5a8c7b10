// A WAV file of 16-bit stereo PCM written as the sound comes, as an
// OutputFile: the header's sizes are filled in when the file is closed (a
// pipe keeps the header of a stream of unknown length), and only then does
// it take its name. The sound of a file renamed into place is held and
// written 8 MiB at a time (nobody can read it before it is complete), so a
// file system that copies a file to grow it, as the page's in-memory one
// does, grows it a few times rather than on every write. A device or a pipe
// gets each piece as it comes.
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
  // when the disk fails (perhaps only when the held sound is written) or the
  // file would pass 4 GiB, which a WAV cannot describe.
  void Write(const std::vector<int16_t>& samples);
  // Completes the header and the file; throws when the disk failed.
  void Close();

  const std::filesystem::path& path() const { return file_->path(); }

 private:
  // Writes the sound held so far.
  void WriteHeld();

  std::optional<pc::OutputFile> file_;
  int rate_hz_;
  int channels_;
  uint64_t data_bytes_ = 0;
  bool header_written_ = false;
  bool streamed_;               // a device or a pipe: nothing is held
  std::vector<uint8_t> held_;   // little-endian samples not written yet
};
