#include "scenes/dots/dot_trails.h"

#include <array>
#include <cstring>

#include "render/morph.h"
#include "render/rotation.h"
#include "runtime/buffers.h"
#include "runtime/cells.h"
#include "runtime/fixed.h"
#include "runtime/noise.h"
#include "runtime/platform.h"
#include "runtime/screen.h"
#include "runtime/shutdown.h"
#include "runtime/timeline.h"
#include "runtime/timer.h"
#include "runtime/trig.h"

using dots::S;
using dots::Scale;

TrailRingWords TrailRing;
uint8_t ColourHistory[kColourHistorySlots];
TrailView DotView;
Vertex FallingDots[kFallingDotCount];
FallingDot FallingDotStates[kFallingDotCount];

const EchoColour EchoPalette[kTrailFrames] = {{63, 63, 0}, {0, 0, 0},   {0, 0, 0},   {50, 50, 0}, {0, 0, 0},
                                              {0, 0, 0},   {45, 45, 0}, {0, 0, 0},   {0, 0, 0},   {40, 40, 0},
                                              {0, 0, 0},   {0, 0, 0},   {35, 35, 0}, {0, 0, 0},   {0, 0, 0},
                                              {31, 31, 0}, {0, 0, 0},   {0, 0, 0},   {26, 26, 0}};

