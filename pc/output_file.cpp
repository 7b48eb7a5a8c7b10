/*
 * Every output ends up behind one descriptor, and the constructor decides how it is reached:
 * special outputs are opened under their own name, while others get a temporary in the target's
 * directory. Write and WriteAt don't care which it is; Commit and the destructor tell by whether
 * temporary_ is empty. Commit must come last, since it gives up the descriptor.
 */
#include "pc/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace pc {
namespace {

std::runtime_error CannotWrite(const std::filesystem::path& path, const std::string& why) {
  return std::runtime_error("cannot write " + path.string() + ": " + why);
}

std::runtime_error CannotWrite(const std::filesystem::path& path, int error) {
  return CannotWrite(path, std::strerror(error));
}

// The mode a new file gets: what the user's file had, else 0666 less the
// umask.
mode_t ModeFor(const std::filesystem::path& target) {
  // Only the permission, set-id and sticky bits are kept from an existing file. The umask can be
  // read only by setting it, so it is put back at once; a umask of 022 gives 0644.
  struct stat existing = {};
  if (::stat(target.c_str(), &existing) == 0) return existing.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string HiddenPrefix(const std::filesystem::path& file) { return "." + file.filename().string() + ".fluxor-"; }

bool IsSpecialOutput(const std::filesystem::path& path) {
  std::error_code error;
  const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
  // The name is tested before the file type because /dev/stdout may lead to a regular file when
  // output is redirected, and stat alone would then send it down the temporary-and-rename route.
  if (absolute.starts_with("/dev/") || absolute.starts_with("/proc/")) return true;
  struct stat info = {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

OutputFile::OutputFile(const std::filesystem::path& path) : path_(path) {
  struct stat info = {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) throw CannotWrite(path, "it is a directory");
  if (IsSpecialOutput(path)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) throw CannotWrite(path, errno);
    return;
  }
  // A link is followed: the file it names is the one replaced.
  std::error_code error;
  // rename replaces a link itself, not what it points to, so the link has to be resolved first.
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(path, error)) {
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (!error) target = resolved;
  }
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  if (!std::filesystem::is_directory(directory, error))
    throw CannotWrite(path, "the directory " + directory.string() + " does not exist");
  // Blocks reserved for root count as free only when running as root. If statvfs fails, the check
  // is skipped and a full disk shows up in a later write.
  struct statvfs disk = {};
  if (::statvfs(directory.c_str(), &disk) == 0 && (::geteuid() == 0 ? disk.f_bfree : disk.f_bavail) == 0)
    throw CannotWrite(path, std::strerror(ENOSPC));
  // Staying in the target's directory keeps the final rename within one file system. mkostemp
  // fills in the X's inside name and creates the file with mode 0600, hence the fchmod below.
  std::string name = (directory / (HiddenPrefix(target) + std::to_string(::getpid()) + "-XXXXXX")).string();
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) throw CannotWrite(path, errno);
  temporary_ = name;
  target_ = target;
  ::fchmod(fd_, ModeFor(target));
}

// After a successful Commit both conditions are false. If the rename failed, temporary_ is still
// set and the leftover is removed here.
OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::Write(const void* data, size_t bytes) {
  const auto* at = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t written = ::write(fd_, at, bytes);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw CannotWrite(path_, errno);
    }
    at += written;
    bytes -= static_cast<size_t>(written);
  }
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t bytes) {
  const auto* at = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    // pwrite leaves the file position alone, which is why a later Write still appends.
    const ssize_t written = ::pwrite(fd_, at, bytes, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == ESPIPE) return false;
      throw CannotWrite(path_, errno);
    }
    at += written;
    offset += static_cast<uint64_t>(written);
    bytes -= static_cast<size_t>(written);
  }
  return true;
}

void OutputFile::Commit() {
  if (fd_ < 0) return;
  // On the disk before it takes the user's name, so a crash cannot leave the
  // name on an empty file.
  if (!temporary_.empty() && ::fsync(fd_) != 0) throw CannotWrite(path_, errno);
  const int closed = ::close(fd_);
  // Cleared before the result is checked, so the destructor cannot close the same descriptor
  // number again.
  fd_ = -1;
  if (closed != 0) throw CannotWrite(path_, errno);
  if (temporary_.empty()) return;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) throw CannotWrite(path_, errno);
  temporary_.clear();
}

void RemoveStaleWorkDirectories(const std::filesystem::path& file) {
  std::filesystem::path directory = file.parent_path();
  if (directory.empty()) directory = ".";
  const std::string prefix = HiddenPrefix(file);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !entry.is_directory(error)) continue;
    const std::string rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    // Only a process number followed by a dash qualifies: "1234-AbCdEf" has its first non-digit at
    // 4, where the dash is, but "12x4-AbCdEf" has it at 2 and is skipped.
    if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash) continue;
    const long pid = std::strtol(rest.c_str(), nullptr, 10);
    // Signal 0 only probes. ESRCH alone proves the process gone; EPERM means it lives under
    // another user.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::filesystem::remove_all(entry.path(), error);
  }
}

}  // namespace pc
