/*
 * Blends one shape into another by adding a sine-weighted share of stored vertex differences to
 * the source. MorphDelta must run first. MorphStep then needs the same source list and count, and
 * the returned length.
 */
#include "render/morph.h"

#include <algorithm>

#include "runtime/fixed.h"
#include "runtime/trig.h"

Vertex MorphDeltaList[kMorphDeltaCapacity];
Vertex MorphBuffer[kMorphBufferCapacity];
uint16_t MorphAngle;
uint16_t FrameTicks;

namespace {

// An angle step that reaches this snaps to the end instead of overshooting.
constexpr int32_t kMorphSnapAngle = 1424;

}  // namespace

// Both counts must be above 0, since the modulo divides by them.
int MorphDelta(const Vertex* a, int count_a, const Vertex* b, int count_b) {
  const int count = std::max(count_a, count_b);
  for (int i = 0; i < count; ++i) {
    const Vertex& from = a[i % count_a];
    const Vertex& to = b[i % count_b];
    MorphDeltaList[i] = {fx::Sub32(to.x, from.x), fx::Sub32(to.y, from.y), fx::Sub32(to.z, from.z)};
  }
  return count;
}

bool MorphStep(const Vertex* base, int base_count, int delta_count) {
  const int32_t s = SineTable[MorphAngle / 16];
  for (int i = 0, k = 0; i < delta_count; ++i) {
    const Vertex& from = base[k];
    const Vertex& delta = MorphDeltaList[i];
    MorphBuffer[i] = {fx::Add32(from.x, fx::MulSar(delta.x, s, 10)), fx::Add32(from.y, fx::MulSar(delta.y, s, 10)),
                      fx::Add32(from.z, fx::MulSar(delta.z, s, 10))};
    if (++k == base_count) k = 0;
  }
  // Tested before advancing: a step from 1400 by 30 ticks snaps to 1440 and returns false, and the
  // next call writes the target and returns true.
  if (MorphAngle == kMorphAngleEnd) return true;
  const int32_t angle = int32_t{MorphAngle} + FrameTicks;
  MorphAngle = angle >= kMorphSnapAngle ? kMorphAngleEnd : fx::U16(angle);
  return false;
}
