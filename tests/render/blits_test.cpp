#include "render/blits.h"

#include <functional>

#include "render_test_support.h"

namespace {

using render_test::Pixel;
using render_test::RenderTest;

constexpr uint8_t kUntouched = 0xEE;

// Where each destination pixel was taken from, found by running the blit on
// three pictures: the low byte of the source column, its high bit, the row.
struct SourceMap {
  std::vector<int> column, row;  // -1 where the blit left the pixel alone
  int Column(int x, int y) const { return column[y * kScreenWidth + x]; }
  int Row(int x, int y) const { return row[y * kScreenWidth + x]; }
};

SourceMap MapSources(const std::function<void()>& blit) {
  std::vector<uint8_t> layers[3];
  for (int layer = 0; layer < 3; ++layer) {
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        const int values[3] = {x & 0xFF, x >> 8, y};
        PictureBuffer[y * kScreenWidth + x] = static_cast<uint8_t>(values[layer]);
      }
    }
    std::memset(BackBuffer, kUntouched, sizeof BackBuffer);
    blit();
    layers[layer].assign(BackBuffer, BackBuffer + kFrameBytes);
  }
  SourceMap map{std::vector<int>(kFrameBytes, -1), std::vector<int>(kFrameBytes, -1)};
  for (int i = 0; i < kFrameBytes; ++i) {
    if (layers[2][i] == kUntouched) continue;
    map.column[i] = layers[1][i] * 256 + layers[0][i];
    map.row[i] = layers[2][i];
  }
  return map;
}

class BlitsTest : public RenderTest {};

TEST_F(BlitsTest, ZoomAtThePictureSizeEnlargesVerySlightly) {
  const SourceMap map = MapSources([] { ZoomBlit(320, 200, 0, 0); });
  EXPECT_EQ(map.Column(0, 0), 0);
  EXPECT_EQ(map.Row(0, 0), 0);
  EXPECT_EQ(map.Column(319, 0), 317) << "step 1020";
  EXPECT_EQ(map.Row(0, 199), 197) << "step 1018";
  EXPECT_EQ(map.Column(160, 0), (160 * 1020) >> 10);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) ASSERT_EQ(map.Row(x, y), (y * 1018) >> 10) << x << "," << y;
  }
}

TEST_F(BlitsTest, FourTimesZoomShowsBlocksOfAboutFourByFour) {
  const SourceMap map = MapSources([] { ZoomBlit(1280, 800, 120, 75); });
  EXPECT_EQ(map.Column(0, 0), 120);
  EXPECT_EQ(map.Column(319, 0), 199);
  EXPECT_EQ(map.Row(0, 0), 75);
  EXPECT_EQ(map.Row(0, 199), 124);
  std::vector<int> widths(320, 0), heights(200, 0);
  for (int x = 0; x < kScreenWidth; ++x) ++widths[map.Column(x, 50)];
  for (int y = 0; y < kScreenHeight; ++y) ++heights[map.Row(50, y)];
  // Steps 255 and 254: whole blocks of 4 or 5, the last column and row cut
  // short by the frame's edge.
  for (int column = 120; column < 199; ++column) {
    EXPECT_GE(widths[column], 4) << column;
    EXPECT_LE(widths[column], 5) << column;
  }
  for (int row = 75; row < 124; ++row) {
    EXPECT_GE(heights[row], 4) << row;
    EXPECT_LE(heights[row], 5) << row;
  }
  // Every destination row is a whole source row sampled the same way.
  for (int y = 1; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) ASSERT_EQ(map.Column(x, y), map.Column(x, 0)) << x << "," << y;
  }
}

TEST_F(BlitsTest, ZoomClipsColumnsToTheRowAndStopsBelowTheLastRow) {
  // From (10, 10) the step of the picture size reaches source column 327 and
  // source row 200: columns past 319 repeat column 319 of the same row, and
  // rows from the one that would show row 200 keep what they held.
  const SourceMap map = MapSources([] { ZoomBlit(320, 200, 10, 10); });
  EXPECT_EQ(map.Column(306, 20), 314);
  EXPECT_EQ(map.Column(308, 20), 316);
  for (int x = 311; x < kScreenWidth; ++x) {
    EXPECT_EQ(map.Column(x, 20), 319) << x;
    EXPECT_EQ(map.Row(x, 20), map.Row(0, 20)) << x;
  }
  EXPECT_EQ(map.Row(0, 191), 199);
  for (int y = 192; y < kScreenHeight; ++y) EXPECT_EQ(map.Row(0, y), -1) << "row " << y << " is not drawn";
}

