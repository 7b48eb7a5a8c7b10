// Where the window shows the picture: a 4:3 rectangle, letterboxed, and how a
// source picture is enlarged to fill it without blurring.
#pragma once

// The 4:3 picture measured in units of 320×240: the 320×200 frame at 5 units
// per pixel across and 6 down is 1600×1200, each frame pixel exactly 5×6.
inline constexpr int kUnitWidth = 320;
inline constexpr int kUnitHeight = 240;
inline constexpr int kExactScale = 5;

struct PictureRect {
  int x, y, w, h;
  bool operator==(const PictureRect&) const = default;
};

// The picture's place in a window (output) of width × height pixels, centred
// with black bars around it. With `scale` N > 0 the picture is N × 320×240
// when the window holds that. Otherwise, when the window holds 1600×1200, the
// picture is the largest whole multiple of it that fits, so every frame pixel
// is a block of whole pixels; a smaller window gets the largest 4:3
// rectangle that fits.
PictureRect FitPicture(int width, int height, int scale);

// The whole factors by which a source picture of source_w × source_h is
// first enlarged (nearest neighbour, so every source pixel stays a sharp
// block) to reach at least the rectangle: the smallest that do. A smooth step
// down from there to the rectangle only touches the block edges, and when the
// enlarged size is the rectangle itself nothing is smoothed at all.
struct Prescale {
  int x, y;
  bool operator==(const Prescale&) const = default;
};
Prescale PrescaleFor(int source_w, int source_h, const PictureRect& rect);

// The window's size at start, in units (N × 320×240): `scale` when given,
// else the largest up to kExactScale that fits the usable desktop, at least 1.
int InitialWindowScale(int usable_w, int usable_h, int scale);
