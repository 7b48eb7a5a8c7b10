// The row walk steps over the rows above the screen in one go; it must leave
// the edges exactly where stepping them row by row would, through edge
// changes above the screen and 32-bit wrap-around alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/fillers.h"
#include "render/triangle_rows.h"
#include "stepped_rows.h"

namespace {

using triangle_rows::ColumnEdge;

// One callback's row and its two whole-number columns. The defaulted comparison lets EXPECT_EQ
// compare complete row lists, so a missing, extra or misplaced row fails as surely as a wrong
// column.
struct DrawnRow {
  int32_t row, x1, x2;
  bool operator==(const DrawnRow&) const = default;
};

std::vector<DrawnRow> Walk(ScreenPoint a, ScreenPoint b, ScreenPoint c) {
  std::vector<DrawnRow> rows;
  // The corners are taken by value because this step reorders them. It comes before WalkRows,
  // whereas SteppedTriangle sorts its corners itself.
  triangle_rows::PutTopCornerFirst(a, b, c);
  triangle_rows::WalkRows<ColumnEdge>(a, b, c, triangle_rows::RowByRow([&](int32_t row, const ColumnEdge& e1,
                                                                            const ColumnEdge& e2) {
    rows.push_back({row, e1.Column(), e2.Column()});
  }));
  return rows;
}

// The walk by its definition, every row stepped one at a time.
std::vector<DrawnRow> SteppedWalk(ScreenPoint a, ScreenPoint b, ScreenPoint c) {
  std::vector<DrawnRow> rows;
  // Every corner gets colour 0, since only the columns are compared.
  stepped_rows::SteppedTriangle({a.x, a.y, 0}, {b.x, b.y, 0}, {c.x, c.y, 0},
                                [&](int32_t row, const stepped_rows::Edge& e1, const stepped_rows::Edge& e2) {
                                  rows.push_back({row, e1.Column(), e2.Column()});
                                });
  return rows;
}

struct WalkCase {
  const char* what;
  ScreenPoint a, b, c;
};

TEST(RowWalk, SkippingHiddenRowsMatchesStepping) {
  // In "middle corner above the screen" the first edge ends at row -101, and rows from -100 on
  // follow b to c, so the skip has to cross a change of edge. Both "lowest corner above the
  // screen" and "bottom edge ending at row 0" finish before row 0 and give empty lists. In "a
  // single row" both edges are flat and make their whole change, one column short, at once: 5 + 54
  // = 59 and 5 + 24 = 29, drawn as {50, 59, 29}.
  const WalkCase cases[] = {
      {"top on the screen", {40, 10}, {200, 90}, {10, 150}},
      {"top at row 0", {40, 0}, {200, 90}, {10, 150}},
      {"middle corner on the screen", {10, -500}, {300, 100}, {50, 150}},
      {"middle corner above the screen", {10, -500}, {300, -100}, {50, 150}},
      {"middle corner of the second edge above the screen", {10, -500}, {50, 150}, {300, -100}},
      {"middle corner at row -1", {10, -500}, {300, -1}, {50, 150}},
      {"middle corner at row 0", {10, -500}, {300, 0}, {50, 150}},
      {"flat top above the screen", {-30, -40}, {280, -40}, {120, 60}},
      {"lowest corner above the screen", {0, -60}, {80, -1}, {40, -30}},
      {"bottom edge ending at row 0", {0, -60}, {80, 0}, {40, 0}},
      {"tall, columns wrapping", {0, -2'000'000}, {2'000'000'000, 100}, {-5000, 190}},
      {"steep edges far off both sides", {-70'000, -90'000}, {90'000, 30}, {160, 300}},
      {"running off the bottom", {40, 150}, {200, 260}, {10, 400}},
      {"middle corner at row 199", {40, 120}, {200, 199}, {10, 230}},
      {"flat bottom on the screen", {100, 20}, {10, 80}, {250, 80}},
      {"a single row", {5, 50}, {60, 50}, {30, 50}},
  };
  for (const WalkCase& t : cases) {
    EXPECT_EQ(Walk(t.a, t.b, t.c), SteppedWalk(t.a, t.b, t.c)) << t.what;
  }
}

// Truncates toward zero and wraps the one quotient that overflows.
TEST(RowWalk, QuotientTruncatesAndWraps) {
  // -1024 / 3 is -341.33 and must give -341, where rounding down would give -342. INT32_MIN / -1
  // is 2^31, one more than INT32_MAX, and a plain 32-bit division leaves that undefined in C++.
  struct {
    int32_t numerator, divisor, quotient;
  } const cases[] = {
      {7, 2, 3}, {-7, 2, -3}, {7, -2, -3}, {-7, -2, 3}, {5, -1, -5}, {-1024, 3, -341},
      {INT32_MIN, -1, INT32_MIN}, {INT32_MIN, 1, INT32_MIN}, {INT32_MAX, -1, -INT32_MAX},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(triangle_rows::Quotient(t.numerator, t.divisor), t.quotient) << t.numerator << " / " << t.divisor;
  }
}

}  // namespace
