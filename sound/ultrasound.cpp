/*
 * Takes the card from its environment settings to a known, silent state and gives the rest of the
 * program register and memory access. ReadUltrasndVariable fills the settings globals;
 * InitUltraSound then turns the base into port numbers, resets and probes the card, programs its
 * latches and sets UltraSoundPresent. The Gus functions work through those port globals, so they
 * are of use only once InitUltraSound has derived them. StopUltraSound resets the card again and
 * unhooks the playback handler if there is one.
 */
#include "sound/ultrasound.h"

#include "runtime/cells.h"
#include "runtime/fixed.h"
#include "runtime/platform.h"
#include "sound/irq.h"

uint16_t UltraSoundBase = 0;
uint16_t UltraSoundPlaybackDma = 0;
uint16_t UltraSoundRecordDma = 0;
uint16_t UltraSoundIrq = 0;
uint16_t UltraSoundMidiIrq = 0;

bool UltraSoundPresent = false;
bool UltraSoundHandlerInstalled = false;

namespace {

// Card ports, derived from the base.
uint16_t MixControlPort = 0;
uint16_t InterruptStatusPort = 0;
uint16_t LatchPort = 0;
uint16_t MidiControlPort = 0;
uint16_t VoiceSelectPort = 0;
uint16_t RegisterSelectPort = 0;
uint16_t DataLowPort = 0;
uint16_t DataHighPort = 0;
uint16_t MemoryDataPort = 0;

// Global registers.
constexpr uint8_t kMemoryDmaControl = 0x41;
constexpr uint8_t kMemoryAddressLow = 0x43;
constexpr uint8_t kMemoryAddressHigh = 0x44;
constexpr uint8_t kTimerControl = 0x45;
constexpr uint8_t kSamplingControl = 0x49;
constexpr uint8_t kReset = 0x4C;
constexpr uint8_t kActiveVoices = 0x0E;
constexpr uint8_t kVoiceInterruptSource = 0x8F;

// Voice registers.
constexpr uint8_t kVoiceControl = 0x00;
constexpr uint8_t kFrequencyControl = 0x01;
constexpr uint8_t kStartHigh = 0x02;
constexpr uint8_t kStartLow = 0x03;
constexpr uint8_t kEndHigh = 0x04;
constexpr uint8_t kEndLow = 0x05;
constexpr uint8_t kRampRate = 0x06;
constexpr uint8_t kRampStart = 0x07;
constexpr uint8_t kRampEnd = 0x08;
constexpr uint8_t kCurrentVolume = 0x09;
constexpr uint8_t kCurrentHigh = 0x0A;
constexpr uint8_t kCurrentLow = 0x0B;
constexpr uint8_t kPan = 0x0C;
constexpr uint8_t kRampControl = 0x0D;

constexpr int kVoices = 32;
constexpr int kDelayReads = 7;
constexpr int kResetDelays = 10;
constexpr uint8_t kProbeByte = 0xAA;
constexpr uint8_t kRunOutputInterrupts = 0x07;
constexpr uint8_t kOutputOffLatchesOn = 0x0B;
constexpr uint8_t kLatchesOnSelectDma = 0x08;
constexpr uint8_t kLatchesOnSelectIrq = 0x48;
constexpr uint8_t kLatchesOnOutputOn = 0x09;
constexpr uint8_t kCombined = 0x40;

constexpr char kVariablePrefix[] = "ULTRASND=";
constexpr int kPrefixLength = 9;

// Must run before the first register or memory access, since the ports are 0 until then. With base
// 0x220 the register select is 0x323 and the memory data port 0x327.
void DerivePorts() {
  const uint16_t base = UltraSoundBase;
  MixControlPort = base;
  InterruptStatusPort = static_cast<uint16_t>(base + 0x6);
  LatchPort = static_cast<uint16_t>(base + 0xB);
  MidiControlPort = static_cast<uint16_t>(base + 0x100);
  VoiceSelectPort = static_cast<uint16_t>(base + 0x102);
  RegisterSelectPort = static_cast<uint16_t>(base + 0x103);
  DataLowPort = static_cast<uint16_t>(base + 0x104);
  DataHighPort = static_cast<uint16_t>(base + 0x105);
  MemoryDataPort = static_cast<uint16_t>(base + 0x107);
}

void Delays(int count) {
  for (int i = 0; i < count; ++i) GusDelay();
}

// The codes fit in three bits, so two of them share one latch byte. 0 stands for a channel the
// latch cannot select.
uint8_t DmaLatchCode(uint16_t channel) {
  switch (channel) {
    case 1: return 1;
    case 3: return 2;
    case 5: return 3;
    case 6: return 4;
    case 7: return 5;
    default: return 0;
  }
}

// The codes do not follow the order of the lines: 5 gives 2 and 3 gives 3. InitUltraSound refuses
// a first line whose code is 0.
uint8_t IrqLatchCode(uint16_t line) {
  switch (line) {
    case 2: return 1;
    case 5: return 2;
    case 3: return 3;
    case 7: return 4;
    case 11: return 5;
    case 12: return 6;
    case 15: return 7;
    default: return 0;
  }
}

// The value of an ULTRASND entry, read by fixed character positions. A
// position beyond the end of the entry reads as "0".
class UltrasndValue {
 public:
  // Measures the text once so that At can check every position against its end. The text is not
  // copied and must outlive this object.
  explicit UltrasndValue(const uint8_t* text) : text_(text) {
    while (text_[length_] != 0) ++length_;
  }

