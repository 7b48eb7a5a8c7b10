// The first half of the fourth scene: 500 falling dots, then a chain of dot
// objects flowing into one another along the object path, each dot leaving
// stroboscopic echoes. Paced by the vertical retrace alone (the tick timer is
// stopped) and drawn straight into video memory: a frame's dots are drawn in
// a colour of their own, the palette decides which of the last 19 frames show
// and how bright, and a frame's dots are erased 19 frames after they were
// drawn.
#pragma once

#include <cstdint>

#include "render/meshes.h"
#include "scenes/dots/dot_shapes.h"

// ---- The trail machinery ----------------------------------------------------

// Recorded in place of a point that falls outside the screen.
inline constexpr uint16_t kOffScreenMarker = 65534;
// Frames a dot stays on screen, and the colours that cycle with them (1..19).
inline constexpr int kTrailFrames = 19;
inline constexpr int kMaxTrailPoints = 600;

// 65,536 bytes used as a circular sequence of 16-bit words: per frame the
// point count, then the screen offset of each point. The byte cursors wrap
// at 65,536 and stay even; the write cursor starts 19 empty records (38
// bytes) ahead of the read cursor, so the record read back is always the one
// written 19 frames earlier.
struct TrailRingWords {
  uint16_t words[32768];
  uint16_t write_cursor;
  uint16_t read_cursor;
};
extern TrailRingWords TrailRing;

// Slot 0: the colour of the frame about to be drawn; slot k: the colour of
// the frame drawn k frames earlier.
inline constexpr int kColourHistorySlots = 20;
extern uint8_t ColourHistory[kColourHistorySlots];

// The 6-bit DAC value given each frame to the colour of history slot k
// (k = 0..18): every third frame shows, ever darker, the others are black.
struct EchoColour {
  uint8_t red, green, blue;
};
extern const EchoColour EchoPalette[kTrailFrames];

// Rotation angles (whole degrees, 0..359) and their gain per frame.
struct DotSpin {
  int a, b, c;
  int a_step, b_step, c_step;
};

// What every projected point of the half shares: X centre, Y centre and
// viewer distance, and the rotation.
struct TrailView {
  PathEntry screen;
  DotSpin spin;
};
extern TrailView DotView;

// Zeroes TrailRing, puts its cursors at 38 and 0 and ColourHistory at
// 19, 18, …, 0.
void ResetTrails();

// Draws one frame of `count` points of `points`: records their screen
// offsets, waits for the retrace, erases the frame of 19 frames ago where it
// still shows, sets the echo palette, draws, and moves the colours on.
void DrawTrailFrame(const Vertex* points, int count);

// The same on the eased blend source[i mod source_count] +
// MorphDeltaList[i]·S(step) of `count` points. Returns true after the frame
// drawn with step 90, which shows the target exactly.
bool DrawMorphTrailFrame(const Vertex* source, int source_count, int count, int step);

// Adds the steps to the angles (each kept below 360) and builds the rotation.
void SpinObject();

// ---- The falling dots -------------------------------------------------------

inline constexpr int kFallingDotCount = 500;

struct FallingDot {
  uint8_t amplitude;  // 100..255: the height of the first bounce
  uint16_t phase;     // whole degrees, 0..179
  uint8_t state;      // 0 falling, 1..4 the bounce under way, 5 finished
};
inline constexpr uint8_t kDotFinished = 5;

// The dots of the first phase and their bounce states.
extern Vertex FallingDots[kFallingDotCount];
extern FallingDot FallingDotStates[kFallingDotCount];

// Reads the 500 dots from NoiseBytes: x, y − 300 and z as signed bytes, then
// the amplitude, the first byte from there on of value 100 or more. Returns
// the number of noise bytes read.
int BuildFallingDots(Vertex* dots, FallingDot* states);

// One frame of the fall: dots drop 4 units a frame onto the floor and bounce
// four times, each bounce lower. Returns false, leaving the dots from there
// on as they are, when it meets a dot that has finished its fourth bounce.
bool StepFallingDots(Vertex* dots, FallingDot* states);

// ---- The half ---------------------------------------------------------------

// Runs the half from the falling dots to the white flash and fade; hands over
// with BackBuffer cleared and the screen black.
void DotTrailHalf();

class LoadedCells;
// Adds this file's own cells (the trails' working state and the frame's offsets) to a layer's list.
void KeepDotTrailCells(LoadedCells& cells);
