/*
 * Provides the DOS services behind the program: read-only files, the memory arena and the starting
 * environment. A file name goes through PlainDosName, then Find maps it to a host path, and Open
 * returns a handle by which Seek, Read and Close look the file up in open_. The arena works on
 * blocks_ and rewrites the control blocks in PC memory after each change; it does not read them
 * back, so the vector is the authority. BuildEnvironment depends on neither and derives its bytes
 * from the configuration alone.
 */
#include "pc/dos.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "pc/memory_map.h"

namespace pc {

namespace {

constexpr uint16_t kFirstHandle = 5;   // 0..4: the standard devices
// Exclusive: handles 5 to 19 allow 15 files open at once.
constexpr uint16_t kHandleLimit = 20;  // FILES=20
constexpr uint16_t kFree = 0;  // owner of a free block

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    // Only ASCII letters change, whatever the host's locale, so bytes above 7Fh pass through as
    // they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool DosNameCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> PlainDosName(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  // Only the first dot splits the name. A second one lands in the extension, where
  // DosNameCharacter refuses it: "A.B.C" has the extension "B.C" and fails.
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return std::nullopt;
  for (std::string_view part : {base, extension}) {
    if (!std::all_of(part.begin(), part.end(), DosNameCharacter)) return std::nullopt;
  }
  return UpperCase(name);
}

// ---- Files ---------------------------------------------------------------

DosFiles::DosFiles(std::filesystem::path directory, std::map<std::string, std::filesystem::path> overrides)
    : directory_(std::move(directory)) {
  // Keys are raised to upper case because Find looks them up by the form PlainDosName returns. If
  // two names differ only in case, emplace keeps the first.
  for (auto& [name, path] : overrides) overrides_.emplace(UpperCase(name), std::move(path));
}

std::optional<std::filesystem::path> DosFiles::Find(const std::string& dos_name) const {
  // An override wins over the directory. Whether its file exists is not checked here; Open finds
  // that out when it opens the stream.
  if (auto found = overrides_.find(dos_name); found != overrides_.end()) return found->second;
  // DOS names have no case; the host's do. Of several host files that match,
  // the one first in byte order is taken, so the choice never depends on the
  // order the directory lists them in.
  std::optional<std::filesystem::path> best;
  std::error_code error;
  std::filesystem::path directory = directory_.empty() ? std::filesystem::path(".") : directory_;
  // With the error code, a directory that cannot be opened yields no entries instead of an
  // exception, and the name is simply not found.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    std::string host_name = entry.path().filename().string();
    if (UpperCase(host_name) != dos_name || !entry.is_regular_file(error)) continue;
    if (!best || entry.path() < *best) best = entry.path();
  }
  return best;
}

std::optional<uint16_t> DosFiles::Open(std::string_view name, uint16_t* error) {
  std::optional<std::string> dos_name = PlainDosName(name);
  std::optional<std::filesystem::path> path;
  if (dos_name) path = Find(*dos_name);
  if (!path) {
    *error = kErrorFileNotFound;
    return std::nullopt;
  }
  // The lowest free handle is taken, as DOS does: after closing 5 while 6 is open, the next file
  // gets 5.
  uint16_t handle = kFirstHandle;
  while (handle < kHandleLimit && open_.count(handle) != 0) ++handle;
  if (handle == kHandleLimit) {
    *error = kErrorTooManyOpenFiles;
    return std::nullopt;
  }
  OpenFile file;
  file.stream.open(*path, std::ios::binary);
  std::error_code size_error;
  uintmax_t size = std::filesystem::file_size(*path, size_error);
  if (!file.stream || size_error) {
    *error = kErrorFileNotFound;
    return std::nullopt;
  }
  // The size is fixed at opening, so Seek from the end and the end-of-file test in Read ignore
  // later growth of the host file.
  file.size = static_cast<uint32_t>(std::min<uintmax_t>(size, UINT32_MAX));
  open_.emplace(handle, std::move(file));
  return handle;
}

