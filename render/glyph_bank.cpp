#include "render/glyph_bank.h"

#include <array>

namespace {

// Colours of the title picture's palette: its grey-blue ramp of stars, from
// the darkest entry to white.
constexpr uint8_t kGroove = 140;      // the cut of the letter
constexpr uint8_t kShadedStone = 142; // the lower and right edges of the face
constexpr uint8_t kDarkGrain = 143;
constexpr uint8_t kMidGrain = 144;
constexpr uint8_t kStone = 145;
constexpr uint8_t kLitStone = 146;    // grain and the upper and left edges
constexpr uint8_t kLitWall = 147;     // the groove's wall that faces the light

// The stone face under every letter, one character per pixel: '.' plain
// stone, ',' and ':' darker grain, 'o' lighter grain. Each tile takes it at
// an offset of its own so that no two faces look alike.
constexpr const char* kStoneFace[kGlyphSize] = {
    ".,..o..,...",
    "..:...,..o.",
    "o....,.....",
    ".,..:...,..",
    "...o...o..:",
    ",.....,....",
    "..,.:....,.",
    ".o.....,...",
    "....,..o..,",
    ".:...o....:",
    ",...,...,..",
};

// The letters, 7 × 7, placed at columns 2..8 and rows 2..8 of their tiles.
constexpr int kLetterSize = 7;
constexpr int kLetterOrigin = 2;
constexpr const char* kLetterShapes[kGlyphCount][kLetterSize] = {
    {"..###..", ".##.##.", "##...##", "##...##", "#######", "##...##", "##...##"},  // A
    {".#####.", "##...##", "##.....", "##.....", "##.....", "##...##", ".#####."},  // C
    {"######.", "##...##", "##...##", "##...##", "##...##", "##...##", "######."},  // D
    {"#######", "##.....", "##.....", "######.", "##.....", "##.....", "#######"},  // E
    {"#######", "##.....", "##.....", "######.", "##.....", "##.....", "##....."},  // F
    {".#####.", "##...##", "##.....", "##.####", "##...##", "##...##", ".#####."},  // G
    {".#####.", "..###..", "..###..", "..###..", "..###..", "..###..", ".#####."},  // I
    {"##...##", "##...##", "##...##", "#######", "##...##", "##...##", "##...##"},  // H
    {"##.....", "##.....", "##.....", "##.....", "##.....", "##.....", "#######"},  // L
    {"##...##", "###.###", "#######", "##.#.##", "##...##", "##...##", "##...##"},  // M
    {"##...##", "###..##", "####.##", "##.####", "##..###", "##...##", "##...##"},  // N
    {".#####.", "##...##", "##...##", "##...##", "##...##", "##...##", ".#####."},  // O
    {"######.", "##...##", "##...##", "######.", "##.....", "##.....", "##....."},  // P
    {"######.", "##...##", "##...##", "######.", "##.##..", "##..##.", "##...##"},  // R
    {".#####.", "##...##", "##.....", ".#####.", ".....##", "##...##", ".#####."},  // S
    {"#######", "..###..", "..###..", "..###..", "..###..", "..###..", "..###.."},  // T
};

constexpr bool IsCut(int tile, int x, int y) {
  const int lx = x - kLetterOrigin, ly = y - kLetterOrigin;
  if (lx < 0 || ly < 0 || lx >= kLetterSize || ly >= kLetterSize) return false;
  return kLetterShapes[tile][ly][lx] == '#';
}

constexpr uint8_t StonePixel(int tile, int x, int y) {
  switch (kStoneFace[(y + 5 * tile) % kGlyphSize][(x + 3 * tile) % kGlyphSize]) {
    case ',': return kMidGrain;
    case ':': return kDarkGrain;
    case 'o': return kLitStone;
    default: return kStone;
  }
}

// Light comes from the upper left: the face's upper and left edges are lit,
// its lower and right edges shaded, and inside the cut the wall below and to
// the right of the groove catches the light.
constexpr uint8_t TilePixel(int tile, int x, int y) {
  constexpr int kLast = kGlyphSize - 1;
  if (IsCut(tile, x, y)) return kGroove;
  if (y == kLast || x == kLast) return kShadedStone;
  if (y == 0 || x == 0) return kLitStone;
  if (IsCut(tile, x - 1, y) || IsCut(tile, x, y - 1) || IsCut(tile, x - 1, y - 1)) return kLitWall;
  return StonePixel(tile, x, y);
}

constexpr std::array<uint8_t, kGlyphCount * kGlyphBytes> BuildBank() {
  std::array<uint8_t, kGlyphCount * kGlyphBytes> bank{};
  for (int tile = 0; tile < kGlyphCount; ++tile) {
    for (int y = 0; y < kGlyphSize; ++y) {
      for (int x = 0; x < kGlyphSize; ++x) bank[tile * kGlyphBytes + y * kGlyphRowBytes + x] = TilePixel(tile, x, y);
    }
  }
  return bank;
}

}  // namespace

// Built from the shapes above when the program is compiled.
alignas(16) constinit const std::array<uint8_t, kGlyphCount * kGlyphBytes> GlyphBank = BuildBank();
