// The tunnel's data: its palette and the winding centre line of the tube.
#pragma once

#include <cstdint>
#include <vector>

#include "content/art_canvas.h"

namespace content {

inline constexpr int kTunnelPathRecords = 205;
inline constexpr int kTunnelCentreX = 160;
inline constexpr int kTunnelCentreY = 100;
// Depth the show gives every record when it starts; stored as is.
inline constexpr int kTunnelStartDepth = 250;

// Colour 0 black, then a ramp from entry 1 upward: white-hot near the viewer
// (low entries), through gold, rose and violet to the deep blue of the far
// end, which fades into black.
Palette MakeTunnelPalette();

struct TunnelPoint {
  int16_t x, y, z;
};

// 205 screen positions of the tube's centre line: it starts and ends at the
// screen centre and winds smoothly around it in between.
std::vector<TunnelPoint> MakeTunnelPath();

// The chunk: x, y, z of every record as signed 16-bit little-endian values.
std::vector<uint8_t> TunnelPathBytes(const std::vector<TunnelPoint>& path);

}  // namespace content
