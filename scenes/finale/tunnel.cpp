/*
 * Flies through a tunnel of shaded rings whose centres come from a stored path, then fades the
 * palette out. GouraudTunnel drives it: BuildTunnelPath resets the shared Tunnel state, then in
 * each frame BuildRings moves the rings nearer and projects them, and DrawTunnel fills the quads
 * between neighbours. BuildRings must come first in the frame, since DrawTunnel reads the slots
 * and depths it leaves.
 */
#include "scenes/finale/tunnel.h"

#include "render/gouraud.h"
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
#include "sound/device.h"

TunnelState Tunnel;

namespace {

constexpr int kPaletteChunk = 13;
constexpr int kPathChunk = 14;
constexpr int kStoredEntries = 205;
constexpr int kStoredEntryBytes = 6;
constexpr uint16_t kTimerDivisor = 17000;
constexpr uint16_t kTimeLimit = 2430;  // ticks
constexpr int16_t kStartDepth = 250;
constexpr int16_t kStepPerFrame = 25;
constexpr int32_t kRingDistance = 1048576;
constexpr int32_t kRingRadius = 75;
constexpr int32_t kVerticalRadius = 853;  // of the horizontal radius, 1024 = 1.0
constexpr int kCentreLag = 7;             // entries between a ring and the one it is steered by
constexpr int16_t kCentreX = 160;
constexpr int16_t kCentreY = 100;
constexpr int kFramesPerPosition = 2;

constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;

constexpr char kScene[] = "tunnel";

struct RingCorner {
  bool far_ring;  // ring A, the farther of the two
  int corner;
};
struct TunnelQuad {
  RingCorner a, b, c, d;
};

// The 24 quads between ring A and the nearer ring B, in the polygon's order
// 0…5, 11…6, 12…17, 23…18.
constexpr std::array<TunnelQuad, kRingCorners> BuildQuadTable() {
  std::array<TunnelQuad, kRingCorners> table{};
  int n = 0;
  for (int start : {0, 6, 12, 18})
    for (int j = start; j < start + 5; ++j) table[n++] = {{true, j}, {false, j + 1}, {true, j + 1}, {false, j}};
  // The quarters are mirror images, so the seams do not join j to j + 1: corner 5 at 82 degrees
  // meets corner 11 at 98, and corner 6 at 173 meets corner 12 at 187.
  table[n++] = {{true, 5}, {false, 11}, {true, 11}, {false, 5}};
  table[n++] = {{true, 6}, {false, 12}, {true, 12}, {false, 6}};
  table[n++] = {{true, 17}, {false, 23}, {true, 23}, {false, 17}};
  table[n++] = {{true, 18}, {false, 0}, {true, 0}, {false, 18}};
  return table;
}
constexpr std::array<TunnelQuad, kRingCorners> kQuadTable = BuildQuadTable();

void StoreRing(ScreenPoint* ring, int32_t cx, int32_t cy, int32_t r, int32_t r_vertical) {
  for (int j = 0; j < kRingCorners; ++j) {
    const int theta = 7 + 15 * (j % 6);
    const int32_t dx = fx::MulSar(r, CosineTable[theta], 10);
    const int32_t dy = fx::MulSar(r_vertical, SineTable[theta], 10);
    const int quarter = j / 6;  // +x +y, −x +y, −x −y, +x −y
    ring[j] = {cx + (quarter == 1 || quarter == 2 ? -dx : dx), cy + (quarter >= 2 ? -dy : dy)};
  }
}

// One index write is enough, because the DAC moves to the next entry after three data bytes. It
// takes six bits per component, so 255 goes out as 63.
void SendPalette() {
  Out(kDacWriteIndex, 0);
  for (uint8_t component : DacPalette) Out(kDacData, static_cast<uint8_t>(component >> 2));
}

// One step of the closing fade at table angle t (180 … 270 degrees).
void FadeStep(int t) {
  const int32_t s = SineTable[t];
  Out(kDacWriteIndex, 1);
  // Scales by 1 + sin t: where the table holds -512, a component of 200 becomes 100 and goes out
  // as 25. Entry 0 is skipped and keeps its colour.
  for (int i = 3; i < 768; ++i) Out(kDacData, static_cast<uint8_t>((DacPalette[i] + fx::MulSar(DacPalette[i], s, 10)) / 4));
}

}  // namespace

