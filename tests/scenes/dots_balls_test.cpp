// The vector balls: the palette and the nine shaded copies made from the
// ball image of the data file, the shade by depth, the sprite copy, and the
// turn by ticks.
#include "scenes/dots/vector_balls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "render/rotation.h"
#include "runtime/buffers.h"
#include "runtime/datafile.h"
#include "runtime/platform.h"
#include "runtime/trig.h"
#include "tests/scenes/dots_support.h"

namespace {

using dots_test::kDataFile;

// The chunk's colour map and runs as the data file holds them.
std::vector<uint8_t> BallChunkFromFile() {
  std::ifstream in(kDataFile, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t start = ChunkDirectory[3] + kBallChunkSkip;
  return {file.begin() + static_cast<std::ptrdiff_t>(start),
          file.begin() + static_cast<std::ptrdiff_t>(start + kBallChunkRead)};
}

uint32_t Word32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
int Word16(const uint8_t* p) { return p[0] | p[1] << 8; }

class VectorBalls : public MachineFixture {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kDataFile)) GTEST_SKIP() << "the data file is not built: " << kDataFile;
    config.file_overrides[DataFileName] = kDataFile;
    MachineFixture::SetUp();
    machine().SetVideoMode(0x13);
    BuildTrigTables();
    ReadChunk(ChunkDirectory[3] + kBallChunkSkip, kBallChunkRead, LoadBuffer);
  }

  // The DAC's 6-bit red, green, blue of a colour, read back through its ports.
  std::vector<int> Dac(int colour) {
    Out(0x3C7, static_cast<uint8_t>(colour));
    return {In(0x3C9), In(0x3C9), In(0x3C9)};
  }
};

TEST_F(VectorBalls, ThePaletteHasEightDarkerCopiesOfTheBallColours) {
  const std::vector<uint8_t> raw = BallChunkFromFile();
  Out(0x3C8, 255);
  for (int i = 0; i < 3; ++i) Out(0x3C9, 33);
  BuildBallPalette(LoadBuffer);
  for (int j = 1; j <= 9; ++j) {
    // Stored blue, green, red in 8 bits; sent red, green, blue in 6.
    const int red = raw[3 * j + 2] >> 2, green = raw[3 * j + 1] >> 2, blue = raw[3 * j] >> 2;
    EXPECT_EQ(Dac(j), (std::vector<int>{red, green, blue})) << j;
    for (int k = 1; k <= 8; ++k) {
      const int brightness = 1024 - 64 * k;
      EXPECT_EQ(Dac(9 * k + j),
                (std::vector<int>{red * brightness >> 10, green * brightness >> 10, blue * brightness >> 10}))
          << "copy " << k << " of colour " << j;
    }
  }
  EXPECT_EQ(Dac(0), (std::vector<int>{raw[2] >> 2, raw[1] >> 2, raw[0] >> 2}));
  EXPECT_EQ(Dac(255), (std::vector<int>{33, 33, 33})) << "255 colours are sent, not 256";
}

TEST_F(VectorBalls, EachShadedCopyIs212BytesOfCentredRows) {
  BuildBallPalette(LoadBuffer);
  BuildBallSprites(LoadBuffer + 768);
  const int widths[kBallRows] = {6, 10, 12, 12, 14, 14, 14, 14, 12, 12, 10, 6};
  for (int k = 0; k < kBallShadeCount; ++k) {
    const uint8_t* copy = BallSpriteSet[k];
    int at = 0;
    for (int row = 0; row < kBallRows; ++row) {
      EXPECT_EQ(Word32(copy + at), static_cast<uint32_t>(row * 320 + (14 - widths[row]) / 2)) << k << "/" << row;
      EXPECT_EQ(Word16(copy + at + 4), widths[row] / 2) << k << "/" << row;
      for (int i = 0; i < widths[row]; ++i) {
        const uint8_t pixel = copy[at + 6 + i];
        EXPECT_EQ(pixel, BallSpriteSet[0][at + 6 + i] + 9 * k) << k << "/" << row;
        EXPECT_GE(pixel, 1 + 9 * k);
        EXPECT_LE(pixel, 9 + 9 * k);
      }
      at += 6 + widths[row];
    }
    EXPECT_EQ(at + 4, kBallSpriteBytes);
    EXPECT_EQ(Word32(copy + at), 0u) << "the closing zero of copy " << k;
  }
}

TEST_F(VectorBalls, DepthChoosesTheShadeBetweenItsLimits) {
  const struct {
    int32_t depth;
    int shade;
  } cases[] = {
      {0, 0},
      {kUnitDistance - 1, 0},
      {kUnitDistance, 0},
      {kUnitDistance + 32767, 0},
      {kUnitDistance + 32768, 1},
      {kUnitDistance + 7 * 32768 + 32767, 7},
      {kUnitDistance + 8 * 32768, 8},
      {kUnitDistance + 100 * 32768, 8},
  };
  for (const auto& c : cases) EXPECT_EQ(BallShade(c.depth), c.shade) << c.depth;
}

