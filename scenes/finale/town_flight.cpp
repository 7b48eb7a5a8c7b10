#include "scenes/finale/town_flight.h"

#include <algorithm>
#include <cstring>

#include "music/engine.h"
#include "render/fillers.h"
#include "render/morph.h"
#include "render/partition_exchange.h"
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
#include "scenes/finale/town_world.h"
#include "sound/device.h"

std::array<CameraPathEntry, kCameraPathEntries> CameraPath;
std::array<VehiclePathEntry, kVehiclePathEntries> VehiclePath;
TownFlightState Town;

namespace {

constexpr int kPaletteChunk = 4;
constexpr uint16_t kTimerDivisor = 3681;
constexpr int32_t kViewerDistance = 524288;  // 128 units
constexpr int32_t kNearestOrigin = 4096;     // an object whose origin is nearer is not drawn
constexpr int32_t kCentreX = 160;
constexpr int32_t kCentreY = 180;
constexpr int32_t kVehicleDepthDivisor = 860;
constexpr uint8_t kCurtainColour = 1;
constexpr int kRedFadeSteps = 64;
constexpr int kVehicleTicks = 0;  // the TickAccumulators pair of each path
constexpr int kCameraTicks = 1;

constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kVideoSegment = 0xA000;

constexpr char kScene[] = "town";

// ---- Path formulas ----

// Table values at whole degrees, and r·S(t), r·C(t) with the shift after the product.
int32_t S(int32_t degrees) { return SineTable[degrees]; }
int32_t C(int32_t degrees) { return CosineTable[degrees]; }
int32_t RS(int32_t r, int32_t degrees) { return fx::MulSar(r, S(degrees), 10); }
int32_t RC(int32_t r, int32_t degrees) { return fx::MulSar(r, C(degrees), 10); }
// r·(1024 − C(t)): how far a cosine has fallen from 1, scaled by r.
int32_t RVersine(int32_t r, int32_t degrees) { return fx::MulSar(r, 1024 - C(degrees), 10); }
int32_t RCoversine(int32_t r, int32_t degrees) { return fx::MulSar(r, 1024 - S(degrees), 10); }

int32_t WrapNegative(int32_t degrees) { return degrees < 0 ? degrees + 360 : degrees; }
int32_t WrapFull(int32_t degrees) { return degrees >= 360 ? degrees - 360 : degrees; }

// Appends camera entries; the accumulators that carry over from one segment
// to the next live here.
class CameraPathWriter {
 public:
  void Put(int32_t x, int32_t y, int32_t z, int32_t a, int32_t b, int32_t c) {
    CameraPath[count_++] = {fx::S16(x), fx::S16(y), fx::S16(z), fx::S16(b), fx::S16(c), fx::S16(a)};
  }
  void RepeatLast(int times) {
    for (int i = 0; i < times; ++i, ++count_) CameraPath[count_] = CameraPath[count_ - 1];
  }
  int count() const { return count_; }

  int32_t p = 0;  // angle b, 10 fraction bits
  int32_t q = 0;  // angle c, 10 fraction bits
  int32_t b() const { return fx::Sar(p, 10); }
  int32_t c() const { return fx::Sar(q, 10); }

 private:
  int count_ = 0;
};

constexpr int32_t kFullTurnQ = 360 << 10;

}  // namespace

