/*
 * Supplies the tile's fixed geometry and colours and computes the two paths it moves along.
 * Triangles and faces refer to vertices by number, counted from 1, and to colours by palette
 * entry, so the vertex order, the ramp positions and the face lists must change together. A flat
 * face's corner sum serves twice: it is held against the face's threshold and it feeds the grey
 * formula its rule selects. The fly-in's last row and the swing's first row are both 100 at full
 * cosine 1024, so the two paths join without a jump.
 */
#include "scenes/tile/tile_tables.h"

#include "runtime/fixed.h"
#include "runtime/trig.h"

namespace {

constexpr std::array<Vertex, kTileVertexCount> MakeTileVertices() {
  std::array<Vertex, kTileVertexCount> vertices{};
  // Row r = 1, column c = 2 fills index 6, which the triangle lists call vertex 7, at (20, 20,
  // −4).
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) vertices[4 * r + c] = {-60 + 40 * c, 60 - 40 * r, -4};
  // Numbers 17 to 20 lie behind front corners 1, 4, 13 and 16 in that order; the side faces rely
  // on this pairing.
  vertices[16] = {-60, 60, 5};
  vertices[17] = {60, 60, 5};
  vertices[18] = {-60, -60, 5};
  vertices[19] = {60, -60, 5};
  return vertices;
}

// A run of palette entries sharing one red value.
struct RedRun {
  // Both ends are inclusive, so a one-entry run has first equal to last.
  int first, last;
  uint8_t red;
};

// Entries 1..175: bright red through dark red to black.
constexpr RedRun kRedFade[] = {
    {1, 1, 63},     {2, 5, 62},     {6, 8, 61},     {9, 12, 60},    {13, 15, 59},   {16, 19, 58},
    {20, 22, 57},   {23, 26, 56},   {27, 30, 55},   {31, 33, 54},   {34, 37, 53},   {38, 40, 52},
    {41, 44, 51},   {45, 48, 50},   {49, 51, 49},   {52, 55, 48},   {56, 58, 47},   {59, 62, 46},
    {63, 66, 45},   {67, 69, 44},   {70, 73, 43},   {74, 76, 42},   {77, 80, 41},   {81, 84, 40},
    {85, 87, 39},   {88, 91, 38},   {92, 94, 37},   {95, 98, 36},   {99, 101, 35},  {102, 105, 34},
    {106, 109, 33}, {110, 112, 32}, {113, 116, 31}, {117, 119, 30}, {120, 123, 29}, {124, 127, 28},
    {128, 130, 27}, {131, 134, 26}, {135, 137, 25}, {138, 141, 24}, {142, 145, 23}, {146, 148, 22},
    {149, 152, 21}, {153, 155, 20}, {156, 159, 19}, {160, 160, 17}, {161, 161, 16}, {162, 162, 15},
    {163, 163, 14}, {164, 164, 12}, {165, 165, 11}, {166, 166, 10}, {167, 167, 9},  {168, 168, 8},
    {169, 169, 6},  {170, 170, 5},  {171, 171, 4},  {172, 172, 3},  {173, 174, 1},  {175, 175, 0},
};

// Entries 176..191 fall through these reds; 192..207 rise through them.
constexpr uint8_t kRedRamp[16] = {63, 61, 60, 58, 57, 55, 54, 52, 51, 49, 48, 46, 45, 44, 42, 41};

// Entries 208..223 fall through these browns; 224..239 rise through them.
constexpr uint8_t kBrownRamp[16][3] = {
    {47, 30, 18}, {44, 29, 17}, {42, 27, 16}, {39, 26, 14}, {37, 25, 14}, {34, 24, 12}, {32, 22, 11}, {29, 21, 10},
    {27, 19, 9},  {24, 18, 8},  {22, 16, 7},  {19, 15, 6},  {17, 13, 6},  {15, 11, 5},  {12, 10, 4},  {10, 8, 3},
};

// Entries 240..254 (240..244 are rewritten by the flat faces every frame).
constexpr RedRun kGreys[] = {
    {240, 241, 13}, {242, 244, 12}, {245, 246, 11}, {247, 249, 10}, {250, 251, 9}, {252, 254, 8},
};

constexpr void SetColour(std::array<uint8_t, 768>& palette, int entry, uint8_t r, uint8_t g, uint8_t b) {
  palette[3 * entry] = r;
  palette[3 * entry + 1] = g;
  palette[3 * entry + 2] = b;
}