void BuildTunnelPath() {
  // Entries beyond the stored ones stay at the screen centre.
  Tunnel.path.fill({kCentreX, kCentreY, kStartDepth});
  ReadChunk(ChunkDirectory[kPathChunk], kStoredEntries * kStoredEntryBytes, LoadBuffer);
  for (int e = 0; e < kStoredEntries; ++e) {
    const uint8_t* record = LoadBuffer + e * kStoredEntryBytes;
    Tunnel.path[e].x = fx::S16(record[0] | record[1] << 8);
    Tunnel.path[e].y = fx::S16(record[2] | record[3] << 8);
    // Depths need this reset before each flight, because BuildRings counts them down in place.
    Tunnel.path[e].z = kStartDepth;
  }
  Tunnel.position = 0;
  Tunnel.ring_count = kTunnelRings;
}

// The colour index drops by one for every two units of depth: 225 gives 237, 25 gives 137, and
// anything below -250 gives 1.
int32_t RingColour(int32_t z) {
  const int32_t lit = z + 250;
  return lit < 0 ? 1 : fx::U8(fx::Sar(lit, 1));
}

// Slot k receives entry position - k, so slot 0 is the farthest ring. Each call also takes 25 off
// the depth of the entries it visits, so call it once per frame.
void BuildRings() {
  Tunnel.slots = 0;
  for (int k = 0; k < Tunnel.ring_count; ++k) {
    const int e = Tunnel.position - k;
    // At position 0 only one ring is stored, which leaves DrawTunnel no pair to fill.
    if (e < 0) break;
    TunnelEntry& entry = Tunnel.path[e];
    entry.z = fx::S16(entry.z - kStepPerFrame);
    const int32_t r = ProjectPoint(kRingRadius, 0, entry.z, kRingDistance).h;
    const int32_t r_vertical = fx::MulSar(r, kVerticalRadius, 10);
    int32_t cx = entry.x, cy = entry.y;
    // Subtracts the offset of the entry seven back: with x = 180 here and 170 there, the ring is
    // centred at 170. The first seven entries keep their own centre.
    if (e >= kCentreLag) {
      cx -= Tunnel.path[e - kCentreLag].x - kCentreX;
      cy -= Tunnel.path[e - kCentreLag].y - kCentreY;
    }
    StoreRing(Tunnel.rings[Tunnel.slots++], cx, cy, r, r_vertical);
  }
}

void DrawTunnel() {
  // Pairs run from far to near, so nearer quads paint over farther ones.
  for (int g = 0; g + 1 < Tunnel.slots; ++g) {
    const int32_t colour_a = RingColour(Tunnel.path[Tunnel.position - g].z);
    const int32_t colour_b = RingColour(Tunnel.path[Tunnel.position - g - 1].z);
    const ScreenPoint* ring_a = Tunnel.rings[g];
    const ScreenPoint* ring_b = Tunnel.rings[g + 1];
    auto corner = [&](const RingCorner& c) {
      const ScreenPoint& p = c.far_ring ? ring_a[c.corner] : ring_b[c.corner];
      return GouraudCorner{p.x, p.y, c.far_ring ? colour_a : colour_b};
    };
    for (const TunnelQuad& q : kQuadTable) {
      FillGouraudTriangle(corner(q.a), corner(q.b), corner(q.c));
      FillGouraudTriangle(corner(q.a), corner(q.b), corner(q.d));
    }
  }
}

void GouraudTunnel() {
  TimelineScene(kScene);
  ClearFrame();
  PresentFrame();
  ReadChunk(ChunkDirectory[kPaletteChunk], sizeof DacPalette, DacPalette);
  SendPalette();
  SetFocalLength();
  BuildRotation(0, 0, 0);
  BuildTunnelPath();
  TickCounter = 0;
  StartTimer(CorrectDivisor(kTimerDivisor));
  TimelinePhase(kScene, "flight");
  uint32_t frames = 0;
  while (Tunnel.ring_count > 0) {
    BuildRings();
    TestEsc();
    DrawTunnel();
    PresentFrame();
    ClearFrame();
    ++frames;
    if (TickCounter >= kTimeLimit) break;
    // Depths change every frame but the position only every second one, so neighbouring rings lie
    // 50 apart.
    if (frames % kFramesPerPosition != 0) continue;
    // Once the path ends no new ring enters, and each cut of ring_count drops the nearest ring
    // until the loop stops.
    if (Tunnel.position < kTunnelLastPosition)
      ++Tunnel.position;
    else
      --Tunnel.ring_count;
  }
  TimelineFrames(kScene, frames);
  StopTimer();
  TimelinePhase(kScene, "fade");
  for (int t = 180; t <= 270; ++t) {
    WaitRetrace();
    FadeStep(t);
  }
  ClearFrame();
  PresentFrame();
}
