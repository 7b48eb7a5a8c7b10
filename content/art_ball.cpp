#include "content/art_ball.h"

#include <algorithm>

#include "content/art_canvas.h"

namespace content {
namespace {

// The shades from the dark rim to the highlight: polished copper.
constexpr Rgb kBallColours[kBallShades] = {{44, 10, 14},   {92, 20, 28},   {140, 34, 36},
                                           {186, 56, 44},  {222, 88, 54},  {246, 130, 74},
                                           {255, 174, 110}, {255, 216, 168}, {255, 252, 236}};

}  // namespace

int BallShade(int x, int y) {
  // Pixel centre relative to the ball's centre, in half pixels, on an
  // ellipse 7 pixels wide and 6 rows high (the screen's tall pixels make it
  // round).
  const int light = SphereLight(2 * x + 1 - kBallCellWidth, 2 * y + 1 - kBallRows, kBallCellWidth, kBallRows);
  const int shade = 1 + (std::max(light, 0) * (kBallShades - 1) + kLightOne / 2) / kLightOne;
  return std::clamp(shade, 1, kBallShades);
}

std::vector<uint8_t> MakeBallImage() {
  std::vector<uint8_t> tga(kTgaHeaderBytes, 0);
  tga[1] = 1;         // a colour map follows the header
  tga[2] = 1;         // uncompressed, colour-mapped
  tga[5] = 0;         // first colour-map entry: 0
  tga[6] = 1;         // colour-map length: 256 (low, high)
  tga[7] = 24;        // colour-map entry size in bits
  tga[12] = kBallRunBytes;  // width 149, height 1
  tga[14] = 1;
  tga[16] = 8;        // bits per pixel
  tga[17] = 0x20;     // rows top first
  for (int c = 0; c < 256; ++c) {
    const Rgb rgb = (c >= 1 && c <= kBallShades) ? kBallColours[c - 1] : Rgb{};
    tga.push_back(rgb.b);
    tga.push_back(rgb.g);
    tga.push_back(rgb.r);
  }
  for (int y = 0; y < kBallRows; ++y) {
    const int n = kBallRowPixels[y];
    tga.push_back(static_cast<uint8_t>(n));
    const int indent = (kBallCellWidth - n) / 2;
    for (int i = 0; i < n; ++i) tga.push_back(static_cast<uint8_t>(BallShade(indent + i, y)));
  }
  tga.push_back(0);
  return tga;
}

}  // namespace content
