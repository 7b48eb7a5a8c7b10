// The fourth scene's point objects and the object path of its dots.
#include "scenes/dots/dot_shapes.h"

#include <gtest/gtest.h>

#include <tuple>

#include "runtime/trig.h"
#include "scenes/dots/vector_balls.h"

namespace {

// Points and path entries as tuples, so that they compare and print.
using Xyz = std::tuple<int32_t, int32_t, int32_t>;
Xyz Of(const Vertex& v) { return {v.x, v.y, v.z}; }
// The distance takes the third place, so the expected path rows below read x centre, y centre,
// distance.
Xyz Of(const PathEntry& e) { return {e.x_centre, e.y_centre, e.distance}; }

class DotShapes : public ::testing::Test {
 protected:
  // The tables have to exist before any builder or the path runs, since the round shapes and the
  // path segments are computed from their sines and cosines.
  void SetUp() override { BuildTrigTables(); }
};

// The rows alternate between ShapeListB and ShapeListA, so two neighbouring objects never share a
// list. The counts follow from the loops: the dot sphere has 8 latitudes (6 to 90 by 12) and 30
// longitudes, each giving a pair of points, so 8 × 30 × 2 = 480.
TEST_F(DotShapes, EveryBuilderYieldsItsPointCountIntoItsList) {
  const struct {
    const char* name;
    int (*build)();
    const Vertex* list;
    int points;
  } cases[] = {
      {"dot sphere", [] { return BuildRingSphere(90, 6, 12, 12); }, ShapeListB, 480},
      {"goblet", BuildGoblet, ShapeListA, 560},
      {"spiral cone", BuildSpiralCone, ShapeListB, 251},
      {"slab grid", BuildSlabGrid, ShapeListA, 351},
      {"lattice", BuildLattice, ShapeListB, 512},
      {"cube edges", BuildCubeEdges, ShapeListA, 600},
      {"pyramid edges", BuildPyramidEdges, ShapeListB, 400},
      {"hash lines", BuildHashLines, ShapeListA, 450},
      {"spool", BuildSpool, ShapeListB, 600},
      {"long box", BuildLongBox, ShapeListA, 600},
      {"ball sphere", [] { return BuildRingSphere(70, 10, 20, 25); }, ShapeListB, 150},
      {"cube lattice", BuildCubeLattice, ShapeListA, 125},
      {"stepped pyramid", BuildSteppedPyramid, ShapeListB, 55},
      {"three discs", BuildThreeDiscs, ShapeListA, 174},
      {"gyroscope", BuildGyroscope, ShapeListB, 178},
      {"saucer", BuildSaucer, ShapeListA, 220},
  };
  for (const auto& c : cases) {
    // The builder writes its own list from the first point on and nothing past its count.
    Vertex* list = const_cast<Vertex*>(c.list);
    // Fills the whole list with a marker that no shape produces, so that points left over from an
    // earlier builder can't pass for new ones.
    for (int i = 0; i < kShapeListCapacity; ++i) list[i] = {7777, 7777, 7777};
    EXPECT_EQ(c.build(), c.points) << c.name;
    EXPECT_NE(Of(list[c.points - 1]), (Xyz{7777, 7777, 7777})) << c.name;
    // Reads one entry past the object, so the capacity has to stay above the largest count, 600.
    EXPECT_EQ(Of(list[c.points]), (Xyz{7777, 7777, 7777})) << c.name;
  }
}

TEST_F(DotShapes, TheLastLatitudeOfARingSphereAt90SitsOnThePoles) {
  const struct {
    // The number of longitudes is how many steps fit below 360: a step of 12 gives 30, and a step
    // of 25 gives 15, the last at 350.
    int radius, first, step, longitude_step, longitudes;
  } spheres[] = {{90, 6, 12, 12, 30}, {70, 10, 20, 25, 15}};
  for (const auto& s : spheres) {
    const int count = BuildRingSphere(s.radius, s.first, s.step, s.longitude_step);
    // The last latitude fills the final 2 × longitudes points, for the dot sphere 420 to 479. At
    // 90 degrees the cosine is 0, so every pair falls on the two poles, the even index at +radius
    // and the odd one at -radius.
    for (int i = count - 2 * s.longitudes; i < count; i += 2) {
      EXPECT_EQ(Of(ShapeListB[i]), (Xyz{0, s.radius, 0})) << i;
      EXPECT_EQ(Of(ShapeListB[i + 1]), (Xyz{0, -s.radius, 0})) << i;
    }
    // The first pair: longitude 0 of the first latitude, mirrored in y.
    EXPECT_EQ(ShapeListB[0].x, ShapeListB[1].x);
    EXPECT_EQ(ShapeListB[0].y, -ShapeListB[1].y);
    // Without this check a height of 0 would pass the mirror test, being its own negative.
    EXPECT_GT(ShapeListB[0].y, 0);
  }
}

TEST_F(DotShapes, TheSpiralConeStopsWhenItsRadiusWouldReachZero) {
  // After point 250 the radius drops from 1200 to 1000, and 1000 >> 10 is 0, so no point 251
  // follows.
  ASSERT_EQ(BuildSpiralCone(), 251);
  EXPECT_EQ(Of(ShapeListB[0]), (Xyz{50, -75, 0}));
  // Point 250: radius 51200 − 250 × 200 = 1200 (integer 1), φ = 2500 mod 360
  // = 340, y = (−76800 + 250 × 612) >> 10 = 74; 1·S(340) = −350 >> 10 = −1.
  EXPECT_EQ(Of(ShapeListB[250]), (Xyz{0, 74, -1}));
  // φ returns to 0 after 36 points.
  EXPECT_EQ(ShapeListB[36].z, 0);
  // The sine is 0 at 180 degrees as well; a positive x tells the two apart. Here the radius is
  // (51200 - 36 × 200) >> 10 = 42.
  EXPECT_GT(ShapeListB[36].x, 0);
}

TEST_F(DotShapes, EdgeShapesRunAlongTheirEdges) {
  const struct {
    const char* name;
    int (*build)();
    const Vertex* list;
    // Cube, pyramid and box edges take 50 points each, so index 150 starts the fourth edge; a hash
    // line takes 75, so index 225 starts the fourth line.
    int index;
    Xyz point;
  } cases[] = {
      {"cube: first edge starts", BuildCubeEdges, ShapeListA, 0, {-50, 50, -50}},
      {"cube: first edge ends", BuildCubeEdges, ShapeListA, 49, {-50, 50, 48}},
      {"cube: fourth edge ends", BuildCubeEdges, ShapeListA, 199, {-48, 50, -50}},
      {"cube: upper square", BuildCubeEdges, ShapeListA, 200, {-50, -50, -50}},
      {"cube: last upright ends", BuildCubeEdges, ShapeListA, 599, {50, -48, 50}},
      {"pyramid: base at y 40", BuildPyramidEdges, ShapeListB, 100, {50, 40, 50}},
      {"pyramid: slant starts", BuildPyramidEdges, ShapeListB, 200, {-50, 40, -50}},
      {"pyramid: slant ends short of the apex", BuildPyramidEdges, ShapeListB, 249, {-1, -58, -1}},
      {"pyramid: last slant ends", BuildPyramidEdges, ShapeListB, 399, {1, -58, 1}},
      {"box: x edge starts at -67", BuildLongBox, ShapeListA, 50, {-67, 50, 50}},
      {"box: x edge ends near 64", BuildLongBox, ShapeListA, 99, {64, 50, 50}},
      {"box: edge back from 67", BuildLongBox, ShapeListA, 150, {67, 50, -50}},
      {"box: edge back ends near -65", BuildLongBox, ShapeListA, 199, {-65, 50, -50}},
      {"box: last upright ends", BuildLongBox, ShapeListA, 599, {67, -48, 50}},
      {"hash: first line", BuildHashLines, ShapeListA, 74, {0, -50, 73}},
      {"hash: crossing lines", BuildHashLines, ShapeListA, 225, {0, -75, -50}},
      {"slab grid: x fastest", BuildSlabGrid, ShapeListA, 1, {-30, -60, -10}},
      {"lattice: last", BuildLattice, ShapeListB, 511, {41, 41, 41}},
      {"goblet: ring of the first row at 90°", BuildGoblet, ShapeListA, 5, {0, 60, 42}},
      {"spool: first row", BuildSpool, ShapeListB, 0, {7, -60, 0}},
  };
  for (const auto& c : cases) {
    // Built anew for each row, because the builders share two lists and an earlier row may have
    // left another object in this one.
    c.build();
    EXPECT_EQ(Of(c.list[c.index]), c.point) << c.name;
  }
}

TEST_F(DotShapes, TheBallShapesHaveTheirLayersAndPlanes) {
  // Five points per axis, 20 apart, run from -50 to 30, so the lattice is not centred on 0. The
  // first two points show that x changes fastest.
  BuildCubeLattice();
  EXPECT_EQ(Of(ShapeListA[0]), (Xyz{-50, -50, -50}));
  EXPECT_EQ(Of(ShapeListA[1]), (Xyz{-30, -50, -50}));
  EXPECT_EQ(Of(ShapeListA[124]), (Xyz{30, 30, 30}));

  // Layers of 25, 16, 9, 4 and 1 points; the top one alone at (−10, −10, 30).
  BuildSteppedPyramid();
  // The indices are the running sums of the layer sizes: 25, 25 + 16 = 41, and 25 + 16 + 9 + 4 =
  // 54. Each layer moves in by 10 in x and y and up by 20 in z.
  EXPECT_EQ(Of(ShapeListB[0]), (Xyz{-50, -50, -50}));
  EXPECT_EQ(Of(ShapeListB[25]), (Xyz{-40, -40, -30}));
  EXPECT_EQ(Of(ShapeListB[41]), (Xyz{-30, -30, -10}));
  EXPECT_EQ(Of(ShapeListB[54]), (Xyz{-10, -10, 30}));

  // Part 1 lies in y = 20, part 2 in z = 20, part 3 in x = 20; the first row
  // has 7 points from −40, h = 70·S(5) = 6.
  ASSERT_EQ(BuildThreeDiscs(), 174);
  // The first two points share x and lie h = 6 on either side of 20, at z = 26 and z = 14.
  EXPECT_EQ(Of(ShapeListA[0]), (Xyz{-40, 20, 26}));
  EXPECT_EQ(Of(ShapeListA[1]), (Xyz{-40, 20, 14}));
  // The three parts have 58 points each, so they start at 0, 58 and 116; only the coordinate that
  // is fixed in each plane is compared.
  for (int i = 0; i < 58; ++i) {
    EXPECT_EQ(ShapeListA[i].y, 20) << i;
    EXPECT_EQ(ShapeListA[58 + i].z, 20) << i;
    EXPECT_EQ(ShapeListA[116 + i].x, 20) << i;
  }

  // The ring lies in y = 0; so do the four petals after the first 106 points.
  BuildGyroscope();
  EXPECT_EQ(Of(ShapeListB[0]), (Xyz{50, 0, 0}));
  // Points 36 and 37 are a pair mirrored in x, lying off the ring's plane at y = 8.
  EXPECT_EQ(Of(ShapeListB[36]), (Xyz{34, 8, 34}));
  EXPECT_EQ(Of(ShapeListB[37]), (Xyz{-34, 8, 34}));
  for (int i = 106; i < 178; ++i) EXPECT_EQ(ShapeListB[i].y, 0) << i;

  BuildSaucer();
  EXPECT_EQ(Of(ShapeListA[0]), (Xyz{4, 64, 0}));
  EXPECT_EQ(ShapeListA[219].y, -21);
}

// The angle t moves by 2 degrees per entry in segment 1, so 270 down to 180 takes entries 0 to 45.
// Entries 45 and 46, 270 and 271, and 585 and 586 lie on either side of a joint, so a segment one
// entry too long or too short shows up there.
TEST_F(DotShapes, TheObjectPathFollowsItsSegments) {
  BuildObjectPath();
  const struct {
    int entry;
    Xyz expected;
    const char* why;
  } cases[] = {
      {0, {160, 100, 1'048'576}, "segment 1 at t = 270: the start distance"},
      {45, {120, 100, 2'621'440}, "end of segment 1, t = 180"},
      {226, {20, 100, 3'217'408}, "segment 5 at t = 272, u = 90: no dip yet"},
      {46, {120, 100, 2'711'040}, "marker 46: segment 2 at t = 178 goes on from 120"},
      {270, {160, 62, 5'242'880}, "end of segment 5: 100 − (40 × 989) >> 10"},
      {271, {164, 60, 5'238'784}, "segment 6 starts at 60"},
      {585, {80, 100, 3'145'728}, "end of segment 10, t = 270"},
      {586, {79, 100, 3'217'408}, "segment 11 at t = 88"},
      // 160 − 130·C(91): C(91) = −17 and (130 × −17) >> 10 = −3; the shifted
      // product is negated, so 163, not 162.
      {1740, {163, 100, 733'184}, "the last entry, t = 91"},
  };
  for (const auto& c : cases) EXPECT_EQ(Of(ObjectPath[c.entry]), c.expected) << c.entry << ": " << c.why;
}

TEST_F(DotShapes, StepObjectPathReportsTheEndWithEntry1740) {
  BuildObjectPath();
  PathEntry view{};
  // The first 1740 calls deliver entries 0 to 1739 and must all return false. This counts on the
  // cursor standing at 0 after the path is built.
  for (int step = 0; step < 1740; ++step) ASSERT_FALSE(StepObjectPath(view)) << step;
  EXPECT_EQ(Of(view), Of(ObjectPath[1739]));
  EXPECT_EQ(PathCursor, 1740);
  // The call that reports the end still delivers a valid entry, 1740, so a caller that stops on
  // true without using the view would lose the last position. The cursor then stands one past that
  // entry.
  EXPECT_TRUE(StepObjectPath(view));
  EXPECT_EQ(Of(view), Of(ObjectPath[1740]));
  EXPECT_EQ(PathCursor, kObjectPathEntries);
}

}  // namespace