namespace {

constexpr char kScene[] = "dots";

constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kFirstWriteCursor = 2 * kTrailFrames;  // 19 empty records ahead

// ---- Screen and projection --------------------------------------------------

constexpr PathEntry kStartScreen = {160, 100, 1'048'576};

// ---- The falling dots -------------------------------------------------------

constexpr int32_t kDotStartLift = 300;
constexpr uint8_t kLeastAmplitude = 100;
constexpr int32_t kFallPerFrame = 4;
constexpr int32_t kFloor = 99;
constexpr int32_t kBounceBase = 90;
constexpr uint16_t kBouncePhases = 180;
// Each bounce's height as a fraction of the amplitude (1.0 = 1024).
constexpr int32_t kBounceHeight[4] = {1024, 768, 512, 256};

// ---- The object chain -------------------------------------------------------

constexpr int kMorphLastStep = 90;

enum class PhaseKind { kMorph, kShow };

// Degrees the angles a, b and c gain per frame.
struct SpinSteps {
  int a, b, c;
};

// One phase of the chain: a morph into a newly built shape, or the shape on
// screen shown for a number of frames or until the path cursor reaches a
// marker.
struct TrailPhase {
  const char* name;
  PhaseKind kind;
  int (*build)();  // morphs: the target's builder; none for the sphere built at the start
  Vertex* target;
  SpinSteps steps;
  int frames;  // shows that last a number of frames
  int marker;  // shows that last until the path cursor reaches this entry
  bool on_path;
};

constexpr TrailPhase kChain[] = {
    {"to-sphere", PhaseKind::kMorph, nullptr, ShapeListB, {1, 2, 1}, 0, 0, false},
    {"sphere", PhaseKind::kShow, nullptr, nullptr, {1, 2, 1}, 200, 0, false},
    {"to-goblet", PhaseKind::kMorph, BuildGoblet, ShapeListA, {1, 2, 1}, 0, 0, false},
    {"goblet", PhaseKind::kShow, nullptr, nullptr, {1, 2, 1}, 100, 0, false},
    {"goblet-path", PhaseKind::kShow, nullptr, nullptr, {1, 2, 1}, 0, PathMarker[0], true},
    {"to-cone", PhaseKind::kMorph, BuildSpiralCone, ShapeListB, {1, 1, 4}, 0, 0, true},
    {"cone", PhaseKind::kShow, nullptr, nullptr, {1, 2, 2}, 0, PathMarker[1], true},
    {"to-grid", PhaseKind::kMorph, BuildSlabGrid, ShapeListA, {2, 3, 1}, 0, 0, true},
    {"grid", PhaseKind::kShow, nullptr, nullptr, {2, 1, 2}, 0, PathMarker[2], true},
    {"to-lattice", PhaseKind::kMorph, BuildLattice, ShapeListB, {4, 2, 2}, 0, 0, true},
    {"lattice", PhaseKind::kShow, nullptr, nullptr, {2, 2, 1}, 0, PathMarker[4], true},
    {"to-cube", PhaseKind::kMorph, BuildCubeEdges, ShapeListA, {2, 2, 1}, 0, 0, true},
    {"cube", PhaseKind::kShow, nullptr, nullptr, {2, 2, 1}, 0, PathMarker[5], true},
    {"to-pyramid", PhaseKind::kMorph, BuildPyramidEdges, ShapeListB, {2, 3, 2}, 0, 0, true},
    {"pyramid", PhaseKind::kShow, nullptr, nullptr, {1, 3, 1}, 0, PathMarker[6], true},
    {"to-hash", PhaseKind::kMorph, BuildHashLines, ShapeListA, {0, 1, 4}, 0, 0, true},
    {"hash", PhaseKind::kShow, nullptr, nullptr, {0, 1, 4}, 0, PathMarker[7], true},
    {"to-spool", PhaseKind::kMorph, BuildSpool, ShapeListB, {1, 2, 3}, 0, 0, true},
    {"spool", PhaseKind::kShow, nullptr, nullptr, {1, 3, 2}, 0, PathMarker[8], true},
    {"to-box", PhaseKind::kMorph, BuildLongBox, ShapeListA, {2, 1, 3}, 0, 0, true},
};

// The free spin: angles in fixed point with 10 fraction bits gain about
// 0.44°, 0.25° and 1.88° a frame.
constexpr int32_t kFreeSpinGain[3] = {455, 261, 1922};

constexpr int kRestFrames = 140;
constexpr uint8_t kFlashBrightest = 63;

struct DotTrailState {
  int sphere_count;
  const Vertex* shown;  // the object on screen and its point count
  int shown_count;
  uint32_t frames;  // frames drawn
};

DotTrailState state;

// The offsets of the frame being drawn, as recorded in TrailRing.
uint16_t FrameList[kMaxTrailPoints];
int FrameCount;

uint8_t* VideoMemory() { return Pc().At(0xA000, 0); }

// ---- Frame drawing ----------------------------------------------------------

void AppendTrailWord(uint16_t word) {
  TrailRing.words[TrailRing.write_cursor >> 1] = word;
  TrailRing.write_cursor = fx::U16(TrailRing.write_cursor + 2);
}

// The word at `cursor`, which then moves on to the next one.
uint16_t TakeTrailWord(uint16_t& cursor) {
  const uint16_t word = TrailRing.words[cursor >> 1];
  cursor = fx::U16(cursor + 2);
  return word;
}

void BeginFrameRecord(int count) {
  AppendTrailWord(fx::U16(count));
  FrameCount = 0;
}

void RecordPoint(int32_t x, int32_t y, int32_t z) {
  const PathEntry& screen = DotView.screen;
  const ProjectedPoint p = ProjectPoint(x, y, z, screen.distance);
  const int32_t column = p.h + screen.x_centre;
  const int32_t row = p.v + screen.y_centre;
  uint16_t offset = kOffScreenMarker;
  if (column >= 0 && column < kScreenWidth && row >= 0 && row < kScreenHeight) {
    offset = fx::U16(row * kScreenWidth + column);
  }
  FrameList[FrameCount++] = offset;
  AppendTrailWord(offset);
}

// Clears the pixels of the frame recorded 19 frames ago that still show its
// colour; pixels a newer frame has drawn over keep their newer colour.
void EraseOldestFrame(uint8_t* video) {
  const uint8_t colour = ColourHistory[kTrailFrames];
  // The read cursor stays in a register while the frame is read, and every
  // recorded pixel is written back, cleared or as it was: whether it still
  // shows the colour follows no pattern a branch could learn.
  uint16_t cursor = TrailRing.read_cursor;
  const uint16_t count = TakeTrailWord(cursor);
  for (int i = 0; i < count; ++i) {
    const uint16_t offset = TakeTrailWord(cursor);
    const uint8_t pixel = video[offset];
    const uint8_t kept = fx::U8(-static_cast<int>(offset == kOffScreenMarker || pixel != colour));
    video[offset] = pixel & kept;
  }
  TrailRing.read_cursor = cursor;
}

void SetEchoPalette() {
  for (int k = 0; k < kTrailFrames; ++k) {
    Out(kDacWriteIndex, ColourHistory[k]);
    Out(kDacData, EchoPalette[k].red);
    Out(kDacData, EchoPalette[k].green);
    Out(kDacData, EchoPalette[k].blue);
  }
}

void DrawFrameList(uint8_t* video) {
  const uint8_t colour = ColourHistory[0];
  const int count = FrameCount;
  for (int i = 0; i < count; ++i) {
    if (FrameList[i] != kOffScreenMarker) video[FrameList[i]] = colour;
  }
}

void ShiftColourHistory() {
  uint8_t next = fx::U8(ColourHistory[0] + 1);
  if (next == kTrailFrames + 1) next = 1;
  std::memmove(ColourHistory + 1, ColourHistory, kColourHistorySlots - 1);
  ColourHistory[0] = next;
}

// The rest of a frame once its points are recorded: erasing, palette and
// drawing happen right after the start of the retrace, so no half-drawn
// frame is seen.
void ShowRecordedFrame() {
  WaitRetrace();
  uint8_t* video = VideoMemory();
  EraseOldestFrame(video);
  SetEchoPalette();
  DrawFrameList(video);
  ShiftColourHistory();
}

// ---- The falling dots -------------------------------------------------------

constexpr int ReadFallingDots(Vertex* dots, FallingDot* states) {
  int p = 0;
  for (int i = 0; i < kFallingDotCount; ++i) {
    const int32_t x = static_cast<int8_t>(NoiseBytes[p]);
    const int32_t y = static_cast<int8_t>(NoiseBytes[p + 1]) - kDotStartLift;
    const int32_t z = static_cast<int8_t>(NoiseBytes[p + 2]);
    p += 3;
    while (NoiseBytes[p] < kLeastAmplitude) ++p;
    dots[i] = {x, y, z};
    states[i] = {NoiseBytes[p], 0, 0};
    ++p;
  }
  return p;
}

// The stream the dots read stays inside NoiseBytes (an out-of-range read
// would not be a constant expression).
constexpr int FallingDotBytes() {
  std::array<Vertex, kFallingDotCount> dots{};
  std::array<FallingDot, kFallingDotCount> states{};
  return ReadFallingDots(dots.data(), states.data());
}
static_assert(FallingDotBytes() <= kNoiseByteCount);

// ---- Phases -----------------------------------------------------------------

void SetSteps(const SpinSteps& steps) {
  DotView.spin.a_step = steps.a;
  DotView.spin.b_step = steps.b;
  DotView.spin.c_step = steps.c;
}

// The end of a frame of the chain: the spin, the path where the phase is on
// it (a new entry applies from the next frame), the ESC test.
void FinishFrame(DotTrailState& s, bool on_path) {
  SpinObject();
  if (on_path) StepObjectPath(DotView.screen);
  TestEsc();
  ++s.frames;
}

void StartHalf(DotTrailState& s) {
  DotView.screen = kStartScreen;
  ResetTrails();
  s.sphere_count = BuildRingSphere(90, 6, 12, 12);
  DotView.spin = {0, 0, 0, 3, 0, 0};
  BuildRotation(0, 0, 0);
  BuildFallingDots(FallingDots, FallingDotStates);
  BuildObjectPath();
  SetFocalLength();
  s.shown = FallingDots;
  s.shown_count = kFallingDotCount;
  s.frames = 0;
}

void RunFallingDots(DotTrailState& s) {
  TimelinePhase(kScene, "fall");
  while (StepFallingDots(FallingDots, FallingDotStates)) {
    DrawTrailFrame(FallingDots, kFallingDotCount);
    FinishFrame(s, false);
  }
}

void RunMorph(DotTrailState& s, const TrailPhase& phase) {
  const int target_count = phase.build ? phase.build() : s.sphere_count;
  const int count = MorphDelta(s.shown, s.shown_count, phase.target, target_count);
  for (int step = 0;; ++step) {
    const bool ended = DrawMorphTrailFrame(s.shown, s.shown_count, count, step);
    FinishFrame(s, phase.on_path);
    if (ended) break;
  }
  s.shown = phase.target;
  s.shown_count = target_count;
}

void RunShow(DotTrailState& s, const TrailPhase& phase) {
  int frames = 0;
  bool done = false;
  while (!done) {
    DrawTrailFrame(s.shown, s.shown_count);
    FinishFrame(s, phase.on_path);
    ++frames;
    // Markers are tested after the frame's path step.
    done = phase.marker != 0 ? PathCursor == phase.marker : frames == phase.frames;
  }
}

void RunChainPhase(DotTrailState& s, const TrailPhase& phase) {
  TimelinePhase(kScene, phase.name);
  SetSteps(phase.steps);
  if (phase.kind == PhaseKind::kMorph) {
    RunMorph(s, phase);
  } else {
    RunShow(s, phase);
  }
}

// The box turns by fractions of a degree until the path ends; the stored
// angles stay as they are.
void RunFreeSpin(DotTrailState& s) {
  TimelinePhase(kScene, "free-spin");
  int32_t angle[3] = {DotView.spin.a * 1024, DotView.spin.b * 1024, DotView.spin.c * 1024};
  bool path_ended = false;
  while (!path_ended) {
    DrawTrailFrame(s.shown, s.shown_count);
    for (int k = 0; k < 3; ++k) angle[k] += kFreeSpinGain[k];
    BuildRotation(fx::Sar(angle[0], 10) % 360, fx::Sar(angle[1], 10) % 360, fx::Sar(angle[2], 10) % 360);
    path_ended = StepObjectPath(DotView.screen);
    TestEsc();
    ++s.frames;
  }
}

// The box stops in the middle of the screen at the path's last distance;
// once its echoes have caught up, every dot on screen has one colour.
void RunRest(DotTrailState& s) {
  TimelinePhase(kScene, "rest");
  DotView.spin = {0, 0, 0, 0, 0, 0};
  DotView.screen.x_centre = kStartScreen.x_centre;
  DotView.screen.y_centre = kStartScreen.y_centre;
  SpinObject();
  for (int frame = 0; frame < kRestFrames; ++frame) {
    DrawTrailFrame(s.shown, s.shown_count);
    TestEsc();
    ++s.frames;
  }
}

// The colour of the last frame drawn goes white, then dims to black, one
// step per retrace.
void FlashAndFade() {
  TimelinePhase(kScene, "flash");
  const pc::Nanos start = Pc().Now();
  const uint8_t colour = ColourHistory[1];
  for (uint8_t v = kFlashBrightest; v >= 1; --v) {
    Out(kDacWriteIndex, colour);
    Out(kDacData, v);
    Out(kDacData, v);
    Out(kDacData, v);
    WaitRetrace();
  }
  TimelineWait("retraces=63", start);
}

}  // namespace

