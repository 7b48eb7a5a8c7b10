#include "render/blits.h"

#include <algorithm>
#include <cstring>

#include "runtime/buffers.h"

namespace {

// The steps spread the picture's last column and row, 319 and 199, over the
// target size: 22.10 fixed point.
constexpr uint32_t kColumnSpan = 319 * 1024;
constexpr uint32_t kRowSpan = 199 * 1024;
constexpr int32_t kLastColumn = kScreenWidth - 1;
constexpr int32_t kLastRow = kScreenHeight - 1;

constexpr uint32_t StepFor(uint32_t span, int32_t size) { return span / static_cast<uint32_t>(size); }

// How many samples u = 0, step, 2 × step, … keep (u >> 10) at most `last`.
constexpr int32_t SamplesUpTo(int32_t last, uint32_t step) {
  if (last < 0) return 0;
  return static_cast<int32_t>((static_cast<uint32_t>(last + 1) * 1024 - 1) / step) + 1;
}

// One destination row of the magnified picture: source columns from
// `first_column` on, `step` apart; those past the row's end repeat its last
// pixel.
void SampleRow(uint8_t* out, const uint8_t* source_row, int32_t first_column, uint32_t step) {
  const int32_t inside = std::min<int32_t>(kScreenWidth, SamplesUpTo(kLastColumn - first_column, step));
  const uint8_t* source = source_row + first_column;
  uint32_t u = 0;
  for (int32_t x = 0; x < inside; ++x, u += step) out[x] = source[u >> 10];
  std::memset(out + inside, source_row[kLastColumn], static_cast<size_t>(kScreenWidth - inside));
}

}  // namespace

void ZoomBlit(int32_t width, int32_t height, int32_t source_x, int32_t source_y) {
  const uint32_t step_x = StepFor(kColumnSpan, width);
  const uint32_t step_y = StepFor(kRowSpan, height);
  uint32_t v = 0;
  int32_t previous_source_row = -1;
  for (int32_t y = 0;; ++y) {
    const int32_t source_row = source_y + static_cast<int32_t>(v >> 10);
    uint8_t* out = BackBuffer + y * kScreenWidth;
    if (source_row != previous_source_row) {
      SampleRow(out, PictureBuffer + source_row * kScreenWidth, source_x, step_x);
    } else {
      std::memcpy(out, out - kScreenWidth, kScreenWidth);
    }
    previous_source_row = source_row;
    if (y == kLastRow) return;
    v += step_y;
    if (source_y + static_cast<int32_t>(v >> 10) > kLastRow) return;
  }
}

void ScaleBlit(int32_t width, int32_t height, int32_t x0, int32_t y0) {
  const uint32_t step_x = StepFor(kColumnSpan, width);
  const uint32_t step_y = StepFor(kRowSpan, height);
  // Every row takes the same samples; those past column 319 are not drawn.
  const int32_t drawn = std::min(SamplesUpTo(kLastColumn, step_x), kScreenWidth - x0);
  uint32_t v = 0;
  for (int32_t y = y0; y < kScreenHeight; ++y) {
    const uint8_t* source = PictureBuffer + (v >> 10) * kScreenWidth;
    uint8_t* out = BackBuffer + y * kScreenWidth + x0;
    uint32_t u = 0;
    for (int32_t i = 0; i < drawn; ++i, u += step_x) out[i] = source[u >> 10];
    v += step_y;
    if ((v >> 10) > static_cast<uint32_t>(kLastRow)) return;
  }
}