  uint8_t At(int position) const { return position < length_ ? text_[position] : '0'; }

  // A character minus "0", in 16 bits, unchecked.
  uint16_t Digit(int position) const { return fx::U16(At(position) - '0'); }

  // A hexadecimal digit, 0-9 or A-F.
  uint16_t HexDigit(int position) const {
    const uint16_t digit = Digit(position);
    // "A" is 17 above "0", and 17 - 7 makes it 10.
    return digit > 9 ? fx::U16(digit - ('A' - '0' - 10)) : digit;
  }

  // An interrupt line: "1" then a digit is 10 + that digit, otherwise one
  // digit. `position` moves past the field and its comma.
  uint16_t Line(int& position) const {
    uint16_t line;
    // A leading "1" is taken as the first of two digits. In "11,5" the line is 10 + 1 = 11, and
    // three characters on, past both digits and the comma, stands the "5".
    if (At(position) == '1') {
      line = fx::U16(10 + Digit(position + 1));
      position += 3;
    } else {
      line = Digit(position);
      position += 2;
    }
    return line;
  }

 private:
  const uint8_t* text_;
  int length_ = 0;
};

void ParseUltrasnd(const uint8_t* text) {
  const UltrasndValue value(text);
  UltraSoundBase = fx::U16(value.Digit(0) * 0x100 + value.HexDigit(1) * 0x10);
  UltraSoundPlaybackDma = value.Digit(4);
  UltraSoundRecordDma = value.Digit(6);
  // The fields before this one have a fixed width, but a line may take one digit or two. The
  // second call therefore starts where the first left `position`, and the two cannot be swapped.
  int position = 8;
  UltraSoundIrq = value.Line(position);
  UltraSoundMidiIrq = value.Line(position);
}

// Whether an environment entry starts with "ULTRASND=", comparing no further
// than its terminating 0.
bool IsUltrasndEntry(const uint8_t* entry) {
  // The terminating 0 differs from every prefix character, so a short entry fails there and
  // nothing behind it is read.
  for (int i = 0; i < kPrefixLength; ++i)
    if (entry[i] != static_cast<uint8_t>(kVariablePrefix[i])) return false;
  return true;
}

bool CardAnswersAt(uint32_t address) {
  // The probe overwrites the byte at this address, so it belongs before samples are loaded.
  GusPokeByte(address, kProbeByte);
  Delays(kResetDelays);
  return GusPeekByte(address) == kProbeByte;
}

void ProgramLatches() {
  const uint8_t dma_latch = UltraSoundDmaLatch();
  const uint8_t irq_latch = UltraSoundIrqLatch();
  // The control write chooses which latch the next write to the latch port reaches, so each latch
  // byte must directly follow its own select.
  for (int i = 0; i < 2; ++i) {
    Out(MixControlPort, kLatchesOnSelectDma);
    Out(LatchPort, dma_latch);
    Out(MixControlPort, kLatchesOnSelectIrq);
    Out(LatchPort, irq_latch);
  }
  Out(VoiceSelectPort, 0);
  Out(MixControlPort, kLatchesOnOutputOn);
  Out(VoiceSelectPort, 0);
}

// Reads the interrupt status and the registers whose reading clears pending
// interrupts.
void ClearPendingInterrupts() {
  // The values are dropped, because the reads themselves do the work.
  In(InterruptStatusPort);
  GusReadByte(kMemoryDmaControl);
  GusReadByte(kSamplingControl);
  GusReadByte(kVoiceInterruptSource);
}

}  // namespace

