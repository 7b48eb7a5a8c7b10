#include "content/art_title.h"

#include <algorithm>

#include "content/font.h"

namespace content {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// Palette layout.
constexpr int kChrome = 3;  // 32 entries: the letters' face, top to bottom
constexpr int kChromeCount = 32;
constexpr int kBevelLight = kChrome + kChromeCount;  // 35..37 lit bevel, brightest first
constexpr int kBevelDark = kBevelLight + 3;          // 38..40 shaded bevel
constexpr int kSides = kBevelDark + 3;               // 41..43 extrusion, nearest first
                                                     // (its silhouette edge is blue)
constexpr int kSideCount = 3;
constexpr int kSky = kSides + kSideCount;  // 44..107 sky, top to horizon
constexpr int kSkyCount = 64;
constexpr int kPlanet = kSky + kSkyCount;  // 108..139 planet, rim to deep
constexpr int kPlanetCount = 32;
constexpr int kStars = kPlanet + kPlanetCount;  // 140..147 stars, faint to bright
constexpr int kStarCount = 8;
// Single pixels of colours below C0h take one code byte in the picture file.
static_assert(kStars + kStarCount <= 0xC0);

// The planet: a huge circle whose rim crosses the lower part of the picture.
constexpr int kPlanetCentreX = 150;
constexpr int kPlanetCentreY = 760;
constexpr int kPlanetRadius = 604;

// The logo.
constexpr Lettering kLogo{72, 2, 70};
constexpr int kLogoTop = 54;
constexpr int kDepth = 8;           // extrusion toward the lower right
constexpr int32_t kOutline = 24;    // white outline, 1.5 pixels, in field units
constexpr int32_t kBevel = 40;      // bevel width inside the letters

Palette TitlePalette() {
  Palette p{};
  p[kTitleBlack] = {0, 0, 0};
  p[kTitleWhite] = {255, 255, 255};
  p[kTitleBlue] = {44, 104, 255};
  // Chrome: pale sky at the top darkening to a deep horizon line, then the
  // warm bright ground below it.
  SetGradient(p, kChrome, 17, {{236, 246, 255}, {150, 196, 250}, {70, 110, 210}, {22, 34, 96}});
  SetGradient(p, kChrome + 17, kChromeCount - 17, {{255, 230, 170}, {244, 168, 84}, {200, 96, 60}, {120, 44, 70}});
  SetGradient(p, kBevelLight, 3, {{236, 244, 255}, {186, 214, 250}});
  SetGradient(p, kBevelDark, 3, {{40, 20, 80}, {80, 44, 120}});
  SetGradient(p, kSides, kSideCount, {{28, 64, 190}, {18, 36, 124}, {10, 16, 66}});
  SetGradient(p, kSky, kSkyCount,
              {{0, 0, 0}, {2, 2, 12}, {8, 8, 36}, {22, 14, 64}, {52, 24, 96}, {104, 44, 120}, {176, 90, 140}});
  SetGradient(p, kPlanet, kPlanetCount,
              {{200, 250, 255}, {80, 190, 230}, {30, 110, 170}, {16, 60, 110}, {8, 30, 64}, {2, 8, 24}});
  SetGradient(p, kStars, kStarCount, {{40, 44, 90}, {120, 130, 190}, {255, 255, 255}});
  return p;
}

// Rows from the horizon at column x down to pixel (x, y); negative above it.
int BelowHorizon(int x, int y) {
  const int64_t dx = x - kPlanetCentreX;
  const int64_t surface = kPlanetCentreY - IntSqrt(int64_t{kPlanetRadius} * kPlanetRadius - dx * dx);
  return y - static_cast<int>(surface);
}

// Cloud bands on the planet: lighter streaks that follow its curve.
struct Streak {
  int depth;  // rows below the rim
  int rows;
  int x0, x1;
};
constexpr Streak kStreaks[] = {{7, 1, 40, 150},   {9, 2, 190, 300},  {12, 1, 0, 70},    {14, 2, 96, 230},
                               {18, 1, 250, 320}, {20, 2, 20, 120},  {23, 1, 150, 210}, {26, 2, 220, 300},
                               {29, 1, 60, 180},  {33, 2, 0, 50},    {35, 1, 120, 260}, {39, 2, 270, 320},
                               {42, 1, 30, 140}};

void PaintSkyAndPlanet(Picture& pic) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int below = BelowHorizon(x, y);
      int colour;
      if (below < 0) {
        // The sky brightens toward the planet's rim: a glow that follows it.
        const int height = -below;
        const int level = kSkyCount - 1 - std::min(kSkyCount - 1, height * height / 60 + height / 2);
        colour = kSky + std::max(0, level);
      } else {
        // Bright atmosphere at the rim, then ever darker bands; the night
        // side on the right, and lighter cloud streaks.
        int depth = below < 3 ? below : 3 + (below - 3) / 2;
        if (below >= 3) {
          depth += std::max(0, x - 200) / 24;
          for (const Streak& s : kStreaks) {
            if (below >= s.depth && below < s.depth + s.rows && x >= s.x0 && x < s.x1) depth -= 3;
          }
        }
        colour = kPlanet + std::clamp(depth, 0, kPlanetCount - 1);
      }
      pic.At(x, y) = static_cast<uint8_t>(colour);
    }
  }
}