constexpr std::array<uint8_t, 768> MakeSlabPalette() {
  // The zero fill matters for entry 0, which no run or ramp below sets and which therefore stays
  // black.
  std::array<uint8_t, 768> palette{};
  for (const RedRun& run : kRedFade)
    for (int e = run.first; e <= run.last; ++e) SetColour(palette, e, run.red, 0, 0);
  // Each ramp is stored once and written twice, the second time mirrored. For the reds, i = 0 sets
  // 176 and 207 to 63, and i = 15 sets the neighbours 191 and 192 to 41.
  for (int i = 0; i < 16; ++i) {
    SetColour(palette, 176 + i, kRedRamp[i], 0, 0);
    SetColour(palette, 207 - i, kRedRamp[i], 0, 0);
    SetColour(palette, 208 + i, kBrownRamp[i][0], kBrownRamp[i][1], kBrownRamp[i][2]);
    SetColour(palette, 239 - i, kBrownRamp[i][0], kBrownRamp[i][1], kBrownRamp[i][2]);
  }
  // The run's single value goes to all three channels, which makes it a grey.
  for (const RedRun& run : kGreys)
    for (int e = run.first; e <= run.last; ++e) SetColour(palette, e, run.red, run.red, run.red);
  SetColour(palette, 255, 63, 63, 63);
  return palette;
}

}  // namespace

const std::array<Vertex, kTileVertexCount> TileVertices = MakeTileVertices();

// Each grid cell is two triangles sharing a diagonal, the first on a rising ramp and the second on
// a falling one. Cells alternate between red (192, 176) and brown (224, 208), which makes the
// checkerboard.
const std::array<RampTriangle, kFrontTriangleCount> FrontTriangles = {{
    {1, 2, 5, 192},    {2, 5, 6, 176},    {2, 3, 6, 224},    {3, 6, 7, 208},    {3, 4, 7, 192},
    {4, 7, 8, 176},    {5, 6, 9, 224},    {6, 9, 10, 208},   {6, 7, 10, 192},   {7, 10, 11, 176},
    {7, 8, 11, 224},   {8, 11, 12, 208},  {9, 10, 13, 192},  {10, 13, 14, 176}, {10, 11, 14, 224},
    {11, 14, 15, 208}, {11, 12, 15, 192}, {12, 15, 16, 176},
}};

// Corners a, b, c, d are split into triangles abc and dbc, which share the edge bc. Each face has
// its own palette entry, so its grey can change without recolouring another face.
const std::array<FlatFace, kFlatFaceCount> FlatFaces = {{
    {{17, 18, 19, 20}, {{{17, 18, 19}, {20, 18, 19}}}, kFaceOnThreshold, 240, GreyRule::kBack},  // back
    {{13, 16, 19, 20}, {{{13, 16, 19}, {20, 16, 19}}}, kSideThreshold, 241, GreyRule::kSide},    // bottom
    {{1, 4, 17, 18}, {{{1, 4, 17}, {18, 4, 17}}}, kSideThreshold, 242, GreyRule::kSide},         // top
    {{1, 13, 17, 19}, {{{1, 13, 17}, {19, 13, 17}}}, kSideThreshold, 243, GreyRule::kSide},      // left
    {{4, 16, 18, 20}, {{{4, 16, 18}, {20, 16, 18}}}, kSideThreshold, 244, GreyRule::kSide},      // right
}};

const std::array<uint8_t, 768> SlabPalette = MakeSlabPalette();

// A larger sum is darker: 1003 × 4096 gives 63, and a sum just below kFaceOnThreshold shifts to
// 1023 and gives 63 − 40 = 23.
int32_t BackGrey(int32_t corner_sum) { return 63 - 2 * (fx::Sar(corner_sum, 12) - 1003); }

// Four steps of the shifted sum make one grey level. Just below kSideThreshold the sum shifts to
// 975, giving 63 − (192 >> 2) = 15.
int32_t SideGrey(int32_t corner_sum) { return 63 - fx::Sar(fx::Sar(corner_sum, 12) - 783, 2); }

std::array<FlyInEntry, kFlyInEntries> BuildFlyInPath() {
  std::array<FlyInEntry, kFlyInEntries> path{};
  for (int e = 0; e < kFlyInEntries; ++e) {
    // The index runs down from 90 to 0 degrees, so the cosine grows and the tile comes nearer with
    // each entry.
    const int32_t cosine = CosineTable[90 - e];
    // A cosine of 0 gives row 0 at ten times kUnitDistance; 1024 gives row 100 at 10485760 −
    // 9437184 = 1048576, exactly kUnitDistance.
    path[e] = {fx::MulSar(cosine, 100, 10), 10485760 - fx::Mul32(cosine, 9216)};
  }
  return path;
}

std::array<SwingEntry, kSwingEntries> BuildSwingPath() {
  // One subtraction is enough: at a sine of 1024 the largest sum is 316 + 119 = 435, which becomes
  // 75, and 120 + 240 = 360 becomes 0.
  const auto below_circle = [](int degrees) { return degrees >= 360 ? degrees - 360 : degrees; };
  std::array<SwingEntry, kSwingEntries> path{};
  for (int j = 0; j < kSwingEntries; ++j) {
    const int32_t s = SineTable[j];
    path[j] = {0, below_circle(fx::MulSar(s, 316, 10) + 119), below_circle(fx::MulSar(s, 120, 10) + 240),
               fx::MulSar(s, 70, 10) + 100};
  }
  return path;
}
