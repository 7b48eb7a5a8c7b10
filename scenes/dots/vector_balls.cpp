#include "scenes/dots/vector_balls.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "render/morph.h"
#include "render/partition_exchange.h"
#include "render/rotation.h"
#include "runtime/buffers.h"
#include "runtime/cells.h"
#include "runtime/datafile.h"
#include "runtime/fixed.h"
#include "runtime/platform.h"
#include "runtime/screen.h"
#include "runtime/shutdown.h"
#include "runtime/timeline.h"
#include "runtime/timer.h"
#include "runtime/trig.h"
#include "scenes/dots/dot_shapes.h"
#include "sound/device.h"

using dots::C;
using dots::S;
using dots::Scale;

TickSpin SpinAngles;
uint8_t BallSpriteSet[kBallShadeCount][kBallSpriteBytes];
uint32_t BallClock;
BallPhaseId BallPhase;
BallSource BallDrawSource;

namespace {

constexpr char kScene[] = "balls";

constexpr int kBallChunk = 3;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr int kDacColoursSent = 255;
// Copy k is 1 − k/16 as bright as the image.
constexpr int32_t kShadeLossPerCopy = 64;

// Balls outside these rows are not drawn.
constexpr int32_t kTopRow = 1;
constexpr int32_t kBottomRow = 187;
constexpr int kShadeDepthShift = 15;

constexpr uint16_t kDivisor = 1245;
constexpr int32_t kCentreX = 153;  // 160 minus half a ball
constexpr int32_t kStartCentreY = 300;
constexpr uint16_t kFirstFrameTicks = 16;

// The rise eases the centre from row 300 up to 100, the sink from 100 down
// to 350.
constexpr int32_t kRiseEnd = 1456;
constexpr int32_t kRestingCentreY = 100;
constexpr int32_t kSinkStart = 1440;

constexpr int kHoldRetraces = 70;

constexpr LatheRow kSaucerProfile[] = {{4, 64},  {21, 56},  {33, 41},  {50, 29},  {73, 23}, {94, 19},
                                       {109, 9}, {103, -7}, {81, -15}, {48, -19}, {15, -21}};
static_assert(std::size(kSaucerProfile) == 11);

// The gyroscope's ring (36 points) and two tilted circles (2 × 35 points).
constexpr int kGyroscopeFirstPart = 106;

const char* const kPhaseNames[] = {"rise",         "sphere",    "to-cube",   "cube",  "to-pyramid",   "pyramid",
                                   "to-disc",      "disc",      "to-discs",  "discs", "to-gyro-ring", "gyro-ring",
                                   "to-gyroscope", "gyroscope", "to-saucer", "saucer"};
static_assert(std::size(kPhaseNames) == kBallSink + 1);

struct BallState {
  // Point counts of the shapes built so far.
  int sphere, lattice, pyramid, discs, gyroscope, saucer;
  // The running morph: its source list and the blend's point count.
  const Vertex* morph_base;
  int morph_base_count;
  int morph_count;
  int32_t angle;  // the rise and sink angle, angle units
  bool sinking;
  bool finished;
  uint32_t frames;
};

BallState state;

// A projected ball's screen position, moved with its depth by the sort.
struct BallSpot {
  int32_t x;
  int32_t y;
};
BallSpot Spots[kMaxMeshVertices + 1];

// ---- Start ------------------------------------------------------------------

void LoadBallImage() {
  ReadChunk(ChunkDirectory[kBallChunk] + kBallChunkSkip, kBallChunkRead, LoadBuffer);
  BuildBallPalette(LoadBuffer);
  BuildBallSprites(LoadBuffer + 768);
}

void StartHalf(BallState& s) {
  ClearProjectedVertices();
  SpinAngles = {0, 0, 0, 2, 1, 2};
  LoadBallImage();
  s = {};
  s.sphere = BuildRingSphere(70, 10, 20, 25);
  CameraDistance = kUnitDistance;
  ProjectionCentreX = kCentreX;
  ProjectionCentreY = kStartCentreY;
  SetFocalLength();
  BuildRotation(0, 0, 0);
  TickAccumulators[0] = {};
  StartTimer(CorrectDivisor(kDivisor));
  TickCounter = 0;
  FrameTicks = kFirstFrameTicks;
  BallClock = 0;
}

// ---- The frame --------------------------------------------------------------

// Sorts entries 1..count of the projected tables by depth, nearest first,
// moving the screen positions with their depths.
void SortBallsByDepth(int count) {
  for (int k = 1; k <= count; ++k) Spots[k] = {ScreenX[k], ScreenY[k]};
  PartitionExchangeSort(VertexDepth + 1, Spots + 1, count);
  for (int k = 1; k <= count; ++k) {
    ScreenX[k] = Spots[k].x;
    ScreenY[k] = Spots[k].y;
  }
}

// Back to front: the farthest ball first.
void DrawBalls(int count) {
  BallRows copies[kBallShadeCount];
  for (int shade = 0; shade < kBallShadeCount; ++shade) copies[shade] = ReadBallRows(shade);
  for (int k = count; k >= 1; --k) {
    if (ScreenY[k] < kTopRow || ScreenY[k] > kBottomRow) continue;
    DrawBallRows(copies[BallShade(VertexDepth[k])], ScreenX[k], ScreenY[k]);
  }
}

// ---- States -----------------------------------------------------------------

void Enter(BallPhaseId phase, const Vertex* list, int count) {
  BallPhase = phase;
  BallDrawSource = {list, count};
  TimelinePhase(kScene, kPhaseNames[phase]);
}

void SetMultipliers(int32_t a, int32_t b, int32_t c) {
  SpinAngles.a_multiplier = a;
  SpinAngles.b_multiplier = b;
  SpinAngles.c_multiplier = c;
}

// Switches to the morph state `phase`, which draws the blend, and makes the
// morph's first step at once, so the blend is ready for the next frame's
// projection.
void StartMorph(BallState& s, BallPhaseId phase, const Vertex* source, int source_count, const Vertex* target,
                int target_count) {
  s.morph_base = source;
  s.morph_base_count = source_count;
  s.morph_count = MorphDelta(source, source_count, target, target_count);
  MorphAngle = 0;
  Enter(phase, MorphBuffer, s.morph_count);
  MorphStep(s.morph_base, s.morph_base_count, s.morph_count);
}

bool MorphEnded(BallState& s) { return MorphStep(s.morph_base, s.morph_base_count, s.morph_count); }

void Rise(BallState& s) {
  ProjectionCentreY = kStartCentreY - Scale(200, S(DegreeOf(s.angle)));
  s.angle += FrameTicks;
  if (s.angle < kRiseEnd) return;
  ProjectionCentreY = kRestingCentreY;
  Enter(kBallSphere, ShapeListB, s.sphere);
}

void Sink(BallState& s) {
  if (!s.sinking) {
    if (BallClock < 2800) return;
    s.sinking = true;
    TimelinePhase(kScene, "sink");
  }
  ProjectionCentreY = 350 - Scale(250, S(DegreeOf(s.angle)));
  s.angle -= FrameTicks;
  if (s.angle < 0) s.finished = true;
}

// The handler of the current state: it may move the centre, start or step a
// morph and switch to the next state.
void RunBallPhase(BallState& s) {
  switch (BallPhase) {
    case kBallRise:
      Rise(s);
      break;
    case kBallSphere:
      if (BallClock < 200) break;
      SetMultipliers(1, 3, 2);
      s.lattice = BuildCubeLattice();
      StartMorph(s, kBallToCube, ShapeListB, s.sphere, ShapeListA, s.lattice);
      break;
    case kBallToCube:
      if (MorphEnded(s)) Enter(kBallCube, ShapeListA, s.lattice);
      break;
    case kBallCube:
      if (BallClock < 500) break;
      SetMultipliers(2, 4, 1);
      s.pyramid = BuildSteppedPyramid();
      StartMorph(s, kBallToPyramid, ShapeListA, s.lattice, ShapeListB, s.pyramid);
      break;
    case kBallToPyramid:
      if (MorphEnded(s)) Enter(kBallPyramid, ShapeListB, s.pyramid);
      break;
    case kBallPyramid:
      if (BallClock < 900) break;
      s.discs = BuildThreeDiscs();
      StartMorph(s, kBallToDisc, ShapeListB, s.pyramid, ShapeListA, s.discs / 3);
      break;
    case kBallToDisc:
      if (MorphEnded(s)) Enter(kBallDisc, ShapeListA, s.discs / 3);
      break;
    case kBallDisc:
      if (BallClock < 1200) break;
      SetMultipliers(1, 2, 4);
      StartMorph(s, kBallToDiscs, ShapeListA, s.discs / 3, ShapeListA, s.discs);
      break;
    case kBallToDiscs:
      if (MorphEnded(s)) Enter(kBallDiscs, ShapeListA, s.discs);
      break;
    case kBallDiscs:
      if (BallClock < 1700) break;
      s.gyroscope = BuildGyroscope();
      StartMorph(s, kBallToGyroRing, ShapeListA, s.discs, ShapeListB, kGyroscopeFirstPart);
      break;
    case kBallToGyroRing:
      if (!MorphEnded(s)) break;
      SetMultipliers(2, 2, 3);
      Enter(kBallGyroRing, ShapeListB, kGyroscopeFirstPart);
      break;
    case kBallGyroRing:
      if (BallClock < 2000) break;
      SetMultipliers(1, 2, 4);
      StartMorph(s, kBallToGyroscope, ShapeListB, kGyroscopeFirstPart, ShapeListB, s.gyroscope);
      break;
    case kBallToGyroscope:
      if (MorphEnded(s)) Enter(kBallGyroscope, ShapeListB, s.gyroscope);
      break;
    case kBallGyroscope:
      if (BallClock < 2500) break;
      s.saucer = BuildSaucer();
      StartMorph(s, kBallToSaucer, ShapeListB, s.gyroscope, ShapeListA, s.saucer);
      break;
    case kBallToSaucer:
      if (!MorphEnded(s)) break;
      s.angle = kSinkStart;
      Enter(kBallSink, ShapeListA, s.saucer);
      break;
    case kBallSink:
      Sink(s);
      break;
  }
}

// The end of a frame: the turn by the last frame's ticks, the new ticks, the
// ESC test and the clock.
void TakeFrameTicks() {
  SpinByTicks(FrameTicks);
  FrameTicks = TakeTicks();
  TestEsc();
  BallClock += AccumulateTicks(TickAccumulators[0], FrameTicks) / TickQuantum;
}

void RunFrame(BallState& s) {
  const int count = BallDrawSource.count;
  ProjectMesh(BallDrawSource.list, count);
  SortBallsByDepth(count);
  RunBallPhase(s);
  DrawBalls(count);
  PresentFrame();
  ClearFrame();
  ++s.frames;
  TakeFrameTicks();
}

void HoldLastFrame() {
  const pc::Nanos start = Pc().Now();
  for (int i = 0; i < kHoldRetraces; ++i) WaitRetrace();
  TimelineWait("retraces=70", start);
}

// A sprite row record: 32-bit offset and 16-bit word count, little-endian.
constexpr int kRowHeaderBytes = 6;

void PutRowHeader(uint8_t* record, uint32_t offset, uint16_t words) {
  for (int i = 0; i < 4; ++i) record[i] = fx::U8(offset >> (8 * i));
  record[4] = fx::U8(words);
  record[5] = fx::U8(words >> 8);
}

// Both little-endian, as this machine reads them: one load each.
static_assert(std::endian::native == std::endian::little);
uint32_t RowOffset(const uint8_t* record) {
  uint32_t offset;
  std::memcpy(&offset, record, 4);
  return offset;
}

int RowWords(const uint8_t* record) {
  uint16_t words;
  std::memcpy(&words, record + 4, 2);
  return words;
}

// memcpy for a sprite row, most of which are 6 to 14 bytes: two loads and
// stores of 2, 4 or 8 bytes that may overlap instead of a library call; rows
// of 16 bytes or more still go to memcpy.
void CopySpriteRow(uint8_t* out, const uint8_t* pixels, int bytes) {
  const auto copy_ends = [&]<typename Word>(Word) {
    Word first, last;
    std::memcpy(&first, pixels, sizeof first);
    std::memcpy(&last, pixels + bytes - sizeof last, sizeof last);
    std::memcpy(out, &first, sizeof first);
    std::memcpy(out + bytes - sizeof last, &last, sizeof last);
  };
  if (bytes >= 16) {
    std::memcpy(out, pixels, static_cast<size_t>(bytes));
  } else if (bytes >= 8) {
    copy_ends(uint64_t{});
  } else if (bytes >= 4) {
    copy_ends(uint32_t{});
  } else if (bytes >= 2) {
    copy_ends(uint16_t{});
  }
}

void AddPair(Vertex* list, int& count, Vertex first, Vertex second) {
  list[count++] = first;
  list[count++] = second;
}

}  // namespace