std::optional<uint32_t> DosFiles::Seek(uint16_t handle, int origin, int32_t offset) {
  auto found = open_.find(handle);
  if (found == open_.end()) return std::nullopt;
  OpenFile& file = found->second;
  // Any origin other than 0 or 1 counts from the end, so the caller has to reject invalid ones.
  // For a file of 1000 bytes, origin 2 with offset -128 gives 872.
  int64_t base = origin == 0 ? 0 : origin == 1 ? file.position : file.size;
  // Positions are 32-bit and wrap like the CX:DX pair that carries them.
  file.position = static_cast<uint32_t>(base + offset);
  return file.position;
}

std::optional<uint16_t> DosFiles::Read(uint16_t handle, uint16_t count, uint8_t* destination) {
  auto found = open_.find(handle);
  if (found == open_.end()) return std::nullopt;
  OpenFile& file = found->second;
  // A position at or past the end, which Seek permits, reads as 0 bytes, distinct from the empty
  // result for an unknown handle. It also keeps the subtraction below from wrapping.
  if (file.position >= file.size) return 0;
  uint32_t available = std::min<uint32_t>(count, file.size - file.position);
  // A read that came up short leaves the stream failed, and seekg would then have no effect.
  file.stream.clear();
  file.stream.seekg(file.position);
  file.stream.read(reinterpret_cast<char*>(destination), available);
  auto got = static_cast<uint16_t>(file.stream.gcount());
  // The position moves by what the host delivered, which can be less than planned if the file has
  // shrunk.
  file.position += got;
  return got;
}

bool DosFiles::Close(uint16_t handle) { return open_.erase(handle) != 0; }

// ---- Conventional memory --------------------------------------------------

ConventionalMemory::ConventionalMemory(uint8_t* memory, uint16_t top, uint16_t environment_paragraphs, uint16_t psp)
    : memory_(memory) {
  // The 1 is the environment's own control block. With 10h paragraphs of environment the program's
  // control block is at 0811h, and its block runs for BEEh paragraphs up to 1400h. The environment
  // must be small enough to stay below that.
  uint16_t program_control = static_cast<uint16_t>(kFirstMemoryBlock + 1 + environment_paragraphs);
  blocks_.push_back({kFirstMemoryBlock, environment_paragraphs, psp});
  blocks_.push_back({program_control, static_cast<uint16_t>(kFreeMemoryBlock - program_control - 1), psp});
  blocks_.push_back({kFreeMemoryBlock, static_cast<uint16_t>(top - kFreeMemoryBlock - 1), kFree});
  WriteChain();
}

std::optional<uint16_t> ConventionalMemory::Allocate(uint16_t paragraphs, uint16_t owner, uint16_t* largest_free) {
  for (size_t i = 0; i < blocks_.size(); ++i) {
    Block& block = blocks_[i];
    // An exact fit is taken whole, without a split.
    if (block.owner != kFree || block.size < paragraphs) continue;
    if (block.size > paragraphs) {
      // The rest stays free behind a control block of its own.
      Block rest{static_cast<uint16_t>(block.control + 1 + paragraphs),
                 static_cast<uint16_t>(block.size - paragraphs - 1), kFree};
      // Splitting a free block of 100h at control 1400h for 40h paragraphs leaves a rest with
      // control 1441h and size BFh, one paragraph having gone to its control block. A surplus of
      // one paragraph leaves a free block of size 0. The size must be set before the insertion,
      // which can move the vector's storage and invalidate the reference.
      block.size = paragraphs;
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
    }
    // Indexed afresh, because the insertion may have left the reference dangling.
    blocks_[i].owner = owner;
    WriteChain();
    return static_cast<uint16_t>(blocks_[i].control + 1);
  }
  if (largest_free != nullptr) *largest_free = LargestFree();
  return std::nullopt;
}

