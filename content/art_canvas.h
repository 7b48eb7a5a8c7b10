// Pixel pictures with their palettes, and the small integer toolkit the art is
// drawn with. Everything here is integer arithmetic, so every machine draws the
// same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// 256 colours with 8-bit components, as the data file stores them.
using Palette = std::array<Rgb, 256>;

// The 768 bytes of a palette: red, green, blue per colour.
std::vector<uint8_t> PaletteBytes(const Palette& palette);

// An indexed picture: one byte per pixel, rows top first.
struct Picture {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  Palette palette{};

  Picture(std::string picture_name, int w, int h);

  uint8_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  // Writes one pixel when it lies inside the picture.
  void Plot(int x, int y, uint8_t colour);
  // Fills columns x0..x1-1 of rows y0..y1-1, clipped to the picture.
  void FillRect(int x0, int y0, int x1, int y1, uint8_t colour);
};

// A four-pointed glint of light at (x, y): the centre colour, and rays of
// `length` pixels fading through the ramp ray_first..ray_first+ray_count-1
// (brightest last).
void PaintGlint(Picture& pic, int x, int y, int length, uint8_t centre, int ray_first, int ray_count);

// Colour between a (t = 0) and b (t = den), rounded to nearest.
Rgb Mix(Rgb a, Rgb b, int t, int den);

// Entries first..first+count-1 run smoothly through the stops, the first stop
// at entry first and the last at entry first+count-1.
void SetGradient(Palette& palette, int first, int count, const std::vector<Rgb>& stops);

// Sine and cosine of an angle given in 1/65536 of a turn, scaled by 16384.
int32_t Sin16k(int32_t angle);
int32_t Cos16k(int32_t angle);
inline constexpr int32_t kTurn = 65536;

// Largest r with r * r <= n (n >= 0).
int64_t IntSqrt(int64_t n);

// Brightness 0..kLightOne of the point (dx, dy) on a ball seen from the front
// and lit from the upper left, for an ellipse with radii rx and ry (dx, dy, rx,
// ry in one unit), or -1 when the point lies outside the ellipse. Diffuse light
// plus a sharp highlight.
inline constexpr int kLightOne = 4096;
int SphereLight(int64_t dx, int64_t dy, int64_t rx, int64_t ry);

// Entry of the 4 x 4 ordered-dither matrix at (x, y), 0..15.
int Bayer4(int x, int y);

// A fixed pseudo-random sequence (xorshift), the same on every run.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  uint32_t Next();
  // Uniform in 0..n-1.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

 private:
  uint32_t state_;
};

}  // namespace content
