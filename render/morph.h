// Shape transitions: the per-vertex difference between two shapes, and the
// in-between shape eased by the sine of a morph angle running from 0 to 90°.
#pragma once

#include <cstdint>

#include "render/meshes.h"

inline constexpr int kMorphDeltaCapacity = 600;
inline constexpr int kMorphBufferCapacity = 800;

// MorphAngle of a finished transition: 90° in angle units.
inline constexpr uint16_t kMorphAngleEnd = 1440;

// Target minus source, per vertex, of the current transition.
extern Vertex MorphDeltaList[kMorphDeltaCapacity];
// The in-between shape written by MorphStep.
extern Vertex MorphBuffer[kMorphBufferCapacity];
// Angle units, 0..1440; set to 0 by the scene that starts a transition.
extern uint16_t MorphAngle;
// Timer ticks the previous frame took, stored by the scene loops.
extern uint16_t FrameTicks;

// Fills MorphDeltaList with b − a for the lists a (count_a vertices) and b
// (count_b), the shorter list repeating from its start, and returns the
// length, the larger count (at most kMorphDeltaCapacity).
int MorphDelta(const Vertex* a, int count_a, const Vertex* b, int count_b);

// Writes base + delta × sin(MorphAngle) into MorphBuffer[0..delta_count), the
// base list repeating from its start, then advances MorphAngle by FrameTicks.
// Returns true when called at MorphAngle 1440, i.e. the buffer holds the
// target exactly.
bool MorphStep(const Vertex* base, int base_count, int delta_count);
