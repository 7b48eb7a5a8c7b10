/*
 * Turns mesh vertices into screen points and depths, then orders quads and paints them far to
 * near. Each stage reads the shared tables the previous one filled: project, sort, draw. Another
 * mesh projected in between would overwrite the entries the faces refer to.
 */
#include "render/meshes.h"

#include <cstring>

#include "render/fillers.h"
#include "render/partition_exchange.h"
#include "render/rotation.h"
#include "runtime/fixed.h"

ProjectedVertices ProjectedVertexTables;
int32_t ProjectionCentreX;
int32_t ProjectionCentreY;
int32_t CameraDistance;
int32_t DepthKeys[kMaxMeshFaces];
int32_t ShadeOffset;
// A key sums four depths, so this default skips faces averaging 262144 or less, a rotated z of
// -192.
int32_t NearCullThreshold = kUnitDistance;

namespace {

ScreenPoint CornerOf(uint16_t reference) {
  const int k = VertexOf(reference);
  return {ScreenX[k], ScreenY[k]};
}

}  // namespace

void ClearProjectedVertices() { std::memset(&ProjectedVertexTables, 0, sizeof ProjectedVertexTables); }

void ProjectMesh(const Vertex* vertices, int count) {
  for (int k = 1; k <= count; ++k) {
    const Vertex& v = vertices[k - 1];
    const ProjectedPoint p = ProjectPoint(v.x, v.y, v.z, CameraDistance);
    ScreenX[k] = fx::Add32(p.h, ProjectionCentreX);
    ScreenY[k] = fx::Add32(p.v, ProjectionCentreY);
    VertexDepth[k] = fx::Add32(fx::Sub32(p.depth, CameraDistance), kUnitDistance);
  }
}

void SortQuadFaces(QuadFace* faces, int count) {
  for (int i = 0; i < count; ++i) {
    const QuadFace& f = faces[i];
    DepthKeys[i] = fx::Add32(fx::Add32(VertexDepth[VertexOf(f.p)], VertexDepth[VertexOf(f.q)]),
                             fx::Add32(VertexDepth[VertexOf(f.r)], VertexDepth[VertexOf(f.s)]));
  }
  // Moving keys with faces keeps DepthKeys[i] the key of faces[i], which DrawSortedQuads relies
  // on.
  PartitionExchangeSort(DepthKeys, faces, count);
}

int32_t ShadeOffsetFor(int32_t camera_distance) {
  return fx::Sar(fx::Sub32(kUnitDistance, camera_distance), 14) + 663;
}

// At unit distance a face at z = 0 has key 4194304: 1024 - 663 = 361, and 361 >> 2 gives shade 90.
int32_t ShadeIndex(int32_t key, int32_t shade_offset) {
  const int32_t index = fx::Sar(fx::Sub32(fx::Sar(key, 12), shade_offset), 2);
  return index <= 0 ? 1 : index;
}

void DrawSortedQuads(const QuadFace* faces, int count, int32_t shade_offset, int32_t near_cull_threshold) {
  for (int i = count - 1; i >= 0; --i) {
    const int32_t key = DepthKeys[i];
    if (key <= near_cull_threshold) continue;
    FillColour = fx::U16(fx::U8(ShadeIndex(key, shade_offset)) * 0x0101);
    const QuadFace& f = faces[i];
    const ScreenPoint p = CornerOf(f.p);
    const ScreenPoint q = CornerOf(f.q);
    FillTriangle(p, q, CornerOf(f.r));
    FillTriangle(p, q, CornerOf(f.s));
  }
}
