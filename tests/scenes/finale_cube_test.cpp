/*
 * Runs the cube's phases one at a time, from the drop to the fade, and checks the state they
 * leave. Phase, clock, position and colours sit in the global Cube, so a test can enter a phase by
 * setting fields instead of playing the earlier ones. RunPhase then calls the handler until the
 * phase changes. The drop and zoom tests repeat this with several tick counts, since the end
 * values must not depend on the frame rate.
 */
#include <gtest/gtest.h>

#include "runtime/buffers.h"
#include "scenes/finale/gouraud_cube.h"
#include "tests/scenes/finale_support.h"

namespace {

using finale_test::FinaleMachine;

class GouraudCubePhases : public FinaleMachine {
 protected:
  void SetUp() override {
    FinaleMachine::SetUp();
    // Palette 1 rises with the component index, palette 2 falls.
    for (int i = 0; i < 768; ++i) {
      DacPalette[i] = static_cast<uint8_t>(i % 256);
      // The two palettes add up to 255 in each component, so they differ everywhere, even after
      // the division by 4, and a component left at palette 1 would be noticed.
      Cube.palette2[i] = static_cast<uint8_t>(255 - i % 256);
    }
    ResetCube();
  }
  // Runs the phase's handler with `ticks` per frame, the clock moving with
  // it, until the phase changes; returns the frames it took.
  int RunPhase(uint16_t ticks) {
    const CubePhase phase = Cube.phase;
    int frames = 0;
    while (Cube.phase == phase) {
      RunCubePhase(ticks);
      Cube.clock = static_cast<uint16_t>(Cube.clock + ticks);
      // Ends the loop if a handler never leaves its phase, so the test fails on its phase check
      // instead of hanging.
      if (++frames > 100000) break;
    }
    return frames;
  }
};

TEST_F(GouraudCubePhases, TheDropEndsAtTheCentreWhateverTheTickCounts) {
  for (uint16_t ticks : {1, 7, 16, 333, 2000}) {
    ResetCube();
    RunPhase(ticks);
    EXPECT_EQ(Cube.phase, kCubeHold) << ticks;
    EXPECT_EQ(Cube.y_centre, 100) << ticks;
  }
  ResetCube();
  RunCubePhase(0);
  EXPECT_EQ(Cube.y_centre, -400);  // the cube starts above the screen
}

TEST_F(GouraudCubePhases, TheZoomsEndExactlyAtTheirDistancesAndThresholds) {
  for (uint16_t ticks : {3, 16, 37, 500}) {
    ResetCube();
    Cube.phase = kCubeZoomIn;
    Cube.clock = 6000;
    RunPhase(ticks);
    EXPECT_EQ(Cube.phase, kCubeZoomOut);
    EXPECT_EQ(Cube.distance, 655360) << ticks;
    // One zoom amount drives both values. 393,216 takes the distance from 1,048,576 to 655,360 and
    // moves the threshold by (−320 × 393,216) >> 10 = −122,880, from 4,055,040 to 3,932,160.
    EXPECT_EQ(Cube.threshold, 3932160) << ticks;
    // Nothing moves before the clock reaches 12,000.
    Cube.clock = 11999;
    RunCubePhase(ticks);
    EXPECT_EQ(Cube.distance, 655360);
    Cube.clock = 12000;
    RunPhase(ticks);
    EXPECT_EQ(Cube.phase, kCubeBlend);
    EXPECT_EQ(Cube.distance, 1048576) << ticks;
    EXPECT_EQ(Cube.threshold, 4055040) << ticks;
  }
}

TEST_F(GouraudCubePhases, TheZoomMovesDistanceAndThresholdTogether) {
  Cube.phase = kCubeZoomIn;
  Cube.clock = 6400;
  Cube.zoom = 1000;
  RunCubePhase(10);
  EXPECT_EQ(Cube.distance, 1048576 - 1000);
  EXPECT_EQ(Cube.threshold, 4055040 + ((-320 * 1000) >> 10));
  // The frame uses the old zoom of 1000 and then moves it on, by 256 for each of the 10 ticks.
  EXPECT_EQ(Cube.zoom, 1000 + 2560);
}

TEST_F(GouraudCubePhases, TheBlendEndsOnPaletteTwoAndLeavesTheOtherColours) {
  const auto colour_0 = DacEntry(0);
  const auto colour_141 = DacEntry(141);
  Cube.phase = kCubeBlend;
  // Half way: each component moves by (1024 − cos 45°) of the difference.
  Cube.blend_angle = 720;
  RunCubePhase(0);
  const int f = 1024 - CosineTable[45];
  EXPECT_EQ(DacEntry(1)[0], (DacPalette[3] + (((Cube.palette2[3] - DacPalette[3]) * f) >> 10)) / 4);
  Cube.blend_angle = 0;
  RunPhase(100);
  EXPECT_EQ(Cube.phase, kCubeFade);
  // Angles are in sixteenths of a degree: 1440 is 90°, where the cosine is 0 and the whole
  // difference has been added.
  EXPECT_EQ(Cube.blend_angle, 1440);
  for (int colour = 1; colour <= 140; ++colour) {
    const auto entry = DacEntry(static_cast<uint8_t>(colour));
    for (int c = 0; c < 3; ++c) ASSERT_EQ(entry[c], Cube.palette2[3 * colour + c] / 4) << colour;
  }
  EXPECT_EQ(DacEntry(0), colour_0);
  EXPECT_EQ(DacEntry(141), colour_141);
}

TEST_F(GouraudCubePhases, TheFadeWaitsForItsTimeAndEndsInBlack) {
  Cube.phase = kCubeFade;
  Cube.clock = 23990;
  // The clock is compared before this frame's 100 ticks are added, so 23990 is still too early.
  RunCubePhase(100);
  EXPECT_EQ(Cube.fade_angle, 2880);  // not yet
  Cube.clock = 24000;
  RunPhase(50);
  EXPECT_EQ(Cube.phase, kCubeDone);
  EXPECT_GT(Cube.fade_angle, 4320);
  for (int colour = 1; colour <= 140; ++colour) {
    const auto entry = DacEntry(static_cast<uint8_t>(colour));
    // The last step written was at most 270°, where (p + p × −1024 >> 10) / 4 is 0.
    for (int c = 0; c < 3; ++c) ASSERT_LE(entry[c], Cube.palette2[3 * colour + c] / 4 / 8) << colour;
  }
}

TEST(GouraudCubeColours, CornerColoursStayWithinTheRampAndTurnAtItsEnds) {
  ResetCube();
  for (int32_t step : {2, 6, 50, 138, 139, 300, 4000}) {
    for (int frame = 0; frame < 40; ++frame) {
      MoveCornerColours(step);
      for (int k = 0; k < kCubeCorners; ++k) {
        ASSERT_GE(Cube.colour[k], 1) << step;
        ASSERT_LE(Cube.colour[k], 140) << step;
      }
    }
  }
  ResetCube();
  // Corner 8 starts at 140, rising: it sticks at the top and turns.
  MoveCornerColours(2);
  EXPECT_EQ(Cube.colour[7], 140);
  // The step that hits the end also turns the direction, so the next one already goes down to 138.
  EXPECT_FALSE(Cube.rising[7]);
  MoveCornerColours(2);
  EXPECT_EQ(Cube.colour[7], 138);
  EXPECT_EQ(Cube.colour[0], 17 + 4);
}

}  // namespace
