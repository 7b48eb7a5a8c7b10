#include <gtest/gtest.h>

#include "render/rotation.h"
#include "runtime/trig.h"
#include "runtime/timer.h"
#include "scenes/finale/tunnel.h"
#include "tests/scenes/finale_support.h"

namespace {

class TunnelRings : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTrigTables();
    SetFocalLength();
    BuildRotation(0, 0, 0);
    Tunnel.path.fill({160, 100, 250});
    Tunnel.position = 0;
    Tunnel.ring_count = kTunnelRings;
  }
};

TEST_F(TunnelRings, TheTubeGrowsFromOneRingToTenAndShrinksAtTheEnd) {
  struct Case {
    int position, ring_count, slots;
  };
  for (const Case& c : {Case{0, 10, 1}, Case{1, 10, 2}, Case{8, 10, 9}, Case{9, 10, 10}, Case{500, 10, 10},
                        Case{1666, 10, 10}, Case{1666, 3, 3}, Case{1666, 1, 1}}) {
    Tunnel.position = c.position;
    Tunnel.ring_count = c.ring_count;
    BuildRings();
    EXPECT_EQ(Tunnel.slots, c.slots) << c.position << " " << c.ring_count;
  }
}

TEST_F(TunnelRings, EntriesComeCloserEachFrameTheyAreDrawn) {
  Tunnel.position = 4;
  BuildRings();
  BuildRings();
  for (int e = 0; e <= 4; ++e) EXPECT_EQ(Tunnel.path[e].z, 200) << e;
  EXPECT_EQ(Tunnel.path[5].z, 250);
}

TEST_F(TunnelRings, RingsOnAStraightPathAreCentredOnTheScreen) {
  Tunnel.position = 300;
  BuildRings();
  for (int g = 0; g < Tunnel.slots; ++g) {
    const ScreenPoint* ring = Tunnel.rings[g];
    for (int j = 0; j < 6; ++j) {
      // Points j, 11 − j, 12 + j and 23 − j mirror each other about the centre.
      EXPECT_EQ(ring[j].x + ring[6 + j].x, 320) << g << " " << j;
      EXPECT_EQ(ring[j].y + ring[18 + j].y, 200) << g << " " << j;
      EXPECT_EQ(ring[j].y, ring[6 + j].y);
    }
  }
  // The farthest ring (z = 225) is the smallest: r = 75 × 307 / 353 columns.
  const int32_t r = ProjectPoint(75, 0, 225, 1048576).h;
  EXPECT_EQ(Tunnel.rings[0][0].x, 160 + ((r * CosineTable[7]) >> 10));
  EXPECT_EQ(Tunnel.rings[0][0].y, 100 + ((((r * 853) >> 10) * SineTable[7]) >> 10));
}

TEST_F(TunnelRings, AnEntrySevenBackSteersTheRing) {
  Tunnel.position = 7;
  Tunnel.path[0] = {180, 90, 250};
  Tunnel.path[7] = {200, 110, 250};
  BuildRings();
  const int32_t r = ProjectPoint(75, 0, 225, 1048576).h;
  // Slot 0 holds entry 7: its centre is (200 − 20, 110 + 10).
  EXPECT_EQ(Tunnel.rings[0][0].x, 180 + ((r * CosineTable[7]) >> 10));
  // Entry 0, in the nearest slot, has nothing seven back and keeps its own centre.
  const int32_t r0 = ProjectPoint(75, 0, 225, 1048576).h;
  EXPECT_EQ(Tunnel.rings[7][0].x, 180 + ((r0 * CosineTable[7]) >> 10));
}

TEST_F(TunnelRings, EveryCornerOfEveryRingAtEveryDepthHasItsFigures) {
  // A straight stretch of the path; the ten rings start 5 apart in depth,
  // and twenty frames bring each through every depth a ring is drawn at.
  Tunnel.position = 300;
  for (int k = 0; k < kTunnelRings; ++k) Tunnel.path[300 - k].z = static_cast<int16_t>(250 - 5 * k);
  for (int frame = 0; frame < 20; ++frame) {
    BuildRings();
    ASSERT_EQ(Tunnel.slots, kTunnelRings);
    for (int k = 0; k < kTunnelRings; ++k) {
      const int32_t z = Tunnel.path[300 - k].z;
      // Radius: the screen X of (75, 0, z) at viewer distance 1,048,576;
      // the vertical radius 853/1024 of it.
      const int32_t r = ProjectPoint(75, 0, z, 1048576).h;
      const int32_t rv = (r * 853) >> 10;
      for (int j = 0; j < kRingCorners; ++j) {
        const int theta = 7 + 15 * (j % 6);
        const int32_t dx = (r * CosineTable[theta]) >> 10, dy = (rv * SineTable[theta]) >> 10;
        const int quarter = j / 6;
        const int32_t x = 160 + (quarter == 0 || quarter == 3 ? dx : -dx);
        const int32_t y = 100 + (quarter < 2 ? dy : -dy);
        EXPECT_EQ(Tunnel.rings[k][j].x, x) << "depth " << z << ", corner " << j;
        EXPECT_EQ(Tunnel.rings[k][j].y, y) << "depth " << z << ", corner " << j;
      }
    }
  }
}

TEST(TunnelColours, RingsGetTheirColourFromTheirDepth) {
  struct Case {
    int32_t z, colour;
  };
  for (const Case& c : {Case{225, 237}, Case{0, 125}, Case{-248, 1}, Case{-249, 0}, Case{-250, 0}, Case{-251, 1},
                        Case{-400, 1}, Case{300, 19}}) {
    EXPECT_EQ(RingColour(c.z), c.colour) << c.z;
  }
}

class TunnelRun : public finale_test::FinaleMachine {};

TEST_F(TunnelRun, ThePathComesFromTheDataFileAndTheTimeLimitEndsTheFlight) {
  RequireDataFile();
  OpenTimeline();
  GouraudTunnel();
  const auto timeline = CloseTimeline();
  // Entries 0 … 204 wind as the data file says; the rest are straight.
  ReadChunk(ChunkDirectory[14], 1230, LoadBuffer);
  EXPECT_EQ(Tunnel.path[204].x, static_cast<int16_t>(LoadBuffer[204 * 6] | LoadBuffer[204 * 6 + 1] << 8));
  EXPECT_EQ(Tunnel.path[204].y, static_cast<int16_t>(LoadBuffer[204 * 6 + 2] | LoadBuffer[204 * 6 + 3] << 8));
  EXPECT_EQ(Tunnel.path[205].x, 160);
  EXPECT_EQ(Tunnel.path[205].y, 100);
  const finale_test::Event* frames = finale_test::Find(timeline, "frames", "tunnel");
  const finale_test::Event* fade = finale_test::Find(timeline, "phase", "fade");
  ASSERT_NE(frames, nullptr);
  ASSERT_NE(fade, nullptr);
  // 2,430 ticks at 1,193,182 / 17,000 Hz, one frame a retrace; then 91 fade steps.
  const double flight_s = 2430.0 * 17000 / 1193182;
  EXPECT_NEAR(frames->count, flight_s * 70, 2);
  EXPECT_NEAR(static_cast<double>(machine().Now() - fade->t) / finale_test::kRetrace, 91, 1.5);
  EXPECT_EQ(TimerInstalled, false);
}

}  // namespace
