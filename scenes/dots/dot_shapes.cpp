/*
 * Computes the point objects of the dot scene and the table of screen positions and distances they
 * move along. Each builder overwrites one of the two shape lists from index 0 and returns its
 * point count, so the object on screen has to be in the other list while a morph target is built.
 * BuildObjectPath expands the path segments into ObjectPath, and StepObjectPath then hands out one
 * entry per call through PathCursor. Round shapes and the path read the sine and cosine tables, so
 * BuildTrigTables must run first.
 */
#include "scenes/dots/dot_shapes.h"

#include <array>

using dots::C;
using dots::S;
using dots::Scale;

// Entries past the returned count keep points of earlier objects, so the count must travel with
// the list. Point order matters too: a morph pairs source and target points by index.
Vertex ShapeListA[kShapeListCapacity];
Vertex ShapeListB[kShapeListCapacity];
PathEntry ObjectPath[kObjectPathEntries];
int PathCursor = 0;

namespace {

// ---- Shape data -------------------------------------------------------------

constexpr int kLatheStep = 18;  // 20 points per ring
// With a step of 2 an edge from -50 ends at 48, not 50. The next edge of the square supplies the
// corner, so no corner is drawn twice within a square.
constexpr int kEdgePoints = 50;

constexpr LatheRow kGobletProfile[] = {
    {42, 60},  {48, 55},  {52, 48},  {55, 40},  {55, 31},  {53, 23},  {47, 17},  {40, 12},  {32, 9},   {24, 8},
    {16, 7},   {9, 5},    {5, 1},    {5, -6},   {5, -12},  {5, -19},  {5, -27},  {5, -35},  {5, -42},  {8, -47},
    {14, -50}, {22, -52}, {27, -53}, {29, -57}, {23, -57}, {15, -56}, {8, -55},  {2, -55}};
// 28 rows of 20 points make 560. Nothing checks the list bound at run time; 33 rows are the most
// that fit in 666 entries.
static_assert(std::size(kGobletProfile) == 28);

constexpr LatheRow kSpoolProfile[] = {
    {7, -60},  {16, -57}, {25, -54}, {34, -51}, {42, -49}, {47, -46}, {43, -43}, {36, -40}, {26, -39}, {16, -37},
    {10, -33}, {7, -26},  {7, -19},  {7, -12},  {7, -4},   {7, 4},    {7, 12},   {7, 19},   {7, 26},   {10, 33},
    {16, 37},  {26, 39},  {36, 40},  {43, 43},  {47, 46},  {42, 49},  {34, 51},  {25, 54},  {16, 57},  {7, 60}};
static_assert(std::size(kSpoolProfile) == 30);

// The spiral cone: radius and height in fixed point with 10 fraction bits.
constexpr int32_t kConeStartRadius = 50 * 1024;
// The loss sets the point count: after 250 steps the radius is 51200 - 50000 = 1200, still 1 in
// whole units, and one step later it is below 1024. That gives 251 points.
constexpr int32_t kConeRadiusLoss = 200;
constexpr int32_t kConeStartY = -75 * 1024;
constexpr int32_t kConeYGain = 612;
constexpr int kConeTurnStep = 10;

// A straight edge of 50 points, start and step in fixed point with 10
// fraction bits; each point takes the integer parts.
struct Edge {
  int32_t x, y, z;
  int32_t dx, dy, dz;
};

constexpr int32_t Whole(int32_t units) { return units * 1024; }

constexpr Edge WholeEdge(int x, int y, int z, int dx, int dy, int dz) {
  return {Whole(x), Whole(y), Whole(z), Whole(dx), Whole(dy), Whole(dz)};
}

// The four edges of the cube's square at height y, in their drawing order.
constexpr std::array<Edge, 4> CubeSquare(int y) {
  return {WholeEdge(-50, y, -50, 0, 0, 2), WholeEdge(-50, y, 50, 2, 0, 0), WholeEdge(50, y, 50, 0, 0, -2),
          WholeEdge(50, y, -50, -2, 0, 0)};
}

// The long box's x runs from ∓67 by ±2744/1024 per point and ends near ±64.
constexpr int32_t kBoxHalfLength = 67;
// The full length over 50 points: 134 · 1024 / 50 = 2744.32, cut to 2744. The last point of the
// rising edge is at -68608 + 49 · 2744 = 65848, or 64 in whole units.
constexpr int32_t kBoxXStep = 2744;

constexpr std::array<Edge, 4> BoxRectangle(int y) {
  return {WholeEdge(-kBoxHalfLength, y, -50, 0, 0, 2),
          Edge{Whole(-kBoxHalfLength), Whole(y), Whole(50), kBoxXStep, 0, 0},
          WholeEdge(kBoxHalfLength, y, 50, 0, 0, -2),
          Edge{Whole(kBoxHalfLength), Whole(y), Whole(-50), -kBoxXStep, 0, 0}};
}

// Appends one edge at index `count` and returns the index after it, so calls can be chained. The
// running sums keep their fractions and only the stored coordinates are cut, so fractional steps
// do not lose length along the edge.
int AddEdge(Vertex* list, int count, const Edge& e) {
  int32_t x = e.x, y = e.y, z = e.z;
  for (int i = 0; i < kEdgePoints; ++i) {
    list[count++] = {fx::Sar(x, 10), fx::Sar(y, 10), fx::Sar(z, 10)};
    x += e.dx;
    y += e.dy;
    z += e.dz;
  }
  return count;
}

int AddEdges(Vertex* list, int count, std::span<const Edge> edges) {
  for (const Edge& e : edges) count = AddEdge(list, count, e);
  return count;
}

// ---- Path data --------------------------------------------------------------

// A run of path entries: t (and u) step from their starts, one entry each.
struct PathSegment {
  int entries;
  int t, t_step;
  int u, u_step;
  // Entries are functions because each segment has its own formula. The second parameter matters
  // only to the segments whose row dips.
  PathEntry (*entry)(int t, int u);
};

// 100 − 40·(1024 − S(u)) and 60 − 40·S(u): the dips of segments 5 to 8.
int32_t DipFrom100(int u) { return 100 - Scale(40, 1024 - S(u)); }
// Segments 5 to 8 join into one dip. DipFrom100 goes from 100 toward 60 as u falls from 90,
// DipFrom60 carries on to 20 at u = 90, and the next two segments climb back the same way.
int32_t DipFrom60(int u) { return 60 - Scale(40, S(u)); }

// Every t and u used must stay within 0..360, as they index the trig tables directly. Neighbours
// are often matched at the seam: segment 1 ends at t = 180 with x = 160 - 40 = 120, and segment 2
// starts at t = 178 with x = 200 - 80 = 120. A distance of 3'145'728 + 2048 · C(t) swings between
// 1'048'576 and 5'242'880, which is 256 to 1280 object units.
constexpr PathSegment kPathSegments[] = {
    {46, 270, -2, 0, 0, [](int t, int) { return PathEntry{160 + Scale(40, C(t)), 100, 2'621'440 + 1536 * S(t)}; }},
    {45, 178, -2, 0, 0, [](int t, int) { return PathEntry{200 + Scale(80, C(t)), 100, 2'621'440 + 2560 * S(t)}; }},
    {45, 2, 2, 0, 0, [](int t, int) { return PathEntry{200 + Scale(100, S(t)), 100, 3'145'728 + 2048 * C(t)}; }},
    {90, 92, 2, 0, 0, [](int t, int) { return PathEntry{160 + Scale(140, S(t)), 100, 3'145'728 + 2048 * C(t)}; }},
    {45, 272, 2, 90, -2,
     [](int t, int u) { return PathEntry{160 + Scale(140, S(t)), DipFrom100(u), 3'145'728 + 2048 * C(t)}; }},
    {45, 2, 2, 0, 2, [](int t, int u) { return PathEntry{160 + Scale(140, S(t)), DipFrom60(u), 3'145'728 + 2048 * C(t)}; }},
    {45, 92, 2, 90, -2,
     [](int t, int u) { return PathEntry{190 + Scale(110, S(t)), DipFrom60(u), 3'145'728 + 2048 * C(t)}; }},
    {45, 182, 2, 0, 2,
     [](int t, int u) { return PathEntry{190 + Scale(110, S(t)), DipFrom100(u), 3'145'728 + 2048 * C(t)}; }},
    {44, 272, 2, 0, 0, [](int t, int) { return PathEntry{190 + Scale(110, S(t)), 100, 3'145'728 + 2048 * C(t)}; }},
    {136, 0, 2, 0, 0, [](int t, int) { return PathEntry{190 + Scale(110, S(t)), 100, 3'145'728 + 2560 * C(t)}; }},
    {30, 88, -3, 0, 0, [](int t, int) { return PathEntry{40 + Scale(40, S(t)), 100, 3'145'728 + 2048 * C(t)}; }},
    {29, 356, -3, 0, 0, [](int t, int) { return PathEntry{40 + Scale(40, S(t)), 100, 3'145'728 + 2048 * C(t)}; }},
    {45, 269, -2, 0, 0, [](int t, int) { return PathEntry{160 + Scale(160, S(t)), 100, 3'145'728 + 2048 * C(t)}; }},
    {120, 0, 3, 0, 0, [](int t, int) { return PathEntry{160 + Scale(120, S(t)), 100, 1'048'576}; }},
    {91, 180, -2, 0, 0, [](int t, int) { return PathEntry{160 + Scale(160, S(t)), 100, 3'145'728 + 2048 * C(t)}; }},
    {89, 182, 2, 0, 0, [](int t, int) { return PathEntry{160 + Scale(150, S(t)), 100, 5'242'880}; }},
    {180, 0, 2, 0, 0, [](int t, int) { return PathEntry{160 + Scale(160, S(t)), 100, 3'670'016 + 1536 * C(t)}; }},
    {180, 0, 2, 0, 0, [](int t, int) { return PathEntry{160 + Scale(160, S(t)), 100, 3'145'728 + 2048 * C(t)}; }},
    {60, 0, 3, 0, 0, [](int t, int) { return PathEntry{160 + Scale(100, S(t)), 100, 3'670'016 + 1536 * C(t)}; }},
    {61, 360, -3, 0, 0, [](int t, int) { return PathEntry{160 + Scale(80, S(t)), 100, 1'572'864 + 512 * C(t)}; }},
    {90, 269, -2, 0, 0,
     [](int t, int) { return PathEntry{160 - Scale(130, C(t)), 125 + Scale(25, S(t)), 3'145'728 + 2048 * S(t)}; }},
    {90, 269, -2, 0, 0,
     [](int t, int) { return PathEntry{160 + Scale(130, C(t)), 100 - Scale(50, S(t)), 5'242'880}; }},
    {90, 269, -2, 0, 0,
     [](int t, int) { return PathEntry{160 - Scale(130, C(t)), 75 + Scale(25, S(t)), 2'988'032 - 2202 * S(t)}; }},
};

constexpr int PathLength() {
  int entries = 0;
  for (const PathSegment& segment : kPathSegments) entries += segment.entries;
  return entries;
}
static_assert(std::size(kPathSegments) == 23);
// BuildObjectPath writes without a bounds check, so the sum has to match the array exactly.
// PathMarker holds running sums of these lengths, such as 46 + 45 + 45 + 90 = 226, and must change
// with them: RunShow waits for the cursor to equal a marker and would never end if it had already
// passed it.
static_assert(PathLength() == kObjectPathEntries);

}  // namespace

