#include "render/gouraud.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "render/avx512_spans.h"
#include "render/triangle_rows.h"
#include "runtime/buffers.h"
#include "runtime/fixed.h"

namespace {

using triangle_rows::Quotient;

constexpr int32_t kRightmostColumn = 318;

// An edge carrying a column and a colour, both with 10 fraction bits. A flat
// edge makes its whole colour change in its single row.
struct ShadedEdge {
  int32_t x;
  int32_t x_step;
  int32_t colour;
  int32_t colour_step;

  static ShadedEdge From(const GouraudCorner& p, const GouraudCorner& q) {
    const int32_t dy = fx::Sub32(q.y, p.y);
    const int32_t colour_change = fx::Shl(fx::Sub32(q.colour, p.colour), 10);
    return {fx::Shl(p.x, 10), triangle_rows::ColumnStep(p, q), fx::Shl(p.colour, 10),
            dy == 0 ? colour_change : Quotient(colour_change, dy)};
  }
  void Advance() {
    x = fx::Add32(x, x_step);
    colour = fx::Add32(colour, colour_step);
  }
  void Advance(uint32_t rows) {
    x = fx::Add32(x, fx::Mul32(x_step, static_cast<int32_t>(rows)));
    colour = fx::Add32(colour, fx::Mul32(colour_step, static_cast<int32_t>(rows)));
  }
  int32_t Column() const { return fx::Sar(x, 10); }
};

using Words8 = uint16_t __attribute__((vector_size(16)));
using triangle_rows::Bytes16;

// A colour step split as step_high × 1024 + step_low, step_low in 0..1023,
// each in every 16-bit lane.
struct SplitStep {
  Words8 high, low;
};

SplitStep Split(int32_t step) {
  return {Words8{} + static_cast<uint16_t>(fx::Sar(step, 10)), Words8{} + static_cast<uint16_t>(step & 1023)};
}

// Pixels k = 1..16 of a run: the palette index of colour + k × step, that is
// bits 10..17 of the 32-bit sum. With colour = high × 1024 + low (low in
// 0..1023) the index is high + k × step_high + ((low + k × step_low) >> 10),
// taken modulo 256; the low parts sum to at most 17 × 1023, so the whole run
// is worked out in 16-bit lanes, eight pixels to a vector register.
[[gnu::always_inline]] inline Bytes16 ShadeRun(int32_t colour, const SplitStep& step) {
  constexpr Words8 kFirst = {1, 2, 3, 4, 5, 6, 7, 8};
  constexpr Words8 kSecond = kFirst + 8;
  const Words8 high = Words8{} + static_cast<uint16_t>(fx::Sar(colour, 10));
  const Words8 low = Words8{} + static_cast<uint16_t>(colour & 1023);
  const Words8 first = high + kFirst * step.high + ((low + kFirst * step.low) >> 10);
  const Words8 second = high + kSecond * step.high + ((low + kSecond * step.low) >> 10);
  return __builtin_convertvector(
      __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), Bytes16);
}

// The span's pixels k = 0 .. pixels - 1, pixel k at colour + (k + 1) × step.
// A span of 16 pixels or fewer (three in four) is merged into the 16 bytes it
// starts, which rewrites the bytes after it as they were, with no branch on
// its length; a span starts at most at column 318 of row 199, so the 16 bytes
// stay within the 64 KiB frame. Longer spans are runs of 16 and a last run
// ending at the span's end, stored whole.
[[gnu::always_inline]] inline void ShadeSpan(uint8_t* out, int32_t colour, int32_t step, int32_t pixels) {
  const SplitStep split = Split(step);
  if (pixels <= 16) {
    triangle_rows::MergeSpan(out, ShadeRun(colour, split), pixels);
    return;
  }
  // The running sum wraps to 32 bits, so starting a run k steps on from
  // colour + k × step (wrapped) gives the same pixels.
  for (int32_t k = 0; k < pixels - 16; k += 16) {
    const Bytes16 run = ShadeRun(fx::Add32(colour, fx::Mul32(step, k)), split);
    std::memcpy(out + k, &run, 16);
  }
  const Bytes16 run = ShadeRun(fx::Add32(colour, fx::Mul32(step, pixels - 16)), split);
  std::memcpy(out + pixels - 16, &run, 16);
}