void BuildTownCameraPath() {
  CameraPathWriter path;
  // 1: half a circle in front of the first block, looking along +x.
  for (int32_t k = 0; k < 361; ++k) {
    const int32_t u = 2880 - 8 * k;
    path.Put(50 + RS(100, DegreeOf(u)), 10, -100 + RC(50, DegreeOf(u)), 90, 0, 0);
  }
  // 2: sideways along the street, turning and tilting down.
  int32_t x = 51200;
  for (int32_t k = 0; k < 181; ++k) {
    path.q += 96;
    path.Put(fx::Sar(x, 10), 10, -50, 90 + RVersine(90, DegreeOf(1 + 4 * k)), 0, path.c());
    x -= 569;
  }
  // 3: forward, still turning, rolling and tilting.
  int32_t z16 = -800;
  for (int32_t k = 0; k < 179; ++k) {
    path.p += 64;
    path.q += 96;
    path.Put(-50, 10, fx::Sar(z16, 4), 90 + RVersine(90, DegreeOf(725 + 4 * k)), path.b(), path.c());
    z16 += 4;
  }
  // 4: back along x while weaving in z and turning back.
  int32_t x16 = -800;
  for (int32_t k = 0; k < 180; ++k) {
    path.p -= 40;
    path.q -= 150;
    path.Put(fx::Sar(x16, 4), 10, RS(50, DegreeOf(12 * k)) - 10, 90 + RS(90, DegreeOf(1441 + 8 * k)), path.b(),
             path.c());
    x16 -= 8;
  }
  // 5: on along x, the weave running out.
  int32_t m = 12 * 180;
  for (int32_t k = 0; k < 221; ++k) {
    const int32_t z = m < 2720 ? RS(50, DegreeOf(m)) - 10 : 0;
    path.Put(fx::Sar(x16, 4), 10, z, 90, path.b(), path.c());
    if (x16 - 8 >= -4000) x16 -= 8;
    m += 4;
  }
  // 6: rising over the roofs, turning and looking down.
  z16 = 0;
  for (int32_t k = 0; k < 361; ++k) {
    const int32_t d = 4 * k;
    const int32_t v = 8 + 4 * k;
    path.p += v <= 800 ? 64 : -64;
    path.q -= 150;
    if (path.q < 0) path.q += kFullTurnQ;
    const int32_t x6 = d < 80 ? -fx::Sar(d + 4032, 4) : -260;
    path.Put(x6, 10 + RVersine(100, DegreeOf(d)), fx::Sar(z16, 4), WrapNegative(90 - RVersine(90, DegreeOf(v))),
             path.b(), path.c());
    z16 -= 4;
  }
  // 7: a long glide along z, dipping and climbing again.
  for (int32_t k = 0; k < 620; ++k) {
    path.p = std::max(path.p - 96, 0);
    path.Put(-260, 10 + RCoversine(100, DegreeOf(4 * k)), fx::Sar(z16, 4), 0, path.b(), path.c());
    if (z16 - 8 > -6400) z16 -= 8;
  }
  // 8: a quarter circle, banking.
  int32_t e = 92928;  // angle a's cosine argument in 1/1024 degree
  for (int32_t k = 0; k < 181; ++k) {
    const int32_t w = 4320 - 8 * k;
    path.q += 192;
    if (path.q >= kFullTurnQ) path.q -= kFullTurnQ;
    path.Put(-310 - RS(50, DegreeOf(w)), 63, RC(100, DegreeOf(w)) - 400,
             WrapNegative(90 - RVersine(90, fx::Sar(e, 10))), 360 - RVersine(40, DegreeOf(8 * k)), path.c());
    e -= 384;
  }
  // 9: speeding up along x.
  x = -317440;
  for (int32_t k = 0; k < 361; ++k) {
    path.Put(fx::Sar(x, 10), 63, -500, 83, 320, path.c());
    x -= 512 + (1024 - C(DegreeOf(4 * k))) / 2;
  }
  // 10: on along x while swinging round.
  x16 = fx::Sar(x, 6);
  for (int32_t k = 0; k < 360; ++k) {
    const int32_t t = DegreeOf(4 * k);
    path.Put(fx::Sar(x16, 4), 63, -500, 82 + RVersine(173, t), WrapFull(320 + RVersine(80, t)),
             WrapFull(347 + RVersine(13, t)));
    x16 -= 20;
  }
  // 11: down to street level at the end of the town.
  for (int32_t k = 0; k < 181; ++k) {
    const int32_t t = DegreeOf(8 * k);
    path.Put(-1009 - RS(200, t), 63 - RVersine(60, t), -500, 252, 38 - RVersine(32, t), 0);
  }
  // 12: a pause.
  path.RepeatLast(60);
  // 13: a last turn, drifting aside.
  int32_t previous_t = 0;
  for (int32_t k = 0; k < 61; ++k) {
    const int32_t t = -RVersine(72, DegreeOf(24 * k));
    path.Put(-1209 + previous_t, 3, -500 - previous_t, 252 + t, 6, 0);
    previous_t = t;
  }
  // 14: the final hold.
  path.RepeatLast(60);
}

