/*
 * Builds the tunnel's centre line in fixed point, two sine waves per axis scaled by an envelope
 * and added to the screen centre, and flattens it to bytes; the palette stands apart.
 */
#include "content/art_tunnel.h"

#include <algorithm>

namespace content {

Palette MakeTunnelPalette() {
  Palette p{};
  SetGradient(p, 1, 255,
              {{255, 255, 250}, {255, 236, 150}, {250, 178, 70}, {226, 92, 96}, {168, 48, 140},
               {88, 36, 150}, {30, 22, 100}, {8, 6, 40}, {0, 0, 0}});
  return p;
}

namespace {

// Eases from 0 to 16384 over the first `edge` records and back over the last.
int32_t Envelope(int t, int count, int edge) {
  // With 205 records and an edge of 40, t = 0 gives 0, t = 20 gives 8192, and t = 40 to 164 give
  // 16384.
  const int from_end = std::min(t, count - 1 - t);
  if (from_end >= edge) return 16384;
  return (16384 - Cos16k(from_end * (kTurn / 2) / edge)) / 2;
}

// amplitude * sin(2 pi (cycles * t / count + phase / kTurn)), in whole pixels.
int64_t Wave(int amplitude, int cycles, int phase, int t, int count) {
  const int32_t angle = static_cast<int32_t>(int64_t{cycles} * t * kTurn / count) + phase;
  return int64_t{amplitude} * Sin16k(angle);
}

}  // namespace

std::vector<TunnelPoint> MakeTunnelPath() {
  std::vector<TunnelPoint> path;
  const int n = kTunnelPathRecords;
  for (int t = 0; t < n; ++t) {
    const int64_t e = Envelope(t, n, 40);
    const int64_t dx = Wave(120, 2, 0, t, n) + Wave(26, 5, kTurn / 3, t, n);
    const int64_t dy = Wave(64, 3, kTurn / 10, t, n) + Wave(14, 7, kTurn / 2, t, n);
    // Envelope and wave each carry a factor of 16384, so one shift by 28 removes both.
    const int x = kTunnelCentreX + static_cast<int>((e * dx) >> 28);
    const int y = kTunnelCentreY + static_cast<int>((e * dy) >> 28);
    // The amplitudes sum to 146 and 78, so x spans at most 14..306 and y 22..178, within these
    // limits.
    path.push_back({static_cast<int16_t>(std::clamp(x, 8, 311)), static_cast<int16_t>(std::clamp(y, 8, 191)),
                    static_cast<int16_t>(kTunnelStartDepth)});
  }
  return path;
}

std::vector<uint8_t> TunnelPathBytes(const std::vector<TunnelPoint>& path) {
  std::vector<uint8_t> bytes;
  for (const TunnelPoint& p : path) {
    for (int16_t v : {p.x, p.y, p.z}) {
      // Unsigned, so the shift gives the plain high byte: -2 is stored as FE, FF.
      const auto u = static_cast<uint16_t>(v);
      bytes.push_back(static_cast<uint8_t>(u & 0xFF));
      bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
  }
  return bytes;
}

}  // namespace content
