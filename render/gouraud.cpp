#include "render/gouraud.h"

#include <cstdlib>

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

}  // namespace

void FillGouraudTriangle(GouraudCorner corner0, GouraudCorner corner1, GouraudCorner corner2) {
  triangle_rows::PutTopCornerFirst(corner0, corner1, corner2);
  triangle_rows::WalkRows<ShadedEdge>(corner0, corner1, corner2,
                                      [](int32_t row, const ShadedEdge& edge_a, const ShadedEdge& edge_b) {
    int32_t a = edge_a.Column();
    int32_t b = edge_b.Column();
    if (!triangle_rows::ClipSpan(a, b, kRightmostColumn)) return;
    // Edge A is the left end unless edge B lies strictly left of it.
    const bool a_is_left = a <= b;
    const int32_t left = a_is_left ? a : b;
    const int32_t pixels = std::abs(a - b) + 1;
    const int32_t left_colour = a_is_left ? edge_a.colour : edge_b.colour;
    const int32_t right_colour = a_is_left ? edge_b.colour : edge_a.colour;
    // A span has at least one pixel, so the 32-bit quotient cannot overflow.
    const int32_t step = fx::Div(fx::Sub32(right_colour, left_colour), pixels);
    int32_t colour = left_colour;
    uint8_t* pixel = BackBuffer + row * kScreenWidth + left;
    for (int32_t k = 0; k < pixels; ++k) {
      colour = fx::Add32(colour, step);
      pixel[k] = fx::U8(fx::Sar(colour, 10));
    }
  });
}