// ---- Shapes -----------------------------------------------------------------

int BuildLathe(Vertex* list, std::span<const LatheRow> profile) {
  int count = 0;
  for (const LatheRow& row : profile) {
    for (int phi = 0; phi < 360; phi += kLatheStep) {
      // Scale rounds down, so rings are not quite symmetric: radius 5 gives x = 4 at 18 degrees
      // but -5 at 162.
      list[count++] = {Scale(row.radius, C(phi)), row.y, Scale(row.radius, S(phi))};
    }
  }
  return count;
}

// Both steps must be positive, and the caller's arguments must keep the total within the list.
// StartHalf's 90, 6, 12, 12 gives 8 latitudes of 30 pairs, 480 points. At latitude 90 the ring
// radius is 0, so that whole ring falls on the two poles; a latitude of 0 would make both points
// of each pair coincide.
int BuildRingSphere(int radius, int first_latitude, int latitude_step, int longitude_step) {
  int count = 0;
  for (int latitude = first_latitude; latitude <= 90; latitude += latitude_step) {
    const int32_t h = Scale(radius, S(latitude));
    const int32_t r = Scale(radius, C(latitude));
    for (int phi = 0; phi < 360; phi += longitude_step) {
      ShapeListB[count++] = {Scale(r, C(phi)), h, Scale(r, S(phi))};
      ShapeListB[count++] = {Scale(r, C(phi)), -h, Scale(r, S(phi))};
    }
  }
  return count;
}