TEST_F(BlitsTest, ZoomIsTheNearestNeighbourOfEveryPixel) {
  // Each pixel looked up on its own: its row and column stepped from the
  // corner, columns past 319 clipped to it; the rows below the one that would
  // show row 200 and the rest of the segment untouched.
  auto zoom_by_pixels = [](int32_t width, int32_t height, int32_t x0, int32_t y0, uint8_t* frame) {
    const uint32_t step_x = 319 * 1024 / static_cast<uint32_t>(width);
    const uint32_t step_y = 199 * 1024 / static_cast<uint32_t>(height);
    for (uint32_t y = 0; y < 200; ++y) {
      const int32_t row = y0 + static_cast<int32_t>(y * step_y >> 10);
      if (row > 199) return;
      for (uint32_t x = 0; x < 320; ++x) {
        const int32_t column = std::min<int32_t>(319, x0 + static_cast<int32_t>(x * step_x >> 10));
        frame[y * 320 + x] = PictureBuffer[row * 320 + column];
      }
    }
  };
  for (int i = 0; i < kFrameBytes; ++i) PictureBuffer[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  const struct {
    int32_t width, height, x, y;
  } cases[] = {
      {1280, 800, 120, 75}, {1280, 800, 0, 0},   {1280, 800, 240, 150}, {320, 200, 0, 0},   {320, 200, 10, 10},
      {333, 201, 3, 0},     {641, 401, 319, 199}, {997, 613, 57, 33},    {2900, 1900, 9, 0}, {5000, 200, 300, 0},
      // Magnifications below 2, reading up to the end of the source row.
      {480, 300, 53, 33},   {400, 250, 60, 190},  {639, 399, 100, 0},    {352, 220, 290, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> expected(kSegmentBytes);
    for (int i = 0; i < kSegmentBytes; ++i) expected[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 251);
    std::memcpy(BackBuffer, expected.data(), kSegmentBytes);
    zoom_by_pixels(c.width, c.height, c.x, c.y, expected.data());
    ZoomBlit(c.width, c.height, c.x, c.y);
    int wrong = 0;
    while (wrong < kSegmentBytes && BackBuffer[wrong] == expected[static_cast<size_t>(wrong)]) ++wrong;
    EXPECT_EQ(wrong, kSegmentBytes) << "ZoomBlit(" << c.width << ", " << c.height << ", " << c.x << ", " << c.y
                                    << ") differs at column " << wrong % 320 << " of row " << wrong / 320;
  }
}

struct ScaleCase {
  int32_t width, height, x0, y0;
  int left, right, top, bottom;  // the drawn rectangle
};

TEST_F(BlitsTest, ScaleDrawsTheWholePictureIntoItsRectangle) {
  const ScaleCase cases[] = {
      {320, 200, 0, 0, 0, 319, 0, 199},     // the whole frame; extra samples are cut off
      {225, 141, 80, 80, 80, 305, 80, 199}, // 226 × 142 samples, cut at the bottom
      {5, 3, 159, 3, 159, 164, 3, 6},       // 6 × 4
      {160, 100, 300, 0, 300, 319, 0, 100}, // 161 samples a row, cut at the right edge
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ScaleBlit(" << c.width << ", " << c.height << ", " << c.x0 << ", " << c.y0
                                      << ")");
    const SourceMap map = MapSources([&] { ScaleBlit(c.width, c.height, c.x0, c.y0); });
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        ASSERT_EQ(map.Row(x, y) >= 0, inside) << x << "," << y;
      }
    }
    // Each row begins with column 0 of its own source row; the first row is
    // the picture's row 0.
    for (int y = c.top; y <= c.bottom; ++y) EXPECT_EQ(map.Column(c.left, y), 0) << "row " << y;
    EXPECT_EQ(map.Row(c.left, c.top), 0);
  }
}

TEST_F(BlitsTest, ScaleSamplesWithTruncatedSteps) {
  // ScaleBlit(5, 3, …): steps 65331 and 67925, samples at source columns
  // 0, 63, 127, 191, 255, 318 and rows 0, 66, 132, 198.
  const SourceMap map = MapSources([] { ScaleBlit(5, 3, 159, 3); });
  const int columns[] = {0, 63, 127, 191, 255, 318};
  const int rows[] = {0, 66, 132, 198};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(map.Column(159 + i, 3), columns[i]);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(map.Row(159, 3 + j), rows[j]);
}

}  // namespace
