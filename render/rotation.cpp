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

// Two numerators divided by one depth, truncating toward zero; each quotient
// is kept in 32 bits.
//
// The pair is divided in double precision at once, which is quicker than two
// integer divides and truncates to the same quotients while a numerator is
// below 2^53 in size: both operands convert exactly, and the rounded quotient
// q·(1 + e), |e| ≤ 2^-53, stays within |numerator| / |depth| · 2^-53 <
// 1 / |depth| of q, less than the distance from a quotient that is not whole
// to the next whole number past it, while rounding cannot pass the whole
// number below it (that is a double too). A quotient outside 32 bits (a small
// depth, or -2^31 / -1) is divided in integers, where it wraps.
struct Quotients {
  int32_t first, second;
};
Quotients DivideByDepth(int64_t first, int64_t second, int32_t depth) {
  using Pair = double __attribute__((vector_size(16)));
  constexpr int64_t kExactBelow = int64_t{1} << 53;
  const auto exact = [](int64_t n) { return n > -kExactBelow && n < kExactBelow; };
  const auto in_range = [](double q) { return q > -2147483649.0 && q < 2147483648.0; };
  if (exact(first) && exact(second)) {
    const Pair q = Pair{static_cast<double>(first), static_cast<double>(second)} / static_cast<double>(depth);
    if (in_range(q[0]) && in_range(q[1])) return {static_cast<int32_t>(q[0]), static_cast<int32_t>(q[1])};
  }
  return {static_cast<int32_t>(first / depth), static_cast<int32_t>(second / depth)};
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
  const Quotients q = DivideByDepth(static_cast<int64_t>(horizontal) * FocalLength, vertical, depth);
  return {q.first, q.second, depth};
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
