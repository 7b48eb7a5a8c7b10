// The four meshes of the morphing show, all laid out as 20 rings (or columns)
// of 20 points so that any of them can morph into any other vertex by vertex.
#pragma once

#include "render/meshes.h"

inline constexpr int kRings = 20;
inline constexpr int kRingPoints = 20;
inline constexpr int kRingMeshVertices = kRings * kRingPoints;

inline constexpr int kTorusFaces = 400;
inline constexpr int kSphereFaces = 380;
inline constexpr int kSheetFaces = 361;

// Vertex (ring k, point j) is vertex 20k + j + 1.
struct RingMesh {
  Vertex vertices[kRingMeshVertices];
  QuadFace faces[kTorusFaces];
  int face_count;
};

extern RingMesh TorusMesh;
extern RingMesh SphereMesh;
extern RingMesh SheetMesh;
// The wave sheet is drawn with SheetMesh's faces.
extern Vertex WaveSheetVertices[kRingMeshVertices];

// Tube of radius 40 around a circle of radius 50 in the x–z plane; 400 faces.
void BuildTorus();
// Sphere of radius 90 whose rings 9 and 10 are the poles; 380 faces.
void BuildSphere();
// Flat 140 × 133 sheet at z = 0, columns 0..9 right of x = 0 and 10..19 left
// of it; 361 faces.
void BuildSheet();
// The sheet's columns and points rippled in z, peaking at about ±30.
void BuildWaveSheet();
