#include "scenes/meshes/shatter.h"

#include <limits>

#include "music/engine.h"
#include "render/fillers.h"
#include "render/meshes.h"
#include "render/morph.h"
#include "runtime/fixed.h"
#include "runtime/noise.h"
#include "runtime/platform.h"
#include "runtime/screen.h"
#include "runtime/shutdown.h"
#include "runtime/timeline.h"
#include "runtime/timer.h"
#include "runtime/trig.h"
#include "sound/device.h"

namespace {

constexpr uint16_t kShatterDivisor = 3900;  // about 305.9 ticks per second
constexpr int kPauseRetraces = 70;
constexpr uint16_t kShatterOrder = 19;
constexpr int32_t kFullWave = 1440;       // breathing angle of the full wave (90°)
constexpr int32_t kSnapAngle = 1280;      // from here the last breath snaps to the full wave
constexpr int kBreathWraps = 2;
constexpr int32_t kLiftEnd = 1440;        // the shatter ends when the lift reaches 90°
constexpr int32_t kNoNearCull = std::numeric_limits<int32_t>::min();

struct ShatterState {
  int32_t breath_angle = kFullWave;
  int wraps = 0;
  int32_t lift_angle = 0;
  ShatterRecords records{};
  Vertex breathing[kRingMeshVertices];
};

// The wave sheet with its ripples scaled by s (1024 = the full wave).
void ProjectBreathingWave(ShatterState& state, int32_t s) {
  for (int i = 0; i < kRingMeshVertices; ++i) {
    const Vertex& v = WaveSheetVertices[i];
    state.breathing[i] = {v.x, v.y, fx::MulSar(v.z, s, 10)};
  }
  ProjectMesh(state.breathing, kRingMeshVertices);
}

void EndFrame() {
  PresentFrame();
  ClearFrame();
  TestEsc();
  FrameTicks = TakeTicks();
}

// A second's pause that the tick count does not see.
void PauseUncounted() {
  const pc::Nanos start = Pc().Now();
  const uint16_t ticks = TickCounter;
  for (int i = 0; i < kPauseRetraces; ++i) {
    WaitRetrace();
    TestEsc();
  }
  TickCounter = ticks;
  TimelineWait("retraces=70", start);
}

// One breathing frame.
void Breathe(ShatterState& state) {
  const int32_t s = SineTable[DegreeOf(state.breath_angle)];
  state.breath_angle += 5 * FrameTicks;
  if (state.breath_angle >= kAngleUnitsPerCircle) {
    state.breath_angle -= kAngleUnitsPerCircle;
    ++state.wraps;
  }
  ProjectBreathingWave(state, s);
  SortQuadFaces(SheetMesh.faces, SheetMesh.face_count);
  ShadeOffset = ShadeOffsetFor(CameraDistance);
  DrawSortedQuads(SheetMesh.faces, SheetMesh.face_count, ShadeOffset, kNoNearCull);
  EndFrame();
}

// Like the pause, the wait for the music does not count: the shatter then
// always lasts its 240 ticks, however long the music took.
void WaitForShatterOrder() {
  if (SoundDevice == kNoSound) return;
  const pc::Nanos start = Pc().Now();
  const uint16_t ticks = TickCounter;
  const bool arrived = WaitForOrder(kShatterOrder);
  TickCounter = ticks;
  TimelineWait("order>=19", start, !arrived);
}

// The faces from the farthest to the nearest, each moved along the course of
// its drawing position and lifted by vy × s.
void DrawShatteredFaces(ShatterState& state, int32_t s) {
  const int count = SheetMesh.face_count;
  for (int k = 0; k < count; ++k) {
    const int i = count - 1 - k;
    ShatterRecord& r = state.records[k];
    r.position = r.direction == 0 ? fx::Add32(r.position, r.vx) : fx::Sub32(r.position, r.vx);
    const int32_t dx = fx::Sar(r.position, 10);
    const int32_t dy = fx::MulSar(r.vy, s, 10);
    const QuadFace& f = SheetMesh.faces[i];
    const auto moved = [&](uint16_t reference) {
      const int v = VertexOf(reference);
      return ScreenPoint{fx::Add32(ScreenX[v], dx), fx::Sub32(ScreenY[v], dy)};
    };
    const ScreenPoint p = moved(f.p);
    const ScreenPoint q = moved(f.q);
    if (p.x < 0) r.direction = 0;
    if (p.x > 319) r.direction = 1;
    FillColour = fx::U16(fx::U8(ShadeIndex(DepthKeys[i], ShadeOffset)) * 0x0101);
    FillTriangle(p, q, moved(f.r));
    FillTriangle(p, q, moved(f.s));
  }
}

// One shatter frame; returns false, without drawing, once the lift is done.
bool Shatter(ShatterState& state) {
  ProjectMesh(WaveSheetVertices, kRingMeshVertices);
  SortQuadFaces(SheetMesh.faces, SheetMesh.face_count);
  const int32_t s = SineTable[DegreeOf(state.lift_angle)];
  state.lift_angle += 6 * FrameTicks;
  if (state.lift_angle >= kLiftEnd) return false;
  DrawShatteredFaces(state, s);
  EndFrame();
  return true;
}

}  // namespace

int32_t ShatterSpeed(uint8_t r1) {
  const int32_t vx = fx::Div(r1 * 1024, 180);
  return vx <= 50 ? vx + 592 : vx;
}

int32_t ShatterReach(uint8_t r2) {
  int32_t v = r2;
  if (v <= 50) v += 120;
  if (v >= 200) v = fx::Sar(v * 512, 10);
  return v + 200;
}

bool BreathEnds(int32_t& breath_angle, int wraps) {
  if (wraps < kBreathWraps) return false;
  if (breath_angle > kFullWave) return true;
  if (breath_angle >= kSnapAngle) breath_angle = kFullWave;
  return false;
}

ShatterRecords BuildShatterRecords() {
  ShatterRecords records{};
  for (int i = 0; i < kSheetFaces; ++i) {
    records[i] = {0, ShatterSpeed(NoiseBytes[13 * i]), ShatterReach(NoiseBytes[13 * i + 1]),
                  static_cast<uint8_t>(i % 2)};
  }
  return records;
}

void BreathingWaveAndShatter() {
  TimelineScene("shatter");
  const uint32_t first_frame = PresentedFrames;
  SetTimerRate(CorrectDivisor(kShatterDivisor));
  ShatterState state;
  TimelinePhase("shatter", "breathe");
  for (bool first = true;; first = false) {
    Breathe(state);
    if (first) {
      state.records = BuildShatterRecords();
      PauseUncounted();
    }
    if (BreathEnds(state.breath_angle, state.wraps)) break;
  }
  WaitForShatterOrder();
  TimelinePhase("shatter", "shatter");
  while (Shatter(state)) {
  }
  ClearFrame();
  PresentFrame();
  StopTimer();
  TimelineFrames("shatter", PresentedFrames - first_frame);
}
