/*
 * Runs the two halves back to back; only the second starts the tick timer, and stops it again.
 */
#include "scenes/dots/fourth_scene.h"

#include "scenes/dots/dot_trails.h"
#include "scenes/dots/vector_balls.h"

void FourthScene() {
  DotTrailHalf();
  VectorBallHalf();
}
