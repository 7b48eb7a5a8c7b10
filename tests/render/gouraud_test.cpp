#include "render/gouraud.h"

#include "render_test_support.h"

namespace {

using render_test::Empty;
using render_test::FilledRows;
using render_test::FrameIsEmpty;
using render_test::Pixel;
using render_test::RenderTest;
using render_test::Span;
using render_test::SpanOfRow;

class GouraudTest : public RenderTest {};

TEST_F(GouraudTest, ThreeCornersOnOneRowDrawOneRow) {
  FillGouraudTriangle({10, 50, 40}, {60, 50, 40}, {30, 50, 40});
  EXPECT_EQ(FilledRows(), std::vector<int>{50});
  EXPECT_EQ(SpanOfRow(50), Span(29, 59));
  EXPECT_EQ(Pixel(29, 50), 40);
  EXPECT_EQ(Pixel(59, 50), 40);
}

TEST_F(GouraudTest, FlatTopRowRunsToTheSecondCornerWithItsColour) {
  // Edge A is flat: after its single step it stands at column 49 with colour
  // 60. Edge B runs straight down column 10 at colour 20. The 40 pixels from
  // 10 to 49 step by one index each, the first one already a step in.
  FillGouraudTriangle({10, 10, 20}, {50, 10, 60}, {10, 30, 20});
  EXPECT_EQ(SpanOfRow(10), Span(10, 49));
  for (int x = 10; x <= 49; ++x) EXPECT_EQ(Pixel(x, 10), 21 + (x - 10)) << "column " << x;
  // Then edge A runs on from corner 1 to corner 2.
  EXPECT_EQ(SpanOfRow(11), Span(10, 48));
  EXPECT_EQ(SpanOfRow(30), Empty());
}

TEST_F(GouraudTest, EdgeColoursStepPerRowAheadOfTheirCorner) {
  // Both edges go from colour 0 to 40 over 20 rows: each row is one colour,
  // two indices per row, the first row already at 2.
  FillGouraudTriangle({10, 10, 0}, {10, 30, 40}, {50, 30, 40});
  for (int row = 10; row < 30; ++row) {
    const auto span = SpanOfRow(row);
    ASSERT_GT(span.count, 0) << "row " << row;
    for (int x = span.left; x <= span.right; ++x) EXPECT_EQ(Pixel(x, row), 2 * (row - 9)) << "row " << row;
  }
  EXPECT_EQ(SpanOfRow(30), Empty());
}

TEST_F(GouraudTest, EqualColoursFillWithOneIndex) {
  FillGouraudTriangle({-40, -30, 77}, {400, 90, 77}, {100, 260, 77});
  int filled = 0;
  for (int i = 0; i < kFrameBytes; ++i) {
    if (BackBuffer[i] == 0) continue;
    ASSERT_EQ(BackBuffer[i], 77);
    ++filled;
  }
  EXPECT_GT(filled, 20000);
}

TEST_F(GouraudTest, RowsAboveTheScreenAreWalked) {
  FillGouraudTriangle({0, -60, 5}, {80, -1, 90}, {40, -30, 200});
  EXPECT_TRUE(FrameIsEmpty());
  // Drawn 100 rows lower, the same triangle gives row 100 what the raised
  // one gives row 0: positions and colours carried through the hidden rows.
  const GouraudCorner c0{30, -70, 10}, c1{250, 40, 120}, c2{90, 80, 200};
  FillGouraudTriangle(c0, c1, c2);
  std::vector<uint8_t> raised(BackBuffer, BackBuffer + kFrameBytes);
  std::memset(BackBuffer, 0, sizeof BackBuffer);
  FillGouraudTriangle({c0.x, c0.y + 100, c0.colour}, {c1.x, c1.y + 100, c1.colour}, {c2.x, c2.y + 100, c2.colour});
  for (int row = 0; row < 100; ++row) {
    for (int x = 0; x < kScreenWidth; ++x) {
      ASSERT_EQ(Pixel(x, row + 100), raised[row * kScreenWidth + x]) << "row " << row << " column " << x;
    }
  }
}

struct EdgeClipCase {
  const char* what;
  GouraudCorner c0, c1, c2;
  int column;
};

TEST_F(GouraudTest, SpanBeyondOneSideKeepsThePixelAtTheEdge) {
  const EdgeClipCase cases[] = {
      {"edge B left of the screen, edge A at 0", {0, 10, 9}, {0, 20, 9}, {-100, 20, 9}, 0},
      {"edge A left of the screen, edge B at 0", {0, 10, 9}, {-100, 20, 9}, {0, 20, 9}, 0},
      {"edge B right of 318, edge A at 318", {318, 10, 9}, {318, 20, 9}, {418, 20, 9}, 318},
      {"edge A right of 318, edge B at 318", {318, 10, 9}, {418, 20, 9}, {318, 20, 9}, 318},
  };
  for (const EdgeClipCase& t : cases) {
    std::memset(BackBuffer, 0, sizeof BackBuffer);
    FillGouraudTriangle(t.c0, t.c1, t.c2);
    for (int row = 10; row < 20; ++row) EXPECT_EQ(SpanOfRow(row), Span(t.column, t.column)) << t.what << " row " << row;
  }
  // Both ends beyond the same side: nothing, and column 319 never.
  std::memset(BackBuffer, 0, sizeof BackBuffer);
  FillGouraudTriangle({319, 10, 9}, {319, 20, 9}, {419, 20, 9});
  EXPECT_TRUE(FrameIsEmpty());
  FillGouraudTriangle({-1000, -100, 9}, {2000, -100, 9}, {160, 5000, 9});
  for (int row = 0; row < kScreenHeight; ++row) {
    ASSERT_EQ(SpanOfRow(row), Span(0, 318)) << "row " << row;
  }
}

TEST_F(GouraudTest, ClippedSpanSpreadsTheWholeColourRange) {
  // Row 10 runs from colour 20 at column -100 to colour 120 at column 100;
  // the visible 101 pixels take the whole range, step 102400 / 101 = 1013.
  FillGouraudTriangle({-100, 10, 20}, {101, 10, 120}, {-100, 20, 20});
  EXPECT_EQ(SpanOfRow(10), Span(0, 100));
  for (int x = 0; x <= 100; ++x) EXPECT_EQ(Pixel(x, 10), 20 + (((x + 1) * 1013) >> 10)) << "column " << x;
}

TEST_F(GouraudTest, CornerOrderFollowsTheTieBreaks) {
  // Corner 0 and the corner on its row: the flat edge runs from whichever
  // comes first in the tie-break order, one column short of the other.
  const GouraudCorner left{10, 10, 50}, right{50, 10, 50}, bottom{30, 30, 50};
  FillGouraudTriangle(left, right, bottom);
  EXPECT_EQ(SpanOfRow(10), Span(11, 49));
  std::memset(BackBuffer, 0, sizeof BackBuffer);
  FillGouraudTriangle(bottom, right, left);
  EXPECT_EQ(SpanOfRow(10), Span(9, 49));
}

}  // namespace