// ---- Turning by ticks -------------------------------------------------------

void SpinByTicks(uint16_t ticks) {
  // A frame of more than a turn's worth of ticks still leaves angles the
  // tables hold.
  auto advance = [ticks](int32_t& angle, int32_t multiplier) {
    angle += ticks * multiplier;
    while (angle >= kAngleUnitsPerCircle) angle -= kAngleUnitsPerCircle;
  };
  advance(SpinAngles.c, SpinAngles.c_multiplier);
  advance(SpinAngles.a, SpinAngles.a_multiplier);
  advance(SpinAngles.b, SpinAngles.b_multiplier);
  BuildRotation(DegreeOf(SpinAngles.a), DegreeOf(SpinAngles.b), DegreeOf(SpinAngles.c));
}

// ---- The balls --------------------------------------------------------------

void BuildBallPalette(uint8_t* colour_map) {
  for (int i = 0; i < 768; ++i) colour_map[i] = fx::U8(colour_map[i] >> 2);
  for (int k = 1; k <= 8; ++k) {
    const int32_t brightness = 1024 - kShadeLossPerCopy * k;
    for (int j = 1; j <= kBallColours; ++j) {
      for (int component = 0; component < 3; ++component) {
        colour_map[(kBallColours * k + j) * 3 + component] =
            fx::U8(fx::MulSar(colour_map[j * 3 + component], brightness, 10));
      }
    }
  }
  Out(kDacWriteIndex, 0);
  for (int colour = 0; colour < kDacColoursSent; ++colour) {
    const uint8_t* entry = colour_map + colour * 3;
    Out(kDacData, entry[2]);
    Out(kDacData, entry[1]);
    Out(kDacData, entry[0]);
  }
}

