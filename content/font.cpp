#include "content/font.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "content/art_canvas.h"

namespace content {
namespace {

// Design grid: capitals are 100 units high; strokes 24 units thick; outer
// corners rounded with a centre-line radius of 22 units.
constexpr int kCapUnits = 100;
constexpr int kHalfStroke = 12;
constexpr int kCorner = 22;
constexpr int kGapUnits = 12;
constexpr int kSpaceUnits = 40;
constexpr int kTop = kHalfStroke;
constexpr int kBottom = kCapUnits - kHalfStroke;
constexpr int kMiddle = kCapUnits / 2;
// Pixels around a letter where the field is worked out exactly; further out it
// only says "far".
constexpr int kFieldReachPx = 40;
// Depth inside the letters is measured up to this many pixels; deeper pixels
// all read as this deep.
constexpr int kDepthReachPx = 10;
constexpr int32_t kFar = 1 << 24;

// A quarter of a circle, named by the corner of the letter it rounds.
enum class Quarter { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

struct Stroke {
  bool arc = false;
  // Bar: from (x0, y0) to (x1, y1); square ends reach one half stroke past the
  // end point, butt ends stop at it. Arc: centre (x0, y0), radius x1, quarter.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool square0 = false, square1 = false;
  Quarter quarter = Quarter::kTopLeft;
};

struct Glyph {
  char letter;
  int width;
  std::vector<Stroke> strokes;
};

Stroke Bar(int x0, int y0, int x1, int y1, bool square0 = true, bool square1 = true) {
  Stroke s;
  s.x0 = x0;
  s.y0 = y0;
  s.x1 = x1;
  s.y1 = y1;
  s.square0 = square0;
  s.square1 = square1;
  return s;
}

Stroke Arc(int cx, int cy, Quarter quarter, int radius = kCorner) {
  Stroke s;
  s.arc = true;
  s.x0 = cx;
  s.y0 = cy;
  s.x1 = radius;
  s.quarter = quarter;
  return s;
}

// The letters of the show, stroke by stroke, at width_percent of their full
// width (strokes keep their thickness). l and r are the centre lines of the
// left and right stems, kTop and kBottom those of the top and bottom bars.
Glyph MakeGlyph(char letter, int width_percent) {
  constexpr int t = kTop;
  constexpr int b = kBottom;
  constexpr int m = kMiddle;
  using Q = Quarter;
  Glyph g{letter, 0, {}};
  // Sets the letter's width from its full width; returns the right stem.
  auto shape = [&](int full_width) {
    g.width = std::max(3 * kHalfStroke, full_width * width_percent / 100);
    return g.width - kHalfStroke;
  };
  const int l = kHalfStroke;
  int r = 0;
  switch (letter) {
    case 'A': {
      r = shape(84);
      const int c = std::min(kCorner, (r - l) / 2);
      g.strokes = {Bar(l, t + c, l, b, false, true), Arc(l + c, t + c, Q::kTopLeft, c),
                   Bar(l + c, t, r - c, t, false, false), Arc(r - c, t + c, Q::kTopRight, c),
                   Bar(r, t + c, r, b, false, true), Bar(l, 58, r, 58)};
      break;
    }
    case 'C': {
      r = shape(80);
      const int c = std::min(kCorner, (r - l) / 2);
      g.strokes = {Bar(l + c, t, r, t, false, true), Arc(l + c, t + c, Q::kTopLeft, c),
                   Bar(l, t + c, l, b - c, false, false), Arc(l + c, b - c, Q::kBottomLeft, c),
                   Bar(l + c, b, r, b, false, true)};
      break;
    }
    case 'D': {
      r = shape(84);
      const int c = std::min(kCorner, (r - l) / 2);
      g.strokes = {Bar(l, t, l, b), Bar(l, t, r - c, t, true, false), Arc(r - c, t + c, Q::kTopRight, c),
                   Bar(r, t + c, r, b - c, false, false), Arc(r - c, b - c, Q::kBottomRight, c),
                   Bar(l, b, r - c, b, true, false)};
      break;
    }
    case 'E':
      r = shape(72);
      g.strokes = {Bar(l, t, l, b), Bar(l, t, r, t), Bar(l, m, r - 8, m), Bar(l, b, r, b)};
      break;
    case 'F':
      r = shape(70);
      g.strokes = {Bar(l, t, l, b), Bar(l, t, r, t), Bar(l, m + 2, r - 8, m + 2)};
      break;
    case 'G': {
      r = shape(84);
      const int c = std::min(kCorner, (r - l) / 2);
      g.strokes = {Bar(l + c, t, r, t, false, true), Arc(l + c, t + c, Q::kTopLeft, c),
                   Bar(l, t + c, l, b - c, false, false), Arc(l + c, b - c, Q::kBottomLeft, c),
                   Bar(l + c, b, r - c, b, false, false), Arc(r - c, b - c, Q::kBottomRight, c),
                   Bar(r, b - c, r, 50, false, true)};
      // The inward spur; narrow letters leave it out, or the G reads as a 6.
      if (r - l >= 50) g.strokes.push_back(Bar(r - 26, 50, r, 50));
      break;
    }
    case 'H':
      r = shape(80);
      g.strokes = {Bar(l, t, l, b), Bar(r, t, r, b), Bar(l, m, r, m)};
      break;
    case 'I':
      g.width = 2 * kHalfStroke;
      g.strokes = {Bar(l, t, l, b)};
      break;
    case 'L':
      r = shape(66);
      g.strokes = {Bar(l, t, l, b), Bar(l, b, r, b)};
      break;
    case 'M': {
      r = shape(104);
      const int c = std::min(kCorner, (r - l) / 4);
      const int mid = (l + r) / 2;
      g.strokes = {Bar(l, t + c, l, b, false, true), Arc(l + c, t + c, Q::kTopLeft, c),
                   Bar(l + c, t, r - c, t, false, false), Arc(r - c, t + c, Q::kTopRight, c),
                   Bar(r, t + c, r, b, false, true), Bar(mid, t, mid, b)};
      break;
    }
    case 'N':
      r = shape(86);
      g.strokes = {Bar(l, t, l, b), Bar(r, t, r, b), Bar(l - 2, -8, r + 2, 108, false, false)};
      break;
    case 'O': {
      r = shape(84);
      const int c = std::min(kCorner, (r - l) / 2);
      g.strokes = {Bar(l + c, t, r - c, t, false, false), Bar(l + c, b, r - c, b, false, false),
                   Bar(l, t + c, l, b - c, false, false), Bar(r, t + c, r, b - c, false, false),
                   Arc(l + c, t + c, Q::kTopLeft, c),    Arc(r - c, t + c, Q::kTopRight, c),
                   Arc(l + c, b - c, Q::kBottomLeft, c), Arc(r - c, b - c, Q::kBottomRight, c)};
      break;
    }
    case 'P':
    case 'R': {
      // The bowl: radius 18, lower bar on centre line 58; R adds a leg.
      constexpr int kBowl = 18;
      constexpr int kFoot = 58;
      r = shape(letter == 'P' ? 78 : 82);
      const int bowl_r = letter == 'P' ? r : r - 4;
      g.strokes = {Bar(l, t, l, b),
                   Bar(l, t, bowl_r - kBowl, t, true, false),
                   Arc(bowl_r - kBowl, t + kBowl, Q::kTopRight, kBowl),
                   Bar(bowl_r, t + kBowl, bowl_r, kFoot - kBowl, false, false),
                   Arc(bowl_r - kBowl, kFoot - kBowl, Q::kBottomRight, kBowl),
                   Bar(l, kFoot, bowl_r - kBowl, kFoot, true, false)};
      if (letter == 'R') g.strokes.push_back(Bar(bowl_r - 30, kFoot, r + 10, 118, false, false));
      break;
    }
    case 'S': {
      constexpr int kBend = 19;  // radius of the four turns
      r = shape(80);
      g.strokes = {Bar(l + kBend, t, r, t, false, true),
                   Arc(l + kBend, t + kBend, Q::kTopLeft, kBend),
                   Arc(l + kBend, m - kBend, Q::kBottomLeft, kBend),
                   Bar(l + kBend, m, r - kBend, m, false, false),
                   Arc(r - kBend, m + kBend, Q::kTopRight, kBend),
                   Arc(r - kBend, b - kBend, Q::kBottomRight, kBend),
                   Bar(l, b, r - kBend, b, true, false)};
      break;
    }
    case 'T':
      r = shape(80);
      g.strokes = {Bar(l, t, r, t), Bar((l + r) / 2, t, (l + r) / 2, b)};
      break;
    case 'U': {
      r = shape(80);
      const int c = std::min(kCorner, (r - l) / 2);
      g.strokes = {Bar(l, t, l, b - c, true, false), Arc(l + c, b - c, Q::kBottomLeft, c),
                   Bar(l + c, b, r - c, b, false, false), Arc(r - c, b - c, Q::kBottomRight, c),
                   Bar(r, b - c, r, t, false, true)};
      break;
    }
    case 'X':
      r = shape(84);
      g.strokes = {Bar(l - 4, -6, r + 4, 106, false, false), Bar(r + 4, -6, l - 4, 106, false, false)};
      break;
    default:
      throw std::logic_error(std::string("the font has no letter '") + letter + "'");
  }
  return g;
}

// Design units to 1/16 pixel at a capital height of cap_px, rounded to nearest.
int64_t Scale(int64_t units, int cap_px) {
  const int64_t num = units * cap_px * kFieldUnit;
  return num >= 0 ? (num + kCapUnits / 2) / kCapUnits : -((-num + kCapUnits / 2) / kCapUnits);
}

// One letter of a text: its glyph and its left edge and width in 1/16 pixel,
// relative to the text's left edge.
struct Placed {
  Glyph glyph;
  int64_t left_px16;
  int64_t width_px16;
};

std::vector<Placed> Place(std::string_view text, const Lettering& style) {
  std::vector<Placed> placed;
  int64_t units = 0;
  int gaps = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0) {
      units += kGapUnits;
      ++gaps;
    }
    const int64_t left = Scale(units, style.cap_px) + int64_t{gaps} * style.extra_gap_px * kFieldUnit;
    if (text[i] == ' ') {
      units += kSpaceUnits * style.width_percent / 100;
      continue;
    }
    Glyph g = MakeGlyph(text[i], style.width_percent);
    const int64_t width = Scale(g.width, style.cap_px);
    units += g.width;
    placed.push_back({std::move(g), left, width});
  }
  return placed;
}

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

struct PixelStroke {
  bool arc;
  int64_t x0, y0, x1, y1;
  int64_t ext0, ext1;
  int sx, sy;  // quarter of an arc: the signs of the points it covers
};

int64_t StrokeDistance(const PixelStroke& s, int64_t px, int64_t py, int64_t half) {
  if (s.arc) {
    const int64_t vx = px - s.x0;
    const int64_t vy = py - s.y0;
    const bool past_x = vx * s.sx < 0;  // beyond the end where the arc runs horizontally
    const bool past_y = vy * s.sy < 0;  // beyond the end where it runs vertically
    if (!past_x && !past_y) return Abs(IntSqrt(vx * vx + vy * vy) - s.x1) - half;
    const int64_t from_x_end = std::max(-vx * s.sx, Abs(vy - s.sy * s.x1) - half);
    const int64_t from_y_end = std::max(-vy * s.sy, Abs(vx - s.sx * s.x1) - half);
    if (past_x && past_y) return std::min(from_x_end, from_y_end);
    return past_x ? from_x_end : from_y_end;
  }
  const int64_t dx = s.x1 - s.x0;
  const int64_t dy = s.y1 - s.y0;
  const int64_t len = IntSqrt(dx * dx + dy * dy);
  const int64_t qx = px - s.x0;
  const int64_t qy = py - s.y0;
  const int64_t along = (qx * dx + qy * dy) / len;
  const int64_t across = (qx * dy - qy * dx) / len;
  const int64_t off_end = std::max(-s.ext0 - along, along - len - s.ext1);
  return std::max(off_end, Abs(across) - half);
}

}  // namespace

