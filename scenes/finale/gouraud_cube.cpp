/*
 * Animates a shaded cube as a state machine driven by timer ticks. GouraudCube loads two palettes,
 * resets the shared Cube state and starts the timer; each pass then runs the current phase, draws
 * the result and takes the ticks for the next pass. Phases change Cube or the DAC, and drawing
 * only reads Cube.
 */
#include "scenes/finale/gouraud_cube.h"

#include <array>

#include "render/gouraud.h"
#include "render/meshes.h"
#include "render/morph.h"
#include "render/rotation.h"
#include "runtime/buffers.h"
#include "runtime/datafile.h"
#include "runtime/fixed.h"
#include "runtime/platform.h"
#include "runtime/screen.h"
#include "runtime/shutdown.h"
#include "runtime/timeline.h"
#include "runtime/timer.h"
#include "runtime/trig.h"
#include "scenes/dots/vector_balls.h"
#include "sound/device.h"

CubeState Cube;

namespace {

constexpr int kPalette1Chunk = 1;
constexpr int kPalette2Chunk = 2;
constexpr uint16_t kTimerDivisor = 1501;
constexpr int kColourTicks = 0;  // the TickAccumulators pair of the colour animation

constexpr int32_t kFarDistance = 1048576;
constexpr int32_t kFarThreshold = 4055040;
constexpr int32_t kNearDistance = 655360;
constexpr int32_t kNearThreshold = 3932160;
constexpr int32_t kZoomEnd = 393216;
constexpr int32_t kQuarterTurn = 1440;  // angle units
constexpr int32_t kFadeStart = 2880;
constexpr int32_t kFadeEnd = 4320;
constexpr uint16_t kColoursStart = 4800;
constexpr uint16_t kZoomInStart = 6400;
constexpr uint16_t kZoomOutStart = 12000;
constexpr uint16_t kFadeClock = 24000;

constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;

constexpr char kScene[] = "cube";

constexpr std::array<Vertex, kCubeCorners> kCorners = {{
    {-50, -50, -50}, {50, 50, -50}, {-50, 50, -50}, {50, -50, -50},
    {-50, -50, 50},  {50, 50, 50},  {-50, 50, 50},  {50, -50, 50},
}};
// Faces as corner numbers (a, b, c, d), drawn as (a, b, c) and (a, b, d).
constexpr int kFaces[6][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {1, 7, 5, 3}, {4, 6, 2, 8}, {3, 6, 7, 2}, {1, 8, 5, 4}};
constexpr int32_t kStartColours[kCubeCorners] = {17, 64, 1, 49, 96, 80, 128, 140};

// Indexed by CubePhase, so the order must match the enum.
constexpr const char* kPhaseNames[] = {"drop", "hold", "zoom in", "zoom out", "blend", "fade", "end"};

void EnterPhase(CubePhase phase) {
  Cube.phase = phase;
  TimelinePhase(kScene, kPhaseNames[phase]);
}

// D and T for the zoom amount z.
void ApplyZoom() {
  // Both reach their near constants exactly at kZoomEnd: 1048576 - 393216 = 655360, and -320 *
  // 393216 >> 10 = -122880 takes 4055040 to 3932160.
  Cube.distance = kFarDistance - Cube.zoom;
  Cube.threshold = kFarThreshold + fx::Sar(fx::Mul32(-320, Cube.zoom), 10);
}

// DAC entries 1..140, each component from its palette value.
template <typename Component>
void WriteRamp(Component component) {
  // The DAC index advances after every third component, so it is sent once; dividing by 4 fits
  // 8-bit values to 6-bit DAC components.
  Out(kDacWriteIndex, kCubeColourFirst);
  for (int i = 3 * kCubeColourFirst; i < 3 * (kCubeColourLast + 1); ++i)
    Out(kDacData, static_cast<uint8_t>(component(i) / 4));
}

void Blend() {
  // f runs from 0 to 1024 over the quarter turn: at 512, components 40 and 200 give 40 + 80 = 120,
  // sent as 30. The difference table starts at entry 1, hence i - 3.
  const int32_t f = 1024 - CosineTable[DegreeOf(Cube.blend_angle)];
  WriteRamp([f](int i) { return DacPalette[i] + fx::MulSar(Cube.difference[i - 3], f, 10); });
}

void Fade() {
  // From 180 to 270 degrees the sine falls from 0 to -1024, so the sum shrinks to zero: at -512,
  // 200 becomes 100.
  const int32_t s = SineTable[DegreeOf(Cube.fade_angle)];
  WriteRamp([s](int i) { return Cube.palette2[i] + fx::MulSar(Cube.palette2[i], s, 10); });
}

void DrawCube() {
  for (const auto& face : kFaces) {
    const int32_t depth_sum = VertexDepth[face[0]] + VertexDepth[face[1]] + VertexDepth[face[2]] + VertexDepth[face[3]];
    if (depth_sum >= Cube.threshold) continue;
    // Corner numbers start at 1, the colour array at 0.
    auto corner = [](int k) { return GouraudCorner{ScreenX[k], ScreenY[k], Cube.colour[k - 1]}; };
    // The first two corners are diagonal opposites, so the two triangles cover the whole square.
    FillGouraudTriangle(corner(face[0]), corner(face[1]), corner(face[2]));
    FillGouraudTriangle(corner(face[0]), corner(face[1]), corner(face[3]));
  }
}

void SendPalette1() {
  Out(kDacWriteIndex, 0);
  for (uint8_t component : DacPalette) Out(kDacData, static_cast<uint8_t>(component >> 2));
}

}  // namespace

void DrawCubeFrame() {
  ProjectionCentreY = Cube.y_centre;
  CameraDistance = Cube.distance;
  ProjectMesh(kCorners.data(), kCubeCorners);
  DrawCube();
}

