// Rotation of object points by three angles and their perspective projection
// onto the 320×200 frame. One rotation is current at a time; every routine
// that projects reads it.
#pragma once

#include <cstdint>

// The current rotation. Rows in the order the projection uses them: the depth
// row at scale 1024, the horizontal and vertical rows at scale 2^20.
struct Rotation {
  int32_t m1, m2, m3;  // depth
  int32_t m4, m5, m6;  // horizontal
  int32_t m7, m8, m9;  // vertical
};
extern Rotation RotationMatrix;

// Horizontal focal factor F of the projection (the vertical one is 256).
extern int32_t FocalLength;

// Scale cells of ProjectPointScaled, 1024 = 1.0.
extern int32_t ScaleX;
extern int32_t ScaleY;

// Depth given to points that end up at or behind the viewer: far away, so
// they land near the centre instead of being mirrored.
inline constexpr int32_t kFarDepth = 28672;

// A projected point: columns and rows from the screen centre (+v downwards)
// and the depth in camera-distance units (4096 per object unit).
struct ProjectedPoint {
  int32_t h;
  int32_t v;
  int32_t depth;
};

// Builds RotationMatrix from three angles in whole degrees (0..359): a turns
// about the vertical axis, b about the viewing axis, c about the horizontal
// axis; c is applied first, a last.
void BuildRotation(int a, int b, int c);

// Sets FocalLength to 48 × 1024 / 40 and returns it.
int32_t SetFocalLength();

// Rotates (x, y, z) with RotationMatrix and projects it for a camera at
// `distance` (4096 per object unit).
ProjectedPoint ProjectPoint(int32_t x, int32_t y, int32_t z, int32_t distance);

// As ProjectPoint, but a negative depth is divided by as it is, and the
// offsets are scaled by ScaleX and ScaleY.
ProjectedPoint ProjectPointScaled(int32_t x, int32_t y, int32_t z, int32_t distance);