#if FLUXOR_AVX512_SPANS
// ShadeSpan with AVX-512's byte and word instructions: a run of 16 pixels is
// worked out in one register of 16-bit lanes, then narrowed to bytes and
// stored under a mask of the pixels it has in one instruction, so the bytes
// after the span are not read or rewritten. The pixels are those of
// ShadeSpan.
[[gnu::target("avx512bw,avx512vl,bmi2")]] inline void ShadeSpanAvx512(uint8_t* out, int32_t colour, int32_t step,
                                                                  int32_t pixels) {
  using Words16 = uint16_t __attribute__((vector_size(32)));
  constexpr Words16 kRun = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Words16 step_high = kRun * static_cast<uint16_t>(fx::Sar(step, 10));
  const Words16 step_low = kRun * static_cast<uint16_t>(step & 1023);
  for (int32_t k = 0; k < pixels; k += 16) {
    const int32_t start = fx::Add32(colour, fx::Mul32(step, k));
    const Words16 high = Words16{} + static_cast<uint16_t>(fx::Sar(start, 10));
    const Words16 low = Words16{} + static_cast<uint16_t>(start & 1023);
    const Words16 index = high + step_high + ((low + step_low) >> 10);
    // The mask's low bits, one per pixel left, all 16 once 16 or more are
    // (bzhi reads only the low byte of the count, so it is capped first).
    const __mmask16 mask = _bzhi_u32(0xFFFF, static_cast<uint32_t>(std::min(pixels - k, 16)));
    _mm256_mask_cvtepi16_storeu_epi8(out + k, mask, reinterpret_cast<__m256i>(index));
  }
}
#endif

// Rows first..last of a shaded triangle, both edges advanced before each row,
// each span drawn by draw_span(out, colour, step, pixels).
template <class ShadeSpanFn>
[[gnu::always_inline]] inline void ShadeRowsWith(int32_t first, int32_t last, ShadedEdge& edge_a,
                                                 ShadedEdge& edge_b, ShadeSpanFn draw_span) {
  ShadedEdge a_end = edge_a;
  ShadedEdge b_end = edge_b;
  uint8_t* line = BackBuffer + first * kScreenWidth;
  // The span between the (clipped) columns a and b of the two edges.
  const auto shade_span = [&](int32_t a, int32_t b) __attribute__((always_inline)) {
    // Edge A is the left end unless edge B lies strictly left of it.
    const bool a_is_left = a <= b;
    const int32_t left = a_is_left ? a : b;
    const int32_t pixels = std::abs(a - b) + 1;
    const int32_t left_colour = a_is_left ? a_end.colour : b_end.colour;
    const int32_t right_colour = a_is_left ? b_end.colour : a_end.colour;
    // A span has at least one pixel, so the 32-bit quotient cannot overflow.
    const int32_t step = fx::Div(fx::Sub32(right_colour, left_colour), pixels);
    draw_span(line + left, left_colour, step, pixels);
  };
  const int32_t rows = last - first + 1;
  if (triangle_rows::StaysInside(edge_a, rows, kRightmostColumn) &&
      triangle_rows::StaysInside(edge_b, rows, kRightmostColumn)) {
    // Most runs stay on the screen: no span needs clipping.
    for (int32_t row = first; row <= last; ++row, line += kScreenWidth) {
      a_end.Advance();
      b_end.Advance();
      shade_span(a_end.Column(), b_end.Column());
    }
  } else {
    for (int32_t row = first; row <= last; ++row, line += kScreenWidth) {
      a_end.Advance();
      b_end.Advance();
      const int32_t a = a_end.Column();
      const int32_t b = b_end.Column();
      // Nothing when both ends lie beyond the same side, else each is clamped.
      if (std::max(a, b) < 0 || std::min(a, b) > kRightmostColumn) continue;
      shade_span(std::clamp(a, 0, kRightmostColumn), std::clamp(b, 0, kRightmostColumn));
    }
  }
  edge_a = a_end;
  edge_b = b_end;
}

// Kept out of line so that the row loop keeps its edges, steps and row in
// registers rather than sharing them with the whole walk.
[[gnu::noinline]] void ShadeRows(int32_t first, int32_t last, ShadedEdge& edge_a, ShadedEdge& edge_b) {
  ShadeRowsWith(first, last, edge_a, edge_b, ShadeSpan);
}

#if FLUXOR_AVX512_SPANS
// The same rows with ShadeSpanAvx512, which flatten draws inline.
[[gnu::noinline, gnu::flatten, gnu::target("avx512bw,avx512vl,bmi2")]] void ShadeRowsAvx512(
    int32_t first, int32_t last, ShadedEdge& edge_a, ShadedEdge& edge_b) {
  ShadeRowsWith(first, last, edge_a, edge_b, ShadeSpanAvx512);
}
#endif

}  // namespace

void FillGouraudTriangle(GouraudCorner corner0, GouraudCorner corner1, GouraudCorner corner2) {
  triangle_rows::PutTopCornerFirst(corner0, corner1, corner2);
  if (triangle_rows::DrawsNothing(corner0, corner1, corner2, kRightmostColumn)) return;
  // Each row function is passed as a lambda of its own type, so that each
  // walk is a copy of its own that calls it directly.
#if FLUXOR_AVX512_SPANS
  if (Avx512Spans) {
    triangle_rows::WalkRows<ShadedEdge>(corner0, corner1, corner2,
                                        [](int32_t first, int32_t last, ShadedEdge& a, ShadedEdge& b) {
                                          ShadeRowsAvx512(first, last, a, b);
                                        });
    return;
  }
#endif
  triangle_rows::WalkRows<ShadedEdge>(
      corner0, corner1, corner2,
      [](int32_t first, int32_t last, ShadedEdge& a, ShadedEdge& b) { ShadeRows(first, last, a, b); });
}
