// The palettes the scenes build in code, entry by entry.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "scenes/meshes/mesh_show.h"
#include "scenes/tile/tile_tables.h"

namespace {

using Palette = std::array<uint8_t, 768>;

// Sets component `k` (0 red, 1 green, 2 blue) of the entries a list such as
// "1: 63, 2-5: 62" names.
void SetRuns(Palette& palette, int k, const std::string& runs) {
  // Items are cut at commas, and the leading space in both scan formats skips the blank left after
  // each comma. Entries no item names keep the value they had, so several calls can fill one
  // palette piece by piece.
  std::istringstream in(runs);
  for (std::string item; std::getline(in, item, ',');) {
    int first = 0, last = 0, value = 0;
    // The range form is tried first. "2-5: 62" yields all three numbers, while "1: 63" stops at
    // the missing dash after one, so it is scanned again as a single entry and `last` is set to
    // `first`. A malformed item fails the test and leaves only this function; the caller goes on
    // with a partly filled palette.
    if (std::sscanf(item.c_str(), " %d-%d: %d", &first, &last, &value) != 3) {
      ASSERT_EQ(std::sscanf(item.c_str(), " %d: %d", &first, &value), 2) << item;
      last = first;
    }
    // Both ends are included, and entry e owns bytes 3e to 3e + 2, so entries must stay within 0
    // to 255.
    for (int e = first; e <= last; ++e) palette[3 * e + k] = static_cast<uint8_t>(value);
  }
}

void ExpectPalette(const Palette& got, const Palette& want) {
  // Expectations rather than assertions, so one run reports every wrong component.
  for (int e = 0; e < 256; ++e)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(got[3 * e + k], want[3 * e + k]) << "entry " << e << ", component " << k;
}

void SetWhite255(Palette& palette) { palette[765] = palette[766] = palette[767] = 63; }

TEST(PaletteFigures, MeshPaletteDarkensToAConstantRed) {
  // Zeroed first: entry 0 and all green and blue below entry 255 are thereby expected to be 0.
  Palette want{};
  SetRuns(want, 0,
          "1: 63, 2-5: 62, 6-9: 61, 10-12: 60, 13-16: 59, 17-20: 58, 21-24: 57, 25-28: 56, 29-32: 55, 33-35: 54, "
          "36-39: 53, 40-43: 52, 44-47: 51, 48-51: 50, 52-55: 49, 56-58: 48, 59-62: 47, 63-66: 46, 67-70: 45, "
          "71-74: 44, 75-78: 43, 79-81: 42, 82-85: 41, 86-89: 40, 90-93: 39, 94-97: 38, 98-101: 37, 102-104: 36, "
          "105-108: 35, 109-112: 34, 113-116: 33, 117-120: 32, 121-124: 31, 125-127: 30, 128-131: 29, 132-135: 28, "
          "136-139: 27, 140-143: 26, 144-147: 25, 148-150: 24, 151-154: 23, 155-158: 22, 159-162: 21, 163-166: 20, "
          "167-169: 19, 170-173: 18, 174-177: 17, 178-254: 16");
  SetWhite255(want);
  ExpectPalette(MeshPalette, want);
}

TEST(PaletteFigures, SlabPaletteHoldsItsRampsBrownsAndGreys) {
  Palette want{};
  SetRuns(want, 0,
          "1: 63, 2-5: 62, 6-8: 61, 9-12: 60, 13-15: 59, 16-19: 58, 20-22: 57, 23-26: 56, 27-30: 55, 31-33: 54, "
          "34-37: 53, 38-40: 52, 41-44: 51, 45-48: 50, 49-51: 49, 52-55: 48, 56-58: 47, 59-62: 46, 63-66: 45, "
          "67-69: 44, 70-73: 43, 74-76: 42, 77-80: 41, 81-84: 40, 85-87: 39, 88-91: 38, 92-94: 37, 95-98: 36, "
          "99-101: 35, 102-105: 34, 106-109: 33, 110-112: 32, 113-116: 31, 117-119: 30, 120-123: 29, 124-127: 28, "
          "128-130: 27, 131-134: 26, 135-137: 25, 138-141: 24, 142-145: 23, 146-148: 22, 149-152: 21, 153-155: 20, "
          "156-159: 19, 160: 17, 161: 16, 162: 15, 163: 14, 164: 12, 165: 11, 166: 10, 167: 9, 168: 8, 169: 6, "
          "170: 5, 171: 4, 172: 3, 173-174: 1, 175: 0");
  const uint8_t falling[16] = {63, 61, 60, 58, 57, 55, 54, 52, 51, 49, 48, 46, 45, 44, 42, 41};
  const uint8_t brown[16][3] = {{47, 30, 18}, {44, 29, 17}, {42, 27, 16}, {39, 26, 14}, {37, 25, 14}, {34, 24, 12},
                                {32, 22, 11}, {29, 21, 10}, {27, 19, 9},  {24, 18, 8},  {22, 16, 7},  {19, 15, 6},
                                {17, 13, 6},  {15, 11, 5},  {12, 10, 4},  {10, 8, 3}};
  // Each ramp is mirrored about its middle: i = 0 sets entries 176 and 207 to red 63, i = 15 sets
  // 191 and 192 to 41. The browns do the same over 208 to 239, meeting at 223 and 224.
  for (int i = 0; i < 16; ++i) {
    want[3 * (176 + i)] = falling[i];
    want[3 * (207 - i)] = falling[i];
    for (int k = 0; k < 3; ++k) {
      want[3 * (208 + i) + k] = brown[i][k];
      want[3 * (239 - i) + k] = brown[i][k];
    }
  }
  // The same runs in all three components give greys, such as 13, 13, 13 at entry 240.
  for (int k = 0; k < 3; ++k) SetRuns(want, k, "240-241: 13, 242-244: 12, 245-246: 11, 247-249: 10, 250-251: 9, 252-254: 8");
  SetWhite255(want);
  ExpectPalette(SlabPalette, want);
}

}  // namespace
