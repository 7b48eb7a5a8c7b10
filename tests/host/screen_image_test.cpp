// The pictures a monitor shows, made from scan-outs: the text screen's
// blinking by the card's retraces, and the enlargement of a picture to its
// place in a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/screen_image.h"
#include "pc/vga.h"

namespace {

TEST(TextBlinkTest, CursorAndBlinkingCharactersFollowTheRetraces) {
  struct Case {
    uint64_t retrace;
    bool cursor_on, characters_on;
  };
  const Case cases[] = {{0, true, true},    {7, true, true},    {8, false, true},   {15, false, true},
                        {16, true, false},  {24, false, false}, {31, false, false}, {32, true, true},
                        {70 * 60, false, true}};  // a minute in: 4200 = 131 × 32 + 8
  for (const Case& c : cases) {
    const pc::Nanos start = pc::Vga::RetraceStart(c.retrace);
    const TextBlink blink = TextBlinkAt(start);
    EXPECT_EQ(blink.cursor_on, c.cursor_on) << c.retrace;
    EXPECT_EQ(blink.characters_on, c.characters_on) << c.retrace;
    // Up to the next retrace nothing changes.
    const TextBlink before_next = TextBlinkAt(pc::Vga::RetraceStart(c.retrace + 1) - 1);
    EXPECT_EQ(before_next.cursor_on, c.cursor_on) << c.retrace;
    EXPECT_EQ(before_next.characters_on, c.characters_on) << c.retrace;
  }
}

// A picture whose every pixel tells its own place.
std::vector<uint32_t> NumberedPicture(int w, int h) {
  std::vector<uint32_t> picture(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture[static_cast<size_t>(y) * w + x] = static_cast<uint32_t>(y << 16 | x);
  return picture;
}

TEST(StretchNearestTest, EachPixelTakesTheSourcePixelUnderItsCentre) {
  struct Case {
    int source_w, source_h, out_w, out_h;
  };
  const Case cases[] = {
      {320, 200, 1600, 1200},  // whole factors 5 × 6
      {320, 200, 640, 480},    // 2 across, 2.4 down
      {640, 400, 320, 240},    // smaller than the picture
      {320, 200, 320, 200},    // its own size
      {7, 3, 10, 11},
  };
  for (const Case& c : cases) {
    const std::vector<uint32_t> source = NumberedPicture(c.source_w, c.source_h);
    const int pitch = c.out_w + 3;  // rows of `out` wider than the picture
    std::vector<uint32_t> out(static_cast<size_t>(pitch) * c.out_h, 0xDEADBEEF);
    StretchNearest(source.data(), c.source_w, c.source_h, c.source_w, out.data(), c.out_w, c.out_h, pitch);
    int wrong = 0;
    for (int y = 0; y < c.out_h; ++y) {
      for (int x = 0; x < pitch; ++x) {
        const uint32_t got = out[static_cast<size_t>(y) * pitch + x];
        // The centre of (x, y) lies over source pixel ((2x+1)·sw / 2ow, ...).
        const uint32_t expected =
            x < c.out_w ? static_cast<uint32_t>(((2 * y + 1) * c.source_h / (2 * c.out_h)) << 16 |
                                                ((2 * x + 1) * c.source_w / (2 * c.out_w)))
                        : 0xDEADBEEF;  // beyond the picture's width: untouched
        if (got != expected && wrong++ < 3)
          ADD_FAILURE() << c.out_w << "x" << c.out_h << " at " << x << "," << y << ": " << std::hex << got;
      }
    }
  }
  // Whole factors give every source pixel the same block.
  const std::vector<uint32_t> source = NumberedPicture(320, 200);
  std::vector<uint32_t> out(1600 * 1200);
  StretchNearest(source.data(), 320, 200, 320, out.data(), 1600, 1200, 1600);
  EXPECT_EQ(out[(6 * 17 + 5) * 1600 + 5 * 33 + 4], static_cast<uint32_t>(17 << 16 | 33));
  EXPECT_EQ(out[(6 * 18) * 1600 + 5 * 34], static_cast<uint32_t>(18 << 16 | 34));
}

// Drawing only the rows that show some source rows gives those rows as a
// whole drawing has them, and leaves every other row alone.
TEST(StretchNearestTest, FrameRowsAloneAreTheRowsOfTheWholeFrame) {
  std::vector<uint8_t> before(kFrameWidth * kFrameHeight), after;
  for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(i * 13 + i / kFrameWidth);
  after = before;
  std::array<uint32_t, 256> colours{};
  for (uint32_t i = 0; i < 256; ++i) colours[i] = i * 0x01030507u;
  for (const auto& [out_w, out_h] : {std::pair{640, 480}, std::pair{1600, 1200}, std::pair{320, 240}}) {
    std::vector<uint32_t> whole(static_cast<size_t>(out_w) * out_h), rows(whole.size());
    StretchFrame(before.data(), colours, rows.data(), out_w, out_h, out_w);
    for (int row : {0, 7, 8, 199}) std::fill_n(after.begin() + row * kFrameWidth, kFrameWidth, uint8_t{200});
    const RowSpan bands[] = {OutRowsOf(0, 1, kFrameHeight, out_h), OutRowsOf(7, 9, kFrameHeight, out_h),
                             OutRowsOf(199, 200, kFrameHeight, out_h)};
    StretchFrameRows(after.data(), colours, rows.data(), out_w, out_h, out_w, bands);
    StretchFrame(after.data(), colours, whole.data(), out_w, out_h, out_w);
    EXPECT_TRUE(rows == whole) << out_w << "x" << out_h;
    after = before;
  }
  // Every row of `out` belongs to exactly one source row.
  EXPECT_EQ(OutRowsOf(0, 200, 200, 480), (RowSpan{0, 480}));
  EXPECT_EQ(OutRowsOf(0, 1, 200, 1200), (RowSpan{0, 6}));
  EXPECT_EQ(OutRowsOf(1, 2, 200, 1200), (RowSpan{6, 12}));
  for (int s = 0; s < 200; ++s) EXPECT_EQ(OutRowsOf(0, s, 200, 480).end, OutRowsOf(s, 200, 200, 480).first) << s;
}

}  // namespace
