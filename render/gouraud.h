// Triangle filler whose palette index runs linearly between the corners.
#pragma once

#include <cstdint>

// A corner: screen column and row (possibly off screen) and a colour value,
// the palette index at that corner.
struct GouraudCorner {
  int32_t x;
  int32_t y;
  int32_t colour;
};

// Fills the triangle into BackBuffer, clipped to rows 0..199 and columns
// 0..318, the colour interpolated along the edges and across each span. The
// bottom row is not filled.
void FillGouraudTriangle(GouraudCorner corner0, GouraudCorner corner1, GouraudCorner corner2);
