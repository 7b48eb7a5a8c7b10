// The third scene's second section: a depth-shaded red torus rises into
// view, flies a wide loop and back close past the viewer, melts into a
// sphere, swings away, circles while it flattens into a sheet and ripples
// into a wave, and swoops into the pose the closing section starts from.
#pragma once

#include <array>
#include <cstdint>

#include "render/meshes.h"
#include "runtime/timer.h"

// 6-bit red, green, blue: bright red through dark red (1..177), then a
// constant dark red (178..254), so depth shading ends in that red.
extern const std::array<uint8_t, 768> MeshPalette;

// The torus's flight: right and far while rising, then left and very close
// while sinking back, leaving out its nearest faces.
struct TorusPathEntry {
  int32_t column;
  int32_t row;
  int32_t distance;
  int32_t near_cull;
};
inline constexpr int kTorusPathEntries = 360;
std::array<TorusPathEntry, kTorusPathEntries> BuildTorusPath();

// What is projected and sorted each frame.
enum class DrawStage : uint8_t { kTorus, kTorusToSphere, kSphere, kToSheet, kSheet, kWave };

// The twelve phases, in order.
enum class MeshPhase : uint8_t {
  kRise, kLoop, kSlide, kStartMelt, kMelt, kSwing, kCircle, kFlatten, kWait, kRipple, kAlign, kSwoop, kDone,
};

struct MeshShowState {
  std::array<TorusPathEntry, kTorusPathEntries> path{};
  MeshPhase phase = MeshPhase::kRise;
  DrawStage stage = DrawStage::kTorus;
  // Rotation in angle units; the third angle turns backwards, and each time
  // it drops below 0 the turn count rises.
  std::array<int32_t, 3> angle = {0, 0, 0};
  std::array<int32_t, 3> increment = {64, 0, 96};  // the third is subtracted
  bool second_turning = false;
  int turns = 0;
  int32_t rise_angle = 0;
  int path_position = 0;
  TickAccumulator path_ticks;
  TickAccumulator slide_ticks;
  int32_t swing_angle = 4304;  // 269°
  int32_t circle_angle = 0;
  int32_t swoop_angle = 1440;
  int32_t swoop_circle_angle = 0;
};

// Frame step 5: the third angle back by its increment (counting a turn when
// it wraps below 0), the first and second forward; then BuildRotation.
void TurnMeshAngles(MeshShowState& s);

// Frame step 6's increments from the last frame's ticks t: 4t, 3t once the
// second angle turns, 6t.
void SetMeshIncrements(MeshShowState& s, uint16_t ticks);

// Runs the section from its start to the final pose; the last frame's draw
// stage has projected and sorted the wave sheet. The tick timer keeps running.
void MorphingMeshShow();
