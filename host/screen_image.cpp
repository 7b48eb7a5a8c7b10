#include "host/screen_image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

#include "pc/vga.h"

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

constexpr int kCursorFirstRow = 13;
constexpr int kCursorLastRow = 14;

}  // namespace

Rgb DacColour(const uint8_t* dac, int index) {
  const uint8_t* entry = dac + index * 3;
  return {DacLevel(entry[0] & 0x3F), DacLevel(entry[1] & 0x3F), DacLevel(entry[2] & 0x3F)};
}

Rgb TextColour(int index) { return DacColour(&kTextDac[0][0], index); }

uint64_t RetraceOf(pc::Nanos time) {
  constexpr __int128 kRetracesPerSecond = 70;
  return static_cast<uint64_t>((time * kRetracesPerSecond + pc::kNanosPerSecond / 2) / pc::kNanosPerSecond);
}

TextBlink TextBlinkAt(pc::Nanos time) {
  // The card blinks by counting its own retraces: the cursor every 16, the
  // characters every 32.
  const uint64_t retrace = pc::Vga::RetraceIndex(time);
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

namespace {

// The colours of `count` pixels, each `Factor` times in a row.
template <int Factor, typename Pixel, typename Colour>
void RepeatEach(const Pixel* from, int count, Colour colour, uint32_t* to) {
  for (int x = 0; x < count; ++x) {
    const uint32_t value = colour(from[x]);
    for (int copy = 0; copy < Factor; ++copy) to[copy] = value;
    to += Factor;
  }
}

// Enlarges or reduces a picture of source_w × source_h pixels of type
// `Pixel` (rows `source_pitch` apart) into `out` by nearest neighbour, each
// pixel's value turned into its packed colour by `colour`. Only the rows of
// `out` in `bands` are drawn.
template <typename Pixel, typename Colour>
void Stretch(const Pixel* source, int source_w, int source_h, int source_pitch, Colour colour, uint32_t* out,
             int out_w, int out_h, int out_pitch, std::span<const RowSpan> bands) {
  if (out_w <= 0 || out_h <= 0) return;
  // Whole factors across (the usual case) take each source pixel once;
  // other widths look up the source column under the centre of each column
  // of `out`.
  using RepeatRow = void (*)(const Pixel*, int, Colour, uint32_t*);
  static constexpr RepeatRow kRepeat[] = {nullptr, RepeatEach<1, Pixel, Colour>, RepeatEach<2, Pixel, Colour>,
                                          RepeatEach<3, Pixel, Colour>, RepeatEach<4, Pixel, Colour>,
                                          RepeatEach<5, Pixel, Colour>};
  const int factor = out_w % source_w == 0 ? out_w / source_w : 0;
  const RepeatRow repeat = factor > 0 && factor < static_cast<int>(std::size(kRepeat)) ? kRepeat[factor] : nullptr;
  std::vector<int> columns;
  if (!repeat) {
    columns.resize(static_cast<size_t>(out_w));
    for (int x = 0; x < out_w; ++x)
      columns[static_cast<size_t>(x)] = static_cast<int>((2 * static_cast<int64_t>(x) + 1) * source_w / (2 * out_w));
  }
  // Each row is put together apart and then copied into place, once for
  // every row of `out` that shows it: `out` is larger than the caches, and
  // whole-row copies write it several times faster than pixel by pixel.
  std::vector<uint32_t> row(static_cast<size_t>(out_w));
  const size_t row_bytes = static_cast<size_t>(out_w) * sizeof(uint32_t);
  int previous = -1;
  for (const RowSpan& band : bands) {
    for (int y = band.first; y < band.end; ++y) {
      const int source_y = static_cast<int>((2 * static_cast<int64_t>(y) + 1) * source_h / (2 * out_h));
      if (source_y != previous) {
        const Pixel* from = source + static_cast<ptrdiff_t>(source_y) * source_pitch;
        if (repeat) {
          repeat(from, source_w, colour, row.data());
        } else {
          for (size_t x = 0; x < row.size(); ++x) row[x] = colour(from[columns[x]]);
        }
        previous = source_y;
      }
      std::memcpy(out + static_cast<ptrdiff_t>(y) * out_pitch, row.data(), row_bytes);
    }
  }
}

}  // namespace

RowSpan OutRowsOf(int first_row, int end_row, int source_h, int out_h) {
  // Row y of `out` shows source row floor((2y + 1) × source_h / 2 out_h):
  // the first row at or past source row s is ceil((2 out_h s - source_h) / 2 source_h).
  const auto first_at = [source_h, out_h](int s) {
    const int64_t numerator = std::max<int64_t>(0, 2 * static_cast<int64_t>(out_h) * s - source_h);
    return static_cast<int>(std::min<int64_t>(out_h, (numerator + 2 * source_h - 1) / (2 * source_h)));
  };
  return {first_at(first_row), first_at(end_row)};
}

void StretchNearest(const uint32_t* source, int source_w, int source_h, int source_pitch, uint32_t* out,
                    int out_w, int out_h, int out_pitch) {
  const RowSpan whole[] = {{0, out_h}};
  Stretch(source, source_w, source_h, source_pitch, [](uint32_t pixel) { return pixel; }, out, out_w, out_h,
          out_pitch, whole);
}

void StretchFrame(const uint8_t* pixels, const std::array<uint32_t, 256>& colours, uint32_t* out, int out_w,
                  int out_h, int out_pitch) {
  const RowSpan whole[] = {{0, out_h}};
  StretchFrameRows(pixels, colours, out, out_w, out_h, out_pitch, whole);
}

void StretchFrameRows(const uint8_t* pixels, const std::array<uint32_t, 256>& colours, uint32_t* out, int out_w,
                      int out_h, int out_pitch, std::span<const RowSpan> bands) {
  Stretch(pixels, kFrameWidth, kFrameHeight, kFrameWidth, [&colours](uint8_t index) { return colours[index]; }, out,
          out_w, out_h, out_pitch, bands);
}
