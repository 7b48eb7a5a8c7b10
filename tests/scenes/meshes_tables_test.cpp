// The third scene's rules and tables: the star cube's path, squash, wobble,
// colours and bounces; the torus path, the palette and the turn count of the
// morphing show; the breathing's end and the shatter records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "render/fillers.h"
#include "render/meshes.h"
#include "render/rotation.h"
#include "runtime/buffers.h"
#include "runtime/noise.h"
#include "runtime/trig.h"
#include "scenes/meshes/mesh_show.h"
#include "scenes/meshes/shatter.h"
#include "scenes/meshes/star_cube.h"
#include "tests/support/machine_fixture.h"

namespace {

// The motion notes its changes in the machine's timeline, so a machine is
// attached.
class MeshesTables : public MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    BuildTrigTables();
    ScaleX = ScaleY = 1024;
  }
};

// ---- The star cube -------------------------------------------------------------

TEST_F(MeshesTables, CubePathEntries) {
  const auto path = BuildCubePath();
  struct Case {
    int entry;
    int32_t column, row, distance;
  };
  const Case cases[] = {
      {0, 160, 100, 524288},   {29, 237, 100, 1537024},  // out of the centre, away from the viewer
      {30, 240, 100, 1572864}, {75, 160, 100, 3145728},  // round the circle, farthest at its back
      {119, 80, 100, 1626624},                           // its last entry, at 178 degrees
      {120, 80, 100, 1572864}, {209, 239, -97, 1545984}, // and up out of the screen
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path[c.entry].column, c.column) << c.entry;
    EXPECT_EQ(path[c.entry].row, c.row) << c.entry;
    EXPECT_EQ(path[c.entry].distance, c.distance) << c.entry;
  }
}

TEST_F(MeshesTables, CubePathMovesOneEntryPerSixteenTicks) {
  StarCubeState s;
  s.path = BuildCubePath();
  s.last_ticks = 40;
  FollowCubePath(s);
  EXPECT_EQ(s.path_position, 2);
  EXPECT_EQ(s.path_ticks.accumulated - s.path_ticks.consumed, 8) << "ticks carried";
  EXPECT_EQ(s.distance, 524288) << "the frame shows the entry it started on";

  // 3360 ticks in all end the path: 83 frames of 40 ticks, then 39 and 1.
  for (int i = 0; i < 82; ++i) FollowCubePath(s);
  s.last_ticks = 39;
  FollowCubePath(s);
  EXPECT_EQ(s.motion, CubeMotion::kPath) << "3359 ticks";
  EXPECT_EQ(s.path_position, 209);
  s.last_ticks = 1;
  FollowCubePath(s);
  EXPECT_EQ(s.motion, CubeMotion::kPathEnded) << "3360 ticks";
}

TEST_F(MeshesTables, SquashAndWobble) {
  struct Case {
    const char* what;
    CubeScale scale;
    int32_t x, y;
  };
  const Case cases[] = {
      {"squash at rest on the floor", Squash(160), 1451, 170},
      {"squash halfway", Squash(140), 1280, 512},
      {"squash where it begins", Squash(110), 1024, 1024},
      {"wobble at 0", Wobble(0, 13), 1024, 1024},
      {"wobble at 90, amplitude 13", Wobble(1440, 13), 802, 1246},
      {"wobble at 270, amplitude 13", Wobble(4320, 13), 1245, 803},
      {"wobble at 90, amplitude 6", Wobble(1440, 6), 921, 1127},
      {"wobble at 270, amplitude 6", Wobble(4320, 6), 1126, 922},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.scale.x, c.x) << c.what;
    EXPECT_EQ(c.scale.y, c.y) << c.what;
  }
  for (int32_t angle = 0; angle < 5760; angle += 16) {
    for (int32_t amplitude : {6, 13}) {
      const CubeScale w = Wobble(angle, amplitude);
      ASSERT_EQ(w.x + w.y, 2048) << angle << " " << amplitude;
    }
  }
}

