// The first picture of the show (320 x 200): the group's name HALGRENT CIDO
// in large chrome letters over a sunset: a striped sun sinking behind
// mountains into a calm sea that mirrors it, under a sky full of stars.
#pragma once

#include "content/art_canvas.h"

namespace content {

Picture MakeFirstPicture();

}  // namespace content
