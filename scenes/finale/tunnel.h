// The Gouraud tunnel: the third segment of the fifth scene. Rings of 24
// corners come out of the distance along a winding path; neighbouring rings
// are joined by shaded quads whose colour follows the rings' depth.
#pragma once

#include <array>
#include <cstdint>

#include "render/fillers.h"

struct TunnelEntry {
  int16_t x, y;  // screen position of the tube's centre line
  int16_t z;     // current depth; 25 closer every frame the entry is drawn
};

inline constexpr int kTunnelPathEntries = 2000;
inline constexpr int kTunnelLastPosition = 1666;
inline constexpr int kTunnelRings = 10;
inline constexpr int kRingCorners = 24;

struct TunnelState {
  std::array<TunnelEntry, kTunnelPathEntries> path;
  int position;    // i: the newest entry, drawn in ring slot 0 (the farthest)
  int ring_count;  // n
  int slots;       // ring slots filled this frame
  ScreenPoint rings[kTunnelRings][kRingCorners];
};
extern TunnelState Tunnel;

// The path: straight everywhere, the first 205 entries' x and y from the
// data file's table, every z at the start depth. Resets the position.
void BuildTunnelPath();

// The colour of a ring at depth z: (z + 250) / 2 in the low 8 bits, 1 when
// z + 250 is negative.
int32_t RingColour(int32_t z);

// Moves the frame's entries closer and computes their rings into the slots.
void BuildRings();

// Fills the quads between neighbouring rings, farthest first.
void DrawTunnel();

// Runs the whole segment with its fade; returns on a black screen.
void GouraudTunnel();