void ResetCube() {
  Cube.phase = kCubeDrop;
  Cube.y_centre = 0;
  Cube.distance = kFarDistance;
  Cube.threshold = kFarThreshold;
  Cube.drop_angle = 0;
  Cube.zoom = 0;
  Cube.blend_angle = 0;
  Cube.fade_angle = kFadeStart;
  Cube.clock = 0;
  Cube.colours_moving = false;
  for (int k = 0; k < kCubeCorners; ++k) {
    Cube.colour[k] = kStartColours[k];
    Cube.rising[k] = true;
  }
  // Both palettes must be loaded by now. Differences can be negative, hence the signed table.
  for (int i = 0; i < 3 * kCubeColourLast; ++i) {
    const int at = 3 * kCubeColourFirst + i;
    Cube.difference[i] = Cube.palette2[at] - DacPalette[at];
  }
}

void RunCubePhase(uint16_t ticks) {
  // One phase runs per call; a newly entered phase first acts on the next frame.
  switch (Cube.phase) {
    case kCubeDrop:
      // Slows toward the resting height: -400 at angle 0, -150 at 480 units (30 degrees), 100 at
      // 1440.
      Cube.y_centre = -400 + fx::MulSar(500, SineTable[DegreeOf(Cube.drop_angle)], 10);
      Cube.drop_angle += ticks;
      if (Cube.drop_angle > kQuarterTurn) {
        Cube.y_centre = 100;
        EnterPhase(kCubeHold);
      }
      return;
    case kCubeHold:
      if (Cube.clock >= kColoursStart) {
        Cube.colours_moving = true;
        EnterPhase(kCubeZoomIn);
      }
      return;
    case kCubeZoomIn:
      if (Cube.clock < kZoomInStart) return;
      ApplyZoom();
      Cube.zoom += ticks * 256;
      // ApplyZoom ran before this step, so passing the end sets the exact near values; the clamp
      // gives the way back its starting point.
      if (Cube.zoom > kZoomEnd) {
        Cube.distance = kNearDistance;
        Cube.threshold = kNearThreshold;
        Cube.zoom = kZoomEnd;
        EnterPhase(kCubeZoomOut);
      }
      return;
    case kCubeZoomOut:
      if (Cube.clock < kZoomOutStart) return;
      ApplyZoom();
      // Half the inward speed: about 3072 ticks instead of 1536.
      Cube.zoom -= ticks * 128;
      if (Cube.zoom < 0) {
        Cube.distance = kFarDistance;
        Cube.threshold = kFarThreshold;
        EnterPhase(kCubeBlend);
      }
      return;
    case kCubeBlend:
      Blend();
      Cube.blend_angle += ticks;
      if (Cube.blend_angle > kQuarterTurn) {
        // Cutting off the overshoot and blending again leaves exactly palette 2 in the DAC while
        // the fade waits for its clock.
        Cube.blend_angle = kQuarterTurn;
        Blend();
        EnterPhase(kCubeFade);
      }
      return;
    case kCubeFade:
      if (Cube.clock < kFadeClock) return;
      Fade();
      Cube.fade_angle += ticks;
      if (Cube.fade_angle > kFadeEnd) EnterPhase(kCubeDone);
      return;
    case kCubeDone:
      return;
  }
}

void MoveCornerColours(int32_t step) {
  for (int k = 0; k < kCubeCorners; ++k) {
    if (Cube.rising[k]) {
      Cube.colour[k] += step;
      // Overshoot is dropped, not reflected: 139 plus 4 stops at 140 and turns. The limits keep
      // colours on the entries that are blended and faded.
      if (Cube.colour[k] >= kCubeColourLast) {
        Cube.colour[k] = kCubeColourLast;
        Cube.rising[k] = false;
      }
    } else {
      Cube.colour[k] -= step;
      if (Cube.colour[k] <= kCubeColourFirst) {
        Cube.colour[k] = kCubeColourFirst;
        Cube.rising[k] = true;
      }
    }
  }
}

void GouraudCube() {
  TimelineScene(kScene);
  SpinAngles = {0, 0, 0, 1, 2, 2};
  ProjectionCentreX = 160;
  ReadChunk(ChunkDirectory[kPalette1Chunk], sizeof DacPalette, DacPalette);
  ReadChunk(ChunkDirectory[kPalette2Chunk], sizeof Cube.palette2, Cube.palette2);
  ResetCube();
  SendPalette1();
  SetFocalLength();
  BuildRotation(0, 0, 0);
  TickAccumulators[kColourTicks] = {};
  StartTimer(CorrectDivisor(kTimerDivisor));
  TickCounter = 0;
  TimelinePhase(kScene, kPhaseNames[kCubeDrop]);
  uint32_t frames = 0;
  for (;;) {
    RunCubePhase(FrameTicks);
    // Tested before drawing, so the pass that ends the fade shows no frame.
    if (Cube.phase == kCubeDone) break;
    DrawCubeFrame();
    PresentFrame();
    ClearFrame();
    ++frames;
    SpinByTicks(FrameTicks);
    // The spin used this pass's ticks; the new count feeds the clock, the colours and the next
    // phase call.
    FrameTicks = TakeTicks();
    Cube.clock = fx::U16(Cube.clock + FrameTicks);
    const uint16_t gained = AccumulateTicks(TickAccumulators[kColourTicks], FrameTicks);
    if (Cube.colours_moving) MoveCornerColours(2 * (gained / TickQuantum));
    TestEsc();
  }
  TimelineFrames(kScene, frames);
  StopTimer();
  ClearFrame();
  PresentFrame();
}
