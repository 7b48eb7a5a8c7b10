// The fillers draw their rows through fast paths (the rows between two edge
// ends in a loop of their own, short spans in word stores, hidden rows skipped
// in one go). Here each filler must leave exactly the frame that the plain
// definition leaves: every row stepped one at a time, every pixel stored on
// its own. The frames start from a pattern, so a stray or missing store shows.
// Where the CPU has AVX-512's byte and word instructions, the fillers are
// checked with them and with the baseline spans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "render/avx512_spans.h"
#include "render/fillers.h"
#include "render/gouraud.h"
#include "runtime/buffers.h"
#include "runtime/fixed.h"
#include "stepped_rows.h"

namespace {

using stepped_rows::Edge;
using stepped_rows::SteppedTriangle;

// Both ends beyond one side of 0..limit: nothing; otherwise each is clamped,
// and the first edge's end counts as the left one on a tie.
bool Clip(int32_t& x1, int32_t& x2, int32_t limit) {
  if ((x1 < 0 && x2 < 0) || (x1 > limit && x2 > limit)) return false;
  x1 = std::clamp(x1, 0, limit);
  x2 = std::clamp(x2, 0, limit);
  return true;
}

GouraudCorner Plain(ScreenPoint p) { return {p.x, p.y, 0}; }

void ReferenceFillTriangle(ScreenPoint a, ScreenPoint b, ScreenPoint c) {
  const int64_t top = std::min({a.y, b.y, c.y});
  const int64_t bottom = std::max({a.y, b.y, c.y});
  if (top > 199 || bottom < 0 || bottom - top > 55000) return;
  const int32_t limit = WideSpanMode ? 316 : 318;
  SteppedTriangle(Plain(a), Plain(b), Plain(c), [&](int32_t row, const Edge& e1, const Edge& e2) {
    int32_t x1 = e1.Column(), x2 = e2.Column();
    if (!Clip(x1, x2, limit)) return;
    const int32_t right = std::max(x1, x2) + (WideSpanMode ? 2 : 0);
    for (int32_t x = std::min(x1, x2); x <= right; ++x) BackBuffer[row * kScreenWidth + x] = fx::U8(FillColour);
  });
}

void ReferenceFillRampTriangle(ScreenPoint a, ScreenPoint b, ScreenPoint c) {
  SteppedTriangle(Plain(a), Plain(b), Plain(c), [&](int32_t row, const Edge& e1, const Edge& e2) {
    const int64_t x1 = e1.Column(), x2 = e2.Column();
    const int64_t width = std::max(x1, x2) - std::min(x1, x2) + 1;
    const int64_t step = width > 15 * 1024 ? 0 : 15 * 1024 / width;
    for (int64_t k = 1; k <= width; ++k) {
      const int64_t offset = int64_t{row} * kScreenWidth + std::min(x1, x2) + k - 1;
      BackBuffer[fx::U16(offset)] = fx::U8(fx::Sar64(int64_t{FillColour} * 1024 + k * step, 10));
    }
  });
}

void ReferenceFillGouraudTriangle(GouraudCorner a, GouraudCorner b, GouraudCorner c) {
  SteppedTriangle(a, b, c, [&](int32_t row, const Edge& e1, const Edge& e2) {
    int32_t x1 = e1.Column(), x2 = e2.Column();
    if (!Clip(x1, x2, 318)) return;
    const Edge& left = x1 <= x2 ? e1 : e2;
    const Edge& right = x1 <= x2 ? e2 : e1;
    const int32_t pixels = std::max(x1, x2) - std::min(x1, x2) + 1;
    const int32_t step = fx::Sub32(right.colour, left.colour) / pixels;
    int32_t colour = left.colour;
    for (int32_t x = std::min(x1, x2); x < std::min(x1, x2) + pixels; ++x) {
      colour = fx::Add32(colour, step);
      BackBuffer[row * kScreenWidth + x] = fx::U8(fx::Sar(colour, 10));
    }
  });
}

// Deterministic corners of several kinds: small triangles on the screen,
// corners on and around the screen's edges, large triangles mostly clipped,
// and columns far enough out for the edge positions to wrap.
class Corners {
 public:
  explicit Corners(uint32_t seed) : random_(seed) {}

