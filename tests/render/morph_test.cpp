/*
 * Checks the blend from one vertex list to another. MorphDelta first stores the differences and
 * returns the length of the longer list; MorphStep then adds them to the base, scaled by the sine
 * of MorphAngle, and writes MorphBuffer. A step draws at the current angle before advancing it by
 * FrameTicks, so the result of an advance shows only in the next call. The angle counts sixteenths
 * of a degree and ends at 1440, which is 90°.
 */
#include "render/morph.h"

#include "render_test_support.h"

namespace {

using render_test::RenderTest;

class MorphTest : public RenderTest {
 protected:
  static std::vector<Vertex> Shape(int count, int32_t seed) {
    std::vector<Vertex> shape(count);
    // x and y change with every index, so an entry taken from the wrong position shows up as a
    // wrong difference.
    for (int i = 0; i < count; ++i) shape[i] = {seed + i, 2 * seed - 3 * i, -i * seed};
    return shape;
  }
};

TEST_F(MorphTest, DeltaRepeatsTheShorterList) {
  struct {
    int count_a, count_b;
  } const cases[] = {{400, 400}, {500, 400}, {58, 174}, {1, 3}};
  for (const auto& t : cases) {
    const auto a = Shape(t.count_a, 5), b = Shape(t.count_b, -11);
    const int count = MorphDelta(a.data(), t.count_a, b.data(), t.count_b);
    ASSERT_EQ(count, std::max(t.count_a, t.count_b));
    for (int i = 0; i < count; ++i) {
      const Vertex& from = a[i % t.count_a];
      const Vertex& to = b[i % t.count_b];
      ASSERT_EQ(MorphDeltaList[i].x, to.x - from.x) << t.count_a << "/" << t.count_b << " entry " << i;
      ASSERT_EQ(MorphDeltaList[i].y, to.y - from.y);
      ASSERT_EQ(MorphDeltaList[i].z, to.z - from.z);
    }
  }
  // 500 against 400: entries 400..499 take the target's first 100 vertices.
  const auto a = Shape(500, 1), b = Shape(400, 2);
  MorphDelta(a.data(), 500, b.data(), 400);
  // Entry 400 wraps to target vertex 400 % 400 = 0 and entry 499 to 99, so the shorter list may be
  // repeated in part.
  EXPECT_EQ(MorphDeltaList[400].x, b[0].x - a[400].x);
  EXPECT_EQ(MorphDeltaList[499].z, b[99].z - a[499].z);
}

TEST_F(MorphTest, AngleZeroGivesTheBaseAndTheEndGivesTheTarget) {
  const auto a = Shape(50, 3), b = Shape(50, -7);
  const int count = MorphDelta(a.data(), 50, b.data(), 50);
  MorphAngle = 0;
  FrameTicks = 500;
  // The buffer equals the base although 500 ticks are pending, because the angle is still 0 when
  // the shape is computed.
  EXPECT_FALSE(MorphStep(a.data(), 50, count));
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(MorphBuffer[i].x, a[i].x);
    ASSERT_EQ(MorphBuffer[i].z, a[i].z);
  }
  EXPECT_EQ(MorphAngle, 500);
  EXPECT_FALSE(MorphStep(a.data(), 50, count));
  EXPECT_EQ(MorphAngle, 1000);
  // 1000 + 424 reaches 1424: snapped to 1440 instead of overshooting.
  FrameTicks = 424;
  // This call still draws at angle 1000, so it returns false even though it moves the angle to the
  // end.
  EXPECT_FALSE(MorphStep(a.data(), 50, count));
  EXPECT_EQ(MorphAngle, kMorphAngleEnd);
  // The call at 1440 draws the target exactly and reports the end.
  EXPECT_TRUE(MorphStep(a.data(), 50, count));
  EXPECT_EQ(MorphAngle, kMorphAngleEnd);
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(MorphBuffer[i].x, b[i].x);
    ASSERT_EQ(MorphBuffer[i].y, b[i].y);
    ASSERT_EQ(MorphBuffer[i].z, b[i].z);
  }
}

TEST_F(MorphTest, StepJustBelowTheSnapIsKept) {
  const Vertex v{0, 0, 0};
  MorphDelta(&v, 1, &v, 1);
  MorphAngle = 1000;
  FrameTicks = 423;
  MorphStep(&v, 1, 1);
  // The snap starts at 1424 = 89 × 16; 1000 + 423 stops one short of it and is stored unchanged.
  EXPECT_EQ(MorphAngle, 1423);
}

TEST_F(MorphTest, InBetweenShapeScalesTheDeltaBySine) {
  // At 30° the sine is 512: half the delta, shifted with rounding down.
  const Vertex from[] = {{10, 10, 10}};
  const Vertex to[] = {{13, 7, 10}};
  MorphDelta(from, 1, to, 1);  // delta (3, -3, 0)
  MorphAngle = 30 * 16 + 15;   // still read as whole degree 30
  MorphStep(from, 1, 1);
  // 3 × 512 >> 10 is 1 and −3 × 512 >> 10 is −2, so rounding down moves x by 1 but y by 2.
  EXPECT_EQ(MorphBuffer[0].x, 11);
  EXPECT_EQ(MorphBuffer[0].y, 8);
  EXPECT_EQ(MorphBuffer[0].z, 10);
}

TEST_F(MorphTest, ShortBaseRepeatsFromItsStart) {
  // A 58-point part flowing into 174 points: the base repeats three times.
  const auto part = Shape(58, 4), whole = Shape(174, 9);
  const int count = MorphDelta(part.data(), 58, whole.data(), 174);
  MorphAngle = 0;
  MorphStep(part.data(), 58, count);
  // The base has to wrap here exactly as it did in MorphDelta; otherwise the full delta at the end
  // angle would not cancel it and the target would be missed.
  for (int i = 0; i < count; ++i) ASSERT_EQ(MorphBuffer[i].y, part[i % 58].y) << "entry " << i;
  MorphAngle = kMorphAngleEnd;
  MorphStep(part.data(), 58, count);
  for (int i = 0; i < count; ++i) ASSERT_EQ(MorphBuffer[i].y, whole[i].y) << "entry " << i;
}

}  // namespace
