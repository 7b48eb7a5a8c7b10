// The two palettes of the Gouraud cube: smooth ramps over entries 1..140 that
// the cube's corner colours wander along; the cube blends from the first to
// the second.
#pragma once

#include "content/art_canvas.h"

namespace content {

inline constexpr int kCubeRampFirst = 1;
inline constexpr int kCubeRampCount = 140;

// Ice: deep navy through royal blue and cyan to white.
Palette MakeCubePalette1();
// Fire: dark crimson through orange and yellow to white.
Palette MakeCubePalette2();

}  // namespace content
