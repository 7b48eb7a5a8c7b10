#include "render/rotation.h"

#include "render_test_support.h"
#include "runtime/fixed.h"

namespace {

using render_test::RenderTest;

class RotationTest : public RenderTest {};

TEST_F(RotationTest, ZeroAnglesGiveTheIdentity) {
  BuildRotation(0, 0, 0);
  const Rotation& m = RotationMatrix;
  EXPECT_EQ(m.m1, 0);
  EXPECT_EQ(m.m2, 0);
  EXPECT_EQ(m.m3, 1024);
  EXPECT_EQ(m.m4, 1048576);
  EXPECT_EQ(m.m5, 0);
  EXPECT_EQ(m.m6, 0);
  EXPECT_EQ(m.m7, 0);
  EXPECT_EQ(m.m8, 1048576);
  EXPECT_EQ(m.m9, 0);
}

TEST_F(RotationTest, FocalLengthIs1228) {
  FocalLength = 0;
  EXPECT_EQ(SetFocalLength(), 1228);
  EXPECT_EQ(FocalLength, 1228);
}

struct ProjectionCase {
  int a, b, c;
  int32_t x, y, z, distance;
  ProjectedPoint expected;
};

TEST_F(RotationTest, ProjectsTheWorkedExamples) {
  const ProjectionCase cases[] = {
      {0, 0, 0, 10, 0, 0, 7340032, {1, 0, 7340032}},
      {0, 0, 0, 100, 50, 0, 1048576, {119, 50, 1048576}},
      // a turns (100, 0, 0) 100 units away from the viewer.
      {90, 0, 0, 100, 0, 0, 1048576, {0, 0, 1458176}},
      // b turns it downwards on the screen.
      {0, 90, 0, 100, 0, 0, 1048576, {0, 100, 1048576}},
      // c brings (0, 100, 0) 100 units towards the viewer.
      {0, 0, 90, 0, 100, 0, 1048576, {0, 0, 638976}},
      // Negative offsets divide truncating toward zero.
      {0, 0, 0, -100, -50, 0, 1048576, {-119, -50, 1048576}},
  };
  for (const ProjectionCase& t : cases) {
    BuildRotation(t.a, t.b, t.c);
    const ProjectedPoint p = ProjectPoint(t.x, t.y, t.z, t.distance);
    SCOPED_TRACE(::testing::Message() << "angles " << t.a << "," << t.b << "," << t.c << " point " << t.x << ","
                                      << t.y << "," << t.z);
    EXPECT_EQ(p.h, t.expected.h);
    EXPECT_EQ(p.v, t.expected.v);
    EXPECT_EQ(p.depth, t.expected.depth);
  }
}

TEST_F(RotationTest, MatrixEntriesRoundTowardMinusInfinity) {
  // 30°, 40°, 50°: sin 30 = 512, cos 30 = 886, sin 40 = 658, cos 40 = 784, sin 50 = 784, cos 50 = 658.
  BuildRotation(30, 40, 50);
  const Rotation& m = RotationMatrix;
  EXPECT_EQ(m.m1, (784 * 512) >> 10);
  EXPECT_EQ(m.m2, -(((784 * 886) >> 10) + ((((658 * 658) >> 10) * 512) >> 10)));
  EXPECT_EQ(m.m3, ((658 * 886) >> 10) - ((((658 * 784) >> 10) * 512) >> 10));
  EXPECT_EQ(m.m4, 886 * 784);
  EXPECT_EQ(m.m5, 784 * 512 - ((658 * 886 * 658) >> 10));
  EXPECT_EQ(m.m6, -(658 * 512) - ((784 * 658 * 886) >> 10));
  EXPECT_EQ(m.m7, 658 * 1024);
  EXPECT_EQ(m.m8, 658 * 784);
  EXPECT_EQ(m.m9, 784 * 784);
  // An angle past 180° makes products negative; the shift then rounds down.
  BuildRotation(200, 0, 0);  // sin 200 = -350
  EXPECT_EQ(RotationMatrix.m1, -350);
  BuildRotation(200, 10, 0);  // cos 10 = 1008: -352800 >> 10 = -344.53 → -345
  EXPECT_EQ(RotationMatrix.m1, -345);
}

TEST_F(RotationTest, DepthAtOrBehindTheViewerIsReplaced) {
  // Depth exactly 0 and negative depths both become 28672.
  ProjectedPoint p = ProjectPoint(100, 50, 0, 0);
  EXPECT_EQ(p.depth, kFarDepth);
  EXPECT_EQ(p.h, (102400 * 1228) / 28672);
  EXPECT_EQ(p.v, (50 * 1048576) / 28672);
  p = ProjectPoint(0, 0, -10, 4096);
  EXPECT_EQ(p.depth, kFarDepth);
  EXPECT_EQ(p.h, 0);
}

TEST_F(RotationTest, ScaledProjectionDividesByNegativeDepthsAndScales) {
  // depth = -40960: h = 102400 × 1228 / -40960 = -3070, v = 50 × 2^20 / -40960 = -1280.
  ProjectedPoint p = ProjectPointScaled(100, 50, 0, -40960);
  EXPECT_EQ(p.depth, -40960);
  EXPECT_EQ(p.h, -3070);
  EXPECT_EQ(p.v, -1280);
  ScaleX = 1451;
  ScaleY = 170;
  p = ProjectPointScaled(100, 50, 0, 1048576);
  EXPECT_EQ(p.h, (119 * 1451) >> 10);
  EXPECT_EQ(p.v, (50 * 170) >> 10);
  p = ProjectPointScaled(-100, -50, 0, 1048576);
  EXPECT_EQ(p.h, (-119 * 1451) >> 10);  // -168.6 → -169
  EXPECT_EQ(p.h, -169);
  EXPECT_EQ(p.v, -9);  // -8.3 → -9
  // Only a depth of exactly 0 is replaced.
  p = ProjectPointScaled(100, 50, 0, 0);
  EXPECT_EQ(p.depth, kFarDepth);
}

TEST_F(RotationTest, QuotientsPast32BitsWrapAndADepthOfMinusOneDoesNotTrap) {
  // Unturned, (2047, 0, 0) has the horizontal numerator 2047 × 2^10 × 1228 =
  // 2,574,045,184, past 32 bits: its quotient is cut to 32 bits.
  EXPECT_EQ(ProjectPoint(2047, 0, 0, 1).h, -1720922112);  // 2,574,045,184 − 2^32
  EXPECT_EQ(ProjectPoint(2047, 0, 0, 3).h, 858015061);
  // (0, −2048, 0) has the vertical numerator −2^31; divided by −1 that is
  // 2^31, which wraps to −2^31.
  ScaleY = 1;
  EXPECT_EQ(ProjectPointScaled(0, -2048, 0, -1).v, -(1 << 21));  // −2^31 × 1 >> 10
}

TEST_F(RotationTest, QuotientsBesideWholeNumbersTruncateAsIntegersDo) {
  // Unturned, (x, y, 0) has the numerators x × 2^10 × 1228 and y × 2^20, and
  // its depth is the distance: depths one either side of numerator / k put
  // the quotients just above and just below whole numbers, where a division
  // that rounds would be one off.
  for (const int32_t n : {1, 3, 1000, 2047, -2048}) {
    const int64_t horizontal = int64_t{n} * 1024 * 1228;
    const int64_t vertical = int64_t{n} << 20;
    for (const int64_t k : {1, 2, 3, 7, 100, 4095, 65536, 1000003}) {
      for (const int64_t around : {horizontal / k, vertical / k}) {
        for (const int64_t delta : {-1, 0, 1}) {
          const int64_t depth = (around < 0 ? -around : around) + delta;
          if (depth <= 0 || depth > INT32_MAX) continue;
          SCOPED_TRACE(::testing::Message() << "n " << n << " depth " << depth);
          const int32_t d = static_cast<int32_t>(depth);
          const ProjectedPoint p = ProjectPoint(n, n, 0, d);
          EXPECT_EQ(p.h, static_cast<int32_t>(horizontal / depth));
          EXPECT_EQ(p.v, static_cast<int32_t>(vertical / depth));
          const ProjectedPoint behind = ProjectPointScaled(n, n, 0, -d);
          EXPECT_EQ(behind.h, fx::MulSar(static_cast<int32_t>(horizontal / -depth), 1024, 10));
          EXPECT_EQ(behind.v, fx::MulSar(static_cast<int32_t>(vertical / -depth), 1024, 10));
        }
      }
    }
  }
}

}  // namespace
