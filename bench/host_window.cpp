// The window host's work per scan-out and per second of sound.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "host/screen_image.h"
#if FLUXOR_WINDOW
#include "host/window_audio.h"
#endif

namespace {

void BM_DrawFrame(benchmark::State& state) {
  std::vector<uint8_t> pixels(kFrameWidth * kFrameHeight);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  std::array<uint32_t, 256> colours{};
  for (uint32_t i = 0; i < 256; ++i) colours[i] = i * 0x010101;
  std::vector<uint32_t> out(kFrameWidth * kFrameHeight);
  for (auto _ : state) {
    DrawFrame(pixels.data(), colours, out.data(), kFrameWidth);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DrawFrame);

void BM_DrawTextScreen(benchmark::State& state) {
  std::vector<uint8_t> text(kTextColumns * kTextRows * 2);
  for (size_t i = 0; i < text.size(); i += 2) text[i] = static_cast<uint8_t>(0x20 + i % 95), text[i + 1] = 0x07;
  std::array<uint32_t, 16> colours{};
  for (int i = 0; i < 16; ++i) colours[static_cast<size_t>(i)] = static_cast<uint32_t>(i) * 0x111111;
  std::vector<uint32_t> out(kTextWidth * kTextHeight);
  for (auto _ : state) {
    DrawTextScreen(text.data(), 4, 21, {true, true}, colours, out.data(), kTextWidth);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DrawTextScreen);

#if FLUXOR_WINDOW
// One second of UltraSound output at 44.1 kHz, in 10 ms blocks, mixed to 48 kHz.
void BM_MixSecondOfSound(benchmark::State& state) {
  const std::vector<int16_t> samples(441 * 2, 1000);
  for (auto _ : state) {
    AudioMix mix(48000);
    for (int block = 0; block < 100; ++block) {
      mix.Add({pc::AudioSource::kUltraSound, 44100, 2, samples.data(), 441, block * 10'000'000LL});
      benchmark::DoNotOptimize(mix.Take(block * 10'000'000LL));
    }
  }
}
BENCHMARK(BM_MixSecondOfSound);
#endif

}  // namespace
