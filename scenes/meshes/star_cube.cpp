/*
 * Flies a solid along a precomputed path, then through a state machine of drop, bounces and exit
 * paced by elapsed ticks. StarCubeState carries position, angles and speeds between frames, while
 * scale, rotation and projected points sit in globals shared with the renderer. Each frame draws
 * first and moves afterwards, so a new rotation, scale or bounce row shows one frame later. The
 * section needs a running tick timer and the previous picture still in video memory.
 */
#include "scenes/meshes/star_cube.h"

#include <cstring>

#include "render/fillers.h"
#include "render/rotation.h"
#include "runtime/buffers.h"
#include "runtime/fixed.h"
#include "runtime/platform.h"
#include "runtime/screen.h"
#include "runtime/shutdown.h"
#include "runtime/timeline.h"
#include "runtime/trig.h"

const std::array<Vertex, kStarCubeVertexCount> StarCubeVertices = {{
    {-50, 50, -50}, {50, 50, -50}, {-50, -50, -50}, {50, -50, -50}, {-50, 50, 50},
    {50, 50, 50},   {-50, -50, 50}, {50, -50, 50},  {0, 80, 0},      {0, 0, 80},
    {80, 0, 0},     {-80, 0, 0},    {0, -80, 0},    {0, 0, -80},
}};

const std::array<StarTriangle, kStarCubeFaceCount> StarCubeFaces = {{
    {12, 3, 1},  {12, 1, 5}, {12, 3, 7}, {12, 5, 7}, {14, 3, 1},  {14, 2, 1}, {14, 2, 4}, {14, 3, 4},
    {11, 2, 4},  {11, 2, 6}, {11, 6, 8}, {11, 8, 4}, {10, 5, 6},  {10, 5, 7}, {10, 7, 8}, {10, 8, 6},
    {9, 1, 5},   {9, 6, 5},  {9, 6, 2},  {9, 1, 2},  {13, 3, 7},  {13, 3, 4}, {13, 4, 8}, {13, 7, 8},
}};

