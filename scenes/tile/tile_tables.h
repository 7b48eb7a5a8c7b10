// The spinning tile's built-in data: the tile mesh, its shaded front
// triangles and flat grey faces, its palette, and the two paths built when
// the scene starts.
#pragma once

#include <array>
#include <cstdint>

#include "render/meshes.h"

// A thin square tile: a 4 × 4 grid of front vertices at z = −4 (vertex
// 4r + c + 1 at x = −60 + 40c, y = 60 − 40r), then four back corners at z = 5.
inline constexpr int kTileVertexCount = 20;
extern const std::array<Vertex, kTileVertexCount> TileVertices;

// A front triangle: three vertex numbers (1-based) and the base entry of the
// 16-colour ramp it is filled with.
struct RampTriangle {
  uint8_t a, b, c;
  uint8_t ramp_base;
};
inline constexpr int kFrontTriangleCount = 18;
extern const std::array<RampTriangle, kFrontTriangleCount> FrontTriangles;

// Corners whose summed stored depths decide whether the front is drawn.
inline constexpr std::array<uint8_t, 4> kFrontCorners = {1, 4, 13, 16};

// Sums of four stored depths: 4 × 1048576 is a face edge-on at rotated z = 0.
inline constexpr int32_t kFaceOnThreshold = 4 * kUnitDistance;         // 4194304
inline constexpr int32_t kSideThreshold = kFaceOnThreshold - 196608;  // 3997696

// How a flat face's grey level follows its corner sum.
enum class GreyRule : uint8_t { kBack, kSide };

// A flat face: the corners summed for its visibility and shade, its two
// triangles, the sum it must stay below, and the palette entry it owns.
struct FlatFace {
  std::array<uint8_t, 4> corners;
  std::array<std::array<uint8_t, 3>, 2> triangles;
  int32_t threshold;
  uint8_t palette_entry;
  GreyRule rule;
};
inline constexpr int kFlatFaceCount = 5;
// Back, bottom, top, left, right, in drawing order.
extern const std::array<FlatFace, kFlatFaceCount> FlatFaces;

// Grey level of the back for the corner sum S: 63 − 2 × ((S >> 12) − 1003).
int32_t BackGrey(int32_t corner_sum);
// Grey level of a side: 63 − (((S >> 12) − 783) >> 2).
int32_t SideGrey(int32_t corner_sum);

// The scene's 256 colours as 6-bit red, green, blue: a red fade for the star
// cube (1..175), red and brown ramps for the front (176..239), greys (240..254).
extern const std::array<uint8_t, 768> SlabPalette;

// The fly-in: entry e at d = 90 − e degrees has the row (cos d × 100) >> 10
// and the camera distance 10485760 − cos d × 9216.
struct FlyInEntry {
  int32_t row;
  int32_t distance;
};
inline constexpr int kFlyInEntries = 91;
std::array<FlyInEntry, kFlyInEntries> BuildFlyInPath();

// The swing into the resting pose: for entry j with s = sin j, the angles
// 0, (s × 316 >> 10) + 119 and (s × 120 >> 10) + 240 (whole degrees, reduced
// below 360) and the row (s × 70 >> 10) + 100.
struct SwingEntry {
  int first, second, third;
  int32_t row;
};
inline constexpr int kSwingEntries = 91;
std::array<SwingEntry, kSwingEntries> BuildSwingPath();
