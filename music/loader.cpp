#include "music/loader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "music/engine.h"
#include "music/gus_player.h"
#include "music/voices.h"
#include "runtime/platform.h"
#include "sound/irq.h"
#include "sound/device.h"
#include "sound/sound_blaster.h"
#include "sound/ultrasound.h"

uint32_t ModuleOffset = 0;
uint16_t OrdNum = 0;
uint16_t InsNum = 0;
uint16_t PatNum = 0;
uint8_t InitialSpeed = 6;
uint8_t InitialTempo = 125;
uint8_t MasterVolume = 0;
uint8_t ChannelCount = 0;
uint16_t OrderListSegment = 0;
uint16_t InstrumentSegment = 0;
uint16_t PatternTableSegment = 0;
uint16_t PatternsLoaded = 0;
std::vector<uint16_t> PatternBytes;
uint8_t ActiveVoices = 14;
uint32_t NextCardAddress = 0;
const Voices* MusicVoices = nullptr;

const uint32_t VoiceRateTable[19] = {44100, 41160, 38587, 36317, 34300, 32494, 30870, 29400, 28063, 26843,
                                     25725, 24696, 23746, 22866, 22050, 21289, 20580, 19916, 19293};

namespace {

constexpr uint32_t kPitchScale = 109568;  // 1712 × 64: the lowest C's period with 6 fraction bits
constexpr uint16_t kTransferParagraphs = 4096;
constexpr uint8_t kPanLeft = 2;
constexpr uint8_t kPanRight = 13;
constexpr uint32_t kReadPiece = 0x8000;
constexpr uint8_t kGusMemoryLow = 0x43;
constexpr uint8_t kGusMemoryHigh = 0x44;
constexpr uint8_t kGusActiveVoices = 0x0E;
constexpr uint8_t kGusPan = 0x0C;
constexpr uint16_t kGusMemoryData = 0x107;

bool OnUltraSound() { return SoundDevice == kUltraSound; }

std::string Cause(const std::string& what, long value) { return what + " " + std::to_string(value); }

// ⌊n / 16⌋ + 1 paragraphs hold n bytes.
uint16_t AllocateBytes(uint32_t bytes) { return AllocateModuleBlock(bytes / 16 + 1); }

// Reads `bytes` bytes from module offset `offset` into `destination`; a read
// that comes back short means `what` lies past the end of the file.
void ReadModule(uint16_t file, uint32_t offset, uint32_t bytes, uint8_t* destination, const std::string& what) {
  Pc().SeekFile(file, ModuleOffset + offset);
  while (bytes > 0) {
    const uint16_t piece = static_cast<uint16_t>(std::min(bytes, kReadPiece));
    if (Pc().ReadFile(file, piece, destination) != piece) RejectModule("the file ends inside " + what);
    destination += piece;
    bytes -= piece;
  }
}

uint16_t ReadModuleU16(uint16_t file, uint32_t offset, const std::string& what) {
  uint8_t bytes[2];
  ReadModule(file, offset, 2, bytes, what);
  return ReadU16(bytes);
}

// The first 16 channel settings: ChannelCount, and on the UltraSound each
// used channel's pan (left channels 0..7 at 2, right channels 8..15 at 13).
void SetUpChannels(const uint8_t* settings) {
  ChannelCount = 0;
  for (uint8_t channel = 0; channel < 16; ++channel) {
    const uint8_t setting = settings[channel];
    if (setting == 0xFF) continue;
    ChannelCount = static_cast<uint8_t>(channel + 1);
    if (!OnUltraSound()) continue;
    const uint8_t kind = setting & 0x7F;
    if (kind > 15) continue;
    GusSelectVoice(channel);
    GusWriteByte(kGusPan, kind < 8 ? kPanLeft : kPanRight);
  }
}

void SetUpVoices() {
  ActiveVoices = std::max<uint8_t>(ChannelCount, 14);
  GusWriteByte(kGusActiveVoices, static_cast<uint8_t>(0xC0 | (ActiveVoices - 1)));
  MixRate = VoiceRateTable[ActiveVoices - 14];
}

// A looped sample's loop ends at most at the sample's end; an empty loop
// leaves the sample unlooped. Returns the loop end to use.
uint32_t ClampLoop(uint8_t* header, uint32_t length) {
  uint32_t loop_end = ReadU32(header + s3m::kLoopEnd);
  if (header[s3m::kFlags] != s3m::kLoopedFlags) return loop_end;
  loop_end = std::min(loop_end, length);
  if (ReadU32(header + s3m::kLoopBegin) >= loop_end) header[s3m::kFlags] = 0;
  return loop_end;
}

// Sound Blaster: the sample into a block of its own, positions in 22.10.
void LoadSampleToMemory(uint16_t file, uint8_t* header, uint16_t number) {
  const uint32_t length = ReadU32(header + s3m::kLength) & 0xFFFF;
  const uint32_t data = static_cast<uint32_t>(ReadU16(header + s3m::kSampleParapointer)) * 16;
  const uint16_t block = AllocateBytes(length);
  ReadModule(file, data, length, Pc().At(block, 0), Cause("sample", number));
  const uint32_t loop_end = ClampLoop(header, length);
  WriteU16(header + s3m::kSampleParapointer, block);
  WriteU32(header + s3m::kLength, length * 1024);
  WriteU32(header + s3m::kLoopBegin, ReadU32(header + s3m::kLoopBegin) * 1024);
  WriteU32(header + s3m::kLoopEnd, loop_end * 1024);
  WriteU32(header + s3m::kC2Spd, ComputePitchConstant(ReadU32(header + s3m::kC2Spd), MixRate));
}

// Writes `length` bytes to card memory from `start` on, each made signed;
// the bank register is written again whenever the low 16 bits wrap.
void UploadToCard(const uint8_t* bytes, uint32_t length, uint32_t start) {
  Cli();
  uint32_t address = start;
  GusWriteByte(kGusMemoryHigh, static_cast<uint8_t>((address >> 16) & 0x0F));
  for (uint32_t i = 0; i < length; ++i) {
    GusWriteWord(kGusMemoryLow, static_cast<uint16_t>(address));
    Out(static_cast<uint16_t>(UltraSoundBase + kGusMemoryData), static_cast<uint8_t>(bytes[i] - 0x80));
    ++address;
    if ((address & 0xFFFF) == 0) GusWriteByte(kGusMemoryHigh, static_cast<uint8_t>((address >> 16) & 0x0F));
  }
  Sti();
}

// UltraSound: the sample into card memory at NextCardAddress, fields as card
// addresses ×512.
void LoadSampleToCard(uint16_t file, uint8_t* header, uint16_t number, uint8_t* transfer) {
  const uint32_t length = ReadU32(header + s3m::kLength) & 0xFFFF;
  const uint32_t data = static_cast<uint32_t>(ReadU16(header + s3m::kSampleParapointer)) * 16;
  ReadModule(file, data, length, transfer, Cause("sample", number));
  const uint32_t start = NextCardAddress;
  const uint32_t loop_end = ClampLoop(header, length);
  // An empty sample ends where it starts instead of one byte before its start
  // (which, at address 0, would wrap to the top of card memory).
  const uint32_t last = length == 0 ? start : start + length - 1;
  WriteU32(header + s3m::kLength, last * 512);
  WriteU32(header + s3m::kLoopBegin, (start + ReadU32(header + s3m::kLoopBegin)) * 512);
  WriteU32(header + s3m::kLoopEnd, (start + loop_end - 1) * 512);
  WriteU32(header + s3m::kCardStart, start * 512);
  WriteU32(header + s3m::kC2Spd, ComputePitchConstant(ReadU32(header + s3m::kC2Spd), MixRate));
  if (length == 0) return;
  UploadToCard(transfer, length, start);
  NextCardAddress = (start + length + 31) & ~31u;
}

void LoadSamples(uint16_t file) {
  uint16_t transfer = 0;
  if (OnUltraSound()) transfer = AllocateModuleBlock(kTransferParagraphs);
  for (uint16_t number = 1; number <= InsNum; ++number) {
    if (!IsSampleInstrument(number)) continue;
    if (OnUltraSound()) {
      LoadSampleToCard(file, InstrumentHeader(number), number, Pc().At(transfer, 0));
    } else {
      LoadSampleToMemory(file, InstrumentHeader(number), number);
    }
  }
  if (OnUltraSound()) Pc().Free(transfer);
}

void LoadPatterns(uint16_t file) {
  const uint32_t parapointers = s3m::kOrderList + OrdNum + 2u * InsNum;
  PatternTableSegment = AllocateModuleBlock(PatNum / 8u + 1);
  uint8_t* table = Pc().At(PatternTableSegment, 0);
  PatternsLoaded = 0;
  PatternBytes.clear();
  for (uint16_t pattern = 0; pattern < PatNum; ++pattern) {
    const std::string what = Cause("pattern", pattern);
    const uint16_t parapointer = ReadModuleU16(file, parapointers + 2u * pattern, what + "'s parapointer");
    if (parapointer == 0) break;
    const uint32_t offset = static_cast<uint32_t>(parapointer) * 16;
    const uint16_t packed = ReadModuleU16(file, offset, what);
    const uint16_t stored = packed >= 2 ? static_cast<uint16_t>(packed - 2) : 0;
    const uint16_t block = AllocateBytes(stored);
    ReadModule(file, offset + 2, stored, Pc().At(block, 0), what);
    WriteU16(table + 2u * pattern, block);
    PatternBytes.push_back(stored);
    ++PatternsLoaded;
  }
}

// Some order-list entry before the end mark must name a loaded pattern, or
// the song would have nothing to play.
bool HasPlayableOrder() {
  for (uint16_t index = 0; index < OrdNum; ++index) {
    const uint8_t entry = OrderEntry(index);
    if (entry == s3m::kOrderEnd) return false;
    if (entry != s3m::kOrderSkip && entry < PatternsLoaded) return true;
  }
  return false;
}

}  // namespace

