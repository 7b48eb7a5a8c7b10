#include "render/fillers.h"

#include "render_test_support.h"

namespace {

using render_test::Empty;
using render_test::FilledRows;
using render_test::FrameIsEmpty;
using render_test::Pixel;
using render_test::RenderTest;
using render_test::Span;
using render_test::RowSpan;
using render_test::SpanOfRow;

class FillTriangleTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    FillColour = 0x0505;
  }
};

struct OrderCase {
  ScreenPoint a, b, c;
  RowSpan top_row;
  int shift;  // 1 when the walk starts from the right-hand top vertex
};

// The same flat-topped triangle in every vertex order. The top vertex is the
// first of the two on row 10 in the order the tie-breaks pick, and the flat
// edge from it ends one column short of its other end.
TEST_F(FillTriangleTest, VertexOrderDecidesTheFlatEdge) {
  const ScreenPoint left{10, 10}, right{50, 10}, bottom{30, 30};
  const OrderCase cases[] = {
      {left, right, bottom, Span(11, 49), 0},  {right, left, bottom, Span(9, 49), 1},  {left, bottom, right, Span(11, 49), 0},
      {right, bottom, left, Span(9, 49), 1},   {bottom, left, right, Span(11, 49), 0}, {bottom, right, left, Span(9, 49), 1},
  };
  for (const OrderCase& t : cases) {
    std::memset(BackBuffer, 0, sizeof BackBuffer);
    FillTriangle(t.a, t.b, t.c);
    SCOPED_TRACE(::testing::Message() << "order (" << t.a.x << "," << t.a.y << ") (" << t.b.x << "," << t.b.y
                                      << ") (" << t.c.x << "," << t.c.y << ")");
    EXPECT_EQ(SpanOfRow(10), t.top_row);
    // Below the top row the edge from the top vertex is one step ahead of
    // the edge that starts at the other end of the flat edge.
    for (int row = 11; row < 30; ++row) {
      EXPECT_EQ(SpanOfRow(row), Span(row + 1 - t.shift, 60 - row - t.shift)) << "row " << row;
    }
    EXPECT_EQ(SpanOfRow(30), Empty());
    EXPECT_EQ(Pixel(12, 11), 5);
  }
}

TEST_F(FillTriangleTest, DegenerateTrianglesFillTheirTopRow) {
  // All three on one row: exactly that row, between the two flat edges' ends.
  FillTriangle({10, 50}, {60, 50}, {30, 50});
  EXPECT_EQ(FilledRows(), std::vector<int>{50});
  EXPECT_EQ(SpanOfRow(50), Span(29, 59));
  // A flat edge of zero width steps one column left.
  std::memset(BackBuffer, 0, sizeof BackBuffer);
  FillTriangle({20, 10}, {20, 10}, {40, 30});
  EXPECT_EQ(SpanOfRow(10), Span(19, 21));
  EXPECT_EQ(SpanOfRow(11), Span(21, 22));
}

struct RejectionCase {
  const char* what;
  ScreenPoint a, b, c;
  bool draws;
};

TEST_F(FillTriangleTest, RejectsTrianglesOffScreenOrTooTall) {
  const RejectionCase cases[] = {
      {"top at row 200", {0, 200}, {50, 250}, {100, 260}, false},
      {"top at row 199", {0, 199}, {50, 250}, {100, 260}, true},
      {"lowest vertex above row 0", {0, -60}, {80, -1}, {40, -30}, false},
      {"lowest vertex at row 1", {0, -60}, {80, 1}, {40, -30}, true},
      {"55000 rows tall", {0, -54900}, {300, 100}, {0, 100}, true},
      {"55001 rows tall", {0, -54900}, {300, 101}, {0, 101}, false},
  };
  for (const RejectionCase& t : cases) {
    std::memset(BackBuffer, 0, sizeof BackBuffer);
    FillTriangle(t.a, t.b, t.c);
    EXPECT_EQ(!FrameIsEmpty(), t.draws) << t.what;
  }
}

TEST_F(FillTriangleTest, RowsAboveTheScreenAreWalkedNotDrawn) {
  // Edge 1 gains one column per row from (0, -20); edge 2 stays at column 0.
  FillTriangle({0, -20}, {40, 20}, {0, 20});
  for (int row = 0; row < 20; ++row) EXPECT_EQ(SpanOfRow(row), Span(0, row + 21)) << "row " << row;
  EXPECT_EQ(SpanOfRow(20), Empty());
}

struct ClipCase {
  const char* what;
  bool wide;
  ScreenPoint a, b, c;
  int row;
  RowSpan span;
};

