// Where things are in the stand-in PC's 1 MiB address space, and the
// little-endian word access the BIOS and DOS models use on it.
#pragma once

#include <cstdint>

namespace pc {

// Linear addresses.
inline constexpr uint32_t kVectorTable = 0x00000;     // 256 far pointers
inline constexpr uint32_t kVideoMemory = 0xA0000;     // A000:0000, mode 13h
inline constexpr uint32_t kTextMemory = 0xB8000;      // B800:0000, mode 3
inline constexpr uint32_t kVideoMemoryBytes = 0x10000;
inline constexpr uint32_t kTextMemoryBytes = 0x8000;
inline constexpr uint32_t kGuardBytes = 0x10000;      // past 1 MiB, for spans starting near the top

// The BIOS data area, segment 40h (linear addresses of its cells).
namespace bda {
inline constexpr uint16_t kSegment = 0x0040;
inline constexpr uint32_t kEquipment = 0x410;       // word
inline constexpr uint32_t kMemoryKb = 0x413;        // word: conventional memory in KB
inline constexpr uint32_t kShiftFlags = 0x417;      // bit 0 right shift, 1 left shift, 2 ctrl, 3 alt
inline constexpr uint32_t kKeyHead = 0x41A;         // word: offset in segment 40h of the next key
inline constexpr uint32_t kKeyTail = 0x41C;         // word: offset where the next key goes
inline constexpr uint16_t kKeyBufferStart = 0x1E;   // 16 words of character, scan code
inline constexpr uint16_t kKeyBufferEnd = 0x3E;
inline constexpr uint32_t kVideoMode = 0x449;       // byte
inline constexpr uint32_t kColumns = 0x44A;         // word
inline constexpr uint32_t kPageBytes = 0x44C;       // word
inline constexpr uint32_t kCursor = 0x450;          // page 0: column byte, row byte
inline constexpr uint32_t kActivePage = 0x462;      // byte
inline constexpr uint32_t kCrtcPort = 0x463;        // word
inline constexpr uint32_t kTickCount = 0x46C;       // dword: timer ticks since midnight
inline constexpr uint32_t kMidnight = 0x470;        // byte: the count passed midnight
inline constexpr uint32_t kBufferStart = 0x480;     // word
inline constexpr uint32_t kBufferEnd = 0x482;       // word
inline constexpr uint32_t kRowsMinusOne = 0x484;    // byte
}  // namespace bda

inline uint16_t ReadWord(const uint8_t* memory, uint32_t address) {
  return static_cast<uint16_t>(memory[address] | (memory[address + 1] << 8));
}
inline void WriteWord(uint8_t* memory, uint32_t address, uint16_t value) {
  memory[address] = static_cast<uint8_t>(value);
  memory[address + 1] = static_cast<uint8_t>(value >> 8);
}
inline uint32_t ReadDword(const uint8_t* memory, uint32_t address) {
  return ReadWord(memory, address) | (static_cast<uint32_t>(ReadWord(memory, address + 2)) << 16);
}
inline void WriteDword(uint8_t* memory, uint32_t address, uint32_t value) {
  WriteWord(memory, address, static_cast<uint16_t>(value));
  WriteWord(memory, address + 2, static_cast<uint16_t>(value >> 16));
}

}  // namespace pc
