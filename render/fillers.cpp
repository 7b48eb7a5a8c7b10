#include "render/fillers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "render/avx512_spans.h"
#include "render/triangle_rows.h"
#include "runtime/buffers.h"
#include "runtime/fixed.h"

uint16_t FillColour;
bool WideSpanMode;

namespace {

using triangle_rows::ColumnEdge;
using triangle_rows::kRowsOnScreen;

// Triangles taller than this are rejected whole.
constexpr int64_t kTallestTriangle = 55000;

constexpr int32_t kRampSteps = 15 * 1024;

constexpr int32_t kRowSteps = kScreenWidth * 1024;

using triangle_rows::Bytes16;

// memset for the short spans most triangles are made of: three in four are
// 16 pixels or fewer and are stored without a branch on their length, which
// changes from row to row and would mispredict. Spans up to 32 pixels take
// two stores that may overlap, longer ones memset.
[[gnu::always_inline]] inline void FillSpan(uint8_t* out, uint8_t colour, int32_t pixels) {
  const Bytes16 bytes = Bytes16{} + colour;
  if (pixels <= 16) {
    // A span starts at most at column 318 of row 199, so the 16 bytes it
    // is merged into stay within the 64 KiB frame.
    triangle_rows::MergeSpan(out, bytes, pixels);
  } else if (pixels <= 32) {
    std::memcpy(out, &bytes, 16);
    std::memcpy(out + pixels - 16, &bytes, 16);
  } else {
    std::memset(out, colour, static_cast<size_t>(pixels));
  }
}

#if FLUXOR_AVX512_SPANS
// FillSpan with AVX-512's byte instructions: a span of 32 pixels or fewer
// (nearly all) is one store under a mask of its pixels, so the bytes after it
// are not read or rewritten; longer ones memset.
[[gnu::target("avx512bw,avx512vl,bmi2")]] inline void FillSpanAvx512(uint8_t* out, uint8_t colour, int32_t pixels) {
  if (pixels <= 32) {
    const __mmask32 mask = _bzhi_u32(~0u, static_cast<uint32_t>(pixels));
    _mm256_mask_storeu_epi8(out, mask, _mm256_set1_epi8(static_cast<char>(colour)));
  } else {
    std::memset(out, colour, static_cast<size_t>(pixels));
  }
}
#endif

// Rows first..last (on the screen) of a flat triangle between two edges at
// x1 and x2 one row before the first, stepping by s1 and s2, each span drawn
// by draw_span(out, colour, pixels).
template <class FillSpanFn>
[[gnu::always_inline]] inline void FillRunWith(int32_t first, int32_t last, int32_t x1, int32_t s1, int32_t x2,
                                               int32_t s2, uint8_t colour, int32_t limit, int32_t extra_pixels,
                                               FillSpanFn draw_span) {
  const int32_t rows = last - first + 1;
  // Edges move linearly, so a run whose two edges are on the screen at its
  // first and last row stays on it, and one that is nowhere right of the other
  // at both rows is the left end all along: most runs are such, and their
  // spans need neither clipping nor ordering.
  const int64_t first1 = int64_t{x1} + s1, last1 = int64_t{x1} + int64_t{s1} * rows;
  const int64_t first2 = int64_t{x2} + s2, last2 = int64_t{x2} + int64_t{s2} * rows;
  const int64_t past_limit = int64_t{limit + 1} * 1024;
  if (std::min({first1, last1, first2, last2}) >= 0 && std::max({first1, last1, first2, last2}) < past_limit) {
    const bool in_order = first1 <= first2 && last1 <= last2;
    if (in_order || (first2 <= first1 && last2 <= last1)) {
      // Each end as a position in the frame with 10 fraction bits, row × 320
      // × 1024 plus the edge's position, which one addition steps to the next
      // row (the edge's position is never negative here, nor the sum beyond
      // 32 bits).
      const int32_t line = (first - 1) * kRowSteps;
      int32_t left = line + (in_order ? x1 : x2);
      int32_t right = line + (in_order ? x2 : x1);
      const int32_t left_step = kRowSteps + (in_order ? s1 : s2);
      const int32_t right_step = kRowSteps + (in_order ? s2 : s1);
      const int32_t end = left + rows * left_step;
      do {
        left += left_step;
        right += right_step;
        const int32_t start = fx::Sar(left, 10);
        draw_span(BackBuffer + start, colour, fx::Sar(right, 10) - start + 1 + extra_pixels);
      } while (left != end);
      return;
    }
  }
  uint8_t* line = BackBuffer + first * kScreenWidth;
  for (int32_t row = first; row <= last; ++row, line += kScreenWidth) {
    x1 = fx::Add32(x1, s1);
    x2 = fx::Add32(x2, s2);
    // Clamping both ends to the screen keeps their order, so the span's
    // ends are the clamped left and right ones.
    const int32_t left = std::min(fx::Sar(x1, 10), fx::Sar(x2, 10));
    const int32_t right = std::max(fx::Sar(x1, 10), fx::Sar(x2, 10));
    if (right < 0 || left > limit) continue;
    const int32_t start = std::max(left, 0);
    draw_span(line + start, colour, std::min(right, limit) - start + 1 + extra_pixels);
  }
}

// Kept out of line so that the row loop keeps its edges, steps and row in
// registers rather than sharing them with the whole walk.
[[gnu::noinline]] void FillRun(int32_t first, int32_t last, int32_t x1, int32_t s1, int32_t x2, int32_t s2,
                               uint8_t colour, int32_t limit, int32_t extra_pixels) {
  FillRunWith(first, last, x1, s1, x2, s2, colour, limit, extra_pixels, FillSpan);
}

#if FLUXOR_AVX512_SPANS
// The same rows with FillSpanAvx512, which flatten draws inline.
[[gnu::noinline, gnu::flatten, gnu::target("avx512bw,avx512vl,bmi2")]] void FillRunAvx512(
    int32_t first, int32_t last, int32_t x1, int32_t s1, int32_t x2, int32_t s2, uint8_t colour, int32_t limit,
    int32_t extra_pixels) {
  FillRunWith(first, last, x1, s1, x2, s2, colour, limit, extra_pixels, FillSpanAvx512);
}
#endif

// Rows first..last of a flat triangle, any of them off the screen, between
// edges at x1 and x2 one row before the first. Rows above the screen are
// stepped over in one go (the sums wrap as the single steps do).
void FillRows(int32_t first, int32_t last, int32_t x1, int32_t s1, int32_t x2, int32_t s2, uint8_t colour,
              int32_t limit, int32_t extra_pixels) {
  if (last < 0 || first >= kRowsOnScreen) return;
  const int32_t hidden = std::max(0, -first);
#if FLUXOR_AVX512_SPANS
  const auto fill_run = Avx512Spans ? FillRunAvx512 : FillRun;
#else
  const auto fill_run = FillRun;
#endif
  fill_run(first + hidden, std::min(last, kRowsOnScreen - 1), fx::Add32(x1, fx::Mul32(s1, hidden)), s1,
           fx::Add32(x2, fx::Mul32(s2, hidden)), s2, colour, limit, extra_pixels);
}

}  // namespace