void BuildVehiclePath() {
  int count = 0;
  auto put = [&count](int32_t x, int32_t z, int32_t heading) {
    VehiclePath[count++] = {fx::S16(x), fx::S16(z), fx::S16(heading)};
  };
  // 1: up the street along +z.
  for (int32_t k = 0; k < 367; ++k) put(250, -1400 + 5 * k, 270);
  // 2: a quarter turn to the right.
  for (int32_t k = 0; k < 91; ++k) put(300 - RC(50, k), 430 + RS(50, k), 270 - k);
  // 3: pulling away along +x.
  int32_t x = 307200;
  for (int32_t k = 0; k < 46; ++k) {
    x += (1024 - C(2 * k)) + 1024;
    put(fx::Sar(x, 10), 480, 180);
  }
  // 4: cruising.
  x = fx::Sar(x, 10);
  for (int32_t k = 0; k < 270; ++k) {
    if (x + 2 <= 900) x += 2;
    put(x, 480, 180);
  }
  // 5: accelerating.
  x <<= 10;
  for (int32_t k = 0; k < 46; ++k) {
    x += 15 * (1024 - C(2 * k)) + 2048;
    put(fx::Sar(x, 10), 480, 180);
  }
  // 6: off out of town.
  x = fx::Sar(x, 10);
  for (int32_t k = 0; k < 33; ++k) {
    if (x + 17 <= 1800) x += 17;
    put(x, 480, 180);
  }
}

uint8_t TownShade(int32_t key) {
  return static_cast<uint8_t>(std::min<uint32_t>(static_cast<uint32_t>(key) >> 18, 15));
}

