/*
 * Checks the generated torus, sphere, sheet and wave sheet against known vertices and faces.
 * Vertices lie in rings or columns of 20, so point j of ring i has number 20 × i + j + 1, and the
 * face lists are built on that numbering. Faces join a ring to the next one; the torus and sphere
 * also close each ring on itself, while the sheet leaves its column ends open.
 */
#include "render/ring_meshes.h"

#include "render_test_support.h"

namespace {

using render_test::RenderTest;

class RingMeshesTest : public RenderTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, so the trig tables exist before any mesh is built.
    RenderTest::SetUp();
    BuildTorus();
    BuildSphere();
    BuildSheet();
    BuildWaveSheet();
  }
  // Vertex by its 1-based number.
  static const Vertex& Number(const Vertex* vertices, int n) { return vertices[n - 1]; }
  static QuadFace Face(int p, int q, int r, int s) {
    // References are four times the vertex number; the largest, for vertex 400, is 1600 and fits
    // 16 bits.
    return {uint16_t(4 * p), uint16_t(4 * q), uint16_t(4 * r), uint16_t(4 * s)};
  }
};

void ExpectVertex(const Vertex& v, int32_t x, int32_t y, int32_t z, const char* what) {
  EXPECT_EQ(v.x, x) << what;
  EXPECT_EQ(v.y, y) << what;
  EXPECT_EQ(v.z, z) << what;
}

void ExpectFace(const QuadFace& f, const QuadFace& expected, const char* what) {
  EXPECT_EQ(f.p, expected.p) << what;
  EXPECT_EQ(f.q, expected.q) << what;
  EXPECT_EQ(f.r, expected.r) << what;
  EXPECT_EQ(f.s, expected.s) << what;
}

TEST_F(RingMeshesTest, TorusVertices) {
  // At tube angle 0 the radius is 50 + 40 = 90. One ring on, at 18°, it is 50 + 38 = 88 with
  // height 12.
  ExpectVertex(Number(TorusMesh.vertices, 1), 90, 0, 0, "vertex 1");
  ExpectVertex(Number(TorusMesh.vertices, 21), 88, 12, 0, "vertex 21, ring 1 point 0");
  // Ring 5 (tube angle 90°) lies on the inner circle of radius 50 at height 40.
  ExpectVertex(Number(TorusMesh.vertices, 101), 50, 40, 0, "ring 5 point 0");
  // Five of the 20 points are a quarter turn, which moves the radius of 50 from x to z.
  ExpectVertex(Number(TorusMesh.vertices, 106), 0, 40, 50, "ring 5 point 5");
}

TEST_F(RingMeshesTest, SphereVerticesAndPoles) {
  ExpectVertex(Number(SphereMesh.vertices, 1), 88, 13, 0, "vertex 1");
  // All 20 points of a pole ring coincide, yet each keeps its own number, so the 20-per-ring
  // numbering also holds at the poles.
  for (int n = 181; n <= 200; ++n) ExpectVertex(Number(SphereMesh.vertices, n), 0, 90, 0, "pole ring 9");
  for (int n = 201; n <= 220; ++n) ExpectVertex(Number(SphereMesh.vertices, n), 0, -90, 0, "pole ring 10");
}

TEST_F(RingMeshesTest, SheetVertices) {
  ExpectVertex(Number(SheetMesh.vertices, 1), 7, -70, 0, "vertex 1");
  // y climbs by 7 from −70, so the twentieth point is at −70 + 19 × 7 = 63. x runs from 7 to 70
  // over the first ten columns and from −70 to −7 over the rest.
  ExpectVertex(Number(SheetMesh.vertices, 200), 70, 63, 0, "vertex 200");
  ExpectVertex(Number(SheetMesh.vertices, 201), -70, -70, 0, "vertex 201");
  ExpectVertex(Number(SheetMesh.vertices, 400), -7, 63, 0, "vertex 400");
}