  int32_t In(int32_t low, int32_t high) {
    const uint32_t span = static_cast<uint32_t>(int64_t{high} - low + 1);
    return static_cast<int32_t>(low + static_cast<int64_t>(random_() % span));
  }
  ScreenPoint Near(ScreenPoint p, int32_t reach) { return {p.x + In(-reach, reach), p.y + In(-reach, reach)}; }

  std::vector<ScreenPoint> Triangle() {
    switch (random_() % 5) {
      case 0:
      case 1: {
        const ScreenPoint p{In(-30, 350), In(-30, 230)};
        const int32_t reach = In(1, 45);
        return {p, Near(p, reach), Near(p, reach)};
      }
      case 2: {
        const auto edge = [&] { return ScreenPoint{OneOf({0, 316, 318, 319}) + In(-3, 3), OneOf({0, 199}) + In(-3, 3)}; };
        return {edge(), random_() % 2 ? edge() : ScreenPoint{In(-50, 370), In(-50, 250)}, edge()};
      }
      case 3:
        return {{In(-5000, 5000), In(-3000, 3000)}, {In(-5000, 5000), In(-3000, 3000)}, {In(-600, 900), In(-300, 500)}};
      default:
        return {{In(-2'000'000'000, 2'000'000'000), In(-300, 200)},
                {In(-2'000'000'000, 2'000'000'000), In(0, 400)},
                {In(-300, 600), In(-100, 300)}};
    }
  }
  int32_t Colour() { return random_() % 8 ? In(0, 255) : In(-3'000'000, 3'000'000); }

