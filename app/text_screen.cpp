#include "app/text_screen.h"

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// Code page 437: the glyphs of the control codes 00h..1Fh (00h shows blank)
// and of 80h..FFh; 20h..7Eh are ASCII and 7Fh is a house.
constexpr char32_t kLowGlyphs[] = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char32_t kHighGlyphs[] =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(sizeof kLowGlyphs / sizeof kLowGlyphs[0] == 32 + 1);
static_assert(sizeof kHighGlyphs / sizeof kHighGlyphs[0] == 128 + 1);

char32_t Glyph(uint8_t code) {
  if (code < 0x20) return kLowGlyphs[code];
  if (code < 0x7F) return code;
  if (code == 0x7F) return U'⌂';
  return kHighGlyphs[code - 0x80];
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsBlank(uint8_t code) { return code == 0x00 || code == 0x20 || code == 0xFF; }

}  // namespace

std::string TextScreenLines(const uint8_t* cells) {
  std::string lines;
  std::string pending;  // blank rows waiting for a row with text below them
  for (int row = 0; row < kRows; ++row) {
    const uint8_t* line = cells + row * kColumns * 2;
    int width = kColumns;
    while (width > 0 && IsBlank(line[(width - 1) * 2])) --width;
    if (width == 0) {
      pending += '\n';
      continue;
    }
    lines += pending;
    pending.clear();
    for (int col = 0; col < width; ++col) AppendUtf8(lines, Glyph(line[col * 2]));
    lines += '\n';
  }
  return lines;
}