TEST_F(FillTriangleTest, ClipsSpansAtBothSides) {
  const ClipCase cases[] = {
      {"wholly left", false, {-100, 10}, {-50, 10}, {-70, 50}, 20, Empty()},
      {"wholly right", false, {400, 10}, {500, 10}, {450, 50}, 20, Empty()},
      {"wholly right of 316 in wide mode", true, {317, 10}, {340, 10}, {317, 50}, 20, Empty()},
      {"crossing column 0", false, {-20, 10}, {20, 10}, {-20, 30}, 10, Span(0, 19)},
      {"crossing the right limit", false, {300, 10}, {340, 10}, {300, 50}, 10, Span(300, 318)},
      {"crossing the right limit, wide", true, {300, 10}, {340, 10}, {300, 50}, 10, Span(300, 318)},
      {"inside the limit, wide", true, {300, 10}, {340, 10}, {300, 50}, 35, Span(300, 317)},
      {"one pixel widened to three", true, {100, 50}, {100, 50}, {100, 50}, 50, Span(99, 101)},
  };
  for (const ClipCase& t : cases) {
    std::memset(BackBuffer, 0, sizeof BackBuffer);
    WideSpanMode = t.wide;
    FillTriangle(t.a, t.b, t.c);
    EXPECT_EQ(SpanOfRow(t.row), t.span) << t.what;
  }
}

TEST_F(FillTriangleTest, ColumnThreeNineteenIsNeverWritten) {
  for (bool wide : {false, true}) {
    std::memset(BackBuffer, 0xEE, sizeof BackBuffer);
    WideSpanMode = wide;
    FillTriangle({-1000, -100}, {2000, -100}, {160, 5000});
    for (int row = 0; row < kScreenHeight; ++row) {
      ASSERT_EQ(Pixel(0, row), 5) << "wide " << wide << " row " << row;
      ASSERT_EQ(Pixel(318, row), 5) << "wide " << wide << " row " << row;
      ASSERT_EQ(Pixel(319, row), 0xEE) << "wide " << wide << " row " << row;
    }
    EXPECT_EQ(BackBuffer[kFrameBytes], 0xEE) << "nothing below the frame";
  }
}

class FillRampTriangleTest : public RenderTest {};

TEST_F(FillRampTriangleTest, SpansRunThroughTheRampFromLeftToRight) {
  // Row 10 is 3 pixels wide, row 11 two pixels.
  FillColour = 192;
  FillRampTriangle({100, 10}, {103, 10}, {100, 12});
  EXPECT_EQ(Pixel(99, 10), 0);
  EXPECT_EQ(Pixel(100, 10), 197);
  EXPECT_EQ(Pixel(101, 10), 202);
  EXPECT_EQ(Pixel(102, 10), 207);
  EXPECT_EQ(Pixel(103, 10), 0);
  EXPECT_EQ(Pixel(100, 11), 199);
  EXPECT_EQ(Pixel(101, 11), 207);
  EXPECT_EQ(FilledRows(), (std::vector<int>{10, 11}));
}

TEST_F(FillRampTriangleTest, RampDirectionDoesNotDependOnTheEdges) {
  FillColour = 192;
  for (bool right_edge_first : {true, false}) {
    std::memset(BackBuffer, 0, sizeof BackBuffer);
    const ScreenPoint right{104, 14}, left{96, 14};
    FillRampTriangle({100, 10}, right_edge_first ? right : left, right_edge_first ? left : right);
    EXPECT_EQ(SpanOfRow(10), Span(99, 101));
    EXPECT_EQ(Pixel(99, 10), 197);
    EXPECT_EQ(Pixel(100, 10), 202);
    EXPECT_EQ(Pixel(101, 10), 207);
  }
}

TEST_F(FillRampTriangleTest, RampIndicesWrapAndSinglePixelsGetTheTop) {
  FillColour = 250;
  FillRampTriangle({100, 10}, {103, 10}, {100, 12});
  EXPECT_EQ(Pixel(100, 10), 255);
  EXPECT_EQ(Pixel(101, 10), 4);
  EXPECT_EQ(Pixel(102, 10), 9);
  std::memset(BackBuffer, 0, sizeof BackBuffer);
  FillColour = 176;
  FillRampTriangle({50, 20}, {50, 20}, {50, 20});  // one pixel at column 49
  EXPECT_EQ(SpanOfRow(20), Span(49, 49));
  EXPECT_EQ(Pixel(49, 20), 191);
}

TEST_F(FillRampTriangleTest, SpanPastTheSegmentEndWrapsToItsStart) {
  // Row 199 from column 1855 starts at offset 65535; the 16-bit offset then
  // wraps to 0. Ten pixels, steps of 1.5 ramp entries.
  FillColour = 16;
  FillRampTriangle({1855, 199}, {1865, 199}, {1855, 201});
  EXPECT_EQ(BackBuffer[65535], 17);
  EXPECT_EQ(BackBuffer[0], 19);
  EXPECT_EQ(BackBuffer[8], 31);
  EXPECT_EQ(BackBuffer[9], 0);
}

TEST_F(FillRampTriangleTest, ClipsRowsOnly) {
  FillColour = 16;
  FillRampTriangle({0, -20}, {40, 20}, {0, 20});
  for (int row = 0; row < 20; ++row) EXPECT_EQ(SpanOfRow(row), Span(0, row + 21)) << "row " << row;
  EXPECT_EQ(SpanOfRow(20), Empty());
  std::memset(BackBuffer, 0, sizeof BackBuffer);
  FillRampTriangle({0, 190}, {40, 260}, {0, 260});
  EXPECT_EQ(FilledRows().back(), 199);
}

}  // namespace
