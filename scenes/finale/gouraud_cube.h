// The Gouraud cube: the second segment of the fifth scene. A cube drops into
// the middle of the screen and turns; its corner colours wander over a
// 140-entry ramp, it comes closer and goes back, the ramp changes to a second
// palette and fades to black.
#pragma once

#include <cstdint>

inline constexpr int kCubeCorners = 8;
inline constexpr int kCubeColourFirst = 1;
inline constexpr int kCubeColourLast = 140;

// The cube's phases, in order.
enum CubePhase { kCubeDrop, kCubeHold, kCubeZoomIn, kCubeZoomOut, kCubeBlend, kCubeFade, kCubeDone };

struct CubeState {
  CubePhase phase;
  int32_t y_centre;
  int32_t distance;    // CameraDistance
  int32_t threshold;   // a face is drawn while its depth sum is below this
  int32_t drop_angle;  // angle units
  int32_t zoom;
  int32_t blend_angle;
  int32_t fade_angle;
  uint16_t clock;      // ticks since the segment's timer started
  bool colours_moving;
  int32_t colour[kCubeCorners];
  bool rising[kCubeCorners];
  uint8_t palette2[768];
  int32_t difference[3 * kCubeColourLast];  // palette 2 − palette 1, entries 1..140
};
extern CubeState Cube;

// Prepares the segment's state, palettes and difference table (the palette
// chunks already read into DacPalette and Cube.palette2).
void ResetCube();

// Runs the current phase's handler for a frame of `ticks` ticks (FrameTicks);
// may switch the phase and write the DAC.
void RunCubePhase(uint16_t ticks);

// One frame's drawing: projects the corners at the cube's height and
// distance and fills the faces in front of the threshold into BackBuffer.
void DrawCubeFrame();

// Moves every corner colour by `step` up or down its ramp, turning at the ends.
void MoveCornerColours(int32_t step);

// Runs the whole segment and returns with the timer stopped and the frame black.
void GouraudCube();