// ---- The trail machinery ----------------------------------------------------

void ResetTrails() {
  std::memset(TrailRing.words, 0, sizeof TrailRing.words);
  TrailRing.write_cursor = kFirstWriteCursor;
  TrailRing.read_cursor = 0;
  for (int k = 0; k < kColourHistorySlots; ++k) ColourHistory[k] = fx::U8(kTrailFrames - k);
}

void DrawTrailFrame(const Vertex* points, int count) {
  BeginFrameRecord(count);
  for (int i = 0; i < count; ++i) RecordPoint(points[i].x, points[i].y, points[i].z);
  ShowRecordedFrame();
}

bool DrawMorphTrailFrame(const Vertex* source, int source_count, int count, int step) {
  const int32_t s = S(step);
  BeginFrameRecord(count);
  for (int i = 0, k = 0; i < count; ++i) {
    const Vertex& from = source[k];
    const Vertex& delta = MorphDeltaList[i];
    RecordPoint(from.x + Scale(delta.x, s), from.y + Scale(delta.y, s), from.z + Scale(delta.z, s));
    if (++k == source_count) k = 0;
  }
  ShowRecordedFrame();
  return step == kMorphLastStep;
}

void SpinObject() {
  DotSpin& spin = DotView.spin;
  spin.a += spin.a_step;
  spin.b += spin.b_step;
  spin.c += spin.c_step;
  if (spin.a >= 360) spin.a -= 360;
  if (spin.b >= 360) spin.b -= 360;
  if (spin.c >= 360) spin.c -= 360;
  BuildRotation(spin.a, spin.b, spin.c);
}

