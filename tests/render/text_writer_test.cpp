#include "render/text_writer.h"

#include <fstream>
#include <iterator>
#include <set>

#include "render/glyph_bank.h"
#include "render_test_support.h"
#include "runtime/datafile.h"

namespace {

using render_test::Pixel;
using render_test::RenderTest;

class TextWriterTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    std::memset(BackBuffer, kUntouched, sizeof BackBuffer);
  }

  static constexpr uint8_t kUntouched = 0xEE;

  static uint8_t TilePixel(int tile, int column, int row) {
    return GlyphBank[tile * kGlyphBytes + row * kGlyphRowBytes + column];
  }

  // Rows of the frame that DrawLetter wrote to (anything but kUntouched in
  // columns x..x+10).
  static std::vector<int> DrawnRows(int x) {
    std::vector<int> rows;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int c = x; c < x + kGlyphSize; ++c) {
        if (Pixel(c, y) != kUntouched) {
          rows.push_back(y);
          break;
        }
      }
    }
    return rows;
  }
};

// The title picture's palette as the data file holds it (8-bit components).
std::vector<uint8_t> TitlePalette() {
  std::ifstream in(FLUXOR_BINARY_DIR "/FLUXOR.EXE", std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const size_t end = ChunkDirectory[0] + ChunkByteCounts[0];
  if (file.size() < end) return {};
  return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(end - 768),
                              file.begin() + static_cast<std::ptrdiff_t>(end));
}

TEST(GlyphBank, HoldsTheSixteenLettersInBankOrder) {
  EXPECT_STREQ(kGlyphLetters, "ACDEFGIHLMNOPRST");
  EXPECT_EQ(GlyphIndex('A'), 0);
  EXPECT_EQ(GlyphIndex('I'), 6);
  EXPECT_EQ(GlyphIndex('H'), 7);
  EXPECT_EQ(GlyphIndex('T'), 15);
  EXPECT_EQ(GlyphIndex('B'), -1);
  EXPECT_EQ(sizeof GlyphBank, 2112u);
}

TEST(GlyphBank, TilesAreDistinctOpaqueLettersInVisibleTitleColours) {
  const std::vector<uint8_t> palette = TitlePalette();
  if (palette.empty()) GTEST_SKIP() << "FLUXOR.EXE is not built yet";
  auto brightness = [&](uint8_t colour) {
    return (palette[3 * colour] >> 2) + (palette[3 * colour + 1] >> 2) + (palette[3 * colour + 2] >> 2);
  };
  std::set<std::vector<uint8_t>> tiles;
  for (int tile = 0; tile < kGlyphCount; ++tile) {
    SCOPED_TRACE(::testing::Message() << "tile " << tile << " (" << kGlyphLetters[tile] << ")");
    std::vector<uint8_t> pixels;
    int darkest = 3 * 63, brightest = 0;
    for (int row = 0; row < kGlyphSize; ++row) {
      for (int column = 0; column < kGlyphSize; ++column) {
        const uint8_t colour = GlyphBank[tile * kGlyphBytes + row * kGlyphRowBytes + column];
        // Visible after the fade-in: not black in the title picture's palette.
        EXPECT_GT(brightness(colour), 20) << "pixel " << column << "," << row;
        darkest = std::min(darkest, brightness(colour));
        brightest = std::max(brightest, brightness(colour));
        pixels.push_back(colour);
      }
    }
    // The cut letter stands out from its face.
    EXPECT_GT(brightest - darkest, 100);
    tiles.insert(pixels);
  }
  EXPECT_EQ(tiles.size(), 16u) << "every letter has a tile of its own";
}

TEST_F(TextWriterTest, TopRowFollowsTheSine) {
  struct Case {
    uint16_t angle;
    int top;  // first frame row of the tile; negative: rows cut off at the top
  };
  const Case cases[] = {
      {0, 0},            // 0 degrees
      {1440, 95},        // 90 degrees: rows 95..105
      {2880, 0},         // 180 degrees
      {5712, -5},        // 357 degrees: SineTable = -53, (-53 × 95) >> 10 = -5
      {5520, -25},       // 345 degrees: the whole tile above the screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "angle " << c.angle);
    std::memset(BackBuffer, kUntouched, sizeof BackBuffer);
    const int x = 100, tile = GlyphIndex('R');
    DrawLetter(c.angle, x, tile, 0);
    std::vector<int> expected_rows;
    for (int r = 0; r < kGlyphSize; ++r) {
      if (c.top + r >= 0) expected_rows.push_back(c.top + r);
    }
    EXPECT_EQ(DrawnRows(x), expected_rows);
    for (int y : expected_rows) {
      for (int column = 0; column < kGlyphSize; ++column) {
        ASSERT_EQ(Pixel(x + column, y), TilePixel(tile, column, y - c.top)) << "column " << column << " row " << y;
      }
      EXPECT_EQ(Pixel(x - 1, y), kUntouched);
      EXPECT_EQ(Pixel(x + kGlyphSize, y), kUntouched) << "the twelfth byte of a tile row is never drawn";
    }
  }
}

TEST_F(TextWriterTest, RightmostColumnStaysInItsRows) {
  DrawLetter(0, 309, GlyphIndex('O'), 0);
  for (int column = 309; column < 320; ++column) EXPECT_EQ(Pixel(column, 0), TilePixel(GlyphIndex('O'), column - 309, 0));
  EXPECT_EQ(Pixel(0, 1), kUntouched);
  EXPECT_EQ(Pixel(308, 0), kUntouched);
}

TEST_F(TextWriterTest, AdvancesWrapsAndFinishes) {
  struct Case {
    uint16_t angle;
    uint16_t ticks;
    LetterSlot expected;
  };
  const Case cases[] = {
      {5750, 20, 10},                // past a whole turn: wraps and goes on
      {5750, 10, 0},                 // exactly onto the turn
      {3190, 9, 3199},               // just before the finished band
      {3190, 10, kLetterFinished},   // lands on 3200
      {4470, 10, kLetterFinished},   // lands on 4480
      {4470, 11, 4481},              // just past the band: a valid start angle
      {5520, 16, 5536},              // an ordinary step
      {1000, 0, 1000},               // no ticks, no motion
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DrawLetter(c.angle, 0, 0, c.ticks), c.expected) << c.angle << " + " << c.ticks;
  }
}

TEST_F(TextWriterTest, ALetterFallsRisesAndFinishesAboveTheScreen) {
  // From 345 degrees at 10 ticks a frame: under way through the wrap and the
  // bottom of the curve, finished once past 200 degrees.
  LetterSlot slot = 5520;
  int frames = 0, lowest_top = -1000;
  while (slot != kLetterFinished && frames < 1000) {
    lowest_top = std::max(lowest_top, (SineTable[slot / 16] * 95) >> 10);
    slot = DrawLetter(slot, 40, 0, 10);
    ++frames;
  }
  EXPECT_EQ(slot, kLetterFinished);
  EXPECT_EQ(frames, 344) << "240 ticks to the wrap, 3200 more to the finished band";
  EXPECT_EQ(lowest_top, 95);
}

}  // namespace