int BuildGoblet() { return BuildLathe(ShapeListA, kGobletProfile); }

int BuildSpiralCone() {
  int count = 0;
  int phi = 0;
  int32_t radius = kConeStartRadius;
  int32_t y = kConeStartY;
  // Testing the whole part ends the spiral before its points would collapse onto the axis. By then
  // y has climbed from -75 to 74.
  while (fx::Sar(radius, 10) > 0) {
    const int32_t r = fx::Sar(radius, 10);
    ShapeListB[count++] = {Scale(r, C(phi)), fx::Sar(y, 10), Scale(r, S(phi))};
    phi += kConeTurnStep;
    // Resetting to 0 loses nothing because the step of 10 divides 360 exactly, which makes 36
    // points per turn.
    if (phi >= 360) phi = 0;
    radius -= kConeRadiusLoss;
    y += kConeYGain;
  }
  return count;
}

int BuildSlabGrid() {
  int count = 0;
  for (int z = -10; z <= 10; z += 10)
    for (int y = -60; y <= 60; y += 10)
      for (int x = -40; x <= 40; x += 10) ShapeListA[count++] = {x, y, z};
  return count;
}

// The inclusive bound 41 is -50 + 7 · 13, so each axis gets 8 values.
int BuildLattice() {
  int count = 0;
  for (int z = -50; z <= 41; z += 13)
    for (int y = -50; y <= 41; y += 13)
      for (int x = -50; x <= 41; x += 13) ShapeListB[count++] = {x, y, z};
  return count;
}

