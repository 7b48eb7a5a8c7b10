/*
 * Checks the path of a mesh from vertices to pixels: projection fills the 1-based screen and depth
 * arrays, sorting writes a depth sum per face into DepthKeys, and drawing turns those keys into
 * colours. These arrays are process-wide, so each call reads what the one before left there, and
 * some tests fill them by hand to examine one stage alone. The partition exchange is also compared
 * with a plain recursive version, because the order it leaves among equal keys is part of the
 * expected result.
 */
#include "render/meshes.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "render/partition_exchange.h"
#include "render_test_support.h"

namespace {

using render_test::Pixel;
using render_test::RenderTest;

class MeshesTest : public RenderTest {};

TEST_F(MeshesTest, StoredDepthsDoNotDependOnTheCamera) {
  const Vertex vertices[] = {{10, 20, 0}, {-40, 30, 50}, {60, -70, -80}};
  BuildRotation(0, 0, 0);
  ProjectMesh(vertices, 1);
  // At rotated z = 0 the stored depth is exactly kUnitDistance, the base to which 4096 per unit of
  // z is added.
  EXPECT_EQ(VertexDepth[1], kUnitDistance);

  BuildRotation(30, 40, 50);
  CameraDistance = kUnitDistance;
  ProjectionCentreX = 160;
  ProjectionCentreY = 100;
  ProjectMesh(vertices, 3);
  const std::vector<int32_t> near(VertexDepth + 1, VertexDepth + 4);
  const std::vector<int32_t> near_x(ScreenX + 1, ScreenX + 4);
  for (int k = 1; k <= 3; ++k) {
    // ProjectPoint returns coordinates relative to the projection centre; ProjectMesh adds the
    // centre, hence the 160 and 100 here.
    const ProjectedPoint p = ProjectPoint(vertices[k - 1].x, vertices[k - 1].y, vertices[k - 1].z, kUnitDistance);
    EXPECT_EQ(ScreenX[k], p.h + 160);
    EXPECT_EQ(ScreenY[k], p.v + 100);
  }
  CameraDistance = 3 * kUnitDistance;
  ProjectMesh(vertices, 3);
  // Tripling the distance must move points on the screen but leave the depths alone, since the
  // stored value has the camera distance taken out again.
  EXPECT_EQ(std::vector<int32_t>(VertexDepth + 1, VertexDepth + 4), near);
  EXPECT_NE(std::vector<int32_t>(ScreenX + 1, ScreenX + 4), near_x);
}

TEST_F(MeshesTest, ReplacedDepthIsStoredRelativeToTheCamera) {
  const Vertex behind{0, 0, -600};  // 2 × 2^20 − 600 × 4096 < 0
  CameraDistance = 2 * kUnitDistance;
  ProjectMesh(&behind, 1);
  // The depth, 2097152 − 2457600 = −360448, is replaced by kFarDepth. The camera distance is still
  // taken off the replacement, so this stored value, unlike an ordinary one, does vary with the
  // camera.
  EXPECT_EQ(VertexDepth[1], kFarDepth - 2 * kUnitDistance + kUnitDistance);
}

TEST_F(MeshesTest, ProjectionFillsOnlyTheNamedEntries) {
  for (int k = 0; k <= kMaxMeshVertices; ++k) ScreenX[k] = ScreenY[k] = VertexDepth[k] = -7;
  const Vertex vertices[] = {{1, 2, 3}, {4, 5, 6}};
  ProjectMesh(vertices, 2);
  // Vertices are numbered from 1, so two of them fill entries 1 and 2, while 0 and 3 keep the
  // marker. Clearing, in contrast, covers entry 0 as well.
  EXPECT_EQ(ScreenX[0], -7);
  EXPECT_NE(VertexDepth[2], -7);
  EXPECT_EQ(ScreenX[3], -7);
  ClearProjectedVertices();
  for (int k = 0; k <= kMaxMeshVertices; ++k) {
    ASSERT_EQ(ScreenX[k] | ScreenY[k] | VertexDepth[k], 0) << "entry " << k;
  }
}

// The partition exchange in its plain recursive form: the order every depth
// sort must end in.
void ReferenceSort(std::vector<int32_t>& keys, std::vector<int>& records, int lo, int hi) {
  // Ends the recursion for one record and for the empty ranges left when the pivot settles at
  // either end, including hi = −1 for an empty list.
  if (lo >= hi) return;
  const int32_t pivot = keys[lo];
  const int pivot_record = records[lo];
  int i = lo, j = hi;
  // Lifting out the pivot leaves a hole at lo, so the right-hand scan has to go first to fill it.
  // Each move opens a hole on the other side. Both scans pass over keys equal to the pivot, which
  // decides where ties end up; once i meets j the remaining copies are onto themselves.
  while (i != j) {
    while (j > i && keys[j] >= pivot) --j;
    keys[i] = keys[j];
    records[i] = records[j];
    while (i < j && keys[i] <= pivot) ++i;
    keys[j] = keys[i];
    records[j] = records[i];
  }
  keys[i] = pivot;
  records[i] = pivot_record;
  ReferenceSort(keys, records, lo, i - 1);
  ReferenceSort(keys, records, i + 1, hi);
}

struct SortCase {
  const char* what;
  std::vector<int32_t> keys;
};

std::vector<SortCase> SortCases() {
  // The fixed seed gives the same keys on every run, so a failing case can be repeated.
  std::mt19937 random(12345);
  auto keys_of = [&](int count, int spread) {
    std::vector<int32_t> keys(count);
    for (int32_t& k : keys) k = static_cast<int32_t>(random() % spread) - spread / 2;
    return keys;
  };
  std::vector<SortCase> cases;
  cases.push_back({"one key", {42}});
  cases.push_back({"two keys descending", {9, 3}});
  cases.push_back({"all equal", std::vector<int32_t>(50, 7)});
  cases.push_back({"random, distinct", keys_of(400, 1 << 30)});
  cases.push_back({"random, many ties", keys_of(400, 9)});
  std::vector<int32_t> sorted = keys_of(400, 5000);
  std::sort(sorted.begin(), sorted.end());
  cases.push_back({"sorted", sorted});
  std::vector<int32_t> descending(sorted.rbegin(), sorted.rend());
  cases.push_back({"descending", descending});
  for (int swaps : {1, 5, 40}) {
    std::vector<int32_t> nearly = sorted;
    for (int s = 0; s < swaps; ++s) {
      // The highest start is size − 4 and the longest reach is 3, so the partner is at most the
      // last element: 396 + 3 = 399 for 400 keys.
      const size_t at = random() % (nearly.size() - 3);
      std::swap(nearly[at], nearly[at + 1 + random() % 3]);
    }
    cases.push_back({"nearly sorted", nearly});
  }
  std::vector<int32_t> last_small = sorted;
  last_small.back() = sorted.front() - 1;
  // One key has to travel the whole length of an otherwise ordered list.
  cases.push_back({"sorted but the last key smallest", last_small});
  // INT32_MAX − INT32_MIN does not fit in 32 bits, so a sort that compared keys by subtracting
  // them would fail here.
  cases.push_back({"extreme keys", {INT32_MAX, INT32_MIN, 0, INT32_MAX, INT32_MIN, -1, 1}});
  return cases;
}

TEST(PartitionExchangeSort, EndsInTheOrderOfThePlainExchange) {
  for (const SortCase& t : SortCases()) {
    const int n = static_cast<int>(t.keys.size());
    std::vector<int32_t> keys = t.keys, expected_keys = t.keys;
    std::vector<int> records(n), expected_records(n);
    // Each record holds its starting position, so comparing records reveals a different order
    // among equal keys, which comparing keys alone would miss.
    for (int i = 0; i < n; ++i) records[i] = expected_records[i] = i;
    ReferenceSort(expected_keys, expected_records, 0, n - 1);
    PartitionExchangeSort(keys.data(), records.data(), n);
    EXPECT_EQ(keys, expected_keys) << t.what;
    EXPECT_EQ(records, expected_records) << t.what;
  }
}

TEST(PartitionExchangeSort, FindsTheFirstValueNotBelowAsLowerBoundDoes) {
  // Every range of an ascending list with runs of equal values, searched for
  // every value in and around it.
  const std::vector<int32_t> values = {-5, -5, -2, 0, 0, 0, 3, 4, 4, 9, 12, 12, 12, 12, 20, 21, 30};
  const int n = static_cast<int>(values.size());
  for (int from = 0; from <= n; ++from) {
    // Starting at to = from includes empty ranges, where the answer is from itself. Results are
    // positions in the whole list, and to means that every value in the range is below the one
    // sought.
    for (int to = from; to <= n; ++to) {
      for (int32_t value = -6; value <= 31; ++value) {
        const int expected = static_cast<int>(
            std::lower_bound(values.begin() + from, values.begin() + to, value) - values.begin());
        ASSERT_EQ(partition_exchange::FirstNotBelow(values.data(), from, to, value), expected)
            << "from " << from << " to " << to << " value " << value;
      }
    }
  }
}

TEST(PartitionExchangeSort, EqualKeysEndWhereTheExchangeLeavesThem) {
  // One pass settles this: pivot 5 (a) leaves a hole at 0, 3 (d) moves into it, the left scan
  // passes 3 (b) and the equal 5 (c), and a lands in the last place. The result is d b c a, so the
  // sort is not stable.
  std::vector<int32_t> keys = {5, 3, 5, 3};
  std::vector<char> records = {'a', 'b', 'c', 'd'};
  PartitionExchangeSort(keys.data(), records.data(), 4);
  EXPECT_EQ(keys, (std::vector<int32_t>{3, 3, 5, 5}));
  EXPECT_EQ(records, (std::vector<char>{'d', 'b', 'c', 'a'}));
  // Sorted again, as the next frame does with unchanged depths, the order stays.
  PartitionExchangeSort(keys.data(), records.data(), 4);
  EXPECT_EQ(records, (std::vector<char>{'d', 'b', 'c', 'a'}));
}

TEST_F(MeshesTest, SortQuadFacesOrdersFacesByTheirDepthSum) {
  // Vertex k lies at rotated z = 10 × (k − 3); faces sum four of them.
  Vertex vertices[6];
  for (int k = 1; k <= 6; ++k) vertices[k - 1] = {0, 0, 10 * (k - 3)};
  ProjectMesh(vertices, 6);
  // Faces refer to a vertex by four times its number, the form used throughout the mesh faces.
  auto ref = [](int k) { return static_cast<uint16_t>(4 * k); };
  QuadFace faces[] = {{ref(6), ref(5), ref(4), ref(3)}, {ref(1), ref(2), ref(3), ref(4)}, {ref(2), ref(3), ref(4), ref(5)}};
  // The z sums are 60, −20 and 20 in list order, so ascending order puts the faces starting at
  // vertices 1, 2 and 6 in that sequence.
  SortQuadFaces(faces, 3);
  EXPECT_EQ(faces[0].p, ref(1));
  EXPECT_EQ(faces[1].p, ref(2));
  EXPECT_EQ(faces[2].p, ref(6));
  // Each of the four depths includes kUnitDistance, hence the factor 4; the z part is 4096 × −20 =
  // −81920.
  EXPECT_EQ(DepthKeys[0], 4 * kUnitDistance + 4096 * 10 * (-2 - 1 + 0 + 1));
  EXPECT_EQ(DepthKeys[2], 4 * kUnitDistance + 4096 * 10 * (3 + 2 + 1 + 0));
}

TEST_F(MeshesTest, ShadeOffsetAndIndexFollowDepth) {
  EXPECT_EQ(ShadeOffsetFor(kUnitDistance), 663);
  // The expected offsets fall by one per 16384 of distance: 589824 lies 458752 below
  // kUnitDistance, which is 28 steps, so 663 + 28 = 691.
  EXPECT_EQ(ShadeOffsetFor(589824), 691);
  EXPECT_EQ(ShadeOffsetFor(3145728), 535);
  EXPECT_EQ(ShadeOffsetFor(kUnitDistance + 1), 662);  // the shift rounds down
  struct {
    int32_t key;
    int32_t index;
  } const cases[] = {
      {(663 + 400) << 12, 100}, {(663 + 7) << 12, 1}, {(663 + 4) << 12, 1},  {(663 + 3) << 12, 1},
      {663 << 12, 1},           {0, 1},               {-(1 << 20), 1},       {((663 + 8) << 12) - 1, 1},
      {(663 + 8) << 12, 2},
  };
  // The key is shifted down by 12, the offset subtracted and the rest divided by 4, with 1 as the
  // lowest result: 400 gives 100, 7 gives 1, and 3 or a negative rest is raised to 1.
  for (const auto& t : cases) EXPECT_EQ(ShadeIndex(t.key, 663), t.index) << "key " << t.key;
}

TEST_F(MeshesTest, DrawSortedQuadsPaintsFarToNearAndCullsNearFaces) {
  // Two overlapping squares and one more, each as vertices 4f+1..4f+4.
  const int squares[][2] = {{40, 40}, {60, 60}, {200, 40}};
  QuadFace faces[3];
  for (int f = 0; f < 3; ++f) {
    const int x = squares[f][0], y = squares[f][1], k = 4 * f + 1;
    ScreenX[k] = x;          ScreenY[k] = y;           // P
    ScreenX[k + 1] = x + 50; ScreenY[k + 1] = y + 50;  // Q, opposite P
    ScreenX[k + 2] = x + 50; ScreenY[k + 2] = y;       // R
    ScreenX[k + 3] = x;      ScreenY[k + 3] = y + 50;  // S
    faces[f] = {uint16_t(4 * k), uint16_t(4 * (k + 1)), uint16_t(4 * (k + 2)), uint16_t(4 * (k + 3))};
  }
  const int32_t shade_offset = 663;
  DepthKeys[0] = (shade_offset + 40) << 12;  // nearest: index 10, drawn last
  DepthKeys[1] = (shade_offset + 80) << 12;  // index 20
  // The keys are deliberately not ascending: drawing begins at the last face, so skipping this one
  // must not end the loop before the other two are painted.
  DepthKeys[2] = kUnitDistance;              // at the threshold: skipped
  DrawSortedQuads(faces, 3, shade_offset, kUnitDistance);
  EXPECT_EQ(Pixel(45, 45), 10);
  EXPECT_EQ(Pixel(80, 80), 10) << "the nearer face covers the overlap";
  EXPECT_EQ(Pixel(100, 100), 20);
  EXPECT_EQ(Pixel(45, 80), 10) << "second triangle (P, Q, S)";
  EXPECT_EQ(Pixel(220, 60), 0) << "culled";
  // The colour index is repeated in both bytes, 10 becoming 0x0A0A, and it remains from the last
  // face painted, which is face 0.
  EXPECT_EQ(FillColour, 0x0A0A);

  DepthKeys[2] = kUnitDistance + 1;  // just above the threshold: shading value ≤ 0 gives index 1
  DrawSortedQuads(faces, 3, shade_offset, kUnitDistance);
  EXPECT_EQ(Pixel(220, 60), 1);
}

}  // namespace
