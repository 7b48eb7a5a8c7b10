/*
 * Runs the mesh segment as one frame loop: project and sort the current stage's mesh, step the
 * phase machine, draw, present, turn the angles, then read the ticks that the next frame steps by.
 * A stage change shows one frame later, because the vertices are already projected when the phase
 * machine runs. Turns of the third angle pace the show: at 6 units per tick a turn takes 960
 * ticks, and several phases wait for a turn count between 3 and 13. The phase steps act on the
 * renderer through shared globals such as the camera distance and the projection centre.
 */
#include "scenes/meshes/mesh_show.h"

#include "render/fillers.h"
#include "render/morph.h"
#include "render/ring_meshes.h"
#include "render/rotation.h"
#include "runtime/fixed.h"
#include "runtime/screen.h"
#include "runtime/shutdown.h"
#include "runtime/timeline.h"
#include "runtime/trig.h"
#include "sound/device.h"

namespace {

constexpr uint16_t kMeshDivisor = 3284;  // about 363.3 ticks per second
constexpr int32_t kCentreColumn = 160;
constexpr int32_t kRiseStartRow = 300;   // below the screen
constexpr int32_t kRiseEndAngle = 1456;
constexpr int32_t kFinalSwingAngle = 1472;

// A run of palette entries sharing one red value.
struct RedRun {
  int first, last;
  uint8_t red;
};

// Both ends of a run are included, and the runs join without gaps from entry 1 to 254.
constexpr RedRun kRedShades[] = {
    {1, 1, 63},     {2, 5, 62},     {6, 9, 61},     {10, 12, 60},   {13, 16, 59},   {17, 20, 58},
    {21, 24, 57},   {25, 28, 56},   {29, 32, 55},   {33, 35, 54},   {36, 39, 53},   {40, 43, 52},
    {44, 47, 51},   {48, 51, 50},   {52, 55, 49},   {56, 58, 48},   {59, 62, 47},   {63, 66, 46},
    {67, 70, 45},   {71, 74, 44},   {75, 78, 43},   {79, 81, 42},   {82, 85, 41},   {86, 89, 40},
    {90, 93, 39},   {94, 97, 38},   {98, 101, 37},  {102, 104, 36}, {105, 108, 35}, {109, 112, 34},
    {113, 116, 33}, {117, 120, 32}, {121, 124, 31}, {125, 127, 30}, {128, 131, 29}, {132, 135, 28},
    {136, 139, 27}, {140, 143, 26}, {144, 147, 25}, {148, 150, 24}, {151, 154, 23}, {155, 158, 22},
    {159, 162, 21}, {163, 166, 20}, {167, 169, 19}, {170, 173, 18}, {174, 177, 17}, {178, 254, 16},
};

// Only red is written for the shades, so their green and blue stay 0. Entry 0 stays black and
// entry 255 becomes white, 63 being the DAC's maximum.
constexpr std::array<uint8_t, 768> MakeMeshPalette() {
  std::array<uint8_t, 768> palette{};
  for (const RedRun& run : kRedShades)
    for (int e = run.first; e <= run.last; ++e) palette[3 * e] = run.red;
  palette[3 * 255] = palette[3 * 255 + 1] = palette[3 * 255 + 2] = 63;
  return palette;
}

// Table index of an angle in angle units, taken round the circle first.
int AngleIndex(int32_t angle) {
  // The remainder keeps the sign of a negative angle, so one circle is added back: -16 becomes
  // 5744, which is 359 degrees.
  angle %= kAngleUnitsPerCircle;
  return DegreeOf(angle < 0 ? angle + kAngleUnitsPerCircle : angle);
}
int32_t Sin(int32_t angle) { return SineTable[AngleIndex(angle)]; }
int32_t Cos(int32_t angle) { return CosineTable[AngleIndex(angle)]; }

const char* PhaseName(MeshPhase phase) {
  // Indexed by the phase's value, so the names must keep the order of the enum; "pose" belongs to
  // kDone.
  constexpr const char* kNames[] = {"rise",    "loop", "slide",  "start melt", "melt",  "swing", "circle",
                                    "flatten", "wait", "ripple", "align",      "swoop", "pose"};
  return kNames[static_cast<int>(phase)];
}

void SetPhase(MeshShowState& s, MeshPhase phase) {
  s.phase = phase;
  TimelinePhase("meshes", PhaseName(phase));
}

struct FaceList {
  QuadFace* faces;
  int count;
};

// The vertices a draw stage projects and the mesh whose faces it sorts.
struct StageMesh {
  const Vertex* vertices;
  RingMesh* faces;
};

// A morphing stage takes its vertices from MorphBuffer and its faces from the mesh it is turning
// into. kToSheet serves two morphs, sphere to sheet and sheet to wave, since the wave uses the
// sheet's faces too.
StageMesh MeshOf(DrawStage stage) {
  switch (stage) {
    case DrawStage::kTorus: return {TorusMesh.vertices, &TorusMesh};
    case DrawStage::kTorusToSphere: return {MorphBuffer, &SphereMesh};
    case DrawStage::kSphere: return {SphereMesh.vertices, &SphereMesh};
    case DrawStage::kToSheet: return {MorphBuffer, &SheetMesh};
    case DrawStage::kSheet: return {SheetMesh.vertices, &SheetMesh};
    case DrawStage::kWave: return {WaveSheetVertices, &SheetMesh};
  }
  return {TorusMesh.vertices, &TorusMesh};
}

// Frame step 1: the current stage's vertices projected, its faces sorted.
FaceList ProjectDrawStage(DrawStage stage) {
  const StageMesh mesh = MeshOf(stage);
  ProjectMesh(mesh.vertices, kRingMeshVertices);
  // Sorts the mesh's own face array in place; the returned list points into it and is drawn later
  // in the same frame.
  SortQuadFaces(mesh.faces->faces, mesh.faces->face_count);
  return {mesh.faces->faces, mesh.faces->face_count};
}

void StartMeshShow(MeshShowState& s) {
  ClearProjectedVertices();
  WideSpanMode = true;
  WriteDacColours(0, 256, MeshPalette.data());
  ProjectionCentreX = kCentreColumn;
  ProjectionCentreY = kRiseStartRow;
  SetFocalLength();
  BuildRotation(0, 0, 0);
  BuildTorus();
  BuildSphere();
  BuildSheet();
  s.path = BuildTorusPath();
  // Needs the torus and sphere built above. The delta is not used until the melt, so no other
  // morph may be prepared before then.
  MorphDelta(TorusMesh.vertices, kRingMeshVertices, SphereMesh.vertices, kRingMeshVertices);
  CameraDistance = kUnitDistance;
  NearCullThreshold = kUnitDistance;  // as loaded, also when the program runs again
  MorphAngle = 0;
  FrameTicks = TickQuantum;  // the first frame steps as if 16 ticks had passed
  StartTimer(CorrectDivisor(kMeshDivisor));
  TickCounter = 0;
}

void ApplyPathEntry(const TorusPathEntry& entry) {
  ProjectionCentreX = entry.column;
  ProjectionCentreY = entry.row;
  CameraDistance = entry.distance;
  NearCullThreshold = entry.near_cull;
}

// Phase 0: up from below the screen to row 100.
void RiseStep(MeshShowState& s, int32_t t) {
  // At 90 degrees the sine is 1024 and the row is 300 - 200 = 100. The end angle is 91 degrees,
  // and the row is then pinned to 100 because a long frame can step past the peak.
  ProjectionCentreY = kRiseStartRow - fx::MulSar(Sin(s.rise_angle), 200, 10);
  s.rise_angle += 4 * t;
  if (s.rise_angle >= kRiseEndAngle) {
    ProjectionCentreY = 100;
    SetPhase(s, MeshPhase::kLoop);
  }
}

// Phase 1: the torus path, one entry per 4 ticks, once three turns are done.
void LoopStep(MeshShowState& s, int32_t t) {
  if (s.turns < 3) return;
  // The entry is applied before the position moves on, so the index is still in range here. A step
  // past the end falls back to the last entry, and the slide starts from there.
  ApplyPathEntry(s.path[s.path_position]);
  s.path_position += AccumulateTicks(s.path_ticks, fx::U16(4 * t)) / TickQuantum;
  if (s.path_position >= kTorusPathEntries) {
    ApplyPathEntry(s.path[kTorusPathEntries - 1]);
    s.path_ticks = {};
    SetPhase(s, MeshPhase::kSlide);
  }
}

// Phase 3: the melt into the sphere begins (this frame still shows the torus).
void StartMeltStep(MeshShowState& s) {
  if (s.turns < 8) return;
  s.stage = DrawStage::kTorusToSphere;
  // Takes the first morph step now, because the next frame already projects from MorphBuffer.
  MorphStep(TorusMesh.vertices, kRingMeshVertices, kRingMeshVertices);
  SetPhase(s, MeshPhase::kMelt);
}

// Phase 2: back to the centre column, one pixel per 8 ticks.
void SlideStep(MeshShowState& s, int32_t t) {
  if (s.turns < 6) return;
  ProjectionCentreX += AccumulateTicks(s.slide_ticks, fx::U16(2 * t)) / TickQuantum;
  if (ProjectionCentreX >= kCentreColumn) {
    ProjectionCentreX = kCentreColumn;
    s.slide_ticks = {};
    SetPhase(s, MeshPhase::kStartMelt);
    // Tried in the same frame, as the eighth turn may already have passed during the slide.
    StartMeltStep(s);
  }
}

// Phase 5's step: the sphere swings to the left and away. Returns whether the
// swing angle has come below its end.
bool SwingStep(MeshShowState& s, int32_t t) {
  if (s.turns < 10) return false;
  const int32_t a = s.swing_angle;
  ProjectionCentreX = kCentreColumn + fx::MulSar(Cos(a), 80, 10);
  // At 90 degrees this gives 2850816 + 1024 × 2336 = 5242880, the same distance as CircleStep's
  // formula there, so the change of phase causes no jump. The threshold and the distance always
  // add up to 3670016 here.
  CameraDistance = 2850816 + Sin(a) * 2336;
  NearCullThreshold = 3670016 - CameraDistance;
  s.swing_angle = a - 4 * t;
  return s.swing_angle < kFinalSwingAngle;
}

// Phases 6 to 10: once round the centre every 1440 ticks. Reports finished
// when the new angle lies in 0..1440 without having wrapped.
bool CircleStep(MeshShowState& s, int32_t t) {
  const int32_t a = s.circle_angle;
  ProjectionCentreX = kCentreColumn + fx::MulSar(Cos(a), 80, 10);
  CameraDistance = 3145728 + Sin(a) * 2048;
  int32_t next = a - 4 * t;
  bool finished = false;
  if (next < 0) {
    while (next < 0) next += kAngleUnitsPerCircle;
  } else {
    // With 16 ticks, 1500 steps to 1436 and finishes; 40 steps to -24, wraps to 5736 and does not.
    finished = next <= 1440;
  }
  s.circle_angle = next;
  return finished;
}

// Fixes the values the swoop reaches at 90 degrees: row 130, distance 589824, and angles 5376,
// 1392 and 1536 once a 16-tick turn has added 64, added 48 and taken off 96. The increments are
// cleared because TurnMeshAngles still runs in this frame and would move the pose.
void SetFinalPose(MeshShowState& s) {
  s.angle = {5440, 1440, 1440};
  ProjectionCentreX = kCentreColumn;
  ProjectionCentreY = 130;
  CameraDistance = 589824;
  s.increment = {0, 0, 0};
  SetPhase(s, MeshPhase::kDone);
}

// Phase 11: the wave sheet swoops into its pose, tilting as it comes.
void SwoopStep(MeshShowState& s, int32_t t) {
  const int32_t b = s.swoop_angle;
  const int32_t sine = Sin(b);
  // Set outright from the sine each frame, not accumulated; TurnMeshAngles then adds one frame's
  // increments on top.
  s.angle = {2816 + fx::MulSar(sine, 2560, 10), 624 + fx::MulSar(sine, 768, 10), 4416 - fx::MulSar(sine, 2880, 10)};
  s.swoop_angle = b + 2 * t;
  const int32_t c = s.swoop_circle_angle;
  ProjectionCentreX = kCentreColumn + fx::MulSar(Cos(c), 80, 10);
  CameraDistance = 2916352 + Sin(c) * 2272;
  ProjectionCentreY = 100 + fx::MulSar(1024 - Cos(b), 30, 10);
  int32_t next = c - 4 * t;
  if (next < 0) {
    while (next < 0) next += kAngleUnitsPerCircle;
    s.swoop_circle_angle = next;
    return;
  }
  s.swoop_circle_angle = next;
  if (s.swoop_angle >= 1440) SetFinalPose(s);
}

// Frame step 3: the phase machine, on the previous frame's ticks.
void StepPhase(MeshShowState& s) {
  const int32_t t = FrameTicks;
  switch (s.phase) {
    case MeshPhase::kRise:
      RiseStep(s, t);
      // Idle until the third turn. From then on the path's row replaces the one RiseStep has just
      // written, even if the rise is not over.
      LoopStep(s, t);
      return;
    case MeshPhase::kLoop:
      LoopStep(s, t);
      return;
    case MeshPhase::kSlide:
      SlideStep(s, t);
      return;
    case MeshPhase::kStartMelt:
      StartMeltStep(s);
      return;
    case MeshPhase::kMelt: {
      const bool melted = MorphStep(TorusMesh.vertices, kRingMeshVertices, kRingMeshVertices);
      // The swing may start while the melt is still running. Its result is ignored here, as kSwing
      // tests the angle again once the sphere is complete.
      SwingStep(s, t);
      if (melted) {
        s.stage = DrawStage::kSphere;
        SetPhase(s, MeshPhase::kSwing);
      }
      return;
    }
    case MeshPhase::kSwing:
      if (SwingStep(s, t)) {
        // The circle carries on from the swing's angle, just under 92 degrees. CircleStep leaves
        // NearCullThreshold as the last swing step set it.
        s.circle_angle = s.swing_angle;
        SetPhase(s, MeshPhase::kCircle);
      }
      return;
    case MeshPhase::kCircle:
      CircleStep(s, t);
      if (s.turns >= 11) {
        // A new morph needs its delta and a zero angle before its first step, and that step must
        // come before the next frame projects MorphBuffer.
        MorphDelta(SphereMesh.vertices, kRingMeshVertices, SheetMesh.vertices, kRingMeshVertices);
        s.stage = DrawStage::kToSheet;
        MorphAngle = 0;
        MorphStep(SphereMesh.vertices, kRingMeshVertices, kRingMeshVertices);
        SetPhase(s, MeshPhase::kFlatten);
      }
      return;
    case MeshPhase::kFlatten:
      CircleStep(s, t);
      if (MorphStep(SphereMesh.vertices, kRingMeshVertices, kRingMeshVertices)) {
        s.stage = DrawStage::kSheet;
        // Must be ready before kWait computes the delta from the sheet to the wave.
        BuildWaveSheet();
        SetPhase(s, MeshPhase::kWait);
      }
      return;
    case MeshPhase::kWait:
      CircleStep(s, t);
      if (s.turns >= 13) {
        s.second_turning = true;
        // SetMeshIncrements runs only at the end of the frame, so this starts the second angle at
        // once, with the 3 × 16 units of a 16-tick frame.
        s.increment[1] = 48;
        MorphDelta(SheetMesh.vertices, kRingMeshVertices, WaveSheetVertices, kRingMeshVertices);
        s.stage = DrawStage::kToSheet;
        MorphAngle = 0;
        MorphStep(SheetMesh.vertices, kRingMeshVertices, kRingMeshVertices);
        SetPhase(s, MeshPhase::kRipple);
      }
      return;
    case MeshPhase::kRipple:
      CircleStep(s, t);
      if (MorphStep(SheetMesh.vertices, kRingMeshVertices, kRingMeshVertices)) {
        s.stage = DrawStage::kWave;
        SetPhase(s, MeshPhase::kAlign);
      }
      return;
    case MeshPhase::kAlign:
      if (CircleStep(s, t)) {
        // The two angles start with a sum of 1440. One rises 2 units per tick while the other
        // falls 4, so a circle angle of 1436 has come round to 4324, close to 270 degrees and the
        // nearest distance, when the swoop angle reaches 1440.
        s.swoop_angle = 1440 - s.circle_angle;
        s.swoop_circle_angle = s.circle_angle;
        SetPhase(s, MeshPhase::kSwoop);
      }
      return;
    case MeshPhase::kSwoop:
      SwoopStep(s, t);
      return;
    case MeshPhase::kDone:
      return;
  }
}

}  // namespace

