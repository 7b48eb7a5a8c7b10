// DOS's part of the stand-in PC: files opened by plain names relative to the
// current directory, the conventional memory arena with its memory control
// blocks, and the environment block and program prefix the program starts
// with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace pc {

// What each DOS or BIOS service call costs in machine time, and the extra
// for the bytes a read delivers (a disk cache's copy speed).
inline constexpr Nanos kServiceCallCost = 10 * kNanosPerMicrosecond;
inline constexpr uint32_t kReadBytesPerMicrosecond = 64;

// DOS error codes (AX with the carry flag set).
enum DosError : uint16_t {
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorInvalidBlock = 9,
};

// Memory layout at start: DOS, its drivers and the command interpreter below
// segment 0800h; the environment block from 0801h; the program prefix and
// the program's image after it, up to 1400h; free memory from 1401h to the
// top of conventional memory.
inline constexpr uint16_t kFirstMemoryBlock = 0x0800;
inline constexpr uint16_t kFreeMemoryBlock = 0x1400;
inline constexpr int kMinConventionalKb = 96;
inline constexpr int kMaxConventionalKb = 640;
inline constexpr size_t kMaxEnvironmentBytes = 32768;
inline constexpr const char* kProgramPath = "C:\\FLUXOR.EXE";

// The upper-case form of `name` if it is a plain DOS file name: a base of 1
// to 8 and an optional extension of up to 3 characters, each a letter, a
// digit or one of ! # $ % & ' ( ) - @ ^ _ ` { } ~. Anything else (paths,
// drive letters, "..", control characters, bytes above 7Fh) is refused.
std::optional<std::string> PlainDosName(std::string_view name);

class DosFiles {
 public:
  DosFiles(std::filesystem::path directory, std::map<std::string, std::filesystem::path> overrides);

  // 3Dh read-only. On failure the DOS error.
  std::optional<uint16_t> Open(std::string_view name, uint16_t* error);
  // 42h: the new position from `origin` 0 (start), 1 (current) or 2 (end).
  std::optional<uint32_t> Seek(uint16_t handle, int origin, int32_t offset);
  // 3Fh: the count of bytes read.
  std::optional<uint16_t> Read(uint16_t handle, uint16_t count, uint8_t* destination);
  bool Close(uint16_t handle);

 private:
  struct OpenFile {
    std::ifstream stream;
    uint32_t position = 0;
    uint32_t size = 0;
  };
  std::optional<std::filesystem::path> Find(const std::string& dos_name) const;

  std::filesystem::path directory_;
  std::map<std::string, std::filesystem::path> overrides_;  // keys upper case
  std::map<uint16_t, OpenFile> open_;
};

// The memory control block chain of conventional memory. Blocks lie end to
// end from kFirstMemoryBlock to the top; each starts with its control block
// (a paragraph: 'M', or 'Z' for the last; the owner's PSP, 0 when free; the
// size in paragraphs), which the arena keeps written in memory.
class ConventionalMemory {
 public:
  // Lays out the boot blocks: the environment (`environment_paragraphs`) and
  // the program's (up to kFreeMemoryBlock), both owned by `psp`, then one
  // free block up to `top`.
  ConventionalMemory(uint8_t* memory, uint16_t top, uint16_t environment_paragraphs, uint16_t psp);

  // 48h, first fit: the segment of a new block of `paragraphs`, or nothing
  // with the largest free block in *largest_free.
  std::optional<uint16_t> Allocate(uint16_t paragraphs, uint16_t owner, uint16_t* largest_free);
  // 49h: false when `segment` is not the start of an allocated block.
  // Neighbouring free blocks merge.
  bool Free(uint16_t segment);
  uint16_t LargestFree() const;

 private:
  struct Block {
    uint16_t control;  // segment of the control block; the block starts one paragraph later
    uint16_t size;     // paragraphs, not counting the control block
    uint16_t owner;    // 0: free
  };
  void WriteChain();

  uint8_t* memory_;
  std::vector<Block> blocks_;  // in address order
};

// The environment block's bytes: the host's "NAME=value" entries (entries
// without a name are left out), ULTRASND as the installed UltraSound
// requires (kept from the host, or made from the card's settings; removed
// when no card is installed), an empty entry, then the word 0001h and the
// program's path. Host entries that would make the block longer than
// kMaxEnvironmentBytes are dropped.
std::vector<uint8_t> BuildEnvironment(const MachineConfig& config);

}  // namespace pc