uint8_t UltraSoundDmaLatch() {
  const uint8_t record = DmaLatchCode(UltraSoundRecordDma);
  const uint8_t playback = DmaLatchCode(UltraSoundPlaybackDma);
  // Channels 1 for playback and 3 for record have codes 1 and 2, giving 2 | (1 << 3) = 0x0A. If
  // both are channel 1, the code is stored once with the combined bit: 0x41.
  if (record != playback) return static_cast<uint8_t>(record | (playback << 3));
  if (record != 0) return static_cast<uint8_t>(record | kCombined);
  return 0;
}

uint8_t UltraSoundIrqLatch() {
  const uint8_t first = IrqLatchCode(UltraSoundIrq);
  const uint8_t second = IrqLatchCode(UltraSoundMidiIrq);
  if (first != second) return static_cast<uint8_t>(first | (second << 3));
  return static_cast<uint8_t>(first | kCombined);
}

bool ReadUltrasndVariable() {
  // The word at offset 0x2C of the program segment prefix is the environment's segment, low byte
  // first.
  const uint8_t* psp = Pc().At(ProgramPrefixSegment, 0x2C);
  const uint16_t environment = static_cast<uint16_t>(psp[0] | (psp[1] << 8));
  uint16_t offset = 0;
  for (;;) {
    const uint8_t* entry = Pc().At(environment, offset);
    // The environment is a run of zero-terminated strings closed by an empty one. Reaching it
    // means no entry matched, and the settings keep their values.
    if (entry[0] == 0) return false;
    if (IsUltrasndEntry(entry)) {
      ParseUltrasnd(entry + kPrefixLength);
      return true;
    }
    while (*Pc().At(environment, offset) != 0) ++offset;
    // Steps over the terminator to the first character of the next entry.
    ++offset;
  }
}

// Needs the settings from ReadUltrasndVariable. Interrupts stay off from here until Sti, which the
// failure path calls itself and the success path gets from ResetUltraSound.
bool InitUltraSound() {
  Cli();
  DerivePorts();
  // The synthesiser is put into reset and let out again, with time to settle after each write,
  // before its memory is probed.
  GusWriteByte(kReset, 0);
  Delays(kResetDelays);
  GusWriteByte(kReset, 1);
  Delays(kResetDelays);
  // A card that answers but whose first line the interrupt latch cannot
  // select (ULTRASND=240 names line 0) never interrupts: its music would
  // never move and the show's waits for the music would never end.
  if ((!CardAnswersAt(0) && !CardAnswersAt(0x10000)) || IrqLatchCode(UltraSoundIrq) == 0) {
    Sti();
    return false;
  }
  ProgramLatches();
  ResetUltraSound();
  UltraSoundPresent = true;
  return true;
}

