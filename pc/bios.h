// The BIOS's own part of the stand-in PC: its data area, the handlers it
// installs in the vector table (timer, keyboard, the unexpected hardware
// interrupt, the line-9 redirect and a bare IRET for everything else), the
// keyboard buffer and teletype output on the text screen.
//
// Its handlers are machine code of the model, not of the program: they are
// reached through the vector table like the program's, run with interrupts
// disabled, and touch the devices directly (no bus cycles are charged).
#pragma once

#include <cstdint>
#include <optional>

#include "pc/keyboard.h"
#include "pc/pic.h"

namespace pc {

// Far pointers of the BIOS handlers, in the ROM segment F000h.
inline constexpr uint16_t kBiosSegment = 0xF000;
inline constexpr uint32_t kBiosTimerHandler = 0xF000FEA5;       // INT 08h
inline constexpr uint32_t kBiosKeyboardHandler = 0xF000E987;    // INT 09h
inline constexpr uint32_t kBiosUnexpectedIrq = 0xF000FF23;      // other hardware lines: EOI only
inline constexpr uint32_t kBiosLine9Redirect = 0xF000E2C3;      // INT 71h: EOI to the slave, then INT 0Ah
inline constexpr uint32_t kBiosIret = 0xF000FF53;               // every other vector

inline constexpr uint32_t kTicksPerDay = 0x1800B0;              // the tick count wraps at midnight

class Bios {
 public:
  // Fills the BIOS data area and the vector table as at boot.
  Bios(uint8_t* memory, Pic& pic, KeyboardController& keyboard, int conventional_kb);

  // INT 08h's work: advance the time-of-day count at 40:6Ch (wrapping at
  // midnight). The caller runs INT 1Ch and then sends the EOI.
  void AdvanceTimeOfDay();

  // INT 09h: reads port 60h, keeps the shift, ctrl and alt state, turns a
  // make code into a buffer entry (character, scan code; character 0 for a
  // key without one) and sends the EOI. A full buffer drops the key.
  void KeyboardInterrupt();

  // The keyboard buffer at 40:1Eh (head 40:1Ah, tail 40:1Ch).
  bool KeyAvailable() const;
  std::optional<uint16_t> TakeKey();
  void PutKey(uint16_t entry);

  // Teletype output at the cursor of the text screen: CR, LF, backspace and
  // bell act; other bytes are written (attribute kept) and advance the
  // cursor, wrapping at the end of a row; the screen scrolls up a row below
  // the last.
  void WriteTeletype(uint8_t c);

 private:
  uint16_t Translate(uint8_t make_code) const;
  void ScrollUp();

  uint8_t* memory_;
  Pic& pic_;
  KeyboardController& keyboard_;
};

}  // namespace pc