namespace {

constexpr int kOpeningRetraces = 152;
constexpr int32_t kDropDistance = 1310720;
constexpr int32_t kDropStartRow = -3200;  // row −200, in sixteenths
constexpr int32_t kFloorRow = 160;        // the row at which the cube lands
constexpr int32_t kSquashRow = 110;       // squashed from this row down
constexpr int32_t kBounceTop = 1456;      // bounce angle of the top of a bounce
constexpr int32_t kLandingAngle = 16;     // a fall ends at this bounce angle or below
constexpr int32_t kLeftRow = 4800;        // row 300, in sixteenths: out of the screen
constexpr int kWobbleCycles = 3;          // wobbles at the top before a fall
// Landings are counted in Fall only, not the one that ends the drop, so the cube rises six times,
// the last time while the strip moves.
constexpr int kLandingsBeforeLeaving = 5;
constexpr int32_t kUnitScale = 1024;

// The timeline's name of a motion; the two passing states have none.
const char* MotionName(CubeMotion motion) {
  switch (motion) {
    case CubeMotion::kPath: return "path";
    case CubeMotion::kDropping: return "drop";
    case CubeMotion::kRising: return "rise";
    case CubeMotion::kFalling: return "fall";
    case CubeMotion::kLeaving: return "leave";
    case CubeMotion::kPathEnded:
    case CubeMotion::kGone: return nullptr;
  }
  return nullptr;
}

void SetMotion(StarCubeState& s, CubeMotion motion) {
  s.motion = motion;
  if (const char* name = MotionName(motion)) TimelinePhase("starcube", name);
}

int32_t Row(const StarCubeState& s) { return fx::Sar(s.stored_row, 4); }

// Clears the fraction, as bounce rows are whole pixels; dropping and leaving add to stored_row
// directly and keep their sixteenths.
void SetRow(StarCubeState& s, int32_t row) { s.stored_row = row * 16; }

void ApplyScale(CubeScale scale) {
  ScaleX = scale.x;
  ScaleY = scale.y;
}

void SquashAt(int32_t row) { ApplyScale(Squash(row)); }

void WobbleStep(StarCubeState& s) {
  ApplyScale(Wobble(s.wobble_angle, s.wobble_amplitude));
  s.wobble_angle += s.wobble_speed;
  while (s.wobble_angle >= kAngleUnitsPerCircle) {
    s.wobble_angle -= kAngleUnitsPerCircle;
    ++s.wobble_cycles;
  }
}

// The row of the bounce at the current bounce angle.
int32_t BounceRow(const StarCubeState& s) {
  return kFloorRow - fx::MulSar(SineTable[DegreeOf(s.bounce_angle)], 190, 10);
}

// After the fifth landing the floor first rises by 20 rows, then drops out of
// the screen; the strip is cut at the bottom of the frame.
void MoveStrip(StarCubeState& s) {
  if (s.strip_angle > 2880) {
    s.strip_drawn = false;
    return;
  }
  const int32_t sine = SineTable[DegreeOf(s.strip_angle)];
  // The halves meet at angle 1440, where 155 − 20 and 200 − 65 both give row 135; at 2880 the row
  // is 200, just below the frame.
  const int32_t row = s.strip_angle > 1440 ? 200 - fx::MulSar(sine, 65, 10) : 155 - fx::MulSar(sine, 20, 10);
  s.strip_angle += s.strip_speed;
  s.strip_offset = row * 320 + 100;
  // Row 135 needs 20700 bytes, 6400 more than were captured; the zero bytes behind the image
  // supply them and blank 20 rows.
  s.strip_length = 64000 - s.strip_offset;
}

void Rise(StarCubeState& s) {
  if (s.bounces >= kLandingsBeforeLeaving) MoveStrip(s);
  // Stored only while below the top, so the cube hovers at its last row during the remaining
  // wobbles and Fall starts from that same angle.
  const int32_t angle = s.bounce_angle + s.bounce_speed;
  if (angle >= kBounceTop) {
    s.wobble_amplitude = 6;
    // Cycles made on the way up count too: the wobble turns ten units per bounce unit, so about
    // two of the three are already over here.
    if (s.wobble_cycles < kWobbleCycles) {
      WobbleStep(s);
      return;
    }
    SetMotion(s, CubeMotion::kFalling);
    ApplyScale({kUnitScale, kUnitScale});
    s.wobble_angle = 0;
    s.wobble_cycles = 0;
    s.wobble_amplitude = 13;
    // The strip is gone by the last fall, so the cube must not flatten as it passes row 110.
    if (s.bounces >= kLandingsBeforeLeaving) s.squash_while_falling = false;
    return;
  }
  s.bounce_angle = angle;
  SetRow(s, BounceRow(s));
  if (Row(s) >= kSquashRow) {
    SquashAt(Row(s));
  } else {
    WobbleStep(s);
  }
}

void Fall(StarCubeState& s) {
  const int32_t angle = s.bounce_angle - s.bounce_speed;
  // A landing leaves angle and row as they were; the next Rise climbs from there.
  if (angle <= kLandingAngle) {
    if (s.bounces >= kLandingsBeforeLeaving) {
      SetMotion(s, CubeMotion::kLeaving);
    } else {
      ++s.bounces;
      SetMotion(s, CubeMotion::kRising);
    }
    return;
  }
  s.bounce_angle = angle;
  SetRow(s, BounceRow(s));
  if (Row(s) >= kSquashRow && s.squash_while_falling) SquashAt(Row(s));
}

void StartStarCube(StarCubeState& s) {
  TimelinePhase("starcube", MotionName(CubeMotion::kPath));
  const pc::Nanos wait_start = Pc().Now();
  for (int i = 0; i < kOpeningRetraces; ++i) {
    WaitRetrace();
    TestEsc();
  }
  TimelineWait("retraces=152", wait_start);
  s.path = BuildCubePath();
  // Must precede the first PresentFrame, which replaces the picture in video memory.
  std::memcpy(PictureBuffer, Pc().At(0xA000, kFloorOffset), kFloorImageBytes);
  std::memset(PictureBuffer + kFloorImageBytes, 0, kFloorStripBytes - kFloorImageBytes);
  ApplyScale({kUnitScale, kUnitScale});
  ClearFrame();
  DrawFloorStrip(s);
  // Keeps the opening wait and the setup out of the first frame's ticks.
  TickCounter = 0;
}

// Like ProjectMesh, with the scaled projection at the object's own centre
// and distance.
void ProjectStarCube(const StarCubeState& s) {
  const int32_t centre_row = Row(s);
  for (int k = 1; k <= kStarCubeVertexCount; ++k) {
    const Vertex& v = StarCubeVertices[k - 1];
    const ProjectedPoint p = ProjectPointScaled(v.x, v.y, v.z, s.distance);
    ScreenX[k] = fx::Add32(p.h, s.column);
    ScreenY[k] = fx::Add32(p.v, centre_row);
    // Swaps the object's own distance for a fixed one, so a single cull threshold and colour
    // formula serve the whole flight; FogOffset brings the distance back as darkening.
    VertexDepth[k] = fx::Add32(fx::Sub32(p.depth, s.distance), kUnitDistance);
  }
}

void TurnStarCube(StarCubeState& s) {
  s.angle[1] += s.second_increment;
  s.angle[2] += s.third_increment;
  for (int i = 1; i < 3; ++i)
    while (s.angle[i] >= kAngleUnitsPerCircle) s.angle[i] -= kAngleUnitsPerCircle;
  BuildRotation(DegreeOf(s.angle[0]), DegreeOf(s.angle[1]), DegreeOf(s.angle[2]));
}

}  // namespace

