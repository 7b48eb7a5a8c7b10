// Triangle fillers on small, screen-sized and mostly clipped triangles, beside
// the cost of clearing and copying one frame.
#include <benchmark/benchmark.h>

#include <cstring>

#include "render/fillers.h"
#include "render/gouraud.h"
#include "runtime/buffers.h"

namespace {

struct Triangle {
  ScreenPoint a, b, c;
};

constexpr Triangle kSmall{{150, 90}, {162, 96}, {154, 103}};
constexpr Triangle kScreenSized{{0, 0}, {318, 20}, {140, 199}};
constexpr Triangle kMostlyClipped{{-5000, -3000}, {400, 180}, {-4000, 2500}};
// The ramp filler clips rows only, so its clipped case stays within the columns.
constexpr Triangle kRampMostlyClipped{{100, -3000}, {300, 150}, {20, 3000}};

void BM_FrameMemset(benchmark::State& state) {
  for (auto _ : state) {
    std::memset(BackBuffer, 0, kFrameBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_FrameMemset);

void BM_FrameMemcpy(benchmark::State& state) {
  for (auto _ : state) {
    std::memcpy(PictureBuffer, BackBuffer, kFrameBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_FrameMemcpy);

void FillTriangleCase(benchmark::State& state, Triangle t, bool wide) {
  WideSpanMode = wide;
  FillColour = 0x0909;
  for (auto _ : state) {
    FillTriangle(t.a, t.b, t.c);
    benchmark::ClobberMemory();
  }
  WideSpanMode = false;
}
BENCHMARK_CAPTURE(FillTriangleCase, small, kSmall, false);
BENCHMARK_CAPTURE(FillTriangleCase, screen_sized, kScreenSized, false);
BENCHMARK_CAPTURE(FillTriangleCase, screen_sized_wide, kScreenSized, true);
BENCHMARK_CAPTURE(FillTriangleCase, mostly_clipped, kMostlyClipped, false);

void FillRampTriangleCase(benchmark::State& state, Triangle t) {
  FillColour = 192;
  for (auto _ : state) {
    FillRampTriangle(t.a, t.b, t.c);
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(FillRampTriangleCase, small, kSmall);
BENCHMARK_CAPTURE(FillRampTriangleCase, screen_sized, kScreenSized);
BENCHMARK_CAPTURE(FillRampTriangleCase, mostly_clipped, kRampMostlyClipped);

void FillGouraudTriangleCase(benchmark::State& state, Triangle t) {
  for (auto _ : state) {
    FillGouraudTriangle({t.a.x, t.a.y, 10}, {t.b.x, t.b.y, 120}, {t.c.x, t.c.y, 240});
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(FillGouraudTriangleCase, small, kSmall);
BENCHMARK_CAPTURE(FillGouraudTriangleCase, screen_sized, kScreenSized);
BENCHMARK_CAPTURE(FillGouraudTriangleCase, mostly_clipped, kMostlyClipped);

}  // namespace
