// The window host's work per scan-out: the copy the machine hands over, and
// the picture in the texture's pixels.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bench/floors.h"
#include "host/screen_image.h"
#if FLUXOR_WINDOW
#include "host/window_frames.h"
#endif

namespace {

#if FLUXOR_WINDOW
// What a retrace costs the host (the copy into the queue) and a refresh
// (taking it out), one scan-out at a time as in a show.
void BM_FrameQueuePushAndTake(benchmark::State& state) {
  std::vector<uint8_t> pixels(kFrameWidth * kFrameHeight, 7), dac(256 * 3, 21);
  FrameQueue queue;
  ScreenCopy shown;
  pc::Nanos time = 0;
  for (auto _ : state) {
    time += pc::kNanosPerSecond / 70;
    queue.Push({time, true, pixels.data(), dac.data(), nullptr, 0, 0});
    benchmark::DoNotOptimize(queue.TakeDue(time, shown));
  }
}
BENCHMARK(BM_FrameQueuePushAndTake);
#endif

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
  floors::CompareWith(state, "memcpy", floors::kTrueColourFrameBytes);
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
  floors::CompareWith(state, "memset", int64_t{kTextWidth} * kTextHeight * 4);
}
BENCHMARK(BM_DrawTextScreen);

// The frame as 32-bit pixels enlarged to its place in a window of 640×480
// (the way pictures are scaled when the CPU draws them) and to 1600×1200.
void BM_StretchNearest(benchmark::State& state) {
  const int out_w = static_cast<int>(state.range(0)), out_h = static_cast<int>(state.range(1));
  std::vector<uint32_t> picture(kFrameWidth * kFrameHeight);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint32_t>(i * 0x9E3779B1u);
  std::vector<uint32_t> out(static_cast<size_t>(out_w) * out_h);
  for (auto _ : state) {
    StretchNearest(picture.data(), kFrameWidth, kFrameHeight, kFrameWidth, out.data(), out_w, out_h, out_w);
    benchmark::DoNotOptimize(out.data());
  }
  floors::CompareWith(state, "memcpy", int64_t{out_w} * out_h * 4);
}
BENCHMARK(BM_StretchNearest)->Args({640, 480})->Args({1600, 1200});

// The same from the frame's palette indices in one pass, as the window does
// when the CPU draws.
void BM_StretchFrame(benchmark::State& state) {
  const int out_w = static_cast<int>(state.range(0)), out_h = static_cast<int>(state.range(1));
  std::vector<uint8_t> pixels(kFrameWidth * kFrameHeight);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  std::array<uint32_t, 256> colours{};
  for (uint32_t i = 0; i < 256; ++i) colours[i] = i * 0x010101;
  std::vector<uint32_t> out(static_cast<size_t>(out_w) * out_h);
  for (auto _ : state) {
    StretchFrame(pixels.data(), colours, out.data(), out_w, out_h, out_w);
    benchmark::DoNotOptimize(out.data());
  }
  floors::CompareWith(state, "memcpy", int64_t{out_w} * out_h * 4);
}
BENCHMARK(BM_StretchFrame)->Args({640, 480})->Args({1600, 1200});

}  // namespace
