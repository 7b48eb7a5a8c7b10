/*
 * Records the renderer's global state while the program loads, so that one call can later put it
 * all back.
 */
#include "render/cells.h"

#include "render/fillers.h"
#include "render/meshes.h"
#include "render/morph.h"
#include "render/ring_meshes.h"
#include "render/rotation.h"
#include "runtime/cells.h"

namespace {
// Restore takes no arguments and knows only the cells listed here, so a new one must be added.
const LoadedCells kRenderCells(FillColour, WideSpanMode, CameraDistance, DepthKeys, NearCullThreshold,
                               ProjectedVertexTables, ProjectionCentreX, ProjectionCentreY, ShadeOffset, FrameTicks,
                               MorphAngle, MorphBuffer, MorphDeltaList, SheetMesh, SphereMesh, TorusMesh,
                               WaveSheetVertices, FocalLength, RotationMatrix, ScaleX, ScaleY);
}  // namespace

void RestoreRenderCells() { kRenderCells.Restore(); }
