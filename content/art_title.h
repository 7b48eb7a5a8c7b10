// The title picture (320 x 200): the show's name FLUXOR in chrome letters
// with a white outline and a blue-edged 3D extrusion, over a starfield and the
// rim of a planet.
//
// Colours 0, 1 and 2 are black, white and blue. The intro first shows the
// picture with every other colour black, so the white outline and the blue
// edges alone must spell the name; the rest fades in over them.
#pragma once

#include "content/art_canvas.h"

namespace content {

inline constexpr uint8_t kTitleBlack = 0;
inline constexpr uint8_t kTitleWhite = 1;
inline constexpr uint8_t kTitleBlue = 2;

Picture MakeTitlePicture();

}  // namespace content