const std::array<uint8_t, 768> MeshPalette = MakeMeshPalette();

std::array<TorusPathEntry, kTorusPathEntries> BuildTorusPath() {
  std::array<TorusPathEntry, kTorusPathEntries> path{};
  int32_t b = 4320;
  int32_t c = 0;
  // b goes from 270 degrees to 90 in whole degrees, taking the distance from 1048576 to 5242880,
  // while c lifts the row from 100 to 50 in half degrees.
  for (int e = 0; e <= 180; ++e) {
    const int32_t distance = 3145728 + SineTable[DegreeOf(b)] * 2048;
    path[e] = {160 + fx::MulSar(CosineTable[DegreeOf(b)], 80, 10), 100 - fx::MulSar(SineTable[DegreeOf(c)], 50, 10),
               distance, 2621440};
    b += 16;
    if (b >= kAngleUnitsPerCircle) b -= kAngleUnitsPerCircle;
    c += 8;
  }
  // Continues at 91 degrees on a wider, deeper curve. Its value at 90 degrees, 458752 + 1024 ×
  // 4672, is again 5242880, so the two halves meet without a jump.
  b = 1456;
  for (int e = 181; e < kTorusPathEntries; ++e) {
    const int32_t distance = 458752 + SineTable[DegreeOf(b)] * 4672;
    path[e] = {160 + fx::MulSar(CosineTable[DegreeOf(b)], 140, 10), 100 - fx::MulSar(SineTable[DegreeOf(c)], 50, 10),
               distance, 3670016 - distance};
    b += 8;
    c += 8;
  }
  return path;
}

