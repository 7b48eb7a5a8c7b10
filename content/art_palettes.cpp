/*
 * Both ramps cover the same entries, each from six colour stops, so the palettes can be blended
 * entry by entry; entries outside the ramp keep their initial value.
 */
#include "content/art_palettes.h"

namespace content {

Palette MakeCubePalette1() {
  Palette p{};
  SetGradient(p, kCubeRampFirst, kCubeRampCount,
              {{6, 8, 34}, {22, 34, 120}, {36, 84, 214}, {40, 170, 236}, {150, 232, 250}, {255, 255, 255}});
  return p;
}

Palette MakeCubePalette2() {
  Palette p{};
  SetGradient(p, kCubeRampFirst, kCubeRampCount,
              {{34, 4, 10}, {120, 10, 30}, {206, 42, 28}, {246, 132, 24}, {255, 222, 80}, {255, 255, 226}});
  return p;
}

}  // namespace content
