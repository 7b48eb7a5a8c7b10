// The cost of writing one scan-out as a PNG frame in a headless run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/headless.h"

namespace {

void WriteFrames(benchmark::State& state, bool graphics) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fluxor-bench-" + std::to_string(::getpid()));
  std::vector<uint8_t> pixels(320 * 200), dac(768), text(4000);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i / 320 + i % 320) & 0xFF);
  for (size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<uint8_t>(i % 64);
  for (size_t i = 0; i < text.size(); i += 2) {
    text[i] = static_cast<uint8_t>('A' + (i / 2) % 26);
    text[i + 1] = 0x07;
  }
  HeadlessOptions options;
  options.frames_dir = dir;
  HeadlessHost host(options);
  pc::Nanos time = 0;
  for (auto _ : state) {
    host.Present({time, graphics, pixels.data(), dac.data(), text.data(), 0, 0});
    time += 14'285'714;
  }
  std::filesystem::remove_all(dir);
}

void BM_GraphicsFramePng(benchmark::State& state) { WriteFrames(state, true); }
void BM_TextScreenPng(benchmark::State& state) { WriteFrames(state, false); }

BENCHMARK(BM_GraphicsFramePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextScreenPng)->Unit(benchmark::kMillisecond);

}  // namespace