LetterField::LetterField(int width, int height)
    : width_(width), height_(height), distance_(static_cast<size_t>(width) * height, kFar) {}

int32_t LetterField::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kFar;
  return distance_[static_cast<size_t>(y) * width_ + x];
}

void LetterField::AddText(std::string_view text, int x, int top, const Lettering& style) {
  const int cap_px = style.cap_px;
  const int64_t half = Scale(kHalfStroke, cap_px);
  const int64_t top16 = int64_t{top} * kFieldUnit;
  const int64_t bottom16 = top16 + int64_t{cap_px} * kFieldUnit;
  for (const Placed& p : Place(text, style)) {
    const int64_t left16 = int64_t{x} * kFieldUnit + p.left_px16;
    std::vector<PixelStroke> strokes;
    for (const Stroke& s : p.glyph.strokes) {
      PixelStroke ps{};
      ps.arc = s.arc;
      ps.x0 = left16 + Scale(s.x0, cap_px);
      ps.y0 = top16 + Scale(s.y0, cap_px);
      if (s.arc) {
        ps.x1 = Scale(s.x1, cap_px);
        if (s.quarter == Quarter::kTopLeft || s.quarter == Quarter::kBottomLeft) ps.sx = -1; else ps.sx = 1;
        if (s.quarter == Quarter::kTopLeft || s.quarter == Quarter::kTopRight) ps.sy = -1; else ps.sy = 1;
      } else {
        ps.x1 = left16 + Scale(s.x1, cap_px);
        ps.y1 = top16 + Scale(s.y1, cap_px);
        if (ps.x0 == ps.x1 && ps.y0 == ps.y1) continue;
        ps.ext0 = s.square0 ? half : 0;
        ps.ext1 = s.square1 ? half : 0;
      }
      strokes.push_back(ps);
    }
    const int x_begin = std::max(0, static_cast<int>(left16 / kFieldUnit) - kFieldReachPx);
    const int x_end = std::min(width_, static_cast<int>((left16 + p.width_px16) / kFieldUnit) + kFieldReachPx);
    const int y_begin = std::max(0, top - kFieldReachPx);
    const int y_end = std::min(height_, top + cap_px + kFieldReachPx);
    for (int y = y_begin; y < y_end; ++y) {
      const int64_t py = int64_t{y} * kFieldUnit + kFieldUnit / 2;
      const int64_t slab = std::max(top16 - py, py - bottom16);
      for (int xx = x_begin; xx < x_end; ++xx) {
        const int64_t px = int64_t{xx} * kFieldUnit + kFieldUnit / 2;
        int64_t d = kFar;
        for (const PixelStroke& s : strokes) d = std::min(d, StrokeDistance(s, px, py, half));
        d = std::max(d, slab);
        int32_t& cell = distance_[static_cast<size_t>(y) * width_ + xx];
        cell = static_cast<int32_t>(std::min<int64_t>(cell, d));
      }
    }
  }
  MeasureDepth();
}