// ---- The falling dots -------------------------------------------------------

int BuildFallingDots(Vertex* dots, FallingDot* states) { return ReadFallingDots(dots, states); }

bool StepFallingDots(Vertex* dots, FallingDot* states) {
  for (int i = 0; i < kFallingDotCount; ++i) {
    FallingDot& dot = states[i];
    if (dot.state == kDotFinished) return false;
    if (dot.state == 0) {
      dots[i].y += kFallPerFrame;
      if (dots[i].y > kFloor) dot.state = 1;
      continue;
    }
    // The height of the bounce under way, also in the frame its phase wraps.
    const int32_t height = fx::MulSar(dot.amplitude, kBounceHeight[dot.state - 1], 10);
    if (++dot.phase == kBouncePhases) {
      dot.phase = 0;
      ++dot.state;
    }
    dots[i].y = kBounceBase - Scale(height, S(dot.phase));
  }
  return true;
}

// ---- The half ---------------------------------------------------------------

void DotTrailHalf() {
  TimelineScene(kScene);
  DotTrailState& s = state;
  StartHalf(s);
  RunFallingDots(s);
  for (const TrailPhase& phase : kChain) RunChainPhase(s, phase);
  RunFreeSpin(s);
  RunRest(s);
  FlashAndFade();
  ClearFrame();
  PresentFrame();
  TimelineFrames(kScene, s.frames);
}

void KeepDotTrailCells(LoadedCells& cells) {
  cells.Keep(state);
  cells.Keep(FrameList);
  cells.Keep(FrameCount);
}