TEST_F(RingMeshesTest, WaveColumnTwoAndItsSymmetry) {
  // The values match 30 × sine in steps of 40°, rounded down: 19.28 gives 19 but −19.28 gives −20.
  // Ten points cover the full turn with both ends at 0, so the pattern repeats from point 10.
  const int32_t expected_z[] = {0, 19, 29, 25, 10, -11, -26, -30, -20, 0};
  for (int j = 0; j < 20; ++j) {
    ExpectVertex(WaveSheetVertices[2 * 20 + j], 21, -70 + 7 * j, expected_z[j % 10], "column 2");
  }
  // Column 10 + k mirrors column k about x = 0; the outer columns are flat.
  for (int k = 0; k < 10; ++k) {
    for (int j = 0; j < 20; ++j) {
      const Vertex& right = WaveSheetVertices[20 * k + j];
      // Column k is compared with column 19 − k, so column 2 at x = 21 faces column 17 at −21,
      // with the same z at each point.
      const Vertex& left = WaveSheetVertices[20 * (19 - k) + j];
      ASSERT_EQ(left.x, -right.x) << "column " << k;
      ASSERT_EQ(left.z, right.z) << "column " << k << " point " << j;
    }
  }
  for (int column : {0, 9, 10, 19}) {
    for (int j = 0; j < 20; ++j) ASSERT_EQ(WaveSheetVertices[20 * column + j].z, 0) << "column " << column;
  }
}

TEST_F(RingMeshesTest, FaceListsJoinNeighbouringRings) {
  ASSERT_EQ(TorusMesh.face_count, kTorusFaces);
  ASSERT_EQ(SphereMesh.face_count, kSphereFaces);
  ASSERT_EQ(SheetMesh.face_count, kSheetFaces);
  // P is point j of a ring, Q point j + 1 of the next ring, R point j of the next ring and S point
  // j + 1 of the same ring, which puts Q opposite P.
  ExpectFace(TorusMesh.faces[0], Face(1, 22, 21, 2), "torus first face");
  ExpectFace(TorusMesh.faces[19], Face(20, 21, 40, 1), "torus point 19 wraps to 0");
  ExpectFace(TorusMesh.faces[399], Face(400, 1, 20, 381), "torus ring 19 to ring 0");
  // The sphere skips the pair of poles: face 180 starts at ring 10.
  ExpectFace(SphereMesh.faces[179], Face(180, 181, 200, 161), "sphere end of ring pair 8-9");
  // Index 180 would be ring 9 if no pair were left out; it starts at vertex 201 = 20 × 10 + 1, and
  // every later face is shifted by one ring.
  ExpectFace(SphereMesh.faces[180], Face(201, 222, 221, 202), "sphere ring 10 to 11");
  ExpectFace(SphereMesh.faces[379], Face(400, 1, 20, 381), "sphere ring 19 to ring 0");
  ExpectFace(SheetMesh.faces[0], Face(1, 22, 21, 2), "sheet first face");
  // A sheet column gives 19 faces rather than 20, so index 18 is the last one of column 0.
  ExpectFace(SheetMesh.faces[18], Face(19, 40, 39, 20), "sheet column end, no wrap");
  // Index 360 = 18 × 19 + 18 would fall in column 18, but the face starts in column 19 and joins
  // it to column 0, so one column pair before it was skipped.
  ExpectFace(SheetMesh.faces[360], Face(399, 20, 19, 400), "sheet last face");
}

TEST_F(RingMeshesTest, RebuildingGivesTheSameMesh) {
  const RingMesh before = SheetMesh;
  BuildSheet();
  // The fixture has already built the sheet once; an equal count shows that a second build starts
  // over instead of adding to the existing faces.
  EXPECT_EQ(SheetMesh.face_count, before.face_count);
  EXPECT_EQ(std::memcmp(SheetMesh.faces, before.faces, sizeof before.faces), 0);
}

}  // namespace
