// Each filler draws a small fixed scene; the frame's hash guards the pictures
// once they have been looked at. Set FLUXOR_TEST_PNG_DIR to a directory to
// get them as PNG files.
#include "render/fillers.h"
#include "render/gouraud.h"
#include "render/meshes.h"
#include "render/ring_meshes.h"
#include "render_test_support.h"

namespace {

using render_test::DumpFrameIfAsked;
using render_test::FrameHash;
using render_test::Palette;
using render_test::RenderTest;

// Distinct colours for flat fills.
Palette SpreadPalette() {
  Palette palette{};
  for (int i = 1; i < 256; ++i) {
    palette[i] = {uint8_t(80 + (i * 53) % 176), uint8_t(80 + (i * 97) % 176), uint8_t(80 + (i * 151) % 176)};
  }
  return palette;
}

// Index i from dark to bright through red, yellow and white.
Palette WarmRampPalette() {
  Palette palette{};
  for (int i = 1; i < 256; ++i) {
    palette[i] = {uint8_t(std::min(255, 3 * i)), uint8_t(std::max(0, std::min(255, 3 * i - 255))),
                  uint8_t(std::max(0, 3 * i - 510))};
  }
  return palette;
}

// Index i bright red at 1, darkening with depth.
Palette DepthPalette() {
  Palette palette{};
  for (int i = 1; i < 256; ++i) palette[i] = {uint8_t(std::max(20, 255 - (i * 4) / 3)), uint8_t(std::max(0, 60 - i)), 0};
  return palette;
}

// Blocks of 16 entries, each a ramp from dark to bright in a hue of its own.
Palette RampBlocksPalette() {
  Palette palette{};
  for (int i = 1; i < 256; ++i) {
    const int level = 60 + 12 * (i % 16), block = i / 16;
    palette[i] = {uint8_t(block % 2 ? level : level / 3), uint8_t(block % 3 ? level / 2 : level), uint8_t(block % 4 ? 0 : level)};
  }
  return palette;
}

class PicturesTest : public RenderTest {};

TEST_F(PicturesTest, FlatTriangles) {
  // A fan around the centre, every vertex order, then triangles cut by each
  // screen edge and a few tiny ones.
  const ScreenPoint centre{160, 100};
  for (int k = 0; k < 12; ++k) {
    const int a = 30 * k, b = 30 * k + 24;
    const ScreenPoint p{160 + ((CosineTable[a] * 90) >> 10), 100 + ((SineTable[a] * 75) >> 10)};
    const ScreenPoint q{160 + ((CosineTable[b] * 90) >> 10), 100 + ((SineTable[b] * 75) >> 10)};
    FillColour = uint16_t((k + 1) * 0x0101);
    if (k % 3 == 0) FillTriangle(centre, p, q);
    if (k % 3 == 1) FillTriangle(q, centre, p);
    if (k % 3 == 2) FillTriangle(p, q, centre);
  }
  FillColour = 0x2020;
  FillTriangle({-60, 20}, {40, -30}, {20, 60});
  FillColour = 0x2121;
  FillTriangle({290, -40}, {400, 60}, {300, 90});
  FillColour = 0x2222;
  FillTriangle({-30, 150}, {60, 260}, {-10, 230});
  WideSpanMode = true;
  FillColour = 0x2323;
  FillTriangle({280, 160}, {360, 180}, {300, 240});
  WideSpanMode = false;
  for (int k = 0; k < 8; ++k) {
    FillColour = uint16_t((40 + k) * 0x0101);
    FillTriangle({20 + 12 * k, 180}, {20 + 12 * k + k, 180}, {20 + 12 * k, 180 + k});
  }
  DumpFrameIfAsked("fill_triangle", SpreadPalette());
  EXPECT_EQ(FrameHash(), 12578511969456312717ull);
}

TEST_F(PicturesTest, RampTriangles) {
  // A 3 × 3 checkerboard tile in slight perspective, two triangles a square,
  // with the ramps of four bases.
  ScreenPoint grid[4][4];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) grid[r][c] = {160 + (c - 2) * (40 + 4 * r) + 2 * r, 30 + 45 * r};
  }
  const uint16_t bases[] = {192, 176, 224, 208};
  int n = 0;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      FillColour = bases[n++ % 4];
      FillRampTriangle(grid[r][c], grid[r][c + 1], grid[r + 1][c]);
      FillColour = bases[n++ % 4];
      FillRampTriangle(grid[r][c + 1], grid[r + 1][c], grid[r + 1][c + 1]);
    }
  }
  FillColour = 16;
  FillRampTriangle({20, -30}, {70, 40}, {5, 25});
  DumpFrameIfAsked("fill_ramp_triangle", RampBlocksPalette());
  EXPECT_EQ(FrameHash(), 5676319314353049707ull);
}

TEST_F(PicturesTest, GouraudTriangles) {
  // A shaded quad in the middle, a fan of colour wheels and a triangle far
  // larger than the screen.
  FillGouraudTriangle({-200, -150, 10}, {520, -40, 60}, {120, 420, 30});
  FillGouraudTriangle({100, 40, 20}, {220, 160, 250}, {220, 40, 140});
  FillGouraudTriangle({100, 40, 20}, {220, 160, 250}, {100, 160, 90});
  FillGouraudTriangle({10, 170, 1}, {60, 199, 200}, {40, 120, 255});
  FillGouraudTriangle({300, 10, 255}, {330, 60, 100}, {270, 90, 1});
  DumpFrameIfAsked("fill_gouraud_triangle", WarmRampPalette());
  EXPECT_EQ(FrameHash(), 17247119525134133528ull);
}

TEST_F(PicturesTest, DepthSortedTorus) {
  BuildTorus();
  WideSpanMode = true;
  ProjectionCentreX = 160;
  ProjectionCentreY = 100;
  CameraDistance = kUnitDistance;
  BuildRotation(20, 30, 300);
  ProjectMesh(TorusMesh.vertices, kRingMeshVertices);
  SortQuadFaces(TorusMesh.faces, TorusMesh.face_count);
  DrawSortedQuads(TorusMesh.faces, TorusMesh.face_count, ShadeOffsetFor(CameraDistance), NearCullThreshold);
  DumpFrameIfAsked("sorted_torus", DepthPalette());
  EXPECT_EQ(FrameHash(), 8815878952841343871ull);
}

}  // namespace
