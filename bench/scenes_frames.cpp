// A full frame of the 3D scenes at their heaviest moments, drawn from each
// scene's own state at that moment: the show runs headless and silent until
// ESC is pressed then, so that the scene's state is what its frame loop left,
// and every iteration draws the next frame from it and clears the frame.
// Beside each, the floor of filling the row spans the frame covers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "bench/floors.h"
#include "bench/show_run.h"
#include "runtime/buffers.h"
#include "runtime/screen.h"
#include "scenes/dots/vector_balls.h"
#include "scenes/finale/gouraud_cube.h"
#include "scenes/finale/town_flight.h"
#include "scenes/finale/tunnel.h"

namespace {

// Runs the show up to `seconds` after the start of `scene`.
void RunShowInto(const char* scene, double seconds) {
  static const std::map<std::string, pc::Nanos> starts = [] {
    std::map<std::string, pc::Nanos> times;
    show_run::RunShow(show_run::kNoSound, std::nullopt,
                      [&](pc::Nanos time, std::string_view name) { times.emplace(name, time); });
    return times;
  }();
  show_run::RunShow(show_run::kNoSound, starts.at(scene) + static_cast<pc::Nanos>(seconds * 1e9), nullptr);
}

template <class DrawFrame>
void FrameCase(benchmark::State& state, DrawFrame draw_frame) {
  std::memset(BackBuffer, 0, kSegmentBytes);
  draw_frame();
  floors::CompareWithSpans(state, "memset", BackBuffer);
  for (auto _ : state) {
    draw_frame();
    ClearFrame();
    benchmark::ClobberMemory();
  }
}

void BM_TunnelFrame(benchmark::State& state) {
  RunShowInto("tunnel", static_cast<double>(state.range(0)));
  const TunnelState reached = Tunnel;
  FrameCase(state, [&] {
    Tunnel = reached;
    BuildRings();
    DrawTunnel();
  });
}

void BM_TownFrame(benchmark::State& state) {
  RunShowInto("town", static_cast<double>(state.range(0)));
  FrameCase(state, [] {
    GatherVisibleObjects();
    SortTownFaces();
    DrawTownFaces();
  });
}

void BM_GouraudCubeFrame(benchmark::State& state) {
  RunShowInto("cube", static_cast<double>(state.range(0)));
  FrameCase(state, [] { DrawCubeFrame(); });
}

// The balls of the frame as the half draws them, back to front (its
// projection and depth sort are left as the frame before ESC made them).
void BM_VectorBallsFrame(benchmark::State& state) {
  RunShowInto("balls", static_cast<double>(state.range(0)));
  const int count = BallDrawSource.count;
  FrameCase(state, [count] {
    BallRows copies[kBallShadeCount];
    for (int shade = 0; shade < kBallShadeCount; ++shade) copies[shade] = ReadBallRows(shade);
    for (int k = count; k >= 1; --k) {
      if (ScreenY[k] < 1 || ScreenY[k] > 187) continue;
      DrawBallRows(copies[BallShade(VertexDepth[k])], ScreenX[k], ScreenY[k]);
    }
  });
}

}  // namespace

BENCHMARK(floors::MemsetBytes)->Name("floor_memset")->Arg(floors::kFrameBytes);
// The moments, in seconds after the start of each segment, are the heaviest
// of a scan in steps of 5 to 10 seconds: the tunnel with all ten rings, the
// flight over the busiest part of the town, the cube at its nearest; the
// balls as the saucer, their largest shape.
BENCHMARK(BM_TunnelFrame)->Name("TunnelFrame")->ArgName("second")->Arg(20);
BENCHMARK(BM_TownFrame)->Name("TownFlightFrame")->ArgName("second")->Arg(40);
BENCHMARK(BM_GouraudCubeFrame)->Name("GouraudCubeFrame")->ArgName("second")->Arg(10);
BENCHMARK(BM_VectorBallsFrame)->Name("VectorBallsFrame")->ArgName("second")->Arg(44);
