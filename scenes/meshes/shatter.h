// The third scene's closing section: the wave sheet, held in the pose the
// morphing show ended in, breathes (flattens, turns over and comes back,
// twice), then on the music's order 19 it shatters: every quad flies off
// sideways and upwards on a course of its own, and the screen goes black.
#pragma once

#include <array>
#include <cstdint>

#include "render/ring_meshes.h"

// The course of the k-th face drawn (k = 0 the farthest), not of one face.
struct ShatterRecord {
  int32_t position;   // horizontal offset in 1/1024 pixel
  int32_t vx;         // horizontal speed per drawn frame, 1/1024 pixel
  int32_t vy;         // rows the face rises by at the end of the lift
  uint8_t direction;  // 0 moving right, 1 moving left
};
using ShatterRecords = std::array<ShatterRecord, kSheetFaces>;

// vx from the noise byte r1: (r1 × 1024) / 180, plus 592 when that is 50 or
// less: 51..1450 or 592..637.
int32_t ShatterSpeed(uint8_t r1);
// vy from the noise byte r2: r2 (plus 120 when 50 or less, then halved when
// 200 or more) + 200: 251..399.
int32_t ShatterReach(uint8_t r2);

// Record i from NoiseBytes[13i] and NoiseBytes[13i + 1], at position 0, even
// records moving right and odd ones left.
ShatterRecords BuildShatterRecords();

// The breathing's end test after each frame: from the second wrap on it is
// over once the breathing angle is past the full wave (1440); an angle of
// 1280 to 1440 snaps to 1440 first, so the last breath shows the full wave.
bool BreathEnds(int32_t& breath_angle, int wraps);

// Runs the section to the black screen that hands over to the fourth scene;
// the tick timer is stopped at its end.
void BreathingWaveAndShatter();