std::array<CubePathEntry, kCubePathEntries> BuildCubePath() {
  std::array<CubePathEntry, kCubePathEntries> path{};
  int e = 0;
  // 30 entries out of the centre: the column goes from 160 to 237, near the circle's start at 240.
  for (int b = 0; b <= 87; b += 3) {
    const int32_t u = (b * 1024) / 90;
    path[e++] = {160 + fx::MulSar(u, 80, 10), 100, 524288 + u * 1024};
  }
  // 90 entries along the far half of the circle, reaching distance 3145728 at 90°.
  for (int b = 0; b <= 178; b += 2) {
    path[e++] = {160 + fx::MulSar(CosineTable[b], 80, 10), 100, 1572864 + SineTable[b] * 1536};
  }
  // 90 entries along the near half, down to distance 786432 at 270°; d turns half as fast as b,
  // taking the row from 100 to about −97.
  for (int b = 180, d = 0; b <= 358; b += 2, ++d) {
    path[e++] = {160 + fx::MulSar(CosineTable[b], 80, 10), -100 + fx::MulSar(CosineTable[d], 200, 10),
                 1572864 + SineTable[b] * 768};
  }
  return path;
}

int32_t FogOffset(int32_t distance) {
  // The path's farthest point, 3145728, gives −1835008 >> 15 = −56, an offset of 56.
  const int32_t f = fx::Sar(kDropDistance - distance, 15);
  return f < 0 ? -f : 0;
}

int32_t StarFaceColour(int32_t depth_sum, int32_t fog_offset) {
  // The largest sum DrawStarCube lets through, 2973696, gives 726 − 572 = 154, so only fog can
  // push the index to the limit of 175.
  int32_t index = fx::Sar(depth_sum, 12) - 572;
  if (index <= 0) index = 1;
  index += fog_offset;
  return index >= 176 ? 175 : index;
}

CubeScale Squash(int32_t row) {
  // Row 110 gives 1024 for both scales; row 160 gives y = 10240 / 60 = 170 and x = 1024 + 427 =
  // 1451.
  const int32_t y = fx::Div((170 - row) * 1024, 60);
  return {1024 + fx::Sar(1024 - y, 1), y};
}

CubeScale Wobble(int32_t wobble_angle, int32_t amplitude) {
  const int32_t e = fx::Mul32(SineTable[DegreeOf(wobble_angle)], amplitude);
  // 61440 is 60 × 1024, so a zero sine leaves both scales at 1024; amplitude 13 at the sine's peak
  // gives x = 48128 / 60 = 802 and y = 1246.
  const int32_t x = fx::Div(61440 - e, 60);
  return {x, 2048 - x};
}