TEST_F(VectorBalls, ABallIsCopiedRowByRowWithoutTransparency) {
  BuildBallPalette(LoadBuffer);
  BuildBallSprites(LoadBuffer + 768);
  std::memset(BackBuffer, 200, kFrameBytes);
  DrawBall(2, 100, 50);
  auto at = [](int x, int y) { return BackBuffer[y * 320 + x]; };
  // Row 0 covers columns 104..109 of row 50; its corners stay as they were.
  EXPECT_EQ(at(103, 50), 200);
  EXPECT_EQ(at(104, 50), BallSpriteSet[2][6]);
  EXPECT_EQ(at(109, 50), BallSpriteSet[2][11]);
  EXPECT_EQ(at(110, 50), 200);
  // Row 4 is 14 wide; row 11 the last; nothing below it.
  for (int x = 100; x < 114; ++x) {
    EXPECT_GE(at(x, 54), 19) << x;
    EXPECT_LE(at(x, 54), 27) << x;
  }
  EXPECT_NE(at(106, 61), 200);
  EXPECT_EQ(at(106, 62), 200);
}

// The copy one byte at a time: each row's pixels from the cell's corner plus
// the row's offset on, wrapping within the frame's 64 KiB segment.
void DrawBallByBytes(const uint8_t* sprite, int32_t x, int32_t y, uint8_t* frame) {
  for (int pos = 0; Word32(sprite + pos) != 0;) {
    const int bytes = 2 * Word16(sprite + pos + 4);
    const int32_t start = y * 320 + x + static_cast<int32_t>(Word32(sprite + pos));
    for (int i = 0; i < bytes; ++i) frame[(start + i) & 0xFFFF] = sprite[pos + 6 + i];
    pos += 6 + bytes;
  }
}

TEST_F(VectorBalls, ABallAnywhereIsItsRowsCopiedByteForByte) {
  // The ball of the data file, and rows of 2 to 22 pixels (wider than the
  // ball's, so that every length of copy is taken).
  std::vector<uint8_t> widths_runs;
  for (int n : {2, 4, 6, 8, 10, 14, 16, 22}) {
    widths_runs.push_back(static_cast<uint8_t>(n));
    for (int i = 0; i < n; ++i) widths_runs.push_back(static_cast<uint8_t>(100 + 10 * n + i));
  }
  widths_runs.push_back(0);
  const uint8_t* images[] = {LoadBuffer + 768, widths_runs.data()};
  // Inside, at the screen's edges, and cut by the segment's end (a row that
  // starts before it and ends past it, from a negative column or low rows).
  const struct {
    int32_t x, y;
  } places[] = {{100, 50}, {0, 1}, {306, 187}, {319, 100}, {-7, 0}, {-9, 1}, {250, 204}, {-700, 2}};
  for (const uint8_t* image : images) {
    BuildBallSprites(image);
    for (const auto& p : places) {
      std::vector<uint8_t> expected(kSegmentBytes);
      for (int i = 0; i < kSegmentBytes; ++i) expected[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 13 + i / 256);
      std::memcpy(BackBuffer, expected.data(), kSegmentBytes);
      DrawBallByBytes(BallSpriteSet[4], p.x, p.y, expected.data());
      DrawBall(4, p.x, p.y);
      EXPECT_EQ(std::memcmp(BackBuffer, expected.data(), kSegmentBytes), 0)
          << "at " << p.x << "," << p.y << (image == widths_runs.data() ? ", rows 2 to 22 wide" : "");
    }
  }
}

TEST(SpinByTicksTest, AnglesGainTicksTimesTheirMultipliersAndStayBelowATurn) {
  BuildTrigTables();
  const struct {
    TickSpin before;
    uint16_t ticks;
    int32_t a, b, c;
  } cases[] = {
      {{0, 0, 0, 2, 1, 2}, 16, 32, 16, 32},
      {{5750, 5759, 5700, 2, 1, 4}, 10, 10, 9, 5740},
      {{0, 100, 5759, 1, 0, 1}, 1, 1, 100, 0},
      // A frame of more than a turn's worth of ticks.
      {{100, 0, 0, 4, 4, 4}, 3000, 100 + 12000 - 2 * 5760, 12000 - 2 * 5760, 12000 - 2 * 5760},
  };
  for (const auto& c : cases) {
    SpinAngles = c.before;
    SpinByTicks(c.ticks);
    EXPECT_EQ(SpinAngles.a, c.a);
    EXPECT_EQ(SpinAngles.b, c.b);
    EXPECT_EQ(SpinAngles.c, c.c);
    const Rotation spun = RotationMatrix;
    BuildRotation(c.a / 16, c.b / 16, c.c / 16);
    EXPECT_EQ(std::memcmp(&spun, &RotationMatrix, sizeof spun), 0) << "built from whole degrees";
  }
}

}  // namespace
