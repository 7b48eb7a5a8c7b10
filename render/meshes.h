// Meshes on screen: vertex lists projected once per frame into shared tables,
// quad faces sorted by depth and drawn back to front with depth shading.
#pragma once

#include <cstdint>

// A vertex record in object units (+y downwards on the screen).
struct Vertex {
  int32_t x;
  int32_t y;
  int32_t z;
};

// A quad face: four references of 4 × the 1-based vertex index, P and Q the
// diagonal corners. Drawn as the triangles (P, Q, R) and (P, Q, S).
struct QuadFace {
  uint16_t p;
  uint16_t q;
  uint16_t r;
  uint16_t s;
};

inline constexpr int kMaxMeshVertices = 400;
inline constexpr int kMaxMeshFaces = 400;

// Camera distance that shows an object at unit scale, and the stored depth of
// a vertex at rotated z = 0.
inline constexpr int32_t kUnitDistance = 1048576;

// Entry k holds vertex k of the last projection; entry 0 is never written by
// one, so references are 1-based.
struct ProjectedVertices {
  int32_t ScreenX[kMaxMeshVertices + 1];
  int32_t ScreenY[kMaxMeshVertices + 1];
  int32_t VertexDepth[kMaxMeshVertices + 1];
};
extern ProjectedVertices ProjectedVertexTables;
inline int32_t* const ScreenX = ProjectedVertexTables.ScreenX;
inline int32_t* const ScreenY = ProjectedVertexTables.ScreenY;
// kUnitDistance + 4096 × rotated z, whatever the camera distance: larger is farther.
inline int32_t* const VertexDepth = ProjectedVertexTables.VertexDepth;

// Screen position and camera distance of the object's origin.
extern int32_t ProjectionCentreX;
extern int32_t ProjectionCentreY;
extern int32_t CameraDistance;

// Depth key of each face of the last sorted list: the sum of its four
// stored depths, in the sorted order.
extern int32_t DepthKeys[kMaxMeshFaces];

// Depth shading offset, and the key at or below which faces are not drawn.
extern int32_t ShadeOffset;
extern int32_t NearCullThreshold;

// Vertex index of a face reference.
constexpr int VertexOf(uint16_t reference) { return reference >> 2; }

// Sets every entry of the three tables to zero.
void ClearProjectedVertices();

// Projects vertices 1..count (count ≤ 400) with ProjectPoint at CameraDistance
// into entries 1..count of the tables. Later entries keep their values.
void ProjectMesh(const Vertex* vertices, int count);

// Computes each face's key from VertexDepth and sorts faces and DepthKeys
// together in ascending key order. count is 1..400.
void SortQuadFaces(QuadFace* faces, int count);

// The ShadeOffset that goes with a camera distance.
int32_t ShadeOffsetFor(int32_t camera_distance);

// Palette index of a face with depth key `key`: farther is larger, never
// below 1.
int32_t ShadeIndex(int32_t key, int32_t shade_offset);

// Draws sorted faces from the last (farthest) to the first with FillTriangle,
// each in the shade of its key; faces whose key is not above
// near_cull_threshold are skipped.
void DrawSortedQuads(const QuadFace* faces, int count, int32_t shade_offset, int32_t near_cull_threshold);
