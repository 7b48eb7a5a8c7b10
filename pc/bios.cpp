/*
 * Keeps the low-memory state that programs expect of a BIOS: the constructor seeds the vector
 * table and data area, and the methods then update that state in place. A key travels from the
 * controller through KeyboardInterrupt, which either records a modifier or has Translate build a
 * word, into the ring that PutKey fills and TakeKey empties. Ring pointers, shift flags, tick
 * count and cursor live in PC memory alone, so a program that changes them there steers what these
 * methods do next.
 */
#include "pc/bios.h"

#include "pc/memory_map.h"

namespace pc {

namespace {

constexpr uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08;
constexpr uint8_t kExtendedPrefix = 0xE0;
constexpr uint8_t kBlankAttribute = 0x07;

uint8_t ModifierBit(uint8_t make_code) {
  switch (make_code) {
    case kScanRightShift: return kRightShift;
    case kScanLeftShift: return kLeftShift;
    case kScanLeftCtrl: return kCtrl;
    case kScanLeftAlt: return kAlt;
    default: return 0;
  }
}

// IRQ 0-7 arrive at vectors 08h-0Fh and IRQ 8-15 at 70h-77h. Their default handler has to send an
// EOI, since a bare IRET would leave the line in service at the PIC.
bool IsHardwareVector(int vector) { return (vector >= 0x08 && vector <= 0x0F) || (vector >= 0x70 && vector <= 0x77); }

}  // namespace

Bios::Bios(uint8_t* memory, Pic& pic, KeyboardController& keyboard, int conventional_kb)
    : memory_(memory), pic_(pic), keyboard_(keyboard) {
  for (int vector = 0; vector < 256; ++vector) {
    uint32_t target = IsHardwareVector(vector) ? kBiosUnexpectedIrq : kBiosIret;
    WriteDword(memory_, kVectorTable + vector * 4, target);
  }
  // These three must follow the loop, which has just given the same vectors their defaults.
  WriteDword(memory_, kVectorTable + 0x08 * 4, kBiosTimerHandler);
  WriteDword(memory_, kVectorTable + 0x09 * 4, kBiosKeyboardHandler);
  WriteDword(memory_, kVectorTable + 0x71 * 4, kBiosLine9Redirect);

  WriteWord(memory_, bda::kEquipment, 0x0021);  // a floppy drive and an 80×25 colour display
  WriteWord(memory_, bda::kMemoryKb, static_cast<uint16_t>(conventional_kb));
  // Head equal to tail means an empty ring. The pointers are offsets within the BIOS data segment,
  // not physical addresses.
  WriteWord(memory_, bda::kKeyHead, bda::kKeyBufferStart);
  WriteWord(memory_, bda::kKeyTail, bda::kKeyBufferStart);
  WriteWord(memory_, bda::kBufferStart, bda::kKeyBufferStart);
  WriteWord(memory_, bda::kBufferEnd, bda::kKeyBufferEnd);
}

void Bios::AdvanceTimeOfDay() {
  uint32_t ticks = ReadDword(memory_, bda::kTickCount) + 1;
  // The comparison also wraps a count that a program has set past the end of the day.
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    memory_[bda::kMidnight] = 1;
  }
  WriteDword(memory_, bda::kTickCount, ticks);
}

void Bios::KeyboardInterrupt() {
  uint8_t byte = keyboard_.ReadData();
  uint8_t make_code = byte & static_cast<uint8_t>(~kBreakBit);
  bool released = (byte & kBreakBit) != 0;
  // The prefix is dropped without being remembered, so an extended key acts like the plain key
  // with the same code: right Ctrl sets the same flag as left Ctrl.
  if (byte != kExtendedPrefix) {
    if (uint8_t modifier = ModifierBit(make_code)) {
      if (released) {
        memory_[bda::kShiftFlags] &= static_cast<uint8_t>(~modifier);
      } else {
        memory_[bda::kShiftFlags] |= modifier;
      }
    } else if (!released) {
      PutKey(Translate(make_code));
    }
  }
  // Reached for every byte, even a prefix or a lost key; otherwise the line would stay in service
  // and keyboard interrupts would stop.
  pic_.EndOfInterrupt(false);
}

uint16_t Bios::Translate(uint8_t make_code) const {
  uint8_t flags = memory_[bda::kShiftFlags];
  KeyCharacters characters = CharactersOfScanCode(make_code);
  uint8_t character;
  if (flags & kAlt) {
    character = 0;
  } else if (flags & kCtrl) {
    bool letter = characters.normal >= 'a' && characters.normal <= 'z';
    // Ctrl+C: 'c' is 63h, and 63h & 1Fh gives 03h.
    character = letter ? static_cast<uint8_t>(characters.normal & 0x1F) : 0;
  } else if (flags & (kLeftShift | kRightShift)) {
    character = static_cast<uint8_t>(characters.shifted);
  } else {
    character = static_cast<uint8_t>(characters.normal);
  }
  return static_cast<uint16_t>((make_code << 8) | character);
}

bool Bios::KeyAvailable() const { return ReadWord(memory_, bda::kKeyHead) != ReadWord(memory_, bda::kKeyTail); }

std::optional<uint16_t> Bios::TakeKey() {
  uint16_t head = ReadWord(memory_, bda::kKeyHead);
  if (head == ReadWord(memory_, bda::kKeyTail)) return std::nullopt;
  uint16_t entry = ReadWord(memory_, bda::kSegment * 16 + head);
  head = static_cast<uint16_t>(head + 2);
  if (head == bda::kKeyBufferEnd) head = bda::kKeyBufferStart;
  WriteWord(memory_, bda::kKeyHead, head);
  return entry;
}

void Bios::PutKey(uint16_t entry) {
  uint16_t tail = ReadWord(memory_, bda::kKeyTail);
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next == bda::kKeyBufferEnd) next = bda::kKeyBufferStart;
  // One slot stays unused, because filling it would make head equal tail, which reads as empty.
  if (next == ReadWord(memory_, bda::kKeyHead)) return;  // full: the key is lost
  WriteWord(memory_, bda::kSegment * 16 + tail, entry);
  WriteWord(memory_, bda::kKeyTail, next);
}

void Bios::WriteTeletype(uint8_t c) {
  int col = memory_[bda::kCursor];
  int row = memory_[bda::kCursor + 1];
  switch (c) {
    case '\r': col = 0; break;
    case '\n': ++row; break;
    case 0x08: if (col > 0) --col; break;
    case 0x07: break;  // bell: the stand-in PC has no speaker
    default:
      memory_[kTextMemory + (row * 80 + col) * 2] = c;
      if (++col == 80) {
        col = 0;
        ++row;
      }
  }
  // A byte moves the cursor down by one row at most, so a single scroll is enough.
  if (row == 25) {
    ScrollUp();
    row = 24;
  }
  memory_[bda::kCursor] = static_cast<uint8_t>(col);
  memory_[bda::kCursor + 1] = static_cast<uint8_t>(row);
}

void Bios::ScrollUp() {
  uint8_t* screen = memory_ + kTextMemory;
  // Each row is 160 bytes. Copying upwards in address reads each byte before it is overwritten.
  for (int cell = 0; cell < 80 * 24 * 2; ++cell) screen[cell] = screen[cell + 160];
  for (int col = 0; col < 80; ++col) {
    screen[(24 * 80 + col) * 2] = ' ';
    screen[(24 * 80 + col) * 2 + 1] = kBlankAttribute;
  }
}

}  // namespace pc
