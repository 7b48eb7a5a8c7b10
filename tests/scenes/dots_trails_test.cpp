// The dot trails: what a frame records, erases and draws in video memory, the
// echo palette as the monitor shows it, the morph frames, and the falling
// dots.
#include "scenes/dots/dot_trails.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "render/morph.h"
#include "render/rotation.h"
#include "runtime/noise.h"
#include "runtime/timer.h"
#include "runtime/trig.h"
#include "tests/support/machine_fixture.h"

namespace {

constexpr int32_t kCentreRow = 100;
constexpr int32_t kCentreColumn = 160;

// A point that the identity rotation at unit distance puts on column 160 of `row`.
Vertex OnRow(int row) { return {0, row - kCentreRow, 0}; }
int OffsetOfRow(int row) { return row * 320 + kCentreColumn; }

// Sets up a view in which a point's y plus 100 is its screen row. The tests name pixels by offset
// on that basis, so another centre, distance or rotation here would break their expected numbers.
class DotTrails : public MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    machine().SetVideoMode(0x13);
    BuildTrigTables();
    ResetTrails();
    DotView = {{kCentreColumn, kCentreRow, kUnitDistance}, {0, 0, 0, 0, 0, 0}};
    SetFocalLength();
    BuildRotation(0, 0, 0);
  }

  uint8_t* Video() { return machine().At(0xA000, 0); }

  std::set<int> Lit() {
    std::set<int> lit;
    for (int i = 0; i < 64000; ++i)
      if (Video()[i] != 0) lit.insert(i);
    return lit;
  }

  // The record the next frame writes, read back after it.
  std::vector<uint16_t> RecordAt(uint16_t cursor) {
    std::vector<uint16_t> words;
    const uint16_t count = TrailRing.words[cursor >> 1];
    // The cursor counts bytes, hence the halving to a word index. The cast wraps it at 65536: from
    // cursor 65534 the count is the ring's last word and the next word read is word 0. Item 0 is
    // the count itself, so the result has count + 1 words.
    for (int i = 0; i <= count; ++i) words.push_back(TrailRing.words[static_cast<uint16_t>(cursor + 2 * i) >> 1]);
    return words;
  }

  // An empty list is still a frame: it draws nothing but lets the erase of older frames go on,
  // which the tests use to age a dot.
  void Draw(const std::vector<Vertex>& points) { DrawTrailFrame(points.data(), static_cast<int>(points.size())); }
};

TEST_F(DotTrails, TheScreenShowsExactlyTheLast19Frames) {
  // From a fresh ring, and with the cursors about to wrap inside a record.
  for (uint16_t write_cursor : {uint16_t{38}, uint16_t{65530}, uint16_t{65534}}) {
    SCOPED_TRACE(write_cursor);
    std::fill(Video(), Video() + 64000, 0);
    ResetTrails();
    TrailRing.write_cursor = write_cursor;
    // 38 bytes are 19 one-word records, so the erase has 19 empty frames to pass before it meets
    // the first one drawn here. At 65530 the first record of four words ends in word 0; at 65534
    // its count stands alone at the end.
    TrailRing.read_cursor = static_cast<uint16_t>(write_cursor - 38);

    std::vector<std::vector<int>> drawn;
    for (int frame = 0; frame < 45; ++frame) {
      std::vector<Vertex> points;
      std::vector<int> offsets;
      for (int k = 0; k < 3; ++k) {
        // 45 frames reach row 134, so no row comes twice and no overlap can hide a missed erase.
        const int row = (3 * frame + k) % 190;
        points.push_back(OnRow(row));
        offsets.push_back(OffsetOfRow(row));
      }
      const uint8_t colour = ColourHistory[0];
      Draw(points);
      drawn.push_back(offsets);
      std::set<int> expected;
      // These are 19 frames, the current one included. After frame 20 the set holds frames 2 to
      // 20, so frame 1 must just have gone.
      for (int f = std::max(0, frame - 18); f <= frame; ++f) expected.insert(drawn[f].begin(), drawn[f].end());
      ASSERT_EQ(Lit(), expected) << "after frame " << frame;
      for (int offset : offsets) ASSERT_EQ(Video()[offset], colour) << "frame " << frame;
    }
  }
}