void BuildBallSprites(const uint8_t* runs) {
  uint8_t* copy = BallSpriteSet[0];
  int at = 0;
  for (int row = 0; row < kBallRows && *runs != 0; ++row) {
    const int n = *runs++;
    const int words = n / 2;
    // A row that would not fit the copy before its closing zero ends it.
    if (at + kRowHeaderBytes + 2 * words > kBallSpriteBytes - 4) break;
    PutRowHeader(copy + at, static_cast<uint32_t>(row * kScreenWidth + (kBallWidth - n) / 2), fx::U16(words));
    std::memcpy(copy + at + kRowHeaderBytes, runs, 2 * words);
    at += kRowHeaderBytes + 2 * words;
    runs += n;
  }
  std::memset(copy + at, 0, kBallSpriteBytes - at);
  for (int k = 1; k < kBallShadeCount; ++k) {
    std::memcpy(BallSpriteSet[k], BallSpriteSet[k - 1], kBallSpriteBytes);
    for (int pos = 0; RowOffset(BallSpriteSet[k] + pos) != 0;) {
      const int bytes = 2 * RowWords(BallSpriteSet[k] + pos);
      uint8_t* pixels = BallSpriteSet[k] + pos + kRowHeaderBytes;
      for (int i = 0; i < bytes; ++i) pixels[i] = fx::U8(pixels[i] + kBallColours);
      pos += kRowHeaderBytes + bytes;
    }
  }
}

