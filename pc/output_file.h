// A file the run writes for the user (a sound track, a timeline): written so
// that nothing the user had is lost. A regular file, or a name not there yet,
// is written as a hidden temporary beside it, .NAME.fluxor-PID-XXXXXX, and
// renamed into place only when complete; until then an existing file of that
// name stays as it was, and a run that does not complete leaves it so.
// Anything else (a device, a FIFO, /dev/stdout) is written in place and never
// removed. Every write and the close are checked, and each error names the
// user's file, never the temporary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace pc {

class OutputFile {
 public:
  // Opens `path` for writing. Throws std::runtime_error naming it when it is
  // a directory, its directory is missing or not writable, or its disk full.
  explicit OutputFile(const std::filesystem::path& path);
  // Not committed: the temporary goes, and the user's file is untouched.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends bytes; throws std::runtime_error naming the file when it fails.
  void Write(const void* data, size_t bytes);
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  // Writes bytes at `offset` from the start, then goes on at the end.
  // Returns false when the output cannot seek (a pipe, a terminal).
  bool WriteAt(uint64_t offset, const void* data, size_t bytes);
  // Completes the file: its bytes on the disk, the temporary renamed over the
  // user's name. Throws std::runtime_error naming the file when it fails.
  void Commit();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;       // the user's name
  std::filesystem::path target_;     // the file the user's name leads to
  std::filesystem::path temporary_;  // empty: written in place, or renamed
  int fd_ = -1;
};

// The hidden name prefix of the temporaries and work directories beside
// `file`: ".NAME.fluxor-".
std::string HiddenPrefix(const std::filesystem::path& file);

// Removes the hidden work directories (.NAME.fluxor-PID-XXXXXX/) that runs
// writing `file` left beside it when they were killed: those whose process
// is gone.
void RemoveStaleWorkDirectories(const std::filesystem::path& file);

// Whether `path` names something that is written in place: a device, a FIFO,
// a socket, or a name under /dev or /proc.
bool IsSpecialOutput(const std::filesystem::path& path);

}  // namespace pc