TEST_F(MeshesTables, FogAndFaceColours) {
  struct FogCase {
    int32_t distance, fog;
  };
  for (const FogCase& c : {FogCase{524288, 0}, FogCase{1310720, 0}, FogCase{1310721, 1}, FogCase{1343488, 1},
                           FogCase{1343489, 2}, FogCase{3145728, 56}}) {
    EXPECT_EQ(FogOffset(c.distance), c.fog) << c.distance;
  }
  struct ColourCase {
    int32_t sum, fog, index;
  };
  const ColourCase colours[] = {
      {kStarFaceCullSum, 0, 154},  // the farthest face drawn
      {572 << 12, 0, 1},           // 0 is raised to 1 ...
      {572 << 12, 30, 31},         // ... before the fog is added
      {kStarFaceCullSum, 56, 175}, // and the sum lowered to 175
  };
  for (const ColourCase& c : colours) EXPECT_EQ(StarFaceColour(c.sum, c.fog), c.index) << c.sum << " " << c.fog;
}

// Face (12, 3, 1) on its own, at depth sums on either side of the limit.
TEST_F(MeshesTables, AFaceAtTheDepthLimitIsDrawnOneBeyondIsNot) {
  WideSpanMode = false;
  const Vertex corners[3] = {{100, 50, 0}, {200, 50, 0}, {150, 150, 0}};
  for (int32_t sum : {kStarFaceCullSum, kStarFaceCullSum + 1}) {
    ClearProjectedVertices();
    for (int k = 1; k <= kStarCubeVertexCount; ++k) VertexDepth[k] = kUnitDistance * 2;  // every other face is far
    const int numbers[3] = {12, 3, 1};
    for (int i = 0; i < 3; ++i) {
      ScreenX[numbers[i]] = corners[i].x;
      ScreenY[numbers[i]] = corners[i].y;
      VertexDepth[numbers[i]] = sum / 3 + (i == 0 ? sum % 3 : 0);
    }
    std::memset(BackBuffer, 0, kFrameBytes);
    DrawStarCube(0);
    const int lit = static_cast<int>(std::count_if(BackBuffer, BackBuffer + kFrameBytes, [](uint8_t p) { return p; }));
    if (sum == kStarFaceCullSum) {
      EXPECT_GT(lit, 1000);
      EXPECT_EQ(BackBuffer[100 * 320 + 150], 154);
    } else {
      EXPECT_EQ(lit, 0);
    }
  }
}

// Where the star cube drops from once its path has ended: the centre column,
// 200 rows above the screen, at the distance the fog starts from.
TEST_F(MeshesTables, TheDropStartsAboveTheCentreColumn) {
  StarCubeState s;
  s.motion = CubeMotion::kPathEnded;
  s.column = 239;
  MoveCube(s);
  EXPECT_EQ(s.column, 160) << "the drop's centre column";
  EXPECT_EQ(s.stored_row, -200 * 16) << "the drop's start row, in sixteenths";
  EXPECT_EQ(s.distance, 1310720) << "the drop's distance";
  EXPECT_EQ(s.motion, CubeMotion::kDropping);
}

