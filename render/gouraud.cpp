#include "render/gouraud.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

// The first 16 pixels of a span: pixel i gets the palette index of colour
// plus i + 1 steps, the sum wrapped to 32 bits as a running sum is. A fixed
// count the compiler works out in vector registers.
void ShadeRun(uint8_t (&run)[16], int32_t colour, int32_t step) {
#pragma GCC unroll 1
  for (uint8_t& pixel : run) {
    colour = fx::Add32(colour, step);
    pixel = fx::U8(fx::Sar(colour, 10));
  }
}

// The span's pixels k = 0 .. pixels - 1, pixel k at colour + (k + 1) × step.
// Every span but the shortest is worked out in runs of 16 in vector registers
// and copied out in stores that may overlap, so that neither a byte loop nor
// its exit branch, which mispredicts with the span's length, is left: spans of
// 4 to 7 pixels take two 4-byte stores, 8 to 16 two 8-byte stores, and longer
// ones whole runs of 16 and a last run ending at the span's end.
[[gnu::always_inline]] inline void ShadeSpan(uint8_t* out, int32_t colour, int32_t step, int32_t pixels) {
  uint8_t run[16];
  if (pixels < 4) {
    for (int32_t k = 0; k < pixels; ++k) {
      colour = fx::Add32(colour, step);
      out[k] = fx::U8(fx::Sar(colour, 10));
    }
  } else if (pixels < 8) {
    ShadeRun(run, colour, step);
    std::memcpy(out, run, 4);
    std::memcpy(out + pixels - 4, run + pixels - 4, 4);
  } else if (pixels <= 16) {
    ShadeRun(run, colour, step);
    std::memcpy(out, run, 8);
    std::memcpy(out + pixels - 8, run + pixels - 8, 8);
  } else {
    // The running sum wraps to 32 bits, so starting a run k steps on from
    // colour + k × step (wrapped) gives the same pixels.
    for (int32_t k = 0; k < pixels - 16; k += 16) {
      ShadeRun(run, fx::Add32(colour, fx::Mul32(step, k)), step);
      std::memcpy(out + k, run, 16);
    }
    ShadeRun(run, fx::Add32(colour, fx::Mul32(step, pixels - 16)), step);
    std::memcpy(out + pixels - 16, run, 16);
  }
}

// Rows first..last of a shaded triangle, both edges advanced before each row.
// Kept out of line so that the loop keeps its edges, steps and row in
// registers rather than sharing them with the whole walk.
[[gnu::noinline]] void ShadeRows(int32_t first, int32_t last, ShadedEdge& edge_a, ShadedEdge& edge_b) {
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
    ShadeSpan(line + left, left_colour, step, pixels);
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

}  // namespace

void FillGouraudTriangle(GouraudCorner corner0, GouraudCorner corner1, GouraudCorner corner2) {
  triangle_rows::PutTopCornerFirst(corner0, corner1, corner2);
  triangle_rows::WalkRows<ShadedEdge>(corner0, corner1, corner2, ShadeRows);
}
