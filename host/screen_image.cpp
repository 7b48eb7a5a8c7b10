#include "host/screen_image.h"

namespace {

// Text mode 3 programs the DAC with the sixteen colours of the CGA: the low
// intensity levels at 2Ah, the high ones adding 15h, brown with its green
// halved.
constexpr uint8_t kTextDac[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
    {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
    {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
    {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F},
};

// One retrace period of the 70 Hz display.
constexpr pc::Nanos kRetracePeriod = 14'268'000;
constexpr int kCursorFirstRow = 13;
constexpr int kCursorLastRow = 14;

}  // namespace

Rgb DacColour(const uint8_t* dac, int index) {
  const uint8_t* entry = dac + index * 3;
  return {DacLevel(entry[0] & 0x3F), DacLevel(entry[1] & 0x3F), DacLevel(entry[2] & 0x3F)};
}

Rgb TextColour(int index) { return DacColour(&kTextDac[0][0], index); }

TextBlink TextBlinkAt(pc::Nanos time) {
  const pc::Nanos retrace = time / kRetracePeriod;
  return {retrace % 16 < 8, retrace % 32 < 16};
}

void DrawFrame(const uint8_t* pixels, const std::array<uint32_t, 256>& colours, uint32_t* out, int pitch) {
  for (int y = 0; y < kFrameHeight; ++y) {
    const uint8_t* source = pixels + y * kFrameWidth;
    uint32_t* row = out + y * pitch;
    // Four pixels a step: the loop's own overhead is most of a lookup's cost.
    static_assert(kFrameWidth % 4 == 0);
    for (int x = 0; x < kFrameWidth; x += 4) {
      row[x] = colours[source[x]];
      row[x + 1] = colours[source[x + 1]];
      row[x + 2] = colours[source[x + 2]];
      row[x + 3] = colours[source[x + 3]];
    }
  }
}

void DrawTextScreen(const uint8_t* text, int cursor_row, int cursor_col, TextBlink blink,
                    const std::array<uint32_t, 16>& colours, uint32_t* out, int pitch) {
  for (int cell_row = 0; cell_row < kTextRows; ++cell_row) {
    for (int cell_col = 0; cell_col < kTextColumns; ++cell_col) {
      const uint8_t* cell = text + (cell_row * kTextColumns + cell_col) * 2;
      const uint8_t attribute = cell[1];
      const uint32_t background = colours[(attribute >> 4) & 0x07];
      const uint32_t foreground = colours[attribute & 0x0F];
      const bool hidden = (attribute & 0x80) && !blink.characters_on;
      const bool cursor_here = blink.cursor_on && cell_row == cursor_row && cell_col == cursor_col;
      const Glyph& glyph = GlyphOf(cell[0]);
      for (int y = 0; y < kGlyphHeight; ++y) {
        uint8_t bits = hidden ? 0 : glyph[static_cast<size_t>(y)];
        if (cursor_here && y >= kCursorFirstRow && y <= kCursorLastRow) bits = 0xFF;
        uint32_t* pixel = out + (cell_row * kGlyphHeight + y) * pitch + cell_col * kGlyphWidth;
        for (int x = 0; x < kGlyphWidth; ++x) pixel[x] = (bits & (0x80 >> x)) ? foreground : background;
      }
    }
  }
}