// The rows are walked as two runs: from the top corner a with edges to b and
// to c, down to the row above the upper of b and c (at least the top row),
// then on to the row above the lower one with the ended edge replaced by the
// edge between b and c. Rejected triangles are at most 55,000 rows tall, so no
// row number here wraps.
void FillTriangle(ScreenPoint a, ScreenPoint b, ScreenPoint c) {
  triangle_rows::PutTopCornerFirst(a, b, c);
  const int32_t bottom = std::max(b.y, c.y);
  if (a.y > 199 || bottom < 0 || int64_t{bottom} - a.y > kTallestTriangle) return;
  const int32_t limit = WideSpanMode ? 316 : 318;
  if (triangle_rows::DrawsNothing(a, b, c, limit)) return;

  const int32_t extra_pixels = WideSpanMode ? 2 : 0;
  const uint8_t colour = fx::U8(FillColour);
  const int32_t top_last = std::max(a.y, std::min(b.y, c.y) - 1);
  const int32_t top = fx::Shl(a.x, 10);
  const int32_t s1 = triangle_rows::ColumnStep(a, b);
  const int32_t s2 = triangle_rows::ColumnStep(a, c);
  FillRows(a.y, top_last, top, s1, top, s2, colour, limit, extra_pixels);
  if (top_last + 1 >= bottom) return;
  // The edge that goes on, where the top run left it.
  const int32_t rows_done = top_last - a.y + 1;
  if (b.y < c.y) {
    FillRows(top_last + 1, bottom - 1, fx::Shl(b.x, 10), triangle_rows::ColumnStep(b, c),
             fx::Add32(top, fx::Mul32(s2, rows_done)), s2, colour, limit, extra_pixels);
  } else {
    FillRows(top_last + 1, bottom - 1, fx::Add32(top, fx::Mul32(s1, rows_done)), s1, fx::Shl(c.x, 10),
             triangle_rows::ColumnStep(c, b), colour, limit, extra_pixels);
  }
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
