/*
 * Runs three blocking sections in order; the last needs the second's pose.
 */
#include "scenes/meshes/third_scene.h"

#include "scenes/meshes/mesh_show.h"
#include "scenes/meshes/shatter.h"
#include "scenes/meshes/star_cube.h"

void ThirdScene() {
  StarCubeSection();
  MorphingMeshShow();
  BreathingWaveAndShatter();
}
