// The spinning tile's data: its two paths, the grey rules at their limits,
// the palette, and the mesh's faces seen from every side.
#include "scenes/tile/tile_tables.h"

#include <gtest/gtest.h>

#include <array>

#include "render/meshes.h"
#include "render/rotation.h"
#include "runtime/trig.h"

namespace {

class TileTables : public ::testing::Test {
 protected:
  // Projection and both paths are computed from these tables, so the path and face tests run on
  // this fixture. The grey and palette tests do without them.
  void SetUp() override { BuildTrigTables(); }
};

TEST_F(TileTables, FlyInPathEntries) {
  const auto path = BuildFlyInPath();
  struct Case {
    int entry;
    int32_t row, distance;
  };
  // Entry 45 has covered 6663168 of the 9437184 between the first and last distance, about 0.706
  // or sin 45°, and its row is the same share of 100, cut to 70. Entries 89 and 90 agree: the path
  // is at rest one entry before its end.
  for (const Case& c : {Case{0, 0, 10485760}, Case{45, 70, 3822592}, Case{89, 100, 1048576}, Case{90, 100, 1048576}}) {
    EXPECT_EQ(path[c.entry].row, c.row) << c.entry;
    EXPECT_EQ(path[c.entry].distance, c.distance) << c.entry;
  }
}

TEST_F(TileTables, SwingPathEntriesStayBelow360Degrees) {
  const auto path = BuildSwingPath();
  struct Case {
    int entry;
    SwingEntry expected;
  };
  // The angles grow along a quarter sine and wrap at 360. The second goes from 119 by up to 316:
  // at entry 60 that is 119 + 273 = 392, stored as 32. The third reaches 240 + 120 = 360 at entry
  // 89 and must read 0.
  for (const Case& c : {Case{0, {0, 119, 240, 100}}, Case{30, {0, 277, 300, 135}}, Case{60, {0, 32, 343, 160}},
                        Case{89, {0, 75, 0, 170}}}) {
    const SwingEntry& e = path[c.entry];
    EXPECT_EQ(e.first, c.expected.first) << c.entry;
    EXPECT_EQ(e.second, c.expected.second) << c.entry;
    EXPECT_EQ(e.third, c.expected.third) << c.entry;
    EXPECT_EQ(e.row, c.expected.row) << c.entry;
  }
}

TEST(TileGreys, LevelsAtTheirLimits) {
  struct Case {
    GreyRule rule;
    int32_t sum;
    int32_t grey;
  };
  // The smaller the depth sum, the brighter the grey. Sums are in steps of 4096 here, and one step
  // takes the back from 61 straight to 63.
  const Case cases[] = {
      {GreyRule::kBack, kFaceOnThreshold - 1, 23},  // the dimmest back that is drawn
      {GreyRule::kBack, 1004 << 12, 61},
      {GreyRule::kBack, 1003 << 12, 63},
      {GreyRule::kSide, kSideThreshold - 1, 15},    // the dimmest side that is drawn
      {GreyRule::kSide, 787 << 12, 62},
      {GreyRule::kSide, 783 << 12, 63},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rule == GreyRule::kBack ? BackGrey(c.sum) : SideGrey(c.sum), c.grey) << c.sum;
  }
}

TEST(TilePalette, RampsGreysAndTheStarCubeFade) {
  struct Case {
    int entry;
    uint8_t r, g, b;
  };
  // Components run from 0 to 63, three bytes an entry, so entry 208 starts at byte 624. The pairs
  // 191/192 and 223/224 are equal because each is the middle of a ramp that runs down and then
  // back up.
  const Case cases[] = {
      {0, 0, 0, 0},      {1, 63, 0, 0},     {5, 62, 0, 0},      {159, 19, 0, 0},    {160, 17, 0, 0},
      {174, 1, 0, 0},    {175, 0, 0, 0},    {176, 63, 0, 0},    {191, 41, 0, 0},    {192, 41, 0, 0},
      {207, 63, 0, 0},   {208, 47, 30, 18}, {223, 10, 8, 3},    {224, 10, 8, 3},    {239, 47, 30, 18},
      {240, 13, 13, 13}, {244, 12, 12, 12}, {249, 10, 10, 10},  {254, 8, 8, 8},     {255, 63, 63, 63},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SlabPalette[3 * c.entry], c.r) << c.entry;
    EXPECT_EQ(SlabPalette[3 * c.entry + 1], c.g) << c.entry;
    EXPECT_EQ(SlabPalette[3 * c.entry + 2], c.b) << c.entry;
  }
  // The fade the star cube is shaded with never brightens with distance.
  for (int e = 2; e <= 175; ++e) EXPECT_LE(SlabPalette[3 * e], SlabPalette[3 * (e - 1)]) << e;
}

// Seen from every side: the front and the back are never both drawn, and
// every face that is drawn gets a grey within its rule's range.
TEST_F(TileTables, FacesSeenFromEverySide) {
  SetFocalLength();
  ProjectionCentreX = 160;
  ProjectionCentreY = 100;
  CameraDistance = kUnitDistance;
  // Reads the depths of the latest ProjectMesh call, so it is valid only for the rotation just
  // projected.
  const auto sum = [](const std::array<uint8_t, 4>& corners) {
    int32_t s = 0;
    for (uint8_t k : corners) s += VertexDepth[k];
    return s;
  };
  int fronts = 0, backs = 0, sides = 0;
  // The steps give 52 × 33 × 28 = 48048 orientations.
  for (int a = 0; a < 360; a += 7) {
    for (int b = 0; b < 360; b += 11) {
      for (int c = 0; c < 360; c += 13) {
        BuildRotation(a, b, c);
        ProjectMesh(TileVertices.data(), kTileVertexCount);
        const bool front = sum(kFrontCorners) < kFaceOnThreshold;
        const int32_t back_sum = sum(FlatFaces[0].corners);
        ASSERT_FALSE(front && back_sum < kFaceOnThreshold) << a << " " << b << " " << c;
        fronts += front ? 1 : 0;
        for (const FlatFace& face : FlatFaces) {
          const int32_t s = sum(face.corners);
          // A sum equal to the threshold already counts as turned away; the grey rules are checked
          // only below it.
          if (s >= face.threshold) continue;
          if (face.rule == GreyRule::kBack) {
            ++backs;
            EXPECT_GE(BackGrey(s), 23);
            EXPECT_LE(BackGrey(s), 61);
          } else {
            ++sides;
            EXPECT_GE(SideGrey(s), 15);
            EXPECT_LE(SideGrey(s), 63);
          }
        }
      }
    }
  }
  // The range checks above run only for drawn faces, so these floors prove that they were reached.
  EXPECT_GT(fronts, 1000);
  EXPECT_GT(backs, 1000);
  EXPECT_GT(sides, 1000);
}

}  // namespace
