#include "render/fillers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "render/triangle_rows.h"
#include "runtime/buffers.h"
#include "runtime/fixed.h"

uint16_t FillColour;
bool WideSpanMode;

namespace {

using triangle_rows::ColumnEdge;

// Triangles taller than this are rejected whole.
constexpr int64_t kTallestTriangle = 55000;

constexpr int32_t kRampSteps = 15 * 1024;

// Bytes 16 - n .. 31 - n of this table, as two words, select the first n of
// 16 bytes.
constexpr uint8_t kFirstBytes[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// memset for the short spans most triangles are made of: three in four are
// 16 pixels or fewer and are stored without a branch on their length, which
// changes from row to row and would mispredict. Longer spans take word stores
// that may overlap, the longest memset.
[[gnu::always_inline]] inline void FillSpan(uint8_t* out, uint8_t colour, size_t pixels) {
  const uint64_t bytes8 = 0x0101010101010101u * colour;
  if (pixels <= 16) {
    // Merged into the 16 bytes the span starts, which rewrites those after
    // it as they were. A span starts at most at column 318 of row 199, so
    // the 16 bytes stay within the 64 KiB frame.
    uint64_t low, high, mask_low, mask_high;
    std::memcpy(&low, out, 8);
    std::memcpy(&high, out + 8, 8);
    std::memcpy(&mask_low, kFirstBytes + 16 - pixels, 8);
    std::memcpy(&mask_high, kFirstBytes + 24 - pixels, 8);
    low = (low & ~mask_low) | (bytes8 & mask_low);
    high = (high & ~mask_high) | (bytes8 & mask_high);
    std::memcpy(out, &low, 8);
    std::memcpy(out + 8, &high, 8);
  } else if (pixels <= 32) {
    std::memcpy(out, &bytes8, 8);
    std::memcpy(out + 8, &bytes8, 8);
    std::memcpy(out + pixels - 16, &bytes8, 8);
    std::memcpy(out + pixels - 8, &bytes8, 8);
  } else {
    std::memset(out, colour, pixels);
  }
}

// Rows first..last of a flat triangle, both edges advanced before each row.
// Kept out of line so that the loop keeps its edges, steps and row in
// registers rather than sharing them with the whole walk.
[[gnu::noinline]] void FillRows(int32_t first, int32_t last, ColumnEdge& edge1, ColumnEdge& edge2, uint8_t colour,
                                int32_t limit, int32_t extra_pixels) {
  uint8_t* line = BackBuffer + first * kScreenWidth;
  const int32_t rows = last - first + 1;
  // Most runs stay on the screen with one edge on the left all along: their
  // spans need neither clipping nor ordering.
  if (triangle_rows::StaysInside(edge1, rows, limit) && triangle_rows::StaysInside(edge2, rows, limit)) {
    const bool in_order = triangle_rows::NeverRightOf(edge1, edge2, rows);
    if (in_order || triangle_rows::NeverRightOf(edge2, edge1, rows)) {
      ColumnEdge& left = in_order ? edge1 : edge2;
      ColumnEdge& right = in_order ? edge2 : edge1;
      int32_t x_left = left.x;
      int32_t x_right = right.x;
      const int32_t step_left = left.x_step;
      const int32_t step_right = right.x_step;
      for (int32_t row = first; row <= last; ++row, line += kScreenWidth) {
        x_left += step_left;
        x_right += step_right;
        const int32_t start = fx::Sar(x_left, 10);
        FillSpan(line + start, colour, static_cast<size_t>(fx::Sar(x_right, 10) - start + 1 + extra_pixels));
      }
      left.x = x_left;
      right.x = x_right;
      return;
    }
  }
  int32_t x1 = edge1.x;
  int32_t x2 = edge2.x;
  for (int32_t row = first; row <= last; ++row, line += kScreenWidth) {
    x1 = fx::Add32(x1, edge1.x_step);
    x2 = fx::Add32(x2, edge2.x_step);
    // Clamping both ends to the screen keeps their order, so the span's
    // ends are the clamped left and right ones.
    const int32_t left = std::min(fx::Sar(x1, 10), fx::Sar(x2, 10));
    const int32_t right = std::max(fx::Sar(x1, 10), fx::Sar(x2, 10));
    if (right < 0 || left > limit) continue;
    const int32_t start = std::max(left, 0);
    const int32_t pixels = std::min(right, limit) - start + 1 + extra_pixels;
    FillSpan(line + start, colour, static_cast<size_t>(pixels));
  }
  edge1.x = x1;
  edge2.x = x2;
}

}  // namespace

void FillTriangle(ScreenPoint a, ScreenPoint b, ScreenPoint c) {
  triangle_rows::PutTopCornerFirst(a, b, c);
  const int32_t bottom = std::max(b.y, c.y);
  if (a.y > 199 || bottom < 0 || int64_t{bottom} - a.y > kTallestTriangle) return;

  const int32_t limit = WideSpanMode ? 316 : 318;
  const int32_t extra_pixels = WideSpanMode ? 2 : 0;
  const uint8_t colour = fx::U8(FillColour);
  triangle_rows::WalkRows<ColumnEdge>(a, b, c, [&](int32_t first, int32_t last, ColumnEdge& e1, ColumnEdge& e2) {
    FillRows(first, last, e1, e2, colour, limit, extra_pixels);
  });
}

void FillRampTriangle(ScreenPoint a, ScreenPoint b, ScreenPoint c) {
  triangle_rows::PutTopCornerFirst(a, b, c);
  const int32_t base = int32_t{FillColour} * 1024;
  triangle_rows::WalkRows<ColumnEdge>(a, b, c, triangle_rows::RowByRow([&](int32_t row, const ColumnEdge& e1,
                                                                            const ColumnEdge& e2) {
    const int64_t x1 = e1.Column();
    const int64_t x2 = e2.Column();
    const int64_t width = (x1 > x2 ? x1 - x2 : x2 - x1) + 1;
    const int32_t step = width > kRampSteps ? 0 : kRampSteps / static_cast<int32_t>(width);
    // Pixel k = 1, 2, … of the span has colour (base + k × step) >> 10 and
    // offset start + k − 1, which stays within the frame's 64 KiB segment as
    // a 16-bit offset does: the span is drawn in runs up to the segment's end.
    // (A step above 0 means at most 15,360 pixels, so no product overflows.)
    const int64_t start = int64_t{row} * kScreenWidth + std::min(x1, x2);
    for (int64_t k = 1; k <= width;) {
      const uint16_t offset = fx::U16(start + k - 1);
      const int32_t run = static_cast<int32_t>(std::min<int64_t>(width - k + 1, kSegmentBytes - offset));
      int32_t colour = base + static_cast<int32_t>(k) * step;
      uint8_t* out = BackBuffer + offset;
      for (int32_t i = 0; i < run; ++i, colour += step) out[i] = fx::U8(fx::Sar(colour, 10));
      k += run;
    }
  }));
}