namespace {

void SendPalette() {
  Out(kDacWriteIndex, 0);
  for (uint8_t component : DacPalette) Out(kDacData, static_cast<uint8_t>(component >> 2));
}

void FillVideoRow(int row, uint8_t colour) {
  std::memset(Pc().At(kVideoSegment, static_cast<uint16_t>(row * kScreenWidth)), colour, kScreenWidth);
}

// The screen fills with light grey from the bottom, a row per retrace.
void GreyCurtain() {
  for (int row = kScreenHeight - 1; row >= 0; --row) {
    WaitRetrace();
    FillVideoRow(row, kCurtainColour);
  }
}

void WaitForMusicCue() {
  if (SoundDevice == kNoSound) return;
  const pc::Nanos start = Pc().Now();
  const bool arrived = WaitForOrder(kTownFlightOrder);
  TimelineWait("order>=33", start, !arrived);
}

// Appends an object's vertices, projected at p, and its faces.
void AppendObject(const TownModel& model, std::span<const Vertex> vertices, int32_t px, int32_t py, int32_t pz) {
  const int base = Town.vertex_count;
  for (const Vertex& v : vertices) {
    const ProjectedPoint p = ProjectPoint(v.x + px, v.y + py, v.z + pz, kViewerDistance);
    Town.screen_x[Town.vertex_count] = p.h + kCentreX;
    Town.screen_y[Town.vertex_count] = p.v + kCentreY;
    Town.depth[Town.vertex_count] = p.depth;
    ++Town.vertex_count;
  }
  int32_t parent_key = 0;
  ForEachFace(model, [&](const FaceRecord& face, bool detail) {
    TownDrawFace& out = Town.faces[Town.face_count];
    const uint16_t refs[4] = {face.p0, face.p1, face.p2, face.p3};
    int32_t key = 0;
    for (int c = 0; c < 4; ++c) {
      out.p[c] = static_cast<uint16_t>(base + VertexOf(refs[c]) - 1);
      key += Town.depth[out.p[c]];
    }
    out.colour = face.colour;
    if (detail)
      key = parent_key - 1;
    else
      parent_key = key;
    Town.keys[Town.face_count++] = key;
  });
}

bool AllLeftOrAllRight(int32_t a, int32_t b, int32_t c) {
  return (a < 0 && b < 0 && c < 0) || (a > 319 && b > 319 && c > 319);
}

// The frame loop; returns the frames drawn.
uint32_t Fly() {
  for (uint32_t frames = 0;; ++frames) {
    StepVehicle();
    if (!StepCamera()) return frames;
    GatherVisibleObjects();
    SortTownFaces();
    DrawTownFaces();
    PresentFrame();
    ClearFrame();
    TestEsc();
    FrameTicks = TakeTicks();
  }
}

// Every colour but the last drifts toward red, a step per retrace, until
// colours 0 and 1 are pure red.
void RedFade() {
  for (int k = 0; k < kRedFadeSteps; ++k) {
    WaitRetrace();
    Out(kDacWriteIndex, 0);
    for (int colour = 0; colour < 255; ++colour) {
      const int red = DacPalette[3 * colour] >> 2;
      const int green = DacPalette[3 * colour + 1] >> 2;
      const int blue = DacPalette[3 * colour + 2] >> 2;
      Out(kDacData, static_cast<uint8_t>(std::min(63, red + k)));
      Out(kDacData, static_cast<uint8_t>(std::max(0, green - k)));
      Out(kDacData, static_cast<uint8_t>(std::max(0, blue - k)));
    }
  }
}

// The screen turns red all over; colour 0 darkens unseen, then wipes the
// screen black from the top.
void BlackWipe() {
  std::memset(Pc().At(kVideoSegment, 0), kCurtainColour, kFrameBytes);
  for (int v = 62; v >= 0; --v) {
    WaitRetrace();
    Out(kDacWriteIndex, 0);
    Out(kDacData, static_cast<uint8_t>(v));
    Out(kDacData, 0);
    Out(kDacData, 0);
  }
  for (int row = 0; row < kScreenHeight; ++row) {
    WaitRetrace();
    FillVideoRow(row, 0);
  }
}

}  // namespace

void HalveVehicle() {
  const TownModel& car = TownModels[kVehicleModel];
  for (int i = 0; i < kVehicleVertices; ++i) {
    const Vertex& v = car.vertices[i];
    Town.vehicle[i] = {fx::Sar(v.x, 1), v.y, fx::Sar(v.z, 1)};
    Town.vehicle_rotated[i].y = fx::Sar(v.y, 1);
  }
}

void StepVehicle() {
  const VehiclePathEntry& here = VehiclePath[Town.vehicle_cursor];
  Town.vehicle_x = here.x;
  Town.vehicle_z = here.z;
  // A frame long enough to carry the car past its last entry leaves it there.
  const int gained = AccumulateTicks(TickAccumulators[kVehicleTicks], FrameTicks) / TickQuantum;
  Town.vehicle_cursor = std::min(Town.vehicle_cursor + gained, kVehiclePathEntries - 1);
  BuildRotation(VehiclePath[Town.vehicle_cursor].heading, 0, 0);
  const Rotation& m = RotationMatrix;
  for (int i = 0; i < kVehicleVertices; ++i) {
    const Vertex& v = Town.vehicle[i];
    Vertex& out = Town.vehicle_rotated[i];
    out.x = fx::Sar(fx::Add32(fx::Add32(fx::Mul32(m.m4, v.x), fx::Mul32(m.m5, v.y)), fx::Mul32(m.m6, v.z)), 20);
    out.z = fx::Div(fx::Add32(fx::Add32(fx::Mul32(m.m1, v.x), fx::Mul32(m.m2, v.y)), fx::Mul32(m.m3, v.z)),
                    kVehicleDepthDivisor);
  }
}

