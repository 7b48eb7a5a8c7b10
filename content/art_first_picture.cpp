#include "content/art_first_picture.h"

#include <algorithm>

#include "content/font.h"

namespace content {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// Palette layout.
constexpr int kSky = 1;  // 40 entries, top to horizon
constexpr int kSkyCount = 40;
constexpr int kSun = kSky + kSkyCount;  // 24 entries, top of the sun to its foot
constexpr int kSunCount = 24;
constexpr int kFarHills = kSun + kSunCount;  // 2 shades
constexpr int kNearHills = kFarHills + 2;    // 2 shades
constexpr int kSea = kNearHills + 2;         // 24 entries, horizon to the front
constexpr int kSeaCount = 24;
constexpr int kGlitter = kSea + kSeaCount;  // 6 entries, reflection, brightest first
constexpr int kGlitterCount = 6;
constexpr int kChrome = kGlitter + kGlitterCount;  // 32 entries, letter faces
constexpr int kChromeCount = 32;
constexpr int kEdgeLight = kChrome + kChromeCount;
constexpr int kEdgeDark = kEdgeLight + 1;
constexpr int kOutline = kEdgeDark + 1;
constexpr int kSides = kOutline + 1;  // 2 shades of the extrusion, nearest first
constexpr int kStars = kSides + 2;    // 4 shades
constexpr int kStarCount = 4;
// Single pixels of colours below C0h take one code byte in the picture file.
static_assert(kStars + kStarCount <= 0xC0);

constexpr int kHorizonY = 150;
constexpr int kSunX = 160;
constexpr int kSunY = 122;
constexpr int kSunRadius = 64;
constexpr int kGlowWidth = 36;  // the glow around the sun, in pixels
constexpr int kGlowSteps = 6;

constexpr Lettering kTopLine{44, 3, 74};
constexpr int kTopLineY = 12;
constexpr Lettering kBottomLine{50, 14, 80};
constexpr int kBottomLineY = 66;
constexpr int kDepth = 5;
constexpr int32_t kOutlineWidth = 24;  // 1.5 pixels in field units

Palette FirstPalette() {
  Palette p{};
  SetGradient(p, kSky, kSkyCount,
              {{4, 2, 20}, {16, 8, 52}, {48, 16, 92}, {110, 28, 120}, {190, 52, 118}, {246, 110, 96}, {255, 170, 90}});
  SetGradient(p, kSun, kSunCount, {{255, 252, 190}, {255, 214, 80}, {255, 140, 60}, {246, 70, 110}, {200, 40, 140}});
  p[kFarHills] = {92, 30, 100};
  p[kFarHills + 1] = {196, 90, 140};
  p[kNearHills] = {34, 10, 50};
  p[kNearHills + 1] = {120, 44, 100};
  SetGradient(p, kSea, kSeaCount, {{120, 40, 110}, {60, 20, 90}, {22, 10, 60}, {6, 4, 28}});
  SetGradient(p, kGlitter, kGlitterCount, {{255, 240, 170}, {255, 170, 90}, {220, 80, 120}, {130, 40, 110}});
  // Chrome: white and lilac above a violet horizon, hot pink to gold below.
  SetGradient(p, kChrome, 17, {{255, 255, 255}, {210, 214, 255}, {120, 110, 230}, {40, 24, 110}});
  SetGradient(p, kChrome + 17, kChromeCount - 17, {{255, 190, 230}, {250, 100, 170}, {240, 150, 60}, {255, 222, 120}});
  p[kEdgeLight] = {255, 255, 255};
  p[kEdgeDark] = {70, 20, 80};
  p[kOutline] = {16, 4, 34};
  SetGradient(p, kSides, 2, {{110, 30, 120}, {52, 12, 76}});
  SetGradient(p, kStars, kStarCount, {{70, 60, 130}, {255, 255, 255}});
  return p;
}

// Height of a mountain range above the horizon at column x: two waves on a
// base that rises toward both sides; the middle, where the sun sets, stays
// free.
int Ridge(int x, int height, int clear_half, int32_t wave1, int32_t wave2, int32_t phase) {
  const int side = std::abs(x - kSunX) - clear_half;
  if (side <= 0) return 0;
  const int64_t base = std::min(height, side * height / 40);
  const int64_t waves = int64_t{height} * (Sin16k(x * wave1 + phase) / 4 + Sin16k(x * wave2 + 3 * phase) / 8);
  return static_cast<int>(std::max<int64_t>(0, base + waves / 16384));
}

int FarHills(int x) { return Ridge(x, 26, 50, kTurn / 61, kTurn / 19, 9000); }
int NearHills(int x) { return Ridge(x, 14, 86, kTurn / 43, kTurn / 13, 21000); }

// Rows of the sun's lower half that are cut away: stripes that widen toward
// its foot.
bool SunCut(int y) {
  const int below = y - kSunY;
  if (below < 4) return false;
  const int band = below / 9;
  return below % 9 < 1 + band;
}

void PaintBackground(Picture& pic) {
  // The sky, lit around the sun: near it each row takes the colour of the
  // warmer sky further down.
  for (int y = 0; y < kHorizonY; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int64_t dx = x - kSunX;
      const int64_t dy = y - kSunY;
      const int beyond = static_cast<int>(IntSqrt(dx * dx + dy * dy)) - kSunRadius;
      const int glow = beyond < kGlowWidth ? kGlowSteps - std::max(0, beyond) * kGlowSteps / kGlowWidth : 0;
      pic.At(x, y) = static_cast<uint8_t>(kSky + std::min(kSkyCount - 1, y * kSkyCount / kHorizonY + 2 * glow));
    }
  }
  // The sun.
  for (int y = kSunY - kSunRadius; y < kHorizonY; ++y) {
    if (SunCut(y)) continue;
    const int dy = y - kSunY;
    const int half = static_cast<int>(IntSqrt(int64_t{kSunRadius} * kSunRadius - int64_t{dy} * dy));
    const uint8_t colour = static_cast<uint8_t>(kSun + (y - (kSunY - kSunRadius)) * kSunCount / (2 * kSunRadius));
    for (int x = kSunX - half; x <= kSunX + half; ++x) pic.Plot(x, y, colour);
  }
  // Mountains in front of the sun, with a lit ridge line.
  for (int x = 0; x < kWidth; ++x) {
    const int far = FarHills(x);
    for (int h = 0; h < far; ++h) pic.At(x, kHorizonY - 1 - h) = static_cast<uint8_t>(kFarHills + (h == far - 1));
    const int near = NearHills(x);
    for (int h = 0; h < near; ++h) pic.At(x, kHorizonY - 1 - h) = static_cast<uint8_t>(kNearHills + (h == near - 1));
  }
  // The sea, and the sun's reflection broken into glittering dashes that
  // widen toward the front.
  Noise noise(0xC1D0u);
  for (int y = kHorizonY; y < kHeight; ++y) {
    const int row = y - kHorizonY;
    const uint8_t sea = static_cast<uint8_t>(kSea + row * kSeaCount / (kHeight - kHorizonY));
    for (int x = 0; x < kWidth; ++x) pic.At(x, y) = sea;
    if (row % 2 == 1) continue;
    const int spread = 40 + row;
    const int dashes = 2 + row / 12;
    for (int i = 0; i < dashes; ++i) {
      const int centre = kSunX - spread + noise.Below(2 * spread);
      const int length = 4 + noise.Below(6 + row / 2) * (spread - std::abs(centre - kSunX)) / spread;
      const int bright = std::min(kGlitterCount - 1, std::abs(centre - kSunX) * kGlitterCount / spread + row / 16);
      for (int x = centre - length / 2; x < centre + length / 2; ++x) pic.Plot(x, y, static_cast<uint8_t>(kGlitter + bright));
    }
  }
  // Stars in the dark upper sky.
  for (int i = 0; i < 90; ++i) {
    const int x = noise.Below(kWidth);
    const int y = noise.Below(60);
    pic.At(x, y) = static_cast<uint8_t>(kStars + (noise.Below(6) == 0 ? kStarCount - 1 : noise.Below(kStarCount - 1)));
  }
}

