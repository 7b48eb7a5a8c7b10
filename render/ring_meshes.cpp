/*
 * Fills vertex grids of 20 by 20 points and joins neighbouring points with quads. Positions come
 * from table sines or fixed spacing, while faces hold only ring and point references. The wave
 * sheet therefore needs no faces of its own, but BuildSheet must run before it can be drawn.
 */
#include "render/ring_meshes.h"

#include "runtime/fixed.h"
#include "runtime/trig.h"

RingMesh TorusMesh;
RingMesh SphereMesh;
RingMesh SheetMesh;
Vertex WaveSheetVertices[kRingMeshVertices];

namespace {

// trig × r >> 10, for a table value at whole degrees.
int32_t Scaled(int32_t trig, int32_t r) { return fx::MulSar(trig, r, 10); }

// Ring 2, point 3 is vertex 44 and gives 176; the largest, 1600, fits 16 bits.
uint16_t ReferenceOf(int ring, int point) { return fx::U16(4 * (kRingPoints * ring + point + 1)); }

Vertex& VertexAt(Vertex* vertices, int ring, int point) { return vertices[kRingPoints * ring + point]; }

// Quads between ring k and ring k_next for points j and j + 1 (wrapping to 0
// when `closed`), appended in point order.
void AddRingQuads(RingMesh& mesh, int k, int k_next, bool closed) {
  // An open ring gets 19 quads, as joining point 19 back to 0 would span the whole sheet.
  const int quads = closed ? kRingPoints : kRingPoints - 1;
  for (int j = 0; j < quads; ++j) {
    const int j_next = (j + 1) % kRingPoints;
    mesh.faces[mesh.face_count++] = {ReferenceOf(k, j), ReferenceOf(k_next, j_next), ReferenceOf(k_next, j),
                                     ReferenceOf(k, j_next)};
  }
}

// Ring pairs 0–1 … 8–9, 10–11 … 18–19 and 19–0; the pair 9–10 is left out.
void AddHalvesQuads(RingMesh& mesh, bool closed) {
  // The skipped pair would join the sphere's opposite poles, or the sheet's edges at x = 70 and
  // -70.
  for (int k = 0; k <= 8; ++k) AddRingQuads(mesh, k, k + 1, closed);
  for (int k = 10; k <= 18; ++k) AddRingQuads(mesh, k, k + 1, closed);
  AddRingQuads(mesh, 19, 0, closed);
}

int32_t SheetColumnX(int k) { return k < 10 ? 7 + 7 * k : -70 + 7 * (k - 10); }
int32_t SheetPointY(int j) { return -70 + 7 * j; }

}  // namespace

void BuildTorus() {
  TorusMesh.face_count = 0;
  for (int k = 0; k < kRings; ++k) {
    const int t = 18 * k;
    // Runs from 90 at the outer rim (k = 0) to 10 at the inner one (k = 10).
    const int32_t radius = Scaled(CosineTable[t], 40) + 50;
    const int32_t height = Scaled(SineTable[t], 40);
    for (int j = 0; j < kRingPoints; ++j) {
      const int p = 18 * j;
      VertexAt(TorusMesh.vertices, k, j) = {Scaled(CosineTable[p], radius), height, Scaled(SineTable[p], radius)};
    }
  }
  for (int k = 0; k < kRings; ++k) AddRingQuads(TorusMesh, k, (k + 1) % kRings, true);
}

void BuildSphere() {
  SphereMesh.face_count = 0;
  for (int k = 0; k < kRings; ++k) {
    // Rings 0..9 go from 9 to 90 degrees and 10..19 from 270 to 351, so pair 19-0 spans the
    // equator.
    const int latitude = k < 10 ? 9 * (k + 1) : 270 + 9 * (k - 10);
    const int32_t y = Scaled(SineTable[latitude], 90);
    const int32_t radius = Scaled(CosineTable[latitude], 90);
    for (int j = 0; j < kRingPoints; ++j) {
      const int p = 18 * j;
      VertexAt(SphereMesh.vertices, k, j) = {Scaled(CosineTable[p], radius), y, Scaled(SineTable[p], radius)};
    }
  }
  AddHalvesQuads(SphereMesh, true);
}

void BuildSheet() {
  SheetMesh.face_count = 0;
  for (int k = 0; k < kRings; ++k) {
    for (int j = 0; j < kRingPoints; ++j) VertexAt(SheetMesh.vertices, k, j) = {SheetColumnX(k), SheetPointY(j), 0};
  }
  AddHalvesQuads(SheetMesh, false);
}

void BuildWaveSheet() {
  for (int k = 0; k < kRings; ++k) {
    // Columns k and 19 - k get the same angle (2 and 17 both 280), so the ripple mirrors about x =
    // 0.
    const int alpha = k < 10 ? 360 - 40 * k : 40 * (k - 10);
    const int32_t amplitude = Scaled(SineTable[alpha], 30);
    for (int j = 0; j < kRingPoints; ++j) {
      const int beta = 360 - 40 * (j % 10);
      VertexAt(WaveSheetVertices, k, j) = {SheetColumnX(k), SheetPointY(j), Scaled(SineTable[beta], amplitude)};
    }
  }
}
