// The row walk shared by the triangle fillers: corner order and edge stepping.
// Edge positions are fixed point with 10 fraction bits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "runtime/fixed.h"

namespace triangle_rows {

inline constexpr int32_t kRowsOnScreen = 200;

using Bytes16 = uint8_t __attribute__((vector_size(16)));

// Bytes 16 - n .. 31 - n of this table select the first n of 16 bytes.
inline constexpr uint8_t kFirstBytes[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Stores the first `pixels` (0..16) of `bytes` at out by merging them into the
// 16 bytes there, which rewrites those after them as they were, with no branch
// on the length (it changes from row to row and would mispredict). The caller
// keeps the 16 bytes within the frame.
[[gnu::always_inline]] inline void MergeSpan(uint8_t* out, Bytes16 bytes, int32_t pixels) {
  Bytes16 old, select;
  std::memcpy(&old, out, 16);
  std::memcpy(&select, kFirstBytes + 16 - pixels, 16);
  const Bytes16 merged = (bytes & select) | (old & ~select);
  std::memcpy(out, &merged, 16);
}

// Signed 32-bit division truncating toward zero, the quotient wrapped to 32
// bits. Only −2³¹ / −1 overflows, so a divisor of −1 negates (wrapping) and
// every other divides in 32 bits, which is quicker than a 64-bit divide.
inline int32_t Quotient(int32_t numerator, int32_t divisor) {
  if (divisor == -1) return fx::Sub32(0, numerator);
  return numerator / divisor;
}

// Column step per row of an edge from p down to q. A flat edge covers its
// whole width less one column in its single row, so a flat edge of zero width
// steps by −1024.
template <class Corner>
int32_t ColumnStep(const Corner& p, const Corner& q) {
  const int32_t dy = fx::Sub32(q.y, p.y);
  if (dy == 0) return fx::Shl(fx::Sub32(fx::Sub32(q.x, p.x), 1), 10);
  if (q.x == p.x) return 0;
  return Quotient(fx::Shl(fx::Sub32(q.x, p.x), 10), dy);
}

// An edge that carries a column only.
struct ColumnEdge {
  int32_t x;
  int32_t x_step;

  template <class Corner>
  static ColumnEdge From(const Corner& p, const Corner& q) {
    return {fx::Shl(p.x, 10), ColumnStep(p, q)};
  }
  void Advance() { x = fx::Add32(x, x_step); }
  // `rows` advances at once (the sum wraps as the single steps do).
  void Advance(uint32_t rows) { x = fx::Add32(x, fx::Mul32(x_step, static_cast<int32_t>(rows))); }
  int32_t Column() const { return fx::Sar(x, 10); }
};

// Reorders the corners so that a is the top one. The tie-breaks decide which
// edge is walked first: b before c when b is above a, a kept when no corner is
// strictly above it.
template <class Corner>
void PutTopCornerFirst(Corner& a, Corner& b, Corner& c) {
  if (b.y < a.y) {
    if (c.y < b.y) {
      std::swap(a, c);
    } else {
      std::swap(a, b);
    }
  } else if (c.y < a.y) {
    std::swap(a, c);
  }
}

// Whether the triangle a, b, c (a on top) is known to draw nothing before its
// edges are set up: its rows all lie below the screen or above it, or its
// columns all left of column 0 or right of column limit + 1 (an edge's column
// on each row lies between its two ends', one less on a flat edge). Only
// corners within ±2²⁰ are judged, where no edge position or step wraps; the
// others are walked as they come.
template <class Corner>
bool DrawsNothing(const Corner& a, const Corner& b, const Corner& c, int32_t limit) {
  constexpr int32_t kReach = 1 << 20;
  const int32_t left = std::min({a.x, b.x, c.x});
  const int32_t right = std::max({a.x, b.x, c.x});
  const int32_t bottom = std::max(b.y, c.y);
  if (left <= -kReach || right >= kReach || a.y <= -kReach || bottom >= kReach) return false;
  return a.y >= kRowsOnScreen || bottom < 0 || right < 0 || left > limit + 1;
}

// Walks the rows of the triangle a, b, c (a on top) with edge 1 from a to b
// and edge 2 from a to c. Each row first advances both edges, then is drawn
// if it is one of rows 0..199; rows above the screen are walked without
// drawing and the first row at 200 ends the walk. When an edge reaches the
// row above its lower corner it is replaced by the edge between b and c; when
// the second edge ends too, the triangle is done. So rows a.y up to the lower
// of b.y and c.y, less one, are drawn, and the top row always is.
// The rows are drawn in runs: draw_rows(first, last, edge1, edge2) draws rows
// first..last, within which neither edge ends and the screen goes on, and
// advances both edges before each of them. Rows above the screen are stepped
// over in one go up to the next row where an edge ends, which leaves the
// edges exactly where the single steps would.
template <class Edge, class Corner, class DrawRows>
void WalkRows(const Corner& a, const Corner& b, const Corner& c, DrawRows draw_rows) {
  Edge edge1 = Edge::From(a, b);
  Edge edge2 = Edge::From(a, c);
  int32_t last_row1 = fx::Sub32(b.y, 1);
  int32_t last_row2 = fx::Sub32(c.y, 1);
  bool second_half = false;
  for (int32_t row = a.y;; ++row) {
    if (row < 0) {
      const int32_t last_hidden = std::max(row, std::min({last_row1, last_row2, int32_t{-1}}));
      const uint32_t rows = static_cast<uint32_t>(int64_t{last_hidden} - row + 1);
      edge1.Advance(rows);
      edge2.Advance(rows);
      row = last_hidden;
    } else {
      if (row >= kRowsOnScreen) return;
      const int32_t last = std::max(row, std::min({last_row1, last_row2, kRowsOnScreen - 1}));
      draw_rows(row, last, edge1, edge2);
      row = last;
    }
    if (row >= last_row1) {
      if (second_half) return;
      second_half = true;
      edge1 = Edge::From(b, c);
      last_row1 = fx::Sub32(c.y, 1);
    }
    if (row >= last_row2) {
      if (second_half) return;
      second_half = true;
      edge2 = Edge::From(c, b);
      last_row2 = fx::Sub32(b.y, 1);
    }
  }
}

// Positions of an edge on the first and last of `rows` rows, each advanced
// once before its row, without wrapping.
template <class Edge>
std::pair<int64_t, int64_t> EndsOfRun(const Edge& e, int32_t rows) {
  return {int64_t{e.x} + e.x_step, int64_t{e.x} + int64_t{e.x_step} * rows};
}

// Whether an edge stays within columns 0..limit on all of `rows` rows. Its
// position moves linearly, so the first and last rows decide; it then never
// wraps either, and the spans it ends need no clipping.
template <class Edge>
bool StaysInside(const Edge& e, int32_t rows, int32_t limit) {
  const auto [first, last] = EndsOfRun(e, rows);
  return first >= 0 && last >= 0 && fx::Sar64(first, 10) <= limit && fx::Sar64(last, 10) <= limit;
}

// A draw_rows for WalkRows that calls draw_row(row, edge1, edge2) for each row
// of the run, after advancing both edges.
template <class DrawRow>
auto RowByRow(DrawRow draw_row) {
  return [draw_row](int32_t first, int32_t last, auto& edge1, auto& edge2) {
    for (int32_t row = first; row <= last; ++row) {
      edge1.Advance();
      edge2.Advance();
      draw_row(row, edge1, edge2);
    }
  };
}

}  // namespace triangle_rows