// The strokes' distances are exact outside the letters, but inside, where
// strokes join, their minimum has creases that effects would show. So the
// inside is measured again: the distance from each pixel centre to the
// nearest pixel centre outside, less half a pixel.
void LetterField::MeasureDepth() {
  const std::vector<int32_t> outline = distance_;
  auto outside = [&](int x, int y) {
    return x < 0 || y < 0 || x >= width_ || y >= height_ || outline[static_cast<size_t>(y) * width_ + x] > 0;
  };
  constexpr int r = kDepthReachPx;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      if (outside(x, y)) continue;
      int best = (r + 1) * (r + 1);
      for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
          const int d2 = dx * dx + dy * dy;
          if (d2 < best && outside(x + dx, y + dy)) best = d2;
        }
      }
      const int32_t depth = static_cast<int32_t>(IntSqrt(int64_t{best} * kFieldUnit * kFieldUnit)) - kFieldUnit / 2;
      distance_[static_cast<size_t>(y) * width_ + x] = -depth;
    }
  }
}

int TextWidth(std::string_view text, const Lettering& style) {
  const std::vector<Placed> placed = Place(text, style);
  if (placed.empty()) return 0;
  return static_cast<int>((placed.back().left_px16 + placed.back().width_px16) / kFieldUnit);
}

std::vector<LetterSpan> LetterSpans(std::string_view text, const Lettering& style) {
  std::vector<LetterSpan> spans;
  for (const Placed& p : Place(text, style)) {
    spans.push_back({static_cast<int>(p.left_px16 / kFieldUnit),
                     static_cast<int>((p.left_px16 + p.width_px16) / kFieldUnit)});
  }
  return spans;
}

}  // namespace content