[[noreturn]] void EndLoading(const std::string& message) {
  if (!OnUltraSound() && SoundBlasterPresent) RemoveIrqHandler(SoundBlasterIrq);
  Pc().SetVideoMode(3);
  const std::string text = message + "$";
  Pc().PrintString(reinterpret_cast<const uint8_t*>(text.c_str()));
  Pc().Terminate(1);
}

[[noreturn]] void RejectModule(const std::string& cause) { EndLoading("Music module rejected: " + cause + "."); }

uint16_t AllocateModuleBlock(uint32_t paragraphs) {
  if (paragraphs <= 0xFFFF) {
    if (std::optional<uint16_t> segment = Pc().Allocate(static_cast<uint16_t>(paragraphs))) return *segment;
  }
  EndLoading("Not enough base memory.");
}

uint32_t ComputePitchConstant(uint32_t c2spd, uint32_t rate) {
  return static_cast<uint32_t>(static_cast<uint64_t>(c2spd) * kPitchScale / rate);
}

uint8_t OrderEntry(uint16_t index) {
  if (index >= OrdNum) return s3m::kOrderEnd;
  return *Pc().At(OrderListSegment, index);
}

uint8_t* InstrumentHeader(uint16_t number) {
  return Pc().Linear(static_cast<uint32_t>(InstrumentSegment) * 16 + (number - 1u) * s3m::kHeaderBytes);
}

