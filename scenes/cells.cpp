/*
 * Captures the scenes' global state during static initialisation, so that RestoreSceneCells can
 * put it back later.
 */
#include "scenes/cells.h"

#include "runtime/cells.h"
#include "scenes/dots/dot_shapes.h"
#include "scenes/dots/dot_trails.h"
#include "scenes/dots/vector_balls.h"
#include "scenes/finale/gouraud_cube.h"
#include "scenes/finale/town_flight.h"
#include "scenes/finale/tunnel.h"
#include "scenes/intro/intro.h"

namespace {
const LoadedCells kSceneCells = [] {
  LoadedCells cells(ObjectPath, PathCursor, ShapeListA, ShapeListB, ColourHistory, DotView, FallingDotStates,
                    FallingDots, TrailRing, BallClock, BallDrawSource, BallPhase, BallSpriteSet, SpinAngles, Cube,
                    CameraPath, Town, VehiclePath, Tunnel);
  // State in a scene's unnamed namespace cannot be named here, so its own file adds it:
  // KeepDotTrailCells keeps state, FrameList and FrameCount.
  KeepIntroCells(cells);
  KeepDotTrailCells(cells);
  KeepVectorBallCells(cells);
  return cells;
}();
}  // namespace

void RestoreSceneCells() { kSceneCells.Restore(); }