int BallShade(int32_t depth) {
  if (depth <= kUnitDistance) return 0;
  return std::min(fx::Sar(depth - kUnitDistance, kShadeDepthShift), kBallShadeCount - 1);
}

BallRows ReadBallRows(int shade) {
  const uint8_t* sprite = BallSpriteSet[shade];
  BallRows rows{};
  for (int pos = 0; rows.count < kBallRows && RowOffset(sprite + pos) != 0; ++rows.count) {
    const int bytes = 2 * RowWords(sprite + pos);
    rows.rows[rows.count] = {RowOffset(sprite + pos), bytes, sprite + pos + kRowHeaderBytes};
    pos += kRowHeaderBytes + bytes;
  }
  return rows;
}

void DrawBallRows(const BallRows& rows, int32_t x, int32_t y) {
  const int32_t corner = y * kScreenWidth + x;
  for (int k = 0; k < rows.count; ++k) {
    const BallRows::Row& row = rows.rows[k];
    // Offsets within the frame's segment wrap at 64 KiB.
    const uint16_t start = fx::U16(corner + static_cast<int32_t>(row.offset));
    if (start + row.bytes <= kSegmentBytes) {
      CopySpriteRow(BackBuffer + start, row.pixels, row.bytes);
    } else {
      for (int i = 0; i < row.bytes; ++i) BackBuffer[fx::U16(start + i)] = row.pixels[i];
    }
  }
}