bool IsSampleInstrument(uint16_t number) {
  if (number < 1 || number > InsNum) return false;
  return std::memcmp(InstrumentHeader(number) + s3m::kSignature, "SCRS", 4) == 0;
}

const uint8_t* PatternData(uint16_t pattern) {
  return Pc().At(ReadU16(Pc().At(PatternTableSegment, static_cast<uint16_t>(2 * pattern))), 0);
}

void LoadModule(uint16_t file) {
  // 1. The header fields, in the order they are stored.
  uint8_t counts[6], settings[4], channels[32];
  ReadModule(file, s3m::kOrdNum, 6, counts, "the module header");
  OrdNum = ReadU16(counts);
  InsNum = ReadU16(counts + 2);
  PatNum = ReadU16(counts + 4);
  ReadModule(file, s3m::kGlobalVolume, 4, settings, "the module header");
  InitialSpeed = settings[1];
  InitialTempo = settings[2];
  MasterVolume = settings[3];
  const uint16_t instruments = ReadModuleU16(file, s3m::kOrderList + OrdNum, "the instrument parapointers");
  ReadModule(file, s3m::kChannelSettings, 32, channels, "the module header");

  if (InitialSpeed < 1 || InitialSpeed > 31) RejectModule(Cause("initial speed", InitialSpeed) + " is outside 1-31");
  if (InitialTempo < 33) RejectModule(Cause("initial tempo", InitialTempo) + " is below 33");
  if ((MasterVolume & 0x7F) < 17) RejectModule(Cause("master volume", MasterVolume & 0x7F) + " is below 17");
  if (std::all_of(channels, channels + 16, [](uint8_t s) { return s == 0xFF; }))
    RejectModule("none of the first 16 channels is enabled");

  // 2, 3. Channels, and on the UltraSound the voices and the output rate.
  SetUpChannels(channels);
  if (OnUltraSound()) SetUpVoices();

  // 4, 5. Order list and instrument headers.
  OrderListSegment = AllocateBytes(OrdNum);
  ReadModule(file, s3m::kOrderList, OrdNum, Pc().At(OrderListSegment, 0), "the order list");
  InstrumentSegment = AllocateModuleBlock(5u * InsNum);
  ReadModule(file, static_cast<uint32_t>(instruments) * 16, InsNum * s3m::kHeaderBytes,
             Pc().At(InstrumentSegment, 0), "the instrument headers");

  // 6..8. Samples.
  NextCardAddress = 0;
  LoadSamples(file);

  // 9, 10. Patterns, then the file is done with.
  LoadPatterns(file);
  Pc().CloseFile(file);
  if (!HasPlayableOrder()) RejectModule("the order list names no loaded pattern");

  // 11, 12. The engine starts at entry 0 with the initial speed and tempo, on
  // the card's back-end, which then gets ready for the first row.
  MusicVoices = OnUltraSound() ? &UltraSoundVoices : &MixerVoices;
  ResetPlayback();
  MusicVoices->prepare();
}

void StartMusic() {
  if (SoundDevice == kNoSound) return;
  if (SoundDevice == kUltraSound) {
    StartUltraSound();
  } else {
    StartSoundBlaster();
  }
}

void StopMusic() {
  if (SoundDevice == kNoSound) return;
  if (SoundDevice == kUltraSound) {
    StopUltraSound();
  } else {
    StopSoundBlaster();
  }
}