// Ends by enabling interrupts whatever their state was on entry, so a caller that needs them off
// must turn them off again.
void ResetUltraSound() {
  GusWriteByte(kReset, 0);
  Delays(kResetDelays);
  GusWriteByte(kReset, 1);
  Delays(kResetDelays);
  Out(MidiControlPort, 3);
  Delays(kResetDelays);
  Out(MidiControlPort, 0);
  GusWriteByte(kMemoryDmaControl, 0);
  GusWriteByte(kTimerControl, 0);
  GusWriteByte(kSamplingControl, 0);
  // The voice count is stored minus one: 0xC0 | 31 is 0xDF.
  GusWriteByte(kActiveVoices, 0xC0 | (kVoices - 1));
  ClearPendingInterrupts();
  for (int voice = 0; voice < kVoices; ++voice) {
    // The voice registers written below act on the selected voice, so this comes first in each
    // round.
    GusSelectVoice(static_cast<uint8_t>(voice));
    GusWriteByte(kVoiceControl, 3);
    GusWriteByte(kRampControl, 3);
    GusDelay();
    GusWriteWord(kFrequencyControl, 0x0400);
    GusWriteWord(kStartHigh, 0);
    GusWriteWord(kStartLow, 0);
    GusWriteWord(kEndHigh, 0);
    GusWriteWord(kEndLow, 0);
    GusWriteByte(kRampRate, 1);
    GusWriteByte(kRampStart, 0x10);
    GusWriteByte(kRampEnd, 0xE0);
    GusWriteWord(kCurrentVolume, 0);
    GusWriteWord(kCurrentHigh, 0);
    GusWriteWord(kCurrentLow, 0);
    GusWriteByte(kPan, 7);
  }
  // Setting up the voices may have left interrupts pending. They are cleared again before the next
  // write lets the card raise any.
  ClearPendingInterrupts();
  GusWriteByte(kReset, kRunOutputInterrupts);
  Sti();
}

void StopUltraSound() {
  // Without a successful InitUltraSound there is no card to reset and no handler to remove.
  if (!UltraSoundPresent) return;
  // The voices are stopped while the handler is still hooked, so an interrupt that arrives
  // meanwhile finds it in place.
  ResetUltraSound();
  if (UltraSoundHandlerInstalled) {
    RemoveIrqHandler(UltraSoundIrq);
    UltraSoundHandlerInstalled = false;
  }
  Out(MixControlPort, kOutputOffLatchesOn);
}

void GusSelectVoice(uint8_t voice) { Out(VoiceSelectPort, voice); }

void GusWriteByte(uint8_t reg, uint8_t value) {
  // The card remembers the selected register between the two writes. Code that selects another one
  // in between, such as an interrupt handler, would divert the value.
  Out(RegisterSelectPort, reg);
  Out(DataHighPort, value);
}

void GusWriteWord(uint8_t reg, uint16_t value) {
  Out(RegisterSelectPort, reg);
  // One 16-bit write at the low port covers the high port too, which is the next address.
  OutW(DataLowPort, value);
}

uint8_t GusReadByte(uint8_t reg) {
  Out(RegisterSelectPort, reg);
  return In(DataHighPort);
}

uint16_t GusReadWord(uint8_t reg) {
  Out(RegisterSelectPort, reg);
  return InW(DataLowPort);
}

void GusPokeByte(uint32_t address, uint8_t value) {
  // The address is split over two registers: 0x10000 goes out as low word 0 and high part 1. Bits
  // above the twentieth are dropped.
  GusWriteWord(kMemoryAddressLow, static_cast<uint16_t>(address));
  GusWriteByte(kMemoryAddressHigh, static_cast<uint8_t>((address >> 16) & 0x0F));
  Out(MemoryDataPort, value);
}

uint8_t GusPeekByte(uint32_t address) {
  GusWriteWord(kMemoryAddressLow, static_cast<uint16_t>(address));
  GusWriteByte(kMemoryAddressHigh, static_cast<uint8_t>((address >> 16) & 0x0F));
  return In(MemoryDataPort);
}

void GusDelay() {
  // The values are dropped; what counts is the time the port reads take. Delays(kResetDelays)
  // makes 70 of them.
  for (int i = 0; i < kDelayReads; ++i) In(MemoryDataPort);
}

// The ports are in the unnamed namespace, so they can be listed only here. A port added there
// needs its line here as well.
void KeepUltraSoundCells(LoadedCells& cells) {
  cells.Keep(MixControlPort);
  cells.Keep(InterruptStatusPort);
  cells.Keep(LatchPort);
  cells.Keep(MidiControlPort);
  cells.Keep(VoiceSelectPort);
  cells.Keep(RegisterSelectPort);
  cells.Keep(DataLowPort);
  cells.Keep(DataHighPort);
  cells.Keep(MemoryDataPort);
}