// The motion from the end of the path to the cube's exit, at 14 ticks a
// frame: a drop and six bounces, the floor rising and falling away during
// the sixth, and no squash on the last fall.
TEST_F(MeshesTables, TheCubeBouncesSixTimesAndFallsOutAsTheFloorFallsAway) {
  StarCubeState s;
  s.motion = CubeMotion::kPathEnded;
  SetCubeSpeeds(s, 14);
  std::vector<CubeMotion> motions;
  int32_t highest_strip_row = 155, frames_without_strip = 0, squashed_on_last_fall = 0;
  for (int frame = 0; frame < 5000 && s.motion != CubeMotion::kGone; ++frame) {
    const CubeMotion before = s.motion;
    const int32_t bounce_angle = s.bounce_angle;
    MoveCube(s);
    if (motions.empty() || motions.back() != s.motion) motions.push_back(s.motion);
    if (before == CubeMotion::kFalling && s.motion != CubeMotion::kFalling) {
      EXPECT_EQ(s.bounce_angle, bounce_angle) << "a landing keeps the bounce angle";
    }
    if (s.strip_drawn) highest_strip_row = std::min(highest_strip_row, (s.strip_offset - 100) / 320);
    if (!s.strip_drawn) ++frames_without_strip;
    if (s.bounces == 5 && s.motion == CubeMotion::kFalling && ScaleY != 1024) ++squashed_on_last_fall;
  }
  using M = CubeMotion;
  const std::vector<CubeMotion> expected = {M::kDropping, M::kRising, M::kFalling, M::kRising, M::kFalling,
                                            M::kRising,   M::kFalling, M::kRising, M::kFalling, M::kRising,
                                            M::kFalling,  M::kRising,  M::kFalling, M::kLeaving, M::kGone};
  EXPECT_EQ(motions, expected);
  EXPECT_EQ(s.bounces, 5);
  EXPECT_NEAR(highest_strip_row, 135, 1) << "the floor first rises by 20 rows";
  EXPECT_GT(frames_without_strip, 0) << "then it leaves the screen";
  EXPECT_EQ(squashed_on_last_fall, 0);
}

TEST_F(MeshesTables, ALandingKeepsTheBounceAngleForTheNextRise) {
  StarCubeState s;
  s.motion = CubeMotion::kFalling;
  s.bounce_angle = 40;
  s.bounce_speed = 30;
  MoveCube(s);
  EXPECT_EQ(s.motion, CubeMotion::kRising);
  EXPECT_EQ(s.bounce_angle, 40);
  EXPECT_EQ(s.bounces, 1);
  MoveCube(s);
  EXPECT_EQ(s.bounce_angle, 70);
}

// At a strip angle of exactly 2880 the strip's row is 200: it lies wholly
// below the frame and nothing is copied (its length would be −100).
TEST_F(MeshesTables, AStripBelowTheFrameCopiesNothing) {
  StarCubeState s;
  s.motion = CubeMotion::kRising;
  s.bounces = 5;
  s.strip_angle = 2880;
  MoveCube(s);
  EXPECT_EQ(s.strip_offset, 200 * 320 + 100);
  EXPECT_EQ(s.strip_length, -100);
  EXPECT_TRUE(s.strip_drawn);
  std::memset(PictureBuffer, 0x55, kSegmentBytes);
  std::memset(BackBuffer, 0, kSegmentBytes);
  DrawFloorStrip(s);
  EXPECT_TRUE(std::all_of(BackBuffer, BackBuffer + kSegmentBytes, [](uint8_t p) { return p == 0; }));
  MoveCube(s);
  EXPECT_FALSE(s.strip_drawn) << "past 2880 the strip is gone";
}

// ---- The morphing show ---------------------------------------------------------

TEST_F(MeshesTables, TorusPathEntries) {
  const auto path = BuildTorusPath();
  struct Case {
    int entry;
    TorusPathEntry expected;
  };
  const Case cases[] = {
      {0, {160, 100, 1048576, 2621440}},  {90, {240, 65, 3145728, 2621440}},
      {180, {160, 50, 5242880, 2621440}}, {181, {157, 50, 5242880, -1572864}},
      {359, {20, 100, 458752, 3211264}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path[c.entry].column, c.expected.column) << c.entry;
    EXPECT_EQ(path[c.entry].row, c.expected.row) << c.entry;
    EXPECT_EQ(path[c.entry].distance, c.expected.distance) << c.entry;
    EXPECT_EQ(path[c.entry].near_cull, c.expected.near_cull) << c.entry;
  }
}