bool ConventionalMemory::Free(uint16_t segment) {
  auto block = std::find_if(blocks_.begin(), blocks_.end(),
                            [segment](const Block& b) { return b.control + 1 == segment && b.owner != kFree; });
  if (block == blocks_.end()) return false;
  block->owner = kFree;
  auto next = block + 1;
  // No two free blocks are ever adjacent between calls, so one merge on each side restores that
  // rule. The extra 1 reclaims the swallowed control block: free blocks of 20h and 10h join into
  // 31h.
  if (next != blocks_.end() && next->owner == kFree) {
    block->size = static_cast<uint16_t>(block->size + 1 + next->size);
    // erase returns the element after the removed one, so one step back is the freed block again,
    // ready for the merge with its predecessor.
    block = blocks_.erase(next) - 1;
  }
  if (block != blocks_.begin() && (block - 1)->owner == kFree) {
    auto previous = block - 1;
    previous->size = static_cast<uint16_t>(previous->size + 1 + block->size);
    blocks_.erase(block);
  }
  WriteChain();
  return true;
}

uint16_t ConventionalMemory::LargestFree() const {
  uint16_t largest = 0;
  for (const Block& block : blocks_) {
    if (block.owner == kFree) largest = std::max(largest, block.size);
  }
  return largest;
}

void ConventionalMemory::WriteChain() {
  for (size_t i = 0; i < blocks_.size(); ++i) {
    uint32_t address = static_cast<uint32_t>(blocks_[i].control) * 16;
    // The next control block lies at control + 1 + size, so a walker follows the sizes and never
    // meets the stale headers that merging leaves inside a free block.
    memory_[address] = i + 1 == blocks_.size() ? 'Z' : 'M';
    WriteWord(memory_, address + 1, blocks_[i].owner);
    WriteWord(memory_, address + 3, blocks_[i].size);
  }
}

// ---- Environment ------------------------------------------------------------

std::vector<uint8_t> BuildEnvironment(const MachineConfig& config) {
  constexpr std::string_view kUltrasnd = "ULTRASND=";
  std::vector<std::string> entries;
  bool host_has_ultrasnd = false;
  for (const std::string& entry : config.host_environment) {
    size_t equals = entry.find('=');
    // An entry whose name is empty, such as one starting with '=', is skipped along with one
    // lacking '='.
    if (equals == 0 || equals == std::string::npos) continue;
    if (entry.starts_with(kUltrasnd)) {
      if (!config.ultrasound.installed) continue;
      host_has_ultrasnd = true;
    }
    entries.push_back(entry);
  }
  std::string boot_ultrasnd;
  if (config.ultrasound.installed && !host_has_ultrasnd) {
    char value[64];
    // The port is in hexadecimal, and the DMA channel and the IRQ are each given twice, as the
    // variable has two fields for either. Port 220h, DMA 1 and IRQ 11 give
    // "ULTRASND=220,1,1,11,11".
    std::snprintf(value, sizeof value, "ULTRASND=%X,%d,%d,%d,%d", config.ultrasound.port, config.ultrasound.dma,
                  config.ultrasound.dma, config.ultrasound.irq, config.ultrasound.irq);
    boot_ultrasnd = value;
  }

  std::string_view path = kProgramPath;
  // Room for the boot configuration's entry, the empty entry, the word 0001h
  // and the path with its zero.
  size_t budget = kMaxEnvironmentBytes - (boot_ultrasnd.empty() ? 0 : boot_ultrasnd.size() + 1) - 1 - 2 -
                  path.size() - 1;
  std::vector<uint8_t> block;
  auto append = [&block](std::string_view entry) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(0);
  };
  for (const std::string& entry : entries) {
    // An entry that does not fit is skipped without ending the loop, so a shorter one after it may
    // still go in. With the 22-character ULTRASND above to be added, the host's entries may fill
    // 32,728 bytes.
    if (block.size() + entry.size() + 1 <= budget) append(entry);
  }
  // Its room was set aside in the budget, so it fits however many host entries there are.
  if (!boot_ultrasnd.empty()) append(boot_ultrasnd);
  // This zero follows the one that ended the last entry, and the pair marks the end of the list.
  block.push_back(0);
  block.push_back(0x01);
  block.push_back(0x00);
  block.insert(block.end(), path.begin(), path.end());
  block.push_back(0);
  return block;
}

}  // namespace pc
