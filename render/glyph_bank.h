// The letter tiles of the opening texts: sixteen opaque 11 × 11 squares, each
// a letter cut into a face of stone, in colours of the title picture's
// palette.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kGlyphCount = 16;
inline constexpr int kGlyphSize = 11;       // pixels per row and rows per tile
inline constexpr int kGlyphRowBytes = 12;   // the twelfth byte is never drawn
inline constexpr int kGlyphBytes = kGlyphSize * kGlyphRowBytes;  // 132

// Tile k starts at byte 132 × k; its row r at 132 × k + 12 × r.
alignas(16) extern const std::array<uint8_t, kGlyphCount * kGlyphBytes> GlyphBank;

// The letters of the tiles, in bank order (I comes before H).
inline constexpr char kGlyphLetters[kGlyphCount + 1] = "ACDEFGIHLMNOPRST";

// The tile of `letter`, or -1 when the bank has none.
constexpr int GlyphIndex(char letter) {
  for (int k = 0; k < kGlyphCount; ++k) {
    if (kGlyphLetters[k] == letter) return k;
  }
  return -1;
}
