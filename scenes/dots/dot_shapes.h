// The fourth scene's point objects and the screen path of the dot objects.
// Objects are not stored: each builder computes its shape into one of the two
// alternating point lists and returns the point count, so that a morph always
// runs from the list on screen to the list just built.
#pragma once

#include <cstdint>
#include <span>

#include "render/meshes.h"
#include "runtime/fixed.h"
#include "runtime/trig.h"

// ---- The notation of the shapes and paths -----------------------------------

namespace dots {
// Sine and cosine of t whole degrees (0..360), 1.0 = 1024.
inline int32_t S(int t) { return SineTable[t]; }
inline int32_t C(int t) { return CosineTable[t]; }
// r·S(t): the product shifted right by 10, rounding toward minus infinity.
inline int32_t Scale(int32_t r, int32_t trig) { return fx::MulSar(r, trig, 10); }
}  // namespace dots

// ---- Point lists ------------------------------------------------------------

inline constexpr int kShapeListCapacity = 666;
extern Vertex ShapeListA[kShapeListCapacity];
extern Vertex ShapeListB[kShapeListCapacity];

// A row of a lathe profile: an unsigned radius and a signed height.
struct LatheRow {
  uint8_t radius;
  int8_t y;
};

// Turns each profile row into a ring of 20 points (r·C(φ), y, r·S(φ)),
// φ = 0, 18, …, 342, row by row. Returns the point count.
int BuildLathe(Vertex* list, std::span<const LatheRow> profile);

// Rings of pairs mirrored in y: for latitudes from `first_latitude` in steps
// of `latitude_step` up to 90, and longitudes from 0 in steps of
// `longitude_step` below 360. Into ShapeListB.
int BuildRingSphere(int radius, int first_latitude, int latitude_step, int longitude_step);

// The dot objects, each into its list of the chain: A, B, A, B, …
int BuildGoblet();        // A, 560: lathe profile 1
int BuildSpiralCone();    // B, 251: a shrinking spiral climbing in y
int BuildSlabGrid();      // A, 351: three slabs of 13 × 9 points
int BuildLattice();       // B, 512: 8 × 8 × 8 points
int BuildCubeEdges();     // A, 600: 12 edges of 50 points
int BuildPyramidEdges();  // B, 400: 4 base edges and 4 edges toward the apex
int BuildHashLines();     // A, 450: 6 lines of 75 points in the plane x = 0
int BuildSpool();         // B, 600: lathe profile 2
int BuildLongBox();       // A, 600: 12 edges of 50 points of a 134 × 100 × 100 box

// ---- The object path --------------------------------------------------------

// Where the dot object is drawn: the screen position of its origin and the
// viewer distance (4096 per object unit).
struct PathEntry {
  int32_t x_centre;
  int32_t y_centre;
  int32_t distance;
};

inline constexpr int kObjectPathEntries = 1741;
inline constexpr int kPathMarkerCount = 10;
extern PathEntry ObjectPath[kObjectPathEntries];
// Entries at which the path's segments line up with the object chain.
inline constexpr int PathMarker[kPathMarkerCount] = {46, 226, 406, 586, 690, 901, 1170, 1350, 1561, 1651};

// The next entry StepObjectPath takes.
extern int PathCursor;

// Fills ObjectPath from its 23 segments and puts the cursor at its start.
void BuildObjectPath();

// Takes the entry at the cursor into `view`, for the projection of the
// following frame, and advances the cursor. Returns true when the cursor has
// reached the end of the path.
bool StepObjectPath(PathEntry& view);
