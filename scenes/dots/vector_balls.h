// The second half of the fourth scene: every point of an object drawn as a
// small shaded ball, depth-sorted and drawn back to front, darker further
// back. The object rises into view, flows through seven shapes while it
// turns, and sinks out of view. Runs on the tick timer and draws into the
// BackBuffer.
#pragma once

#include <cstdint>

#include "render/meshes.h"

// ---- Turning by ticks (also used by the Gouraud cube) -----------------------

// The angles of BuildRotation in angle units (0..5759) and the angle units
// each gains per tick.
struct TickSpin {
  int32_t a, b, c;
  int32_t a_multiplier, b_multiplier, c_multiplier;
};
extern TickSpin SpinAngles;

// Advances c, a and b by ticks × their multipliers, keeps each below 5760 and
// builds the rotation from the angles in whole degrees.
void SpinByTicks(uint16_t ticks);

// ---- The balls --------------------------------------------------------------

inline constexpr int kBallShadeCount = 9;
inline constexpr int kBallRows = 12;
inline constexpr int kBallWidth = 14;
// 12 row headers of 6 bytes, 136 pixels and the closing 32-bit zero.
inline constexpr int kBallSpriteBytes = 212;
// Ball colours: nine shades per copy, copy k using colours 1 + 9k .. 9 + 9k.
inline constexpr int kBallColours = 9;

// Nine copies of the ball image, brightest first. Each copy is a list of row
// records (32-bit offset row × 320 + indent, 16-bit length in words, the
// row's pixels) ended by a 32-bit zero.
extern uint8_t BallSpriteSet[kBallShadeCount][kBallSpriteBytes];

// The chunk's bytes from its colour map on: 768 bytes of colour map (blue,
// green, red) and the ball image run by run.
inline constexpr int kBallChunkSkip = 18;
inline constexpr int kBallChunkRead = 917;

// Turns the colour map into 6-bit values, adds the eight darker copies of
// colours 1..9 as colours 10..81 and sends colours 0..254 to the DAC.
void BuildBallPalette(uint8_t* colour_map);

// Expands the ball image into copy 0 and makes copy k from copy k − 1 with 9
// added to every pixel.
void BuildBallSprites(const uint8_t* runs);

// The copy a ball at stored depth `depth` is drawn with: 0 at or in front of
// the rotation centre, one darker per 32,768 behind it, at most 8.
int BallShade(int32_t depth);

// Copies the rows of sprite copy `shade` into the BackBuffer with the cell's
// top left corner at (x, y).
void DrawBall(int shade, int32_t x, int32_t y);

// The row records of a sprite copy read once, for drawing many balls with it.
struct BallRows {
  struct Row {
    uint32_t offset;  // row × 320 + indent
    int bytes;
    const uint8_t* pixels;
  };
  int count;
  Row rows[kBallRows];
};
BallRows ReadBallRows(int shade);

// DrawBall with the rows of its copy read before.
void DrawBallRows(const BallRows& rows, int32_t x, int32_t y);

// ---- The shapes of the half -------------------------------------------------

int BuildCubeLattice();     // A, 125
int BuildSteppedPyramid();  // B, 55
int BuildThreeDiscs();      // A, 174: three discs of 58 points
int BuildGyroscope();       // B, 178: a ring and two circles (106), then four petals
int BuildSaucer();          // A, 220: lathe profile 3

// ---- The half ---------------------------------------------------------------

// Whole tick quanta (16 ticks) since the half started.
extern uint32_t BallClock;

// The states of the half, in the order they follow one another.
enum BallPhaseId {
  kBallRise,
  kBallSphere,
  kBallToCube,
  kBallCube,
  kBallToPyramid,
  kBallPyramid,
  kBallToDisc,
  kBallDisc,
  kBallToDiscs,
  kBallDiscs,
  kBallToGyroRing,
  kBallGyroRing,
  kBallToGyroscope,
  kBallGyroscope,
  kBallToSaucer,
  kBallSink
};
extern BallPhaseId BallPhase;

// The point list projected each frame and its point count.
struct BallSource {
  const Vertex* list;
  int count;
};
extern BallSource BallDrawSource;

// Runs the half from the rise to the 70-retrace hold on its last frame;
// hands over on a black screen with the timer stopped.
void VectorBallHalf();

class LoadedCells;
// Adds this file's own cells (the balls' working state and their screen spots) to a layer's list.
void KeepVectorBallCells(LoadedCells& cells);
