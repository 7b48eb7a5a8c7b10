// The vector ball: a lit sphere 14 pixels wide and 12 rows high, stored as a
// colour-mapped TGA image (18-byte header, 256 colour-map entries stored blue,
// green, red, then 149 one-byte pixels). The pixels hold the ball row by row:
// a byte with the row's pixel count, then the row's colours (1..9, darkest
// first), and a final 0.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

inline constexpr int kBallRows = 12;
inline constexpr int kBallCellWidth = 14;
inline constexpr int kBallRowPixels[kBallRows] = {6, 10, 12, 12, 14, 14, 14, 14, 12, 12, 10, 6};
inline constexpr int kBallShades = 9;
inline constexpr int kTgaHeaderBytes = 18;
inline constexpr int kBallRunBytes = 149;
inline constexpr int kBallChunkBytes = kTgaHeaderBytes + 768 + kBallRunBytes;  // 935

// The ball's colour (1..9) at column x (0..13) of row y, for the pixels the
// row covers; the row is centred in the 14-pixel cell.
int BallShade(int x, int y);

// The whole chunk.
std::vector<uint8_t> MakeBallImage();

}  // namespace content