void DrawBall(int shade, int32_t x, int32_t y) { DrawBallRows(ReadBallRows(shade), x, y); }

// ---- The shapes of the half -------------------------------------------------

int BuildCubeLattice() {
  int count = 0;
  for (int z = -50; z <= 30; z += 20)
    for (int y = -50; y <= 30; y += 20)
      for (int x = -50; x <= 30; x += 20) ShapeListA[count++] = {x, y, z};
  return count;
}

int BuildSteppedPyramid() {
  int count = 0;
  for (int k = 0; k < 5; ++k) {
    const int z = -50 + 20 * k;
    for (int y = -50 + 10 * k; y < 50 - 10 * k; y += 20)
      for (int x = -50 + 10 * k; x < 50 - 10 * k; x += 20) ShapeListB[count++] = {x, y, z};
  }
  return count;
}

int BuildThreeDiscs() {
  // Rows 20 units apart across a disc of radius about 70, centred on
  // (20, 20, 20); part 1 lies in the plane y = 20, part 2 in z = 20, part 3
  // in x = 20.
  int count = 0;
  for (int part = 1; part <= 3; ++part) {
    for (int t = 5; t <= 80; t += 15) {
      const int n = fx::Sar(C(t) * 8, 10);
      if (n == 0) break;
      const int32_t h = Scale(70, S(t));
      for (int j = 0; j < n; ++j) {
        const int32_t p = 30 - 10 * n + 20 * j;
        if (part == 1) AddPair(ShapeListA, count, {p, 20, 20 + h}, {p, 20, 20 - h});
        if (part == 2) AddPair(ShapeListA, count, {p, 20 + h, 20}, {p, 20 - h, 20});
        if (part == 3) AddPair(ShapeListA, count, {20, p, 20 + h}, {20, p, 20 - h});
      }
    }
  }
  return count;
}

int BuildGyroscope() {
  int count = 0;
  for (int t = 0; t <= 350; t += 10) ShapeListB[count++] = {Scale(50, C(t)), 0, Scale(50, S(t))};
  for (int t = 10; t <= 350; t += 10) {
    const int32_t s = Scale(50, S(t));
    const int32_t c = Scale(35, C(t));
    AddPair(ShapeListB, count, {c, s, c}, {-c, s, c});
  }
  for (int t = 10; t <= 180; t += 10) {
    const int32_t c = Scale(35, C(t));
    const int32_t e = Scale(80, S(t)) + 35;
    AddPair(ShapeListB, count, {c, 0, e}, {c, 0, -e});
    AddPair(ShapeListB, count, {e, 0, c}, {-e, 0, c});
  }
  return count;
}

int BuildSaucer() { return BuildLathe(ShapeListA, kSaucerProfile); }

// ---- The half ---------------------------------------------------------------

void VectorBallHalf() {
  TimelineScene(kScene);
  BallState& s = state;
  StartHalf(s);
  Enter(kBallRise, ShapeListB, s.sphere);
  while (!s.finished) RunFrame(s);
  HoldLastFrame();
  ClearFrame();
  PresentFrame();
  StopTimer();
  TimelineFrames(kScene, s.frames);
}

void KeepVectorBallCells(LoadedCells& cells) {
  cells.Keep(state);
  cells.Keep(Spots);
}
