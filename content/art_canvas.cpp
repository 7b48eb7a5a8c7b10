/*
 * Draws into indexed pictures whose writes are clipped to the bounds, builds their 256-colour
 * palettes, and supplies the integer maths for shading them. Glints go through Plot, gradients
 * through Mix, and sphere lighting through IntSqrt. Apart from Noise, which advances its own state
 * on each call, the helpers keep nothing between calls.
 */
#include "content/art_canvas.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace content {

std::vector<uint8_t> PaletteBytes(const Palette& palette) {
  std::vector<uint8_t> bytes;
  bytes.reserve(768);
  for (const Rgb& c : palette) {
    bytes.push_back(c.r);
    bytes.push_back(c.g);
    bytes.push_back(c.b);
  }
  return bytes;
}

Picture::Picture(std::string picture_name, int w, int h)
    : name(std::move(picture_name)), width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}

void Picture::Plot(int x, int y, uint8_t colour) {
  if (Contains(x, y)) At(x, y) = colour;
}

void Picture::FillRect(int x0, int y0, int x1, int y1, uint8_t colour) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width);
  y1 = std::min(y1, height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) At(x, y) = colour;
  }
}

void PaintGlint(Picture& pic, int x, int y, int length, uint8_t centre, int ray_first, int ray_count) {
  for (int r = 1; r <= length; ++r) {
    // The divisor length + 1 keeps rays off the ramp's two ends when the ramp has enough steps:
    // with length 3 and 5 colours, r = 1, 2, 3 gives ray_first + 3, + 2, + 1.
    const auto ray = static_cast<uint8_t>(ray_first + ray_count - 1 - (ray_count - 1) * r / (length + 1));
    pic.Plot(x - r, y, ray);
    pic.Plot(x + r, y, ray);
    pic.Plot(x, y - r, ray);
    pic.Plot(x, y + r, ray);
  }
  pic.Plot(x, y, centre);
}

Rgb Mix(Rgb a, Rgb b, int t, int den) {
  auto mix = [&](int p, int q) {
    return static_cast<uint8_t>((p * (den - t) + q * t + den / 2) / den);
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

void SetGradient(Palette& palette, int first, int count, const std::vector<Rgb>& stops) {
  if (stops.empty() || count <= 0 || first < 0 || first + count > 256) {
    throw std::logic_error("bad palette gradient");
  }
  if (count == 1 || stops.size() == 1) {
    for (int i = 0; i < count; ++i) palette[first + i] = stops.front();
    return;
  }
  const int segments = static_cast<int>(stops.size()) - 1;
  const int span = count - 1;
  for (int i = 0; i < count; ++i) {
    // Position along the stops in units of 1/span of one segment.
    const int pos = i * segments;
    // The last entry lands on pos / span == segments, so the clamp keeps stops[seg + 1] in range.
    // With 3 stops and 5 entries, i = 4 gives pos 8, seg 1 and t 4 = span, exactly the last stop.
    const int seg = std::min(pos / span, segments - 1);
    const int t = pos - seg * span;
    palette[first + i] = Mix(stops[seg], stops[seg + 1], t, span);
  }
}

namespace {

// sin(x) for x in [0, pi/2] given as a Q30 value, by its Taylor polynomial
// (error below 4e-6, far under one step of the 1/16384 result).
int64_t SinQ30(int64_t x) {
  const int64_t x2 = (x * x) >> 30;
  int64_t term = x;
  int64_t sum = x;
  for (int k = 1; k <= 5; ++k) {
    term = -((term * x2) >> 30) / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

}  // namespace

int32_t Sin16k(int32_t angle) {
  const uint32_t a = static_cast<uint32_t>(angle) & 0xFFFFu;
  const uint32_t quadrant = a >> 14;
  uint32_t t = a & 0x3FFFu;
  // Odd quadrants run backwards, so t may equal 16384, the full quarter turn: angle 16384 gives
  // 16384. Angle 40960 falls in quadrant 2 with t 8192 and gives -11585.
  if (quadrant & 1u) t = 16384 - t;
  constexpr int64_t kHalfPiQ30 = 1686629713;
  const int64_t x = (static_cast<int64_t>(t) * kHalfPiQ30) >> 14;
  const int32_t s = static_cast<int32_t>((SinQ30(x) + (1 << 15)) >> 16);
  return quadrant >= 2 ? -s : s;
}

int32_t Cos16k(int32_t angle) { return Sin16k(angle + kTurn / 4); }

int64_t IntSqrt(int64_t n) {
  // A negative n would keep the bit > n loop below running forever.
  if (n <= 0) return 0;
  int64_t r = 0;
  int64_t bit = int64_t{1} << 62;
  while (bit > n) bit >>= 2;
  while (bit != 0) {
    // Settles one binary digit of the root per pass, n holding the remainder: 10 leaves 6, then 1,
    // and r goes 4, then 3.
    if (n >= r + bit) {
      n -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return r;
}

int SphereLight(int64_t dx, int64_t dy, int64_t rx, int64_t ry) {
  const int64_t nx = dx * kLightOne / rx;
  const int64_t ny = dy * kLightOne / ry;
  const int64_t nz2 = int64_t{kLightOne} * kLightOne - nx * nx - ny * ny;
  // Must precede IntSqrt, which returns 0 for negatives and would pass outside points off as rim.
  if (nz2 < 0) return -1;
  const int64_t nz = IntSqrt(nz2);
  // Light direction (-0.42, -0.58, 0.70); half vector towards the viewer.
  const int64_t diffuse = std::max<int64_t>(0, (-1720 * nx - 2376 * ny + 2867 * nz) / kLightOne);
  const int64_t half = std::max<int64_t>(0, (-933 * nx - 1288 * ny + 3775 * nz) / kLightOne);
  int64_t spec = half;
  for (int i = 0; i < 4; ++i) spec = spec * spec / kLightOne;  // the 16th power
  // The weights add up to 144%, hence the cap below. The centre gets 491 + 2064 + 664 = 3219.
  const int64_t light = kLightOne * 12 / 100 + diffuse * 72 / 100 + spec * 60 / 100;
  return static_cast<int>(std::min<int64_t>(light, kLightOne));
}

int Bayer4(int x, int y) {
  static constexpr int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return kMatrix[y & 3][x & 3];
}

uint32_t Noise::Next() {
  // A zero state would stay zero, so the seed must be nonzero.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

}  // namespace content
