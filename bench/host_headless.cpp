// The cost of writing one scan-out as a PNG frame in a headless run (one
// thread; a run spreads its frames over worker threads).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/png_file.h"

namespace {

void WriteFrames(benchmark::State& state, const IndexedImage& image) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fluxor-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (auto _ : state) WritePngFile(dir / "frame.png", image);
  std::filesystem::remove_all(dir);
}

void BM_GraphicsFramePng(benchmark::State& state) {
  IndexedImage image{320, 200, std::vector<uint8_t>(768), std::vector<uint8_t>(320 * 200)};
  for (size_t i = 0; i < image.indices.size(); ++i) image.indices[i] = static_cast<uint8_t>((i / 320 + i % 320) & 0xFF);
  for (size_t i = 0; i < image.palette.size(); ++i) image.palette[i] = static_cast<uint8_t>((i % 64) * 4);
  WriteFrames(state, image);
}

// Rows of letters in the sixteen text colours, as the setup screen shows them.
void BM_TextScreenPng(benchmark::State& state) {
  IndexedImage image{640, 400, std::vector<uint8_t>(48), std::vector<uint8_t>(640 * 400)};
  for (size_t i = 0; i < image.palette.size(); ++i) image.palette[i] = static_cast<uint8_t>(i * 5);
  for (size_t i = 0; i < image.indices.size(); ++i) image.indices[i] = ((i % 8) < 3 && (i / 640) % 16 < 12) ? 7 : 0;
  WriteFrames(state, image);
}

BENCHMARK(BM_GraphicsFramePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextScreenPng)->Unit(benchmark::kMillisecond);

}  // namespace