TEST_F(DotTrails, EchoesShowEveryThirdFrameEverDarker) {
  constexpr int kFrames = 25;
  for (int frame = 0; frame < kFrames; ++frame) Draw({OnRow(20 + frame)});
  WaitRetrace();  // the monitor shows the last frame drawn
  const TestHost::Frame& shown = host.last_frame;
  ASSERT_TRUE(shown.graphics);
  const int brightness[19] = {63, 0, 0, 50, 0, 0, 45, 0, 0, 40, 0, 0, 35, 0, 0, 31, 0, 0, 26};
  for (int age = 0; age < kFrames; ++age) {
    // The newest dot is on row 44 and each frame of age is one row up: age 18 is row 26, and age
    // 19, on row 25, is already erased.
    const uint8_t colour = shown.pixels[OffsetOfRow(20 + kFrames - 1 - age)];
    if (age >= 19) {
      EXPECT_EQ(colour, 0) << "erased " << age << " frames on";
      continue;
    }
    // The in-between echoes are still in video memory under a colour number other than 0; it is
    // their palette entry that is black.
    ASSERT_NE(colour, 0) << age;
    EXPECT_EQ(shown.dac[3 * colour], brightness[age]) << age;
    EXPECT_EQ(shown.dac[3 * colour + 1], brightness[age]) << age;
    EXPECT_EQ(shown.dac[3 * colour + 2], 0) << age;
  }
}

TEST_F(DotTrails, AnOffScreenPointIsRecordedAsTheMarkerAndNeverDrawn) {
  const uint16_t cursor = TrailRing.write_cursor;
  // x = 133 projects to column 319 (133 × 1228 / 1024), 134 to column 320.
  Draw({{0, 0, 0}, {133, 99, 0}, {134, 0, 0}, {-200, 0, 0}, {0, 100, 0}, {0, -101, 0}});
  // Word 0 is the count. The points keep their order, and the markers stand for column 320, a
  // column left of 0, and rows 200 and −1.
  EXPECT_EQ(RecordAt(cursor), (std::vector<uint16_t>{6, 32160, 63999, kOffScreenMarker, kOffScreenMarker,
                                                     kOffScreenMarker, kOffScreenMarker}));
  EXPECT_EQ(Lit(), (std::set<int>{32160, 63999}));
  EXPECT_EQ(Video()[kOffScreenMarker], 0);
  // Its erase 19 frames later skips the markers.
  for (int frame = 0; frame < 19; ++frame) Draw({});
  EXPECT_TRUE(Lit().empty());
  EXPECT_EQ(Video()[kOffScreenMarker], 0);
}

TEST_F(DotTrails, APixelDrawnAgainSurvivesTheOlderFramesErase) {
  const Vertex p = OnRow(50);
  Draw({p});
  for (int frame = 1; frame < 4; ++frame) Draw({OnRow(60 + frame)});
  const uint8_t newer = ColourHistory[0];
  Draw({p});
  for (int frame = 5; frame < 20; ++frame) Draw({});
  // Frame 19 erased frame 0's pixels that still showed frame 0's colour.
  EXPECT_EQ(Video()[OffsetOfRow(50)], newer);
  // Frame 4's own erase comes 19 frames after it, in frame 23, the last of this loop.
  for (int frame = 20; frame < 24; ++frame) Draw({});
  EXPECT_EQ(Video()[OffsetOfRow(50)], 0);
  EXPECT_TRUE(Lit().empty());
}

TEST_F(DotTrails, MorphFramesBlendFromTheSourceAndReuseTheShorterList) {
  const Vertex source[2] = {OnRow(90), OnRow(80)};
  const Vertex target[3] = {OnRow(110), OnRow(120), OnRow(130)};
  // Must come before the drawing, which is not given the target and needs the movement worked out
  // here. The longer list sets the count, so point 2 starts from source point 0 again, on row 90.
  ASSERT_EQ(MorphDelta(source, 2, target, 3), 3);
  const struct {
    int step;
    std::vector<uint16_t> record;
    bool ended;
  } cases[] = {
      {0, {3, 28960, 25760, 28960}, false},
      // Point 0 moves 20 rows × S(45) = 723: (20 × 723) >> 10 = 14.
      {45, {3, 33440, 34720, 37920}, false},
      {89, {3, 35360, 38560, 41760}, false},
      {90, {3, 35360, 38560, 41760}, true},
  };
  for (const auto& c : cases) {
    const uint16_t cursor = TrailRing.write_cursor;
    // At step 89 the dots already stand on the target rows 110, 120 and 130, but the end is
    // reported one step later.
    EXPECT_EQ(DrawMorphTrailFrame(source, 2, 3, c.step), c.ended) << c.step;
    EXPECT_EQ(RecordAt(cursor), c.record) << c.step;
  }
}