 private:
  int32_t OneOf(std::initializer_list<int32_t> values) { return values.begin()[random_() % values.size()]; }
  std::mt19937 random_;
};

// The span instructions the fillers can draw with here: the baseline's, and
// AVX-512's where the CPU has them.
std::vector<bool> SpanInstructionChoices() {
  static const bool avx512_available = Avx512Spans;
  return avx512_available ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

// Draws with the filler and with its reference from the same patterned frame
// and returns the first offset where they differ, or -1.
template <class Draw, class Reference>
int FirstDifference(Draw draw, Reference reference) {
  static uint8_t pattern[kSegmentBytes], expected[kSegmentBytes];
  if (pattern[1] == 0) {
    for (int i = 0; i < kSegmentBytes; ++i) pattern[i] = fx::U8(i * 37 + (i >> 8));
  }
  std::memcpy(BackBuffer, pattern, kSegmentBytes);
  reference();
  std::memcpy(expected, BackBuffer, kSegmentBytes);
  std::memcpy(BackBuffer, pattern, kSegmentBytes);
  draw();
  if (std::memcmp(expected, BackBuffer, kSegmentBytes) == 0) return -1;
  const auto at = std::mismatch(expected, expected + kSegmentBytes, BackBuffer);
  return static_cast<int>(at.first - expected);
}

// One-row spans of every width from 1 to 48 pixels at columns around both
// sides of the screen, as three corners on one row and as the top of a
// triangle.
std::vector<std::vector<ScreenPoint>> ShortSpans() {
  std::vector<std::vector<ScreenPoint>> triangles;
  for (int32_t x : {-50, -3, 0, 1, 7, 150, 270, 290, 300, 310, 316, 318, 319}) {
    for (int32_t width = 0; width < 48; ++width) {
      triangles.push_back({{x, 60}, {x + width + 1, 60}, {x, 61}});
      triangles.push_back({{x, 199}, {x + width, 199}, {x + width / 2, 199}});
    }
  }
  return triangles;
}

// Triangles at the bounds of the rejection before the walk: corners one
// column beyond either side of the clip (a flat edge ends a column short, so
// corners at column 319, or 317 in the wide mode, can still draw), rows just
// off the top and the bottom, and corners about ±2^20, beyond which nothing is
// rejected early.
std::vector<std::vector<ScreenPoint>> AtTheRejectionBounds() {
  std::vector<std::vector<ScreenPoint>> triangles;
  for (int32_t x : {-2, -1, 0, 1, 316, 317, 318, 319, 320, 321}) {
    triangles.push_back({{x, 60}, {x, 60}, {x, 63}});
    triangles.push_back({{x, 60}, {x + 1, 60}, {x, 63}});
    triangles.push_back({{x + 1, 60}, {x, 60}, {x + 1, 63}});
    triangles.push_back({{x, 60}, {x + 2, 64}, {x - 1, 66}});
  }
  for (int32_t y : {-2, -1, 0, 1, 198, 199, 200}) {
    triangles.push_back({{100, y}, {140, y}, {120, y}});
    triangles.push_back({{100, y - 5}, {140, y}, {120, y + 1}});
  }
  for (int32_t reach : {(1 << 20) - 1, 1 << 20, (1 << 20) + 1}) {
    triangles.push_back({{-reach, 10}, {-reach + 9, 10}, {-reach, 90}});
    triangles.push_back({{reach, 10}, {reach - 9, 10}, {reach, 90}});
    triangles.push_back({{-reach, 10}, {reach, 30}, {0, 90}});
    triangles.push_back({{10, -reach}, {300, 100}, {20, 150}});
  }
  return triangles;
}

// The triangles each filler draws: the short spans, those at the rejection
// bounds and 8,000 random ones.
std::vector<std::vector<ScreenPoint>> TrianglesToDraw(Corners& corners) {
  std::vector<std::vector<ScreenPoint>> triangles = ShortSpans();
  for (auto& t : AtTheRejectionBounds()) triangles.push_back(t);
  for (int i = 0; i < 8000; ++i) triangles.push_back(corners.Triangle());
  return triangles;
}

std::string Describe(const std::vector<ScreenPoint>& t) {
  std::string text;
  for (const ScreenPoint& p : t) text += " (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
  return text;
}

TEST(FillersAgainstReference, FlatAndRampTrianglesMatchTheRowByRowFill) {
  Corners corners(24);
  const std::vector<std::vector<ScreenPoint>> triangles = TrianglesToDraw(corners);
  const std::vector<bool> instructions = SpanInstructionChoices();
  for (const auto& t : triangles) {
    for (bool avx512 : instructions) {
      for (bool wide : {false, true}) {
        Avx512Spans = avx512;
        WideSpanMode = wide;
        FillColour = 0x0909;
        const int at = FirstDifference([&] { FillTriangle(t[0], t[1], t[2]); },
                                       [&] { ReferenceFillTriangle(t[0], t[1], t[2]); });
        WideSpanMode = false;
        Avx512Spans = instructions.back();
        ASSERT_EQ(at, -1) << "FillTriangle, wide " << wide << ", AVX-512 " << avx512 << ":"
                          << Describe(t);
      }
    }
    // The ramp filler is only given columns within the screen; its rows may
    // run off the frame's end into the next segment wrap.
    std::vector<ScreenPoint> ramp = t;
    for (ScreenPoint& p : ramp) p.x = std::clamp(p.x, 0, 319);
    FillColour = static_cast<uint16_t>(corners.In(0, 255));
    const int at = FirstDifference([&] { FillRampTriangle(ramp[0], ramp[1], ramp[2]); },
                                   [&] { ReferenceFillRampTriangle(ramp[0], ramp[1], ramp[2]); });
    ASSERT_EQ(at, -1) << "FillRampTriangle at " << FillColour << ":" << Describe(ramp);
  }
}

TEST(FillersAgainstReference, GouraudTrianglesMatchTheRowByRowFill) {
  Corners corners(25);
  const std::vector<std::vector<ScreenPoint>> triangles = TrianglesToDraw(corners);
  const std::vector<bool> instructions = SpanInstructionChoices();
  for (const auto& t : triangles) {
    const GouraudCorner c0{t[0].x, t[0].y, corners.Colour()};
    const GouraudCorner c1{t[1].x, t[1].y, corners.Colour()};
    const GouraudCorner c2{t[2].x, t[2].y, corners.Colour()};
    for (bool avx512 : instructions) {
      Avx512Spans = avx512;
      const int at = FirstDifference([&] { FillGouraudTriangle(c0, c1, c2); },
                                     [&] { ReferenceFillGouraudTriangle(c0, c1, c2); });
      Avx512Spans = instructions.back();
      ASSERT_EQ(at, -1) << "AVX-512 " << avx512 << ", colours " << c0.colour << ", "
                        << c1.colour << ", " << c2.colour << ":" << Describe(t);
    }
  }
}

}  // namespace