void TurnMeshAngles(MeshShowState& s) {
  s.angle[2] -= s.increment[2];
  // Each pass below zero counts as a turn, and the loop counts them all if a long frame covers
  // more than one circle.
  while (s.angle[2] < 0) {
    s.angle[2] += kAngleUnitsPerCircle;
    ++s.turns;
  }
  for (int i = 0; i < 2; ++i) {
    s.angle[i] += s.increment[i];
    while (s.angle[i] >= kAngleUnitsPerCircle) s.angle[i] -= kAngleUnitsPerCircle;
  }
  BuildRotation(DegreeOf(s.angle[0]), DegreeOf(s.angle[1]), DegreeOf(s.angle[2]));
}

void SetMeshIncrements(MeshShowState& s, uint16_t ticks) {
  const int32_t t = ticks;
  s.increment = {4 * t, s.second_turning ? 3 * t : 0, 6 * t};
}

void MorphingMeshShow() {
  TimelineScene("meshes");
  const uint32_t first_frame = PresentedFrames;
  MeshShowState s;
  StartMeshShow(s);
  TimelinePhase("meshes", PhaseName(s.phase));
  for (;;) {
    const FaceList faces = ProjectDrawStage(s.stage);
    // Leaving only after the projection keeps the final pose's projected vertices and sorted faces
    // for what follows, undrawn.
    if (s.phase == MeshPhase::kDone) break;
    // Taken before StepPhase moves the camera, so that the shading matches the distance the
    // vertices were projected with.
    ShadeOffset = ShadeOffsetFor(CameraDistance);
    StepPhase(s);
    DrawSortedQuads(faces.faces, faces.count, ShadeOffset, NearCullThreshold);
    PresentFrame();
    ClearFrame();
    TurnMeshAngles(s);
    TestEsc();
    FrameTicks = TakeTicks();
    SetMeshIncrements(s, FrameTicks);
  }
  TimelineFrames("meshes", PresentedFrames - first_frame);
}
