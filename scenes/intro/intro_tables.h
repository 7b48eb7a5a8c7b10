// The intro's tables, built when the intro starts: the waving dot flag, the
// camera path of the magnified window, the bounce and shrink rectangles and
// the falling letters of the four opening texts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "render/text_writer.h"

// One dot of the flag: a point of a 29 × 17 grid in the x–z plane, its wave
// height y, its wave phase (angle units) and its colour (1 or 2).
struct FlagDot {
  int32_t x;
  int32_t y;
  int32_t z;
  uint16_t phase;
  uint8_t colour;
};
inline constexpr int kFlagColumns = 29;
inline constexpr int kFlagRows = 17;
inline constexpr int kFlagDotCount = kFlagColumns * kFlagRows;  // 493
using DotFlag = std::array<FlagDot, kFlagDotCount>;

// Row by row: x = -71 + 5i, z = -41 + 5j; colour 2 on columns 9..12 and rows
// 7..9, colour 1 elsewhere; phase 40 degrees per column plus 40 per row
// toward the middle row.
DotFlag BuildDotFlag();

// A top-left corner of the magnified window in the title picture.
struct PathPoint {
  int32_t x;
  int32_t y;
};
inline constexpr int kLargeEllipsePoints = 180;
inline constexpr int kCameraPathPoints = 241;
using CameraPath = std::array<PathPoint, kCameraPathPoints>;

// 180 points of a large ellipse round (120, 75), 60 of a half ellipse from
// its start toward the centre, and the centre window (120, 75).
CameraPath BuildCameraPath();

// A picture rectangle: its size, and a corner (the source corner for
// ZoomBlit, the destination corner for ScaleBlit).
struct PictureWindow {
  int32_t width;
  int32_t height;
  int32_t x;
  int32_t y;
  bool operator==(const PictureWindow&) const = default;
};
inline constexpr int kBounceRecords = 272;
using BounceTable = std::array<PictureWindow, kBounceRecords>;

// Five swells of falling amplitude from the 4× window (1280 × 800 at
// (120, 75)) down to the whole picture, then the whole picture once more.
BounceTable BuildBounceTable();

inline constexpr int kShrinkRecords = 90;
struct ShrinkTable {
  std::array<PictureWindow, kShrinkRecords> windows;
  int count;  // records built before a width or height reached 0
};

// The picture shrinking from 320 × 200 to 5 × 3 while its corner runs along
// a half circle of radius 80 from (0, 0) through (80, 80) to (159, 3).
ShrinkTable BuildShrinkTable();

// A letter of the opening texts: its slot, the column of its tile's left
// edge and its tile in the GlyphBank.
struct Letter {
  LetterSlot slot;
  int32_t column;
  uint8_t tile;
};
inline constexpr int kLetterCount = 38;
inline constexpr int kLetterGroupCount = 4;

// The texts, one per group, with the column of each text's first character;
// every further character stands 20 columns to the right, spaces included.
struct LetterLine {
  std::string_view text;
  int32_t first_column;
};
inline constexpr int32_t kLetterPitch = 20;
inline constexpr LetterLine kLetterLines[kLetterGroupCount] = {
    {"HALGRENT CIDO", 40},
    {"PRESENTS", 80},
    {"ITS FIRST DEMO", 20},
    {"CALLED", 100},
};

struct LetterTexts {
  std::array<Letter, kLetterCount> letters;          // group by group, left to right
  std::array<int, kLetterGroupCount + 1> group_start;  // group g is letters[group_start[g] .. group_start[g + 1])
};

// Every letter with its column and tile and the start angle (355 - column / 4)
// degrees, in angle units.
LetterTexts BuildLetterTexts();