int BuildCubeEdges() {
  constexpr std::array<Edge, 4> kUprights = {WholeEdge(-50, 50, -50, 0, -2, 0), WholeEdge(-50, 50, 50, 0, -2, 0),
                                             WholeEdge(50, 50, -50, 0, -2, 0), WholeEdge(50, 50, 50, 0, -2, 0)};
  int count = AddEdges(ShapeListA, 0, CubeSquare(50));
  count = AddEdges(ShapeListA, count, CubeSquare(-50));
  // The uprights start on the corners of the square at y = 50, so those four points are in the
  // list twice.
  return AddEdges(ShapeListA, count, kUprights);
}

int BuildPyramidEdges() {
  // From each base corner one step toward the centre in x and z and two up
  // in y per point, toward the apex (0, −60, 0).
  constexpr std::array<Edge, 4> kSlants = {WholeEdge(-50, 40, -50, 1, -2, 1), WholeEdge(50, 40, -50, -1, -2, 1),
                                           WholeEdge(-50, 40, 50, 1, -2, -1), WholeEdge(50, 40, 50, -1, -2, -1)};
  // The slanted edges stop one step short of the apex: after 49 steps the first is at (-1, -58,
  // -1), so four separate points surround the tip.
  const int count = AddEdges(ShapeListB, 0, CubeSquare(40));
  return AddEdges(ShapeListB, count, kSlants);
}

// Along each line the running coordinate is odd, while the fixed ones are -50, 0 and 50, so
// crossing lines share no point.
int BuildHashLines() {
  int count = 0;
  for (int y = -50; y <= 50; y += 50)
    for (int z = -75; z <= 73; z += 2) ShapeListA[count++] = {0, y, z};
  for (int z = -50; z <= 50; z += 50)
    for (int y = -75; y <= 73; y += 2) ShapeListA[count++] = {0, y, z};
  return count;
}

int BuildSpool() { return BuildLathe(ShapeListB, kSpoolProfile); }

int BuildLongBox() {
  constexpr std::array<Edge, 4> kUprights = {
      WholeEdge(-kBoxHalfLength, 50, -50, 0, -2, 0), WholeEdge(-kBoxHalfLength, 50, 50, 0, -2, 0),
      WholeEdge(kBoxHalfLength, 50, -50, 0, -2, 0), WholeEdge(kBoxHalfLength, 50, 50, 0, -2, 0)};
  int count = AddEdges(ShapeListA, 0, BoxRectangle(50));
  count = AddEdges(ShapeListA, count, BoxRectangle(-50));
  return AddEdges(ShapeListA, count, kUprights);
}

// ---- The object path --------------------------------------------------------

void BuildObjectPath() {
  int n = 0;
  for (const PathSegment& segment : kPathSegments) {
    int t = segment.t;
    int u = segment.u;
    for (int i = 0; i < segment.entries; ++i) {
      // The entry is taken before t and u step, so the values left after a segment's last entry,
      // which can pass 360, never reach the tables.
      ObjectPath[n++] = segment.entry(t, u);
      t += segment.t_step;
      u += segment.u_step;
    }
  }
  // Rewinding here lets a rebuilt path be walked again from its first entry.
  PathCursor = 0;
}

// The call that delivers the last entry already returns true, so that entry still applies to the
// next frame. Later calls also return true but leave `view` alone, which holds the object at the
// path's end for callers that ignore the result.
bool StepObjectPath(PathEntry& view) {
  if (PathCursor >= kObjectPathEntries) return true;
  view = ObjectPath[PathCursor++];
  return PathCursor == kObjectPathEntries;
}
