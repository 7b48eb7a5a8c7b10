// The S3M module reader. The module stays as stored: its order list, its
// 80-byte instrument headers and its packed patterns are read into blocks of
// PC memory, and only the sample fields of the headers are rewritten into the
// form the chosen output path plays from (22.10 sample positions and a main
// memory block per sample for the Sound Blaster, card addresses ×512 of the
// samples uploaded to the UltraSound's memory).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- The stored layout --------------------------------------------------------

// Module header offsets (from the module's first byte; little-endian).
namespace s3m {
inline constexpr uint32_t kOrdNum = 0x20;           // u16: order-list entries
inline constexpr uint32_t kInsNum = 0x22;           // u16: instrument headers
inline constexpr uint32_t kPatNum = 0x24;           // u16: pattern parapointers
inline constexpr uint32_t kGlobalVolume = 0x30;     // u8: read, not used
inline constexpr uint32_t kInitialSpeed = 0x31;     // u8: ticks per row, 1..31
inline constexpr uint32_t kInitialTempo = 0x32;     // u8: 33..255
inline constexpr uint32_t kMasterVolume = 0x33;     // u8: low 7 bits scale the mixer, 17..127
inline constexpr uint32_t kChannelSettings = 0x40;  // 32 × u8, 0xFF = disabled
inline constexpr uint32_t kOrderList = 0x60;        // OrdNum × u8, then the parapointers

// Instrument header: 80 bytes; field offsets within it.
inline constexpr uint32_t kHeaderBytes = 80;
inline constexpr uint32_t kSampleParapointer = 0x0E;  // u16; Sound Blaster: the sample block's segment
inline constexpr uint32_t kLength = 0x10;        // u32 bytes; SB: ×1024 (sample end); GUS: last byte ×512
inline constexpr uint32_t kLoopBegin = 0x14;     // u32; SB: ×1024; GUS: (start + begin) ×512
inline constexpr uint32_t kLoopEnd = 0x18;       // u32 exclusive; SB: ×1024; GUS: (start + end − 1) ×512
inline constexpr uint32_t kDefaultVolume = 0x1C; // u8 0..64
inline constexpr uint32_t kFlags = 0x1F;         // u8: exactly 1 = looped
inline constexpr uint32_t kC2Spd = 0x20;         // u32 Hz of middle C; after loading: PitchConstant
inline constexpr uint32_t kCardStart = 0x28;     // u32 reserved; GUS: start ×512
inline constexpr uint32_t kSignature = 0x4C;     // "SCRS" for a sample

inline constexpr uint8_t kLoopedFlags = 1;
inline constexpr uint8_t kOrderSkip = 0xFE;
inline constexpr uint8_t kOrderEnd = 0xFF;
inline constexpr int kRowsPerPattern = 64;
}  // namespace s3m

// ---- What LoadModule leaves ---------------------------------------------------

// Absolute offset of the module in the open file; the sound setup sets it.
extern uint32_t ModuleOffset;

extern uint16_t OrdNum;
extern uint16_t InsNum;
extern uint16_t PatNum;
extern uint8_t InitialSpeed;
extern uint8_t InitialTempo;
extern uint8_t MasterVolume;   // as stored; the mixer uses the low 7 bits
extern uint8_t ChannelCount;   // 1..16: one more than the last enabled of the first 16 channels

// Segments of the blocks in PC memory.
extern uint16_t OrderListSegment;     // OrdNum bytes
extern uint16_t InstrumentSegment;    // InsNum × 80 bytes
extern uint16_t PatternTableSegment;  // PatNum × u16: segment of each loaded pattern's packed data

// Patterns read before the first zero parapointer; later ones are absent.
extern uint16_t PatternsLoaded;
// Stored bytes of each loaded pattern (its packed length − 2, or 0).
extern std::vector<uint16_t> PatternBytes;

// UltraSound path: voices the card runs and the next free card address.
extern uint8_t ActiveVoices;
extern uint32_t NextCardAddress;
// Output rate of the card by active voices, from 14 voices up.
extern const uint32_t VoiceRateTable[19];

// Reads the module from the open file `file` at ModuleOffset for the path
// SoundDevice names, then closes the file. Does not return on a memory
// shortage ("Not enough base memory.") or a module it cannot play (a message
// naming the cause); either ends the process with code 1.
void LoadModule(uint16_t file);

// Start and stop the loaded music on the chosen device; nothing without sound.
void StartMusic();
void StopMusic();

// The two ways loading ends the program: the Sound Blaster's playback handler
// (installed by its detection) comes off, text mode 3 clears the screen,
// `message` is printed through DOS and the process ends with code 1.
// RejectModule prints "Music module rejected: <cause>.".
[[noreturn]] void EndLoading(const std::string& message);
[[noreturn]] void RejectModule(const std::string& cause);

// A block of PC memory for the module, from DOS; a refusal ends loading with
// "Not enough base memory.".
uint16_t AllocateModuleBlock(uint32_t paragraphs);

// Step of the sample for C2Spd at `rate`: C2Spd × 109,568 / rate. The product
// is formed in 64 bits and the quotient kept as 32 bits.
uint32_t ComputePitchConstant(uint32_t c2spd, uint32_t rate);

// ---- Reading the loaded module ------------------------------------------------

uint8_t OrderEntry(uint16_t index);  // entries at or past OrdNum read as the end mark
// Header of instrument `number` (1-based) in PC memory.
uint8_t* InstrumentHeader(uint16_t number);
// An instrument the patterns may play: 1..InsNum and signed "SCRS".
bool IsSampleInstrument(uint16_t number);
// Packed data of loaded pattern `pattern` in PC memory.
const uint8_t* PatternData(uint16_t pattern);

// Little-endian fields of the stored structures.
inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void WriteU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
