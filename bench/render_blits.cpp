// The intro's resampling copies of the title picture, beside the floor of
// copying the row spans they write.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/floors.h"
#include "render/blits.h"
#include "runtime/buffers.h"

namespace {

struct Blit {
  void (*draw)(int32_t width, int32_t height, int32_t x, int32_t y);
  int32_t width, height, x, y;
};

// A picture without colour 0, so that every pixel a blit writes can be counted.
void FillPicture() {
  for (int i = 0; i < kFrameBytes; ++i) PictureBuffer[i] = static_cast<uint8_t>(1 + (i * 7 + i / 320) % 255);
}

void BlitCase(benchmark::State& state, Blit blit) {
  FillPicture();
  std::memset(BackBuffer, 0, kSegmentBytes);
  blit.draw(blit.width, blit.height, blit.x, blit.y);
  floors::CompareWithSpans(state, "memcpy", BackBuffer);
  for (auto _ : state) {
    blit.draw(blit.width, blit.height, blit.x, blit.y);
    benchmark::ClobberMemory();
  }
}

}  // namespace

// The gliding four-times view and the whole picture, each filling the frame.
BENCHMARK_CAPTURE(BlitCase, zoom_4x, Blit{ZoomBlit, 1280, 800, 120, 75})->Name("ZoomBlit/4x");
// Two steps of the bounce back to the picture's own size.
BENCHMARK_CAPTURE(BlitCase, zoom_2x, Blit{ZoomBlit, 640, 400, 80, 50})->Name("ZoomBlit/2x");
BENCHMARK_CAPTURE(BlitCase, zoom_1_5x, Blit{ZoomBlit, 480, 300, 53, 33})->Name("ZoomBlit/1.5x");
BENCHMARK_CAPTURE(BlitCase, zoom_1x, Blit{ZoomBlit, 320, 200, 0, 0})->Name("ZoomBlit/1x");
// The final shrink: the whole frame, and a rectangle cut by the bottom edge.
BENCHMARK_CAPTURE(BlitCase, scale_full, Blit{ScaleBlit, 320, 200, 0, 0})->Name("ScaleBlit/full");
BENCHMARK_CAPTURE(BlitCase, scale_225x141, Blit{ScaleBlit, 225, 141, 80, 80})->Name("ScaleBlit/225x141");
