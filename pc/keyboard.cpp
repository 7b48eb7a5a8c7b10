/*
 * Turns scan codes into characters and back through one compile-time table, and models the
 * controller that hands scan codes to the program. Receive latches a byte and raises the interrupt
 * line; ReadData gives the byte and lowers the line again. ReadStatus reports the flag these two
 * share, without changing it.
 */
#include "pc/keyboard.h"

#include <array>

namespace pc {

namespace {

constexpr uint16_t kDataPort = 0x60;
constexpr uint16_t kStatusPort = 0x64;
constexpr int kKeyboardLine = 1;
// Status: bit 0 output buffer full, bit 2 system flag (self-test passed),
// bit 4 keyboard not inhibited.
constexpr uint8_t kStatusIdle = 0x14;

// Characters of the set-1 make codes 00h..58h without and with shift.
constexpr std::array<KeyCharacters, 0x59> kCharacters = [] {
  std::array<KeyCharacters, 0x59> table{};
  auto row = [&table](uint8_t first, const char* normal, const char* shifted) {
    // The loop stops at the end of normal, so shifted must be at least as long.
    for (int i = 0; normal[i] != 0; ++i) table[first + i] = {normal[i], shifted[i]};
  };
  table[kScanEscape] = {0x1B, 0x1B};
  row(0x02, "1234567890-=", "!@#$%^&*()_+");
  table[kScanBackspace] = {0x08, 0x08};
  table[kScanTab] = {0x09, 0};
  row(0x10, "qwertyuiop[]", "QWERTYUIOP{}");
  table[kScanEnter] = {0x0D, 0x0D};
  row(0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~");
  row(0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?");
  table[0x37] = {'*', '*'};  // keypad
  table[kScanSpace] = {' ', ' '};
  table[0x4A] = {'-', '-'};  // keypad
  table[0x4E] = {'+', '+'};  // keypad
  return table;
}();

}  // namespace

KeyCharacters CharactersOfScanCode(uint8_t make_code) {
  // Release codes end here too: 1Eh types 'a', but its release 9Eh is past 58h.
  if (make_code >= kCharacters.size()) return {0, 0};
  return kCharacters[make_code];
}

std::optional<KeyStroke> KeyStrokeOfCharacter(char c) {
  // Unused table entries hold 0, so a search for 0 would wrongly match code 00h.
  if (c == 0) return std::nullopt;
  if (c == '\n') c = '\r';
  // Unshifted matches win over shifted ones: '*' gives keypad key 37h without shift, not shift
  // with 09h.
  for (uint8_t code = 0; code < kCharacters.size(); ++code) {
    if (kCharacters[code].normal == c) return KeyStroke{code, false};
  }
  for (uint8_t code = 0; code < kCharacters.size(); ++code) {
    if (kCharacters[code].shifted == c) return KeyStroke{code, true};
  }
  return std::nullopt;
}

KeyboardController::KeyboardController(PortBus& bus, Pic& pic) : pic_(pic) {
  data_port_ = bus.Register(kDataPort, 1, [this](uint16_t) { return ReadData(); }, nullptr);
  status_port_ = bus.Register(kStatusPort, 1, [this](uint16_t) { return ReadStatus(); }, nullptr);
}

void KeyboardController::Receive(uint8_t byte) {
  data_ = byte;
  output_full_ = true;
  // Dropping the line first gives a new rising edge even when the previous byte was never read.
  pic_.SetLine(kKeyboardLine, false);
  pic_.SetLine(kKeyboardLine, true);
}

uint8_t KeyboardController::ReadData() {
  output_full_ = false;
  pic_.SetLine(kKeyboardLine, false);
  return data_;
}

uint8_t KeyboardController::ReadStatus() const { return static_cast<uint8_t>(kStatusIdle | (output_full_ ? 1 : 0)); }

}  // namespace pc