void PaintName(Picture& pic) {
  LetterField field(kWidth, kHeight);
  const int top_width = TextWidth("HALGRENT", kTopLine);
  field.AddText("HALGRENT", (kWidth - top_width - kDepth) / 2, kTopLineY, kTopLine);
  const int bottom_width = TextWidth("CIDO", kBottomLine);
  field.AddText("CIDO", (kWidth - bottom_width - kDepth) / 2, kBottomLineY, kBottomLine);
  auto solid = [&](int x, int y) { return field.At(x, y) <= kOutlineWidth; };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int32_t d = field.At(x, y);
      if (d > kOutlineWidth) {
        for (int k = 1; k <= kDepth; ++k) {
          if (solid(x - k, y - k)) {
            pic.At(x, y) = static_cast<uint8_t>(kSides + (k > 2 ? 1 : 0));
            break;
          }
        }
        continue;
      }
      if (d > 0) {
        pic.At(x, y) = kOutline;
        continue;
      }
      const int32_t toward_light = field.At(x - 2, y - 2) - field.At(x + 2, y + 2);
      if (d > -20 && toward_light > 8) {
        pic.At(x, y) = kEdgeLight;
        continue;
      }
      if (d > -20 && toward_light < -8) {
        pic.At(x, y) = kEdgeDark;
        continue;
      }
      // The face's ramp runs over each line's own height.
      const bool top_line = y < kBottomLineY - 4;
      const int line_top = top_line ? kTopLineY : kBottomLineY;
      const int cap = top_line ? kTopLine.cap_px : kBottomLine.cap_px;
      const int row = std::clamp((y - line_top) * kChromeCount / cap, 0, kChromeCount - 1);
      pic.At(x, y) = static_cast<uint8_t>(kChrome + row);
    }
  }
}

}  // namespace

Picture MakeFirstPicture() {
  Picture pic("first-picture", kWidth, kHeight);
  pic.palette = FirstPalette();
  PaintBackground(pic);
  PaintName(pic);
  return pic;
}

}  // namespace content
