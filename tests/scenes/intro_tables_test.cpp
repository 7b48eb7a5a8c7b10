/*
 * Builds each lookup table of the intro and compares chosen entries with worked values. The
 * fixture fills the trigonometry tables before every test, and each test then calls one builder
 * and reads only its result. Angles count 5760 units to a turn, 16 to a degree. Sizes and
 * positions are integers, so the expected values pin the rounding as well as the shape.
 */
#include "scenes/intro/intro_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "render/glyph_bank.h"
#include "runtime/trig.h"

namespace {

class IntroTables : public ::testing::Test {
 protected:
  void SetUp() override { BuildTrigTables(); }
};

TEST_F(IntroTables, DotFlagIsAGridWithAnOffCentreCross) {
  const DotFlag flag = BuildDotFlag();
  struct Case {
    int column, row;
    int32_t x, z;
    uint16_t phase;
    uint8_t colour;
  };
  // Dots lie 5 units apart from x −71 and z −41. The phase grows by 640 a column and 640 a row
  // down to row 8, then the row's share shrinks again: row 9 counts as 7 and row 16 as 0.
  const Case cases[] = {
      {0, 0, -71, -41, 0, 1},
      {1, 0, -66, -41, 640, 1},
      {9, 0, -26, -41, 0, 2},  // nine columns of 40 degrees: a whole turn
      {12, 3, -11, -26, (640 * 3 + 640 * 12) % 5760, 2},
      {13, 6, -6, -11, (640 * 6 + 640 * 13) % 5760, 1},
      {0, 7, -71, -6, 640 * 7, 2},
      {5, 8, -46, -1, (640 * 8 + 640 * 5) % 5760, 2},
      {28, 9, 69, 4, (640 * 7 + 640 * 28) % 5760, 2},
      {28, 16, 69, 39, 640, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "column " << c.column << " row " << c.row);
    const FlagDot& dot = flag[c.row * kFlagColumns + c.column];
    EXPECT_EQ(dot.x, c.x);
    EXPECT_EQ(dot.y, 0);
    EXPECT_EQ(dot.z, c.z);
    EXPECT_EQ(dot.phase, c.phase);
    EXPECT_EQ(dot.colour, c.colour);
  }
  const auto cross = std::count_if(flag.begin(), flag.end(), [](const FlagDot& d) { return d.colour == 2; });
  // Four full columns plus three full rows, less the 12 dots counted twice where they meet: 68 +
  // 87 − 12 = 143.
  EXPECT_EQ(cross, 4 * 17 + 3 * 29 - 4 * 3);
}

TEST_F(IntroTables, CameraPathCirclesTheLargeEllipseThenRunsToTheCentre) {
  const CameraPath path = BuildCameraPath();
  EXPECT_EQ(path[0].x, 230);
  EXPECT_EQ(path[0].y, 75);
  // Entries are 2 degrees apart around (120, 75). Row 114 is 39 from the centre while 270 degrees
  // reaches the full 40, at row 35.
  EXPECT_EQ(path[45].x, 120) << "90 degrees";
  EXPECT_EQ(path[45].y, 114);
  EXPECT_EQ(path[90].x, 10) << "180 degrees";
  EXPECT_EQ(path[90].y, 75);
  EXPECT_EQ(path[135].y, 35) << "270 degrees";
  EXPECT_EQ(path[179].x, 229) << "358 degrees, the large ellipse's last point";
  EXPECT_EQ(path[179].y, 73) << "358 degrees, the large ellipse's last point";
  // The half ellipse starts where the large one does and ends near the centre.
  EXPECT_EQ(path[180].x, 230);
  EXPECT_EQ(path[180].y, 75);
  EXPECT_EQ(path[239].x, 120);
  EXPECT_EQ(path[239].y, 76);
  EXPECT_EQ(path[240].x, 120);
  EXPECT_EQ(path[240].y, 75);
  for (const PathPoint& p : path) {
    // The 4× window (80 × 50 source pixels) stays inside the picture.
    EXPECT_GE(p.x, 10);
    EXPECT_LE(p.x + 79, 317);
    EXPECT_GE(p.y, 35);
    EXPECT_LE(p.y + 49, 197);
  }
}

TEST_F(IntroTables, BounceSwellsFiveTimesAndEndsOnTheWholePicture) {
  const BounceTable bounce = BuildBounceTable();
  // The last two fields centre the source area: at 1280 wide, 102400 / 1280 = 80 columns show, so
  // x is (320 − 80) / 2 = 120.
  EXPECT_EQ(bounce[0], (PictureWindow{1280, 800, 120, 75})) << "the camera path's last window";
  EXPECT_EQ(bounce[30], (PictureWindow{320, 200, 0, 0})) << "the end of the first swell";
  // The second swell starts at 177 degrees (SineTable 53) of 760 × 475.
  EXPECT_EQ(bounce[31], (PictureWindow{359, 224, (320 - 102400 / 359) >> 1, (200 - 40000 / 224) >> 1}));
  // Steps are 3 degrees: 29 of them lead from 177 to 90.
  EXPECT_EQ(bounce[31 + 29], (PictureWindow{1080, 675, (320 - 102400 / 1080) >> 1, (200 - 40000 / 675) >> 1}))
      << "its peak at 90 degrees";
  EXPECT_EQ(bounce[31 + 60 * 4 - 1], (PictureWindow{320, 200, 0, 0}));
  // Four swells of 60 entries after the first 31 end at 270, so this entry repeats the whole
  // picture once more.
  EXPECT_EQ(bounce[271], (PictureWindow{320, 200, 0, 0}));
  // Each later swell rises from the whole picture to its peak at 90 degrees
  // and falls back: 320 + 760, 560, 360 and 160 wide.
  const int32_t peak_widths[] = {1080, 880, 680, 480};
  for (int swell = 0; swell < 4; ++swell) {
    EXPECT_EQ(bounce[30 + 60 * swell].width, 320) << "swell " << swell + 2 << " begins";
    EXPECT_EQ(bounce[60 + 60 * swell].width, peak_widths[swell]) << "swell " << swell + 2 << " peaks";
  }
}

TEST_F(IntroTables, ShrinkRunsAlongAHalfCircleToFiveByThree) {
  const ShrinkTable shrink = BuildShrinkTable();
  EXPECT_EQ(shrink.count, 90);
  EXPECT_EQ(shrink.windows[0], (PictureWindow{320, 200, 0, 0}));
  EXPECT_EQ(shrink.windows[45], (PictureWindow{225, 141, 80, 80}));
  // Sizes fit a cosine at one degree a step: 320 × cos 89° is 5.6, cut to 5.
  EXPECT_EQ(shrink.windows[89], (PictureWindow{5, 3, 159, 3}));
  for (int j = 1; j < shrink.count; ++j) EXPECT_LE(shrink.windows[j].width, shrink.windows[j - 1].width);
}

TEST_F(IntroTables, LetterTextsStandAtTheirColumnsAndStartAngles) {
  const LetterTexts texts = BuildLetterTexts();
  const char* const words[kLetterGroupCount] = {"HALGRENTCIDO", "PRESENTS", "ITSFIRSTDEMO", "CALLED"};
  // Words carry no spaces; a step of 40 columns instead of 20 marks a gap.
  const std::vector<int32_t> columns[kLetterGroupCount] = {
      {40, 60, 80, 100, 120, 140, 160, 180, 220, 240, 260, 280},
      {80, 100, 120, 140, 160, 180, 200, 220},
      {20, 40, 60, 100, 120, 140, 160, 180, 220, 240, 260, 280},
      {100, 120, 140, 160, 180, 200},
  };
  // The extra last entry closes the final group, so the loop can read group_start[g + 1] for every
  // group.
  EXPECT_EQ(texts.group_start[kLetterGroupCount], kLetterCount);
  for (int g = 0; g < kLetterGroupCount; ++g) {
    SCOPED_TRACE(::testing::Message() << "group " << g + 1);
    std::string spelled;
    std::vector<int32_t> at;
    for (int i = texts.group_start[g]; i < texts.group_start[g + 1]; ++i) {
      const Letter& letter = texts.letters[i];
      spelled += kGlyphLetters[letter.tile];
      at.push_back(letter.column);
      EXPECT_EQ(letter.slot, (355 - letter.column / 4) * 16);
    }
    EXPECT_EQ(spelled, words[g]);
    EXPECT_EQ(at, columns[g]);
  }
  EXPECT_EQ(texts.letters[0].slot, 345 * 16) << "column 40";
  EXPECT_EQ(texts.letters[11].slot, 285 * 16) << "column 280";
}

}  // namespace