void DrawStarCube(int32_t fog_offset) {
  for (const StarTriangle& f : StarCubeFaces) {
    const int32_t sum = fx::Add32(fx::Add32(VertexDepth[f.a], VertexDepth[f.b]), VertexDepth[f.c]);
    if (sum > kStarFaceCullSum) continue;
    FillColour = fx::U16(fx::U8(StarFaceColour(sum, fog_offset)) * 0x0101);
    FillTriangle({ScreenX[f.a], ScreenY[f.a]}, {ScreenX[f.b], ScreenY[f.b]}, {ScreenX[f.c], ScreenY[f.c]});
  }
}

void DrawFloorStrip(const StarCubeState& s) {
  // A negative length must not reach the cast below, where it would become a huge size.
  if (!s.strip_drawn || s.strip_length <= 0) return;
  std::memcpy(BackBuffer + s.strip_offset, PictureBuffer, static_cast<size_t>(s.strip_length));
}

void FollowCubePath(StarCubeState& s) {
  if (s.motion != CubeMotion::kPath) return;
  const CubePathEntry& entry = s.path[s.path_position];
  s.column = entry.column;
  SetRow(s, entry.row);
  s.distance = entry.distance;
  // A slow frame can skip entries; past the last one, kPathEnded stops the table from being read
  // again.
  s.path_position += AccumulateTicks(s.path_ticks, s.last_ticks) / TickQuantum;
  if (s.path_position >= kCubePathEntries) SetMotion(s, CubeMotion::kPathEnded);
}

void MoveCube(StarCubeState& s) {
  switch (s.motion) {
    case CubeMotion::kPath:
    case CubeMotion::kGone:
      return;
    case CubeMotion::kPathEnded:
      s.stored_row = kDropStartRow;
      s.distance = kDropDistance;
      s.column = 160;
      SetMotion(s, CubeMotion::kDropping);
      return;
    case CubeMotion::kDropping:
      s.stored_row += s.drop_speed;
      if (Row(s) > kFloorRow) {
        // Rise replaces the overshot row within the same frame, so the cube is not drawn below the
        // floor.
        SetMotion(s, CubeMotion::kRising);
        Rise(s);
      } else if (Row(s) >= kSquashRow) {
        SquashAt(Row(s));
      }
      return;
    case CubeMotion::kRising:
      Rise(s);
      return;
    case CubeMotion::kFalling:
      Fall(s);
      return;
    case CubeMotion::kLeaving:
      s.stored_row += s.leave_speed;
      if (s.stored_row >= kLeftRow) SetMotion(s, CubeMotion::kGone);
      return;
  }
}

void SetCubeSpeeds(StarCubeState& s, uint16_t ticks) {
  // For 16 ticks the drop step is 80 sixteenths, or 5 rows, and the bounce step 32 units, or 2°.
  const int32_t t = ticks;
  s.last_ticks = ticks;
  s.second_increment = t / 2;
  s.third_increment = 3 * t;
  s.drop_speed = 5 * t;
  s.bounce_speed = 2 * t;
  s.leave_speed = 6 * t;
  s.wobble_speed = 20 * t;
  s.strip_speed = 4 * t;
}

void StarCubeSection() {
  TimelineScene("starcube");
  const uint32_t first_frame = PresentedFrames;
  StarCubeState s;
  StartStarCube(s);
  for (;;) {
    FollowCubePath(s);
    ProjectStarCube(s);
    DrawStarCube(FogOffset(s.distance));
    PresentFrame();
    ClearFrame();
    DrawFloorStrip(s);
    TurnStarCube(s);
    MoveCube(s);
    if (s.motion == CubeMotion::kGone) break;
    SetCubeSpeeds(s, TakeTicks());
    TestEsc();
  }
  StopTimer();
  TimelineFrames("starcube", PresentedFrames - first_frame);
}
