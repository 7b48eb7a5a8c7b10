// Projection, depth sort and a whole torus frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench/floors.h"
#include "render/fillers.h"
#include "render/meshes.h"
#include "render/partition_exchange.h"
#include "render/ring_meshes.h"
#include "render/rotation.h"
#include "runtime/buffers.h"
#include "runtime/trig.h"

namespace {

// The torus as the morphing show holds it: centred, at unit distance.
void SetUpTorus(int a, int b, int c) {
  BuildTrigTables();
  SetFocalLength();
  BuildTorus();
  ProjectionCentreX = 160;
  ProjectionCentreY = 100;
  CameraDistance = kUnitDistance;
  WideSpanMode = true;
  BuildRotation(a, b, c);
  ProjectMesh(TorusMesh.vertices, kRingMeshVertices);
}

void BM_ProjectMesh400(benchmark::State& state) {
  SetUpTorus(20, 30, 300);
  for (auto _ : state) {
    ProjectMesh(TorusMesh.vertices, kRingMeshVertices);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRingMeshVertices);
}
BENCHMARK(BM_ProjectMesh400);

// The exchange without shortcuts, recursing both ways: what the sort costs
// without them.
void PlainExchange(int32_t* keys, QuadFace* faces, int lo, int hi) {
  if (lo >= hi) return;
  const int i = partition_exchange::Exchange(keys, faces, lo, hi);
  PlainExchange(keys, faces, lo, i - 1);
  PlainExchange(keys, faces, i + 1, hi);
}

void PlainSortQuadFaces(QuadFace* faces, int count) {
  for (int i = 0; i < count; ++i) {
    const QuadFace& f = faces[i];
    DepthKeys[i] = VertexDepth[VertexOf(f.p)] + VertexDepth[VertexOf(f.q)] + VertexDepth[VertexOf(f.r)] +
                   VertexDepth[VertexOf(f.s)];
  }
  PlainExchange(DepthKeys, faces, 0, count - 1);
}

enum class Input { kSorted, kShuffled, kLastFrame };

// Face list in the given order for the current projection: sorted for it,
// shuffled, or sorted for the torus one frame earlier (about 1.25° and 1.9°
// less turned, a frame of the morphing show).
std::vector<QuadFace> FacesFor(Input input) {
  std::vector<QuadFace> faces(TorusMesh.faces, TorusMesh.faces + kTorusFaces);
  if (input == Input::kShuffled) {
    std::shuffle(faces.begin(), faces.end(), std::mt19937(7));
    return faces;
  }
  if (input == Input::kLastFrame) {
    SetUpTorus(20, 30, 302);
    SortQuadFaces(faces.data(), kTorusFaces);
    SetUpTorus(21, 30, 300);
    return faces;
  }
  SortQuadFaces(faces.data(), kTorusFaces);
  return faces;
}

void SortCase(benchmark::State& state, Input input, void (*sort)(QuadFace*, int)) {
  SetUpTorus(20, 30, 300);
  const std::vector<QuadFace> start = FacesFor(input);
  std::vector<QuadFace> faces(start.size());
  for (auto _ : state) {
    std::memcpy(faces.data(), start.data(), start.size() * sizeof(QuadFace));
    sort(faces.data(), kTorusFaces);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTorusFaces);
}
BENCHMARK_CAPTURE(SortCase, sorted, Input::kSorted, SortQuadFaces);
BENCHMARK_CAPTURE(SortCase, shuffled, Input::kShuffled, SortQuadFaces);
BENCHMARK_CAPTURE(SortCase, last_frame_order, Input::kLastFrame, SortQuadFaces);
BENCHMARK_CAPTURE(SortCase, plain_sorted, Input::kSorted, PlainSortQuadFaces);
BENCHMARK_CAPTURE(SortCase, plain_shuffled, Input::kShuffled, PlainSortQuadFaces);
BENCHMARK_CAPTURE(SortCase, plain_last_frame_order, Input::kLastFrame, PlainSortQuadFaces);

// One frame of the turning torus: rotate, project, sort the list kept from the
// previous frame, draw the 400 quads.
void BM_TorusFrame(benchmark::State& state) {
  SetUpTorus(0, 0, 0);
  std::memset(BackBuffer, 0, kSegmentBytes);
  DrawSortedQuads(TorusMesh.faces, TorusMesh.face_count, ShadeOffsetFor(CameraDistance), NearCullThreshold);
  floors::CompareWithSpans(state, "memset", BackBuffer);
  int a = 0, c = 0;
  for (auto _ : state) {
    a = (a + 20) % 5760;
    c = (c + 5760 - 30) % 5760;
    BuildRotation(a / 16, 0, c / 16);
    ProjectMesh(TorusMesh.vertices, kRingMeshVertices);
    SortQuadFaces(TorusMesh.faces, TorusMesh.face_count);
    DrawSortedQuads(TorusMesh.faces, TorusMesh.face_count, ShadeOffsetFor(CameraDistance), NearCullThreshold);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TorusFrame);

}  // namespace
