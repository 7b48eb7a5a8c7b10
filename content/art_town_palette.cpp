#include "content/art_town_palette.h"

namespace content {

const Rgb kTownRampColours[kTownRampCount] = {
    {206, 206, 212},  //   1 concrete, light grey (also the curtain)
    {224, 44, 40},    //  17 car body, red
    {204, 104, 64},   //  33 brick and roof tiles
    {72, 176, 60},    //  49 lawn
    {218, 194, 146},  //  65 sandstone
    {232, 204, 64},   //  81 yellow
    {236, 226, 192},  //  97 cream plaster
    {124, 174, 232},  // 113 sky blue
    {156, 104, 62},   // 129 wood
    {150, 196, 234},  // 145 car windows
    {244, 142, 40},   // 161 orange signs and gates
    {74, 132, 204},   // 177 window glass
    {194, 164, 104},  // 193 ochre stone
    {112, 118, 134},  // 209 slate, shaded walls and tyres
    {184, 92, 176},   // 225 violet
};

Palette MakeTownPalette() {
  Palette p{};
  for (int ramp = 0; ramp < kTownRampCount; ++ramp) {
    const Rgb top = kTownRampColours[ramp];
    for (int shade = 0; shade < kTownShades; ++shade) {
      // Light falls from full to an eighth over the ramp.
      const int light = 256 - 14 * shade;
      auto dim = [&](uint8_t c) { return static_cast<uint8_t>((c * light + 128) / 256); };
      p[1 + ramp * kTownShades + shade] = {dim(top.r), dim(top.g), dim(top.b)};
    }
  }
  return p;
}

}  // namespace content
