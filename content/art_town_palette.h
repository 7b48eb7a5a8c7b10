// The town's palette: colour 0 black, then fifteen ramps of 16 shades, each
// brightest first, starting at 1, 17, 33, ..., 225. A face far away takes a
// darker shade of its ramp, so the town fades into the night.
#pragma once

#include "content/art_canvas.h"

namespace content {

inline constexpr int kTownRampCount = 15;
inline constexpr int kTownShades = 16;

// Brightest colour of each ramp, in the order of their first entries.
extern const Rgb kTownRampColours[kTownRampCount];

Palette MakeTownPalette();

}  // namespace content