void PaintGlint(Picture& pic, int x, int y, int length) {
  content::PaintGlint(pic, x, y, length, kTitleWhite, kStars, kStarCount);
}

void PaintStars(Picture& pic) {
  Noise noise(0x5EED2024u);
  for (int i = 0; i < 260; ++i) {
    const int x = noise.Below(kWidth);
    const int y = noise.Below(kHeight);
    // Most stars are faint; one in eight is bright.
    const int brightness = noise.Below(8) == 0 ? kStarCount - 1 - noise.Below(2) : noise.Below(kStarCount - 2);
    if (BelowHorizon(x, y) > -6) continue;
    pic.At(x, y) = static_cast<uint8_t>(kStars + brightness);
  }
  const int glints[][3] = {{22, 20, 2}, {288, 34, 3}, {246, 12, 2}, {60, 146, 2}, {300, 140, 2}, {132, 24, 2}};
  for (const auto& g : glints) PaintGlint(pic, g[0], g[1], g[2]);
}

void PaintLogo(Picture& pic) {
  const char* text = "FLUXOR";
  const int left = (kWidth - TextWidth(text, kLogo) - kDepth) / 2;
  LetterField field(kWidth, kHeight);
  field.AddText(text, left, kLogoTop, kLogo);
  auto solid = [&](int x, int y) { return field.At(x, y) <= kOutline; };
  // The extrusion first: every pixel behind the outlined letters, seen from
  // the upper left; its silhouette edge in blue.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (solid(x, y)) continue;
      int layer = 0;
      for (int k = 1; k <= kDepth && layer == 0; ++k) {
        if (solid(x - k, y - k)) layer = k;
      }
      if (layer == 0) continue;
      auto behind = [&](int px, int py) {
        if (solid(px, py)) return true;
        for (int k = 1; k <= kDepth; ++k) {
          if (solid(px - k, py - k)) return true;
        }
        return false;
      };
      const bool edge = !behind(x + 1, y) || !behind(x, y + 1) || !behind(x + 1, y + 1);
      pic.At(x, y) = edge ? kTitleBlue : static_cast<uint8_t>(kSides + (layer - 1) / 3);
    }
  }
  // The letters: outline, bevel and chrome face.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int32_t d = field.At(x, y);
      if (d > kOutline) continue;
      if (d > 0) {
        pic.At(x, y) = kTitleWhite;
        continue;
      }
      if (d > -kBevel) {
        // Which way the edge faces: the field grows toward the outside.
        const int32_t toward_light = field.At(x - 2, y - 2) - field.At(x + 2, y + 2);
        if (toward_light > 8) {
          pic.At(x, y) = static_cast<uint8_t>(kBevelLight + std::min(2, -d / 16));
          continue;
        }
        if (toward_light < -8) {
          pic.At(x, y) = static_cast<uint8_t>(kBevelDark + std::min(2, -d / 16));
          continue;
        }
      }
      const int row = std::clamp((y - kLogoTop) * kChromeCount / kLogo.cap_px, 0, kChromeCount - 1);
      pic.At(x, y) = static_cast<uint8_t>(kChrome + row);
    }
  }
}

}  // namespace

Picture MakeTitlePicture() {
  Picture pic("title", kWidth, kHeight);
  pic.palette = TitlePalette();
  PaintSkyAndPlanet(pic);
  PaintStars(pic);
  PaintLogo(pic);
  // Glints on the chrome.
  PaintGlint(pic, 33, 58, 6);
  PaintGlint(pic, 215, 56, 5);
  PaintGlint(pic, 277, 118, 4);
  return pic;
}

}  // namespace content
