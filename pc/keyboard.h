// The keyboard as the machine models it: set-1 scan codes, the controller
// behind ports 60h/64h that raises IRQ 1 for every byte, and the character
// translation the BIOS keyboard handler applies.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/pic.h"
#include "pc/port_bus.h"

namespace pc {

// Set-1 make codes used by name; a release is the make code | kBreakBit.
inline constexpr uint8_t kScanEscape = 0x01;
inline constexpr uint8_t kScanBackspace = 0x0E;
inline constexpr uint8_t kScanTab = 0x0F;
inline constexpr uint8_t kScanEnter = 0x1C;
inline constexpr uint8_t kScanLeftCtrl = 0x1D;
inline constexpr uint8_t kScanLeftShift = 0x2A;
inline constexpr uint8_t kScanRightShift = 0x36;
inline constexpr uint8_t kScanLeftAlt = 0x38;
inline constexpr uint8_t kScanSpace = 0x39;
inline constexpr uint8_t kScanF1 = 0x3B;   // F1..F10 are 3Bh..44h
inline constexpr uint8_t kScanF11 = 0x57;
inline constexpr uint8_t kScanF12 = 0x58;
inline constexpr uint8_t kScanUp = 0x48;
inline constexpr uint8_t kScanLeft = 0x4B;
inline constexpr uint8_t kScanRight = 0x4D;
inline constexpr uint8_t kScanDown = 0x50;
inline constexpr uint8_t kBreakBit = 0x80;

// The character a make code types without and with shift held; 0 when the
// key types no character (it then reaches the key buffer as an extended key:
// character 0 and the scan code).
struct KeyCharacters {
  char normal;
  char shifted;
};
KeyCharacters CharactersOfScanCode(uint8_t make_code);

// The key that types `c`: its make code and whether shift must be held.
// Nothing for characters no key of the keyboard types.
struct KeyStroke {
  uint8_t make_code;
  bool shift;
};
std::optional<KeyStroke> KeyStrokeOfCharacter(char c);

// The keyboard controller: port 60h latches the most recent byte from the
// keyboard until the next one arrives (reading does not change it); port 64h
// bit 0 says a byte has arrived that 60h has not yet given. Every arriving
// byte raises interrupt line 1 anew; the line falls when 60h is read, so a
// byte nobody asked for leaves no stale request behind.
class KeyboardController {
 public:
  KeyboardController(PortBus& bus, Pic& pic);

  // A byte from the keyboard (a scan code).
  void Receive(uint8_t byte);

  // What a read of port 60h gives (and does: the output buffer empties).
  uint8_t ReadData();
  // Port 64h bit 0.
  bool OutputFull() const { return output_full_; }

 private:
  uint8_t ReadStatus() const;

  Pic& pic_;
  PortBus::Claim data_port_, status_port_;
  uint8_t data_ = 0;
  bool output_full_ = false;
};

}  // namespace pc
