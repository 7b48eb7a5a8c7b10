#include "scenes/tile/tile_scene.h"

#include <array>

#include "music/engine.h"
#include "render/fillers.h"
#include "render/meshes.h"
#include "render/rotation.h"
#include "runtime/fixed.h"
#include "runtime/platform.h"
#include "runtime/screen.h"
#include "runtime/shutdown.h"
#include "runtime/timeline.h"
#include "runtime/timer.h"
#include "runtime/trig.h"
#include "scenes/tile/tile_tables.h"
#include "sound/device.h"

namespace {

constexpr uint16_t kTileDivisor = 1200;  // about 994.3 ticks per second
constexpr uint16_t kMusicEntry = 9;
constexpr int kTumbleTurns = 4;          // turns of the first angle before the swing
constexpr int kFlyInFrames = 90;         // entries 0..89, one per drawn frame
constexpr int kSwingFrames = 90;         // entries 0..89, one per tick quantum
constexpr int kCentreColumn = 160;

struct TileState {
  std::array<FlyInEntry, kFlyInEntries> fly_in;
  std::array<SwingEntry, kSwingEntries> swing;
  // Rotation angles in angle units and their steps for the next frame: the
  // first frame steps as if 16 ticks had passed.
  std::array<int32_t, 3> angle = {0, 0, 0};
  std::array<int32_t, 3> increment = {48, 16, 32};
  int turns = 0;
  int fly_in_position = 0;
  int swing_position = 0;
  TickAccumulator swing_ticks;
  uint32_t first_frame = 0;
};

int32_t CornerSum(const std::array<uint8_t, 4>& corners) {
  int32_t sum = 0;
  for (uint8_t k : corners) sum = fx::Add32(sum, VertexDepth[k]);
  return sum;
}

ScreenPoint Corner(uint8_t k) { return {ScreenX[k], ScreenY[k]}; }

void SetGreyEntry(uint8_t entry, int32_t grey) {
  const uint8_t level = fx::U8(grey);
  const uint8_t rgb[3] = {level, level, level};
  WriteDacColours(entry, 1, rgb);
}

void StartTileScene(TileState& s) {
  ClearProjectedVertices();
  ProjectionCentreX = kCentreColumn;
  WriteDacColours(0, 256, SlabPalette.data());
  SetFocalLength();
  BuildRotation(0, 0, 0);
  s.fly_in = BuildFlyInPath();
  s.swing = BuildSwingPath();
  JumpMusicToOrder(kMusicEntry);
  StartTimer(CorrectDivisor(kTileDivisor));
  TickCounter = 0;
  s.first_frame = PresentedFrames;
}

// One FlyInPath entry per drawn frame, independent of the tick rate.
void FlyIn(TileState& s) {
  if (s.fly_in_position >= kFlyInFrames) return;
  CameraDistance = s.fly_in[s.fly_in_position].distance;
  ProjectionCentreY = s.fly_in[s.fly_in_position].row;
  ++s.fly_in_position;
}

void DrawFrontFace() {
  if (CornerSum(kFrontCorners) >= kFaceOnThreshold) return;
  for (const RampTriangle& t : FrontTriangles) {
    FillColour = t.ramp_base;
    FillRampTriangle(Corner(t.a), Corner(t.b), Corner(t.c));
  }
}

// Each visible flat face writes its grey into its own palette entry.
void DrawFlatFaces() {
  for (const FlatFace& face : FlatFaces) {
    const int32_t sum = CornerSum(face.corners);
    if (sum >= face.threshold) continue;
    SetGreyEntry(face.palette_entry, face.rule == GreyRule::kBack ? BackGrey(sum) : SideGrey(sum));
    FillColour = fx::U16(face.palette_entry * 0x0101);
    for (const auto& t : face.triangles) FillTriangle(Corner(t[0]), Corner(t[1]), Corner(t[2]));
  }
}

// The tumbling: the three angles turn at 3, 1 and 2 units per tick; every
// time the first one passes a full circle the turn count rises.
void Tumble(TileState& s) {
  for (int i = 0; i < 3; ++i) {
    s.angle[i] += s.increment[i];
    while (s.angle[i] >= kAngleUnitsPerCircle) {
      s.angle[i] -= kAngleUnitsPerCircle;
      if (i == 0) ++s.turns;
    }
  }
  BuildRotation(DegreeOf(s.angle[0]), DegreeOf(s.angle[1]), DegreeOf(s.angle[2]));
  const int32_t t = TakeTicks();
  TestEsc();
  s.increment = {3 * t, t, 2 * t};
  if (s.turns >= kTumbleTurns) TimelinePhase("tile", "swing");
}

// The swing: one SwingPath entry per tick quantum, its angles used directly.
void Swing(TileState& s) {
  const SwingEntry& entry = s.swing[s.swing_position];
  ProjectionCentreY = entry.row;
  BuildRotation(entry.first, entry.second, entry.third);
  const uint16_t consumed = AccumulateTicks(s.swing_ticks, TakeTicks());
  s.swing_position += consumed / TickQuantum;
  TestEsc();
}

}  // namespace

void JumpMusicToOrder(uint16_t entry) {
  const uint16_t before = OrderCounter;
  Cli();
  PatternActive = false;
  OrderCounter = entry;
  Sti();
  if (SoundDevice != kNoSound && entry != before) TimelineOrder(entry);
}

void TileScene() {
  TimelineScene("tile");
  TileState s;
  StartTileScene(s);
  TimelinePhase("tile", "tumble");
  for (;;) {
    FlyIn(s);
    ProjectMesh(TileVertices.data(), kTileVertexCount);
    DrawFrontFace();
    DrawFlatFaces();
    PresentFrame();
    ClearFrame();
    if (s.turns < kTumbleTurns) {
      Tumble(s);
      continue;
    }
    if (s.swing_position >= kSwingFrames) break;
    Swing(s);
  }
  TimelineFrames("tile", PresentedFrames - s.first_frame);
}
