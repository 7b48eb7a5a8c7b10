// Turning a scan-out into host pixels: the window's 32-bit frame and text
// screen (host_window.cpp) and the recording's RGB picture at the frame's own size, beside
// the floors of writing as many bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/floors.h"
#include "host/recorder.h"
#include "host/screen_image.h"

namespace {

void BM_DrawScanOutRgb(benchmark::State& state) {
  std::vector<uint8_t> pixels(kFrameWidth * kFrameHeight), dac(768), rgb;
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<uint8_t>(i % 64);
  const pc::ScanOut scan_out{0, true, pixels.data(), dac.data(), nullptr, 0, 0};
  for (auto _ : state) {
    DrawScanOutRgb(scan_out, rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
  floors::CompareWith(state, "memset", int64_t{kFrameWidth} * kFrameHeight * 3);
}

}  // namespace

BENCHMARK(floors::MemsetBytes)->Name("floor_memset")->Arg(floors::kTrueColourFrameBytes)->Arg(kFrameWidth * kFrameHeight * 3);
BENCHMARK(floors::MemcpyBytes)->Name("floor_memcpy")->Arg(floors::kTrueColourFrameBytes);
BENCHMARK(BM_DrawScanOutRgb)->Name("DrawScanOutRgb")->Unit(benchmark::kMicrosecond);
