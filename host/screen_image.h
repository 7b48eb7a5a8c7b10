// What a monitor shows for a scan-out: the 320×200 frame through the DAC, or
// the 80×25 text screen drawn with the 8×16 font, as 32-bit pixels in
// whatever layout the caller packs its colours into.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "host/font.h"
#include "pc/host.h"

inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 200;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kTextWidth = kTextColumns * kGlyphWidth;  // 640
inline constexpr int kTextHeight = kTextRows * kGlyphHeight;   // 400

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// A 6-bit DAC component as the 8-bit level it shows at.
constexpr uint8_t DacLevel(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Colour `index` of a DAC table of 256 × red, green, blue (6-bit).
Rgb DacColour(const uint8_t* dac, int index);

// The sixteen colours an attribute nibble selects in text mode 3.
Rgb TextColour(int index);

// Blinking on the text screen: the cursor is lit for 8 retraces of every 16,
// characters whose attribute has bit 7 set for 16 of every 32.
struct TextBlink {
  bool cursor_on;
  bool characters_on;
};
TextBlink TextBlinkAt(pc::Nanos time);

// The retrace a scan-out belongs to: the one nearest its time (retraces are
// 1/70 s apart from time 0, so a run that starts part-way numbers its
// frames as a whole run does).
uint64_t RetraceOf(pc::Nanos time);

// The frame as 320×200 pixels, each the packed colour of its palette index.
// `pitch` is the distance between rows of `out` in pixels.
void DrawFrame(const uint8_t* pixels, const std::array<uint32_t, 256>& colours, uint32_t* out, int pitch);

// The text screen as 640×400 pixels: each cell's glyph in the foreground
// colour of its attribute on the background colour, the cursor as an
// underline on the cell's rows 13 and 14. `colours` are the packed text colours.
void DrawTextScreen(const uint8_t* text, int cursor_row, int cursor_col, TextBlink blink,
                    const std::array<uint32_t, 16>& colours, uint32_t* out, int pitch);

// `source` (source_w × source_h pixels, rows `source_pitch` pixels apart)
// enlarged or reduced to `out` (out_w × out_h) by nearest neighbour: each
// pixel of `out` takes the source pixel under its centre. Rows that take the
// same source row are copied whole.
void StretchNearest(const uint32_t* source, int source_w, int source_h, int source_pitch, uint32_t* out,
                    int out_w, int out_h, int out_pitch);

// The frame, as DrawFrame gives it, enlarged or reduced to `out` (out_w ×
// out_h) in the same way, in one pass.
void StretchFrame(const uint8_t* pixels, const std::array<uint32_t, 256>& colours, uint32_t* out, int out_w,
                  int out_h, int out_pitch);

// Rows first … end - 1 of a picture.
struct RowSpan {
  int first, end;
  bool operator==(const RowSpan&) const = default;
};

// The rows of a picture out_h rows high that show rows first_row …
// end_row - 1 of a source source_h rows high, when stretched as above.
RowSpan OutRowsOf(int first_row, int end_row, int source_h, int out_h);

// StretchFrame for the rows of `out` in `bands` alone.
void StretchFrameRows(const uint8_t* pixels, const std::array<uint32_t, 256>& colours, uint32_t* out, int out_w,
                      int out_h, int out_pitch, std::span<const RowSpan> bands);
