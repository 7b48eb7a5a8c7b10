// The eight end-credit pictures, 284 x 74 each on black, sharing one palette:
// the heading CODE; a row of dots; the name HALGRENT CIDO in two halves; the
// heading GRAPHICS in two halves; the heading MUSIC in two halves, the second
// followed by dots. Halves are drawn as one picture twice as wide and cut in a
// gap between two letters, so they join without a seam; every picture ends in
// background columns, so a picture scrolling left leaves no trail.
#pragma once

#include <vector>

#include "content/art_canvas.h"

namespace content {

inline constexpr int kCreditWidth = 284;
inline constexpr int kCreditHeight = 74;
// Columns at the right edge of every credit picture that hold only background.
inline constexpr int kCreditClearColumns = 8;

// In chunk order 5..12.
std::vector<Picture> MakeCreditPictures();

}  // namespace content
