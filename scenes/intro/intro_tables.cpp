/*
 * Precomputes the intro's motion as records, so that a frame only has to index into them. The
 * camera path, the bounce and the shrink come from sine and cosine values scaled by 1024, in
 * integer arithmetic; the flag and the letters are grid sums. No builder reads another's result,
 * but the loop steps must add up to the array sizes in the header, as the fill index is not
 * checked. The bounce opens on the very window where the camera path ends.
 */
#include "scenes/intro/intro_tables.h"

#include "render/glyph_bank.h"
#include "runtime/buffers.h"
#include "runtime/fixed.h"
#include "runtime/trig.h"

namespace {

// The flag grid: 5 units between dots, the cross in colour 2.
constexpr int32_t kFlagLeft = -71;
constexpr int32_t kFlagFront = -41;
constexpr int32_t kDotSpacing = 5;
constexpr uint8_t kFlagColour = 1;
constexpr uint8_t kCrossColour = 2;
constexpr int32_t kPhasePerStep = 640;  // 40 degrees

constexpr bool OnCross(int column, int row) {
  return (column >= 9 && column <= 12) || (row >= 7 && row <= 9);
}

// An ellipse point: x = cos d × radius + centre x, y = sin d × radius × 372 / 1024 + 75.
constexpr int32_t kEllipseAspect = 372;
constexpr int32_t kPathCentreY = 75;

// One shift by 20 removes both the sine scale and the division by 1024. Radius 110 round column
// 120 keeps x in 10..230 and y in 35..114, so an 80 × 50 window stays inside the picture.
PathPoint EllipsePoint(int degrees, int32_t radius, int32_t centre_x) {
  return {fx::MulSar(CosineTable[degrees], radius, 10) + centre_x,
          fx::Sar(fx::Mul32(fx::Mul32(SineTable[degrees], radius), kEllipseAspect), 20) + kPathCentreY};
}

// The swells of the bounce: amplitudes of width and height over the picture's
// own size.
struct Swell {
  int32_t width_amplitude;
  int32_t height_amplitude;
};
constexpr Swell kSwells[] = {{960, 600}, {760, 475}, {560, 350}, {360, 225}, {160, 100}};

// The window that shows a picture magnified to width × height, centred.
PictureWindow CentredZoom(int degrees, const Swell& swell) {
  const int32_t width = fx::MulSar(SineTable[degrees], swell.width_amplitude, 10) + kScreenWidth;
  const int32_t height = fx::MulSar(SineTable[degrees], swell.height_amplitude, 10) + kScreenHeight;
  // 102400 is 320 × 320 and 40000 is 200 × 200: a 1280 × 800 zoom shows 80 × 50 source pixels from
  // (120, 75). Degrees must lie in 0..180, where the size is at least the screen's.
  const uint32_t visible_width = 102400u / static_cast<uint32_t>(width);
  const uint32_t visible_height = 40000u / static_cast<uint32_t>(height);
  return {width, height, static_cast<int32_t>(kScreenWidth - visible_width) >> 1,
          static_cast<int32_t>(kScreenHeight - visible_height) >> 1};
}

}  // namespace

DotFlag BuildDotFlag() {
  DotFlag flag{};
  int n = 0;
  for (int row = 0; row < kFlagRows; ++row) {
    // Mirrors the phases about row 8. Row 10, column 5 gives 6 here and 640 × 11 = 7040 below,
    // wrapped to 1280.
    const int32_t towards_middle = row < kFlagRows - 1 - row ? row : kFlagRows - 1 - row;
    for (int column = 0; column < kFlagColumns; ++column) {
      FlagDot& dot = flag[n++];
      dot.x = kFlagLeft + kDotSpacing * column;
      dot.y = 0;
      dot.z = kFlagFront + kDotSpacing * row;
      dot.phase = static_cast<uint16_t>((kPhasePerStep * towards_middle + kPhasePerStep * column) % kAngleUnitsPerCircle);
      dot.colour = OnCross(column, row) ? kCrossColour : kFlagColour;
    }
  }
  return flag;
}

CameraPath BuildCameraPath() {
  CameraPath path{};
  int n = 0;
  for (int d = 0; d < 360; d += 2) path[n++] = EllipsePoint(d, 110, 120);
  // Sets out from (230, 75), where the large ellipse began; 180 degrees would be the centre, which
  // the last record supplies.
  for (int d = 0; d < 180; d += 3) path[n++] = EllipsePoint(d, 55, 175);
  path[n] = {120, 75};
  return path;
}

BounceTable BuildBounceTable() {
  BounceTable table{};
  int n = 0;
  bool first = true;
  for (const Swell& swell : kSwells) {
    // The first swell starts at its peak; the others start at 177, since 180 would repeat the
    // whole picture that ended the swell before. That makes 31 + 4 × 60 records, plus the closing
    // one.
    for (int d = first ? 90 : 177; d >= 0; d -= 3) table[n++] = CentredZoom(d, swell);
    first = false;
  }
  table[n] = {kScreenWidth, kScreenHeight, 0, 0};
  return table;
}

ShrinkTable BuildShrinkTable() {
  ShrinkTable table{};
  for (int j = 0; j < kShrinkRecords; ++j) {
    const int d = 90 - j;
    // From 180 to 358 degrees the sine is never positive, hence the minus sign in y.
    const int e = (180 + 2 * j) % 360;
    const PictureWindow window{fx::MulSar(SineTable[d], kScreenWidth, 10), fx::MulSar(SineTable[d], kScreenHeight, 10),
                               fx::MulSar(CosineTable[e], 80, 10) + 80, -fx::MulSar(SineTable[e], 80, 10)};
    if (window.width <= 0 || window.height <= 0) break;
    table.windows[j] = window;
    table.count = j + 1;
  }
  return table;
}

LetterTexts BuildLetterTexts() {
  LetterTexts texts{};
  int n = 0;
  for (int group = 0; group < kLetterGroupCount; ++group) {
    texts.group_start[group] = n;
    const LetterLine& line = kLetterLines[group];
    for (size_t i = 0; i < line.text.size(); ++i) {
      // A space still uses up its column through i but stores no letter. Column 60 gives the start
      // angle (355 - 15) × 16 = 5440.
      if (line.text[i] == ' ') continue;
      const int32_t column = line.first_column + kLetterPitch * static_cast<int32_t>(i);
      texts.letters[n++] = {static_cast<LetterSlot>((355 - column / 4) * 16), column,
                            static_cast<uint8_t>(GlyphIndex(line.text[i]))};
    }
  }
  texts.group_start[kLetterGroupCount] = n;
  return texts;
}
