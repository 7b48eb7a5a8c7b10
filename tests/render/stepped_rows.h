// The triangle fillers' row walk by its definition, every row stepped one at
// a time: the reference the fast walks are checked against.
#pragma once

#include <cstdint>
#include <utility>

#include "render/gouraud.h"
#include "runtime/buffers.h"
#include "runtime/fixed.h"

namespace stepped_rows {

// An edge by its definition: column and colour with 10 fraction bits, a flat
// edge making its whole change (its column one short) in its single row.
struct Edge {
  int32_t x, x_step, colour, colour_step;

  static int32_t Quotient(int32_t numerator, int32_t divisor) {
    return static_cast<int32_t>(static_cast<int64_t>(numerator) / divisor);
  }
  static Edge From(const GouraudCorner& p, const GouraudCorner& q) {
    const int32_t dx = fx::Sub32(q.x, p.x);
    const int32_t dy = fx::Sub32(q.y, p.y);
    const int32_t colour_change = fx::Shl(fx::Sub32(q.colour, p.colour), 10);
    return {fx::Shl(p.x, 10), dy == 0 ? fx::Shl(fx::Sub32(dx, 1), 10) : Quotient(fx::Shl(dx, 10), dy),
            fx::Shl(p.colour, 10), dy == 0 ? colour_change : Quotient(colour_change, dy)};
  }
  void Advance() {
    x = fx::Add32(x, x_step);
    colour = fx::Add32(colour, colour_step);
  }
  int32_t Column() const { return fx::Sar(x, 10); }
};

// Top corner first (b before c when b is above a), then every row from the
// top steps both edges and is drawn when on the screen; an edge that reaches
// the row above its lower corner goes on from b to c, the second to end ends
// the triangle.
template <class DrawRow>
void SteppedTriangle(GouraudCorner a, GouraudCorner b, GouraudCorner c, DrawRow draw_row) {
  if (b.y < a.y) {
    std::swap(a, c.y < b.y ? c : b);
  } else if (c.y < a.y) {
    std::swap(a, c);
  }
  Edge edge1 = Edge::From(a, b), edge2 = Edge::From(a, c);
  int64_t end1 = int64_t{b.y} - 1, end2 = int64_t{c.y} - 1;
  bool second_half = false;
  for (int64_t row = a.y; row < kScreenHeight; ++row) {
    edge1.Advance();
    edge2.Advance();
    if (row >= 0) draw_row(static_cast<int32_t>(row), edge1, edge2);
    if (row >= end1) {
      if (second_half) return;
      second_half = true;
      edge1 = Edge::From(b, c);
      end1 = int64_t{c.y} - 1;
    }
    if (row >= end2) {
      if (second_half) return;
      second_half = true;
      edge2 = Edge::From(c, b);
      end2 = int64_t{b.y} - 1;
    }
  }
}

}  // namespace stepped_rows