TEST(MeshesPalette, DarkensToAConstantRed) {
  struct Case {
    int entry;
    uint8_t red;
  };
  for (const Case& c : {Case{1, 63}, Case{9, 61}, Case{10, 60}, Case{90, 39}, Case{177, 17}, Case{178, 16},
                        Case{254, 16}}) {
    EXPECT_EQ(MeshPalette[3 * c.entry], c.red) << c.entry;
  }
  for (int e = 0; e < 255; ++e) {
    EXPECT_EQ(MeshPalette[3 * e + 1], 0) << e;
    EXPECT_EQ(MeshPalette[3 * e + 2], 0) << e;
  }
  for (int e = 2; e < 255; ++e) EXPECT_LE(MeshPalette[3 * e], MeshPalette[3 * (e - 1)]) << e;
  EXPECT_EQ(MeshPalette[0], 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(MeshPalette[3 * 255 + k], 63);
}

TEST_F(MeshesTables, TheFirstFrameCountsATurnAndEveryFurtherTurnTakes960Ticks) {
  MeshShowState s;
  TurnMeshAngles(s);
  EXPECT_EQ(s.turns, 1);
  EXPECT_EQ(s.angle[0], 64);
  EXPECT_EQ(s.angle[1], 0);
  EXPECT_EQ(s.angle[2], 5760 - 96);
  int ticks = 0;
  while (s.turns == 1) {
    SetMeshIncrements(s, 16);
    TurnMeshAngles(s);
    ticks += 16;
  }
  EXPECT_EQ(ticks, 960);
  EXPECT_EQ(s.angle[1], 0) << "the second angle waits for phase 8";
}

// ---- The breathing and the shatter ---------------------------------------------

TEST(MeshesShatter, RecordsFromTheirNoiseBytes) {
  struct Case {
    uint8_t noise;
    int32_t value;
  };
  for (const Case& c : {Case{8, 637}, Case{9, 51}, Case{0, 592}, Case{255, 1450}}) {
    EXPECT_EQ(ShatterSpeed(c.noise), c.value) << int{c.noise};
  }
  for (const Case& c : {Case{50, 370}, Case{51, 251}, Case{199, 399}, Case{200, 300}, Case{255, 327}, Case{0, 320}}) {
    EXPECT_EQ(ShatterReach(c.noise), c.value) << int{c.noise};
  }
  const ShatterRecords records = BuildShatterRecords();
  std::set<int32_t> speeds;
  for (int i = 0; i < kSheetFaces; ++i) {
    EXPECT_EQ(records[i].vx, ShatterSpeed(NoiseBytes[13 * i])) << i;
    EXPECT_EQ(records[i].vy, ShatterReach(NoiseBytes[13 * i + 1])) << i;
    EXPECT_EQ(records[i].position, 0);
    EXPECT_EQ(records[i].direction, i % 2);
    speeds.insert(records[i].vx);
  }
  EXPECT_GT(speeds.size(), 150u) << "the pieces fly apart at many speeds";
}

TEST(MeshesShatter, TheBreathingEndsPastTheFullWaveAfterTheSecondWrap) {
  struct Case {
    int32_t angle;
    int wraps;
    bool ends;
    int32_t angle_after;
  };
  const Case cases[] = {
      {1500, 1, false, 1500},  // before the second wrap nothing ends
      {1279, 2, false, 1279},
      {1280, 2, false, 1440},  // snapped: the last frame shows the full wave
      {1440, 2, false, 1440},
      {1441, 2, true, 1441},   // straight past 1440 without the snap
      {1500, 3, true, 1500},
  };
  for (const Case& c : cases) {
    int32_t angle = c.angle;
    EXPECT_EQ(BreathEnds(angle, c.wraps), c.ends) << c.angle << " " << c.wraps;
    EXPECT_EQ(angle, c.angle_after) << c.angle << " " << c.wraps;
  }
}

}  // namespace
