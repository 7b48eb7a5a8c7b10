// Triangle fillers on small, screen-sized and mostly clipped triangles, beside
// the floors of filling and copying one frame.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/floors.h"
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

// Compares a filler with memset of the spans it draws into a cleared frame.
template <class Draw>
void CompareWithPixels(benchmark::State& state, Draw draw) {
  std::memset(BackBuffer, 0, kSegmentBytes);
  draw();
  floors::CompareWithSpans(state, "memset", BackBuffer);
}

void FillTriangleCase(benchmark::State& state, Triangle t, bool wide) {
  WideSpanMode = wide;
  FillColour = 0x0909;
  CompareWithPixels(state, [&] { FillTriangle(t.a, t.b, t.c); });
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
  CompareWithPixels(state, [&] { FillRampTriangle(t.a, t.b, t.c); });
  for (auto _ : state) {
    FillRampTriangle(t.a, t.b, t.c);
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(FillRampTriangleCase, small, kSmall);
BENCHMARK_CAPTURE(FillRampTriangleCase, screen_sized, kScreenSized);
BENCHMARK_CAPTURE(FillRampTriangleCase, mostly_clipped, kRampMostlyClipped);

void FillGouraudTriangleCase(benchmark::State& state, Triangle t) {
  const auto draw = [&] { FillGouraudTriangle({t.a.x, t.a.y, 10}, {t.b.x, t.b.y, 120}, {t.c.x, t.c.y, 240}); };
  CompareWithPixels(state, draw);
  for (auto _ : state) {
    draw();
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(FillGouraudTriangleCase, small, kSmall);
BENCHMARK_CAPTURE(FillGouraudTriangleCase, screen_sized, kScreenSized);
BENCHMARK_CAPTURE(FillGouraudTriangleCase, mostly_clipped, kMostlyClipped);

}  // namespace
