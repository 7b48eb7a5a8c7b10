#include "content/art_credits.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "content/font.h"

namespace content {
namespace {

// The shared palette.
constexpr uint8_t kGoldLight = 1;  // lit edges of the headings
constexpr uint8_t kGoldDark = 2;   // shaded edges of the headings
constexpr int kDepth = 4;          // layers of the letters' extruded sides
constexpr int kGoldSides = 8;      // kDepth shades each, nearest first
constexpr int kIceSides = kGoldSides + kDepth;
constexpr uint8_t kIceLight = 4;   // lit edges of the name
constexpr uint8_t kIceDark = 5;    // shaded edges of the name
constexpr int kRampLength = 32;    // a chrome fill, top of the letters first
constexpr int kGoldRamp = 16;
constexpr int kIceRamp = kGoldRamp + kRampLength;
constexpr int kDotShades = 96;
constexpr int kDotLevels = 8;
// Single pixels of colours below C0h take one code byte in the picture file.
static_assert(kDotShades + kDotLevels <= 0xC0);

// A chrome ramp: a sky half that darkens toward the horizon, then a bright
// ground half below it.
void SetChrome(Palette& p, int first, const std::vector<Rgb>& sky, const std::vector<Rgb>& ground) {
  constexpr int kSky = 17;
  SetGradient(p, first, kSky, sky);
  SetGradient(p, first + kSky, kRampLength - kSky, ground);
}

Palette CreditPalette() {
  Palette p{};
  p[kGoldLight] = {255, 255, 236};
  p[kGoldDark] = {104, 46, 10};
  SetGradient(p, kGoldSides, kDepth, {{150, 70, 14}, {58, 20, 30}});
  SetGradient(p, kIceSides, kDepth, {{30, 70, 160}, {20, 14, 60}});
  p[kIceLight] = {255, 255, 255};
  p[kIceDark] = {12, 30, 92};
  SetChrome(p, kGoldRamp, {{255, 252, 226}, {252, 214, 110}, {214, 140, 40}, {118, 56, 12}},
            {{255, 238, 164}, {240, 176, 64}, {196, 110, 24}, {132, 62, 12}});
  SetChrome(p, kIceRamp, {{246, 252, 255}, {150, 210, 255}, {50, 110, 220}, {16, 36, 110}},
            {{212, 246, 255}, {110, 190, 240}, {50, 120, 210}, {28, 64, 150}});
  SetGradient(p, kDotShades, kDotLevels, {{24, 32, 64}, {70, 110, 180}, {170, 214, 250}, {255, 255, 255}});
  return p;
}

struct ChromeInk {
  int ramp;
  uint8_t light;
  uint8_t dark;
  int sides;
};

// Chrome letters: a fill that follows the row, lit top and left edges, shaded
// bottom and right edges, and sides extruded toward the lower right that
// darken with depth.
void PaintLetters(Picture& pic, const LetterField& field, int top, int cap, const ChromeInk& ink) {
  for (int y = 0; y < pic.height; ++y) {
    for (int x = 0; x < pic.width; ++x) {
      if (field.Inside(x, y)) {
        uint8_t colour;
        if (!field.Inside(x, y - 1) || !field.Inside(x - 1, y)) {
          colour = ink.light;
        } else if (!field.Inside(x, y + 1) || !field.Inside(x + 1, y)) {
          colour = ink.dark;
        } else {
          colour = static_cast<uint8_t>(ink.ramp + std::clamp((y - top) * kRampLength / cap, 0, kRampLength - 1));
        }
        pic.At(x, y) = colour;
      } else {
        for (int k = 1; k <= kDepth; ++k) {
          if (field.Inside(x - k, y - k)) {
            pic.At(x, y) = static_cast<uint8_t>(ink.sides + k - 1);
            break;
          }
        }
      }
    }
  }
}

constexpr int kDotWidth = 9;
constexpr int kDotHeight = 8;
constexpr int kDotPitch = 18;
constexpr int kDotTop = 33;

// Small lit balls every kDotPitch columns from column `from`, as many as fit
// before column `to`.
void PaintDots(Picture& pic, int from, int to) {
  for (int left = from; left + kDotWidth <= to; left += kDotPitch) {
    for (int j = 0; j < kDotHeight; ++j) {
      for (int i = 0; i < kDotWidth; ++i) {
        const int light = SphereLight(2 * i + 1 - kDotWidth, 2 * j + 1 - kDotHeight, kDotWidth, kDotHeight);
        if (light < 0) continue;
        pic.At(left + i, kDotTop + j) =
            static_cast<uint8_t>(kDotShades + std::min(kDotLevels - 1, light * kDotLevels / kLightOne));
      }
    }
  }
}

// A glint on the top edge of a letter, toward its left or right.
void PaintGlintOn(Picture& pic, int text_left, const LetterSpan& letter, int top, bool right, int length) {
  const int width = letter.right - letter.left;
  const int x = text_left + (right ? letter.right - width / 4 : letter.left + width / 3);
  PaintGlint(pic, x, top + 1, length, kIceLight, kDotShades, kDotLevels);
}

// Left edge for a text cut after its letter `letter` at column `cut`: that
// letter and its sides end kCreditClearColumns before the cut, so the left
// picture ends in background, and the next letter starts after the cut.
int LeftForCut(std::string_view text, const Lettering& style, int letter, int cut) {
  const std::vector<LetterSpan> spans = LetterSpans(text, style);
  const int left = cut - kCreditClearColumns - (spans[letter].right + 1 + kDepth);
  if (left + spans[letter + 1].left < cut) throw std::logic_error("no room to cut the credit text");
  return left;
}

Picture Crop(const Picture& wide, int x0, const char* name) {
  Picture pic(name, kCreditWidth, kCreditHeight);
  pic.palette = wide.palette;
  for (int y = 0; y < kCreditHeight; ++y) {
    for (int x = 0; x < kCreditWidth; ++x) pic.At(x, y) = wide.At(x0 + x, y);
  }
  return pic;
}

constexpr int kHeadingTop = 7;
constexpr Lettering kHeading{56, 8};
constexpr int kNameTop = 15;
constexpr Lettering kName{40, 3, 84};
constexpr ChromeInk kGold{kGoldRamp, kGoldLight, kGoldDark, kGoldSides};
constexpr ChromeInk kIce{kIceRamp, kIceLight, kIceDark, kIceSides};

// A text drawn across two pictures, cut after letter `cut_letter`.
struct Halves {
  Picture wide;
  int text_left;
  std::vector<LetterSpan> spans;
};

Halves TwoHalves(std::string_view text, const Lettering& style, int top, int cut_letter, const ChromeInk& ink) {
  Halves h{Picture("wide", 2 * kCreditWidth, kCreditHeight), LeftForCut(text, style, cut_letter, kCreditWidth),
           LetterSpans(text, style)};
  h.wide.palette = CreditPalette();
  LetterField field(h.wide.width, h.wide.height);
  field.AddText(text, h.text_left, top, style);
  PaintLetters(h.wide, field, top, style.cap_px, ink);
  return h;
}

}  // namespace

std::vector<Picture> MakeCreditPictures() {
  std::vector<Picture> pictures;

  Picture code("credits-code", kCreditWidth, kCreditHeight);
  code.palette = CreditPalette();
  {
    LetterField field(kCreditWidth, kCreditHeight);
    field.AddText("CODE", 12, kHeadingTop, kHeading);
    PaintLetters(code, field, kHeadingTop, kHeading.cap_px, kGold);
    PaintGlintOn(code, 12, LetterSpans("CODE", kHeading)[0], kHeadingTop, false, 6);
  }
  pictures.push_back(code);

  Picture dots("credits-dots", kCreditWidth, kCreditHeight);
  dots.palette = CreditPalette();
  PaintDots(dots, 8, kCreditWidth - kCreditClearColumns);
  pictures.push_back(dots);

  const char* name = "HALGRENT CIDO";
  Halves name_halves = TwoHalves(name, kName, kNameTop, 7, kIce);
  PaintGlintOn(name_halves.wide, name_halves.text_left, name_halves.spans[0], kNameTop, false, 5);
  PaintGlintOn(name_halves.wide, name_halves.text_left, name_halves.spans[11], kNameTop, true, 4);
  pictures.push_back(Crop(name_halves.wide, 0, "credits-name-left"));
  pictures.push_back(Crop(name_halves.wide, kCreditWidth, "credits-name-right"));

  Halves graphics = TwoHalves("GRAPHICS", kHeading, kHeadingTop, 3, kGold);
  PaintGlintOn(graphics.wide, graphics.text_left, graphics.spans[0], kHeadingTop, false, 6);
  PaintGlintOn(graphics.wide, graphics.text_left, graphics.spans[4], kHeadingTop, true, 4);
  pictures.push_back(Crop(graphics.wide, 0, "credits-graphics-left"));
  pictures.push_back(Crop(graphics.wide, kCreditWidth, "credits-graphics-right"));

  Halves music = TwoHalves("MUSIC", kHeading, kHeadingTop, 3, kGold);
  PaintGlintOn(music.wide, music.text_left, music.spans[0], kHeadingTop, false, 6);
  const int music_end = music.text_left + TextWidth("MUSIC", kHeading) + kDepth;
  PaintDots(music.wide, music_end + 12, 2 * kCreditWidth - kCreditClearColumns);
  pictures.push_back(Crop(music.wide, 0, "credits-music-left"));
  pictures.push_back(Crop(music.wide, kCreditWidth, "credits-music-right"));
  return pictures;
}

}  // namespace content