bool StepCamera() {
  Town.camera = CameraPath[Town.camera_cursor];
  BuildRotation(Town.camera.a, Town.camera.b, Town.camera.c);
  const uint16_t gained = AccumulateTicks(TickAccumulators[kCameraTicks], fx::U16(4 * FrameTicks));
  Town.camera_cursor += gained / TickQuantum;
  return Town.camera_cursor < kCameraPathEntries;
}

void GatherVisibleObjects() {
  Town.visible_count = 0;
  Town.vertex_count = 0;
  Town.face_count = 0;
  for (size_t i = 0; TownObjectTable[i].x != kTownTableEnd; ++i) {
    const TownObject& object = TownObjectTable[i];
    const bool car = i == 0;
    const int32_t px = (car ? Town.vehicle_x : object.x) + Town.camera.x;
    const int32_t py = object.y + Town.camera.y;
    const int32_t pz = (car ? Town.vehicle_z : object.z) + Town.camera.z;
    const ProjectedPoint origin = ProjectPoint(px, py, pz, kViewerDistance);
    if (origin.depth < kNearestOrigin) continue;
    if (origin.h < object.x_min || origin.h > object.x_max || origin.v < object.y_min || origin.v > object.y_max)
      continue;
    Town.visible[Town.visible_count++] = static_cast<uint8_t>(i);
    const std::span<const Vertex> vertices =
        car ? std::span<const Vertex>(Town.vehicle_rotated) : object.model->vertices.first(object.vertex_count);
    AppendObject(*object.model, vertices, px, py, pz);
  }
}

void SortTownFaces() { PartitionExchangeSort(Town.keys, Town.faces, Town.face_count); }

void DrawTownFaces() {
  for (int i = Town.face_count - 1; i >= 0; --i) {
    const TownDrawFace& face = Town.faces[i];
    const uint8_t colour = fx::U8(face.colour + TownShade(Town.keys[i]));
    FillColour = static_cast<uint16_t>(colour * 0x0101);
    const ScreenPoint p0{Town.screen_x[face.p[0]], Town.screen_y[face.p[0]]};
    const ScreenPoint p1{Town.screen_x[face.p[1]], Town.screen_y[face.p[1]]};
    for (int third : {2, 3}) {
      const ScreenPoint p{Town.screen_x[face.p[third]], Town.screen_y[face.p[third]]};
      if (AllLeftOrAllRight(p0.x, p1.x, p.x)) continue;
      FillTriangle(p0, p1, p);
    }
  }
}

void TownFlight() {
  TimelineScene(kScene);
  WideSpanMode = false;
  BuildTownCameraPath();
  BuildVehiclePath();
  ReadChunk(ChunkDirectory[kPaletteChunk], sizeof DacPalette, DacPalette);
  SendPalette();
  TimelinePhase(kScene, "curtain");
  GreyCurtain();
  SetFocalLength();
  HalveVehicle();
  Town.vehicle_cursor = Town.camera_cursor = 0;
  TickAccumulators[kVehicleTicks] = {};
  TickAccumulators[kCameraTicks] = {};
  FrameTicks = TickQuantum;
  TimelinePhase(kScene, "cue");
  WaitForMusicCue();
  StartTimer(CorrectDivisor(kTimerDivisor));
  TickCounter = 0;
  TimelinePhase(kScene, "flight");
  TimelineFrames(kScene, Fly());
  TimelinePhase(kScene, "red fade");
  RedFade();
  BlackWipe();
  StopTimer();
}