// ---- The falling dots -------------------------------------------------------

struct DotCloud {
  Vertex dots[kFallingDotCount];
  FallingDot states[kFallingDotCount];
};

TEST(FallingDotsTest, TheDotsStartAboveTheScreenFromTheNoise) {
  DotCloud f;
  const int used = BuildFallingDots(f.dots, f.states);
  EXPECT_GE(used, 4 * kFallingDotCount);
  EXPECT_LE(used, kNoiseByteCount);
  for (int i = 0; i < kFallingDotCount; ++i) {
    EXPECT_GE(f.dots[i].y, -428) << i;
    EXPECT_LE(f.dots[i].y, -173) << i;
    EXPECT_GE(f.states[i].amplitude, 100) << i;
    EXPECT_EQ(f.states[i].state, 0) << i;
  }
  EXPECT_EQ(f.dots[0].x, static_cast<int8_t>(NoiseBytes[0]));
  EXPECT_EQ(f.dots[0].y, static_cast<int8_t>(NoiseBytes[1]) - 300);
  EXPECT_EQ(f.dots[0].z, static_cast<int8_t>(NoiseBytes[2]));
}

// Dot 1 lands in frame 1 and each bounce takes 180 frames, so the tops come at frames 91, 271, 451
// and 631. Each is a quarter of the first height lower: 200, 150, 100, 50.
TEST(FallingDotsTest, ADotLandsAndBouncesFourTimesEachLower) {
  BuildTrigTables();
  DotCloud f;
  for (int i = 0; i < kFallingDotCount; ++i) {
    // The other dots start too far up to land during the test: at 4 rows a frame they fall less
    // than 3,000 rows.
    f.dots[i] = {0, -100000, 0};
    f.states[i] = {150, 0, 0};
  }
  f.dots[1] = {0, 96, 0};
  f.states[1] = {200, 0, 0};
  const struct {
    int frame;
    int32_t y;
    uint8_t state;
  } expected[] = {
      {1, 100, 1},    // past the floor at 99
      {91, -110, 1},  // top of bounce 1: 90 − 200
      {181, 90, 2},   // the phase wraps onto the floor
      {271, -60, 2},  // 90 − (200 × 768) >> 10
      {451, -10, 3},  // 90 − 100
      {631, 40, 4},   // 90 − 50
      {721, 90, 5},
  };
  int frame = 0;
  for (const auto& e : expected) {
    while (frame < e.frame) {
      ASSERT_TRUE(StepFallingDots(f.dots, f.states));
      ++frame;
    }
    EXPECT_EQ(f.dots[1].y, e.y) << "frame " << e.frame;
    EXPECT_EQ(f.states[1].state, e.state) << "frame " << e.frame;
  }
  // The next frame meets the finished dot: the dot before it still falls,
  // the dots after it stay.
  const int32_t before = f.dots[0].y;
  const int32_t after = f.dots[2].y;
  EXPECT_FALSE(StepFallingDots(f.dots, f.states));
  EXPECT_EQ(f.dots[0].y, before + 4);
  EXPECT_EQ(f.dots[2].y, after);
}

TEST(FallingDotsTest, TheFallEndsWhenTheHighestDotFinishesItsFourthBounce) {
  BuildTrigTables();
  DotCloud f;
  BuildFallingDots(f.dots, f.states);
  int32_t highest = -1000;
  for (const Vertex& dot : f.dots) highest = std::max(highest, dot.y);
  // y grows downwards, so the largest y is the dot nearest the floor, which lands and finishes
  // first. It has to pass 99: from −173, 68 frames reach exactly 99 and the 69th goes beyond.
  const int landing = (99 - highest) / 4 + 1;
  int frames = 0;
  while (StepFallingDots(f.dots, f.states)) ++frames;
  EXPECT_EQ(frames, landing + 4 * 180);
  // With our noise a dot starts at −173: it lands after 69 frames.
  EXPECT_EQ(highest, -173);
  EXPECT_EQ(frames, 789);
}

}  // namespace
