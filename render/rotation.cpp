#include "render/rotation.h"

#include "runtime/fixed.h"
#include "runtime/trig.h"

Rotation RotationMatrix;
int32_t FocalLength;
int32_t ScaleX = 1024;
int32_t ScaleY = 1024;

namespace {

// (x × a + y × b + z × c) in 32 bits.
int32_t Dot(int32_t x, int32_t y, int32_t z, int32_t a, int32_t b, int32_t c) {
  return fx::Add32(fx::Add32(fx::Mul32(x, a), fx::Mul32(y, b)), fx::Mul32(z, c));
}

// Signed division of a 64-bit numerator by the depth, truncating toward zero;
// the quotient is kept in 32 bits. A numerator that fits in 32 bits is
// divided in 32 bits, which is quicker and gives the same quotient; a depth
// of -1 goes the long way, where the quotient of -2^31 wraps instead of
// overflowing.
int32_t DivideByDepth(int64_t numerator, int32_t depth) {
  const int32_t narrow = static_cast<int32_t>(numerator);
  if (narrow == numerator && depth != -1) return narrow / depth;
  return static_cast<int32_t>(numerator / depth);
}

int32_t RotatedDepth(int32_t x, int32_t y, int32_t z, int32_t distance) {
  const Rotation& m = RotationMatrix;
  return fx::Add32(distance, fx::Shl(Dot(x, y, z, m.m1, m.m2, m.m3), 2));
}

// Offsets from the centre for a depth that is not 0.
ProjectedPoint Divide(int32_t x, int32_t y, int32_t z, int32_t depth) {
  const Rotation& m = RotationMatrix;
  const int32_t horizontal = fx::Sar(Dot(x, y, z, m.m4, m.m5, m.m6), 10);
  const int32_t vertical = Dot(x, y, z, m.m7, m.m8, m.m9);
  return {DivideByDepth(static_cast<int64_t>(horizontal) * FocalLength, depth),
          DivideByDepth(vertical, depth), depth};
}

}  // namespace

void BuildRotation(int a, int b, int c) {
  const int32_t sA = SineTable[a], cA = CosineTable[a];
  const int32_t sB = SineTable[b], cB = CosineTable[b];
  const int32_t sC = SineTable[c], cC = CosineTable[c];
  using fx::Mul32;
  using fx::Sar;
  Rotation& m = RotationMatrix;
  m.m1 = Sar(Mul32(cB, sA), 10);
  m.m2 = -(Sar(Mul32(sC, cA), 10) + Sar(Mul32(Sar(Mul32(cC, sB), 10), sA), 10));
  m.m3 = Sar(Mul32(cC, cA), 10) - Sar(Mul32(Sar(Mul32(sB, sC), 10), sA), 10);
  m.m4 = Mul32(cA, cB);
  m.m5 = Mul32(sC, sA) - Sar(Mul32(Mul32(cC, cA), sB), 10);
  m.m6 = -Mul32(cC, sA) - Sar(Mul32(Mul32(sC, sB), cA), 10);
  m.m7 = Mul32(sB, 1024);
  m.m8 = Mul32(cC, cB);
  m.m9 = Mul32(sC, cB);
}

int32_t SetFocalLength() {
  FocalLength = (48 * 1024) / 40;
  return FocalLength;
}

ProjectedPoint ProjectPoint(int32_t x, int32_t y, int32_t z, int32_t distance) {
  int32_t depth = RotatedDepth(x, y, z, distance);
  if (depth <= 0) depth = kFarDepth;
  return Divide(x, y, z, depth);
}

ProjectedPoint ProjectPointScaled(int32_t x, int32_t y, int32_t z, int32_t distance) {
  int32_t depth = RotatedDepth(x, y, z, distance);
  if (depth == 0) depth = kFarDepth;
  ProjectedPoint p = Divide(x, y, z, depth);
  p.h = fx::MulSar(p.h, ScaleX, 10);
  p.v = fx::MulSar(p.v, ScaleY, 10);
  return p;
}
