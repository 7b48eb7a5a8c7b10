#include "render/blits.h"

#include <algorithm>
#include <array>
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

// The source columns of a magnified row. Every row of a ZoomBlit takes the
// same columns, so they are worked out once. A row whose runs of one column
// are long enough is drawn run by run; otherwise, as a magnification below 2
// takes each column once or twice, a row whose stretches of consecutive
// columns are long enough is copied stretch by stretch; the rest pixel by
// pixel.
class RowColumns {
 public:
  // Source columns from `first_column` on, `step` apart; those past the
  // row's end repeat its last pixel.
  RowColumns(int32_t first_column, uint32_t step) {
    const int32_t inside = std::min<int32_t>(kScreenWidth, SamplesUpTo(kLastColumn - first_column, step));
    uint32_t u = 0;
    for (int32_t x = 0; x < kScreenWidth; ++x, u += step) {
      columns_[x] = static_cast<int16_t>(x < inside ? first_column + static_cast<int32_t>(u >> 10) : kLastColumn);
      if (x == 0 || columns_[x] != columns_[x - 1]) runs_[count_++] = {static_cast<int16_t>(x), columns_[x]};
    }
    runs_[count_].start = kScreenWidth;
    // The leading runs of 8 pixels or fewer that end 8 or more pixels before
    // the row's end are each drawn with one 8-byte store, which the runs
    // after it then overwrite; the rest are filled exactly.
    stored_ = LeadingShortRuns(runs_, count_, 8, 1);
    if (DrawsRuns()) return;
    for (int32_t x = 0; x < kScreenWidth; ++x) {
      if (x == 0 || columns_[x] != columns_[x - 1] + 1) {
        stretches_[stretch_count_++] = {static_cast<int16_t>(x), columns_[x]};
      }
    }
    stretches_[stretch_count_].start = kScreenWidth;
    // Likewise the leading stretches of 16 pixels or fewer are each copied
    // as 16 bytes, when those 16 lie inside both rows.
    copied_ = LeadingShortRuns(stretches_, stretch_count_, 16, 16);
  }

  void Draw(uint8_t* out, const uint8_t* source_row) const {
    if (DrawsRuns()) {
      for (int k = 0; k < stored_; ++k) {
        const uint64_t pixels = 0x0101010101010101u * source_row[runs_[k].column];
        std::memcpy(out + runs_[k].start, &pixels, 8);
      }
      for (int k = stored_; k < count_; ++k) {
        std::memset(out + runs_[k].start, source_row[runs_[k].column],
                    static_cast<size_t>(runs_[k + 1].start - runs_[k].start));
      }
      return;
    }
    if (stretch_count_ <= kScreenWidth / kShortestRunsAverage) {
      for (int k = 0; k < copied_; ++k) std::memcpy(out + stretches_[k].start, source_row + stretches_[k].column, 16);
      for (int k = copied_; k < stretch_count_; ++k) {
        std::memcpy(out + stretches_[k].start, source_row + stretches_[k].column,
                    static_cast<size_t>(stretches_[k + 1].start - stretches_[k].start));
      }
      return;
    }
    for (int x = 0; x < kScreenWidth; ++x) out[x] = source_row[columns_[x]];
  }

 private:
  // Runs averaging fewer pixels than this are quicker drawn pixel by pixel.
  static constexpr int kShortestRunsAverage = 2;

  bool DrawsRuns() const { return count_ <= kScreenWidth / kShortestRunsAverage; }

  // A run of one source column, or a stretch of consecutive ones.
  struct Run {
    int16_t start;   // the destination column it starts at
    int16_t column;  // the (first) source column it shows
  };
  // At most one run per destination column, and the row's end.
  using Runs = std::array<Run, kScreenWidth + 1>;

  // How many of the leading runs are `bytes` long or shorter and may be
  // drawn as `bytes` bytes stored at their start, made of `read` bytes read
  // from their column.
  static int LeadingShortRuns(const Runs& runs, int count, int bytes, int read) {
    int k = 0;
    while (k < count && runs[k + 1].start - runs[k].start <= bytes && runs[k].start + bytes <= kScreenWidth &&
           runs[k].column + read <= kScreenWidth) {
      ++k;
    }
    return k;
  }

  std::array<int16_t, kScreenWidth> columns_;
  Runs runs_;
  Runs stretches_;
  int count_ = 0;
  int stored_ = 0;
  int stretch_count_ = 0;
  int copied_ = 0;
};

}  // namespace

void ZoomBlit(int32_t width, int32_t height, int32_t source_x, int32_t source_y) {
  const RowColumns columns(source_x, StepFor(kColumnSpan, width));
  const uint32_t step_y = StepFor(kRowSpan, height);
  uint32_t v = 0;
  for (int32_t y = 0;;) {
    // The row and the rows below it that show the same source row; the blit
    // ends at the last row of the frame or before a source row past 199.
    const int32_t source_row = source_y + static_cast<int32_t>(v >> 10);
    int32_t rows = 1;
    bool last = false;
    for (;;) {
      if (y + rows - 1 == kLastRow) {
        last = true;
        break;
      }
      v += step_y;
      const int32_t next_row = source_y + static_cast<int32_t>(v >> 10);
      last = next_row > kLastRow;
      if (next_row != source_row) break;
      ++rows;
    }
    uint8_t* out = BackBuffer + y * kScreenWidth;
    columns.Draw(out, PictureBuffer + source_row * kScreenWidth);
    // The rows below it are copies of it: all the rows done so far are
    // copied at once, doubling them each time.
    for (int32_t done = 1; done < rows;) {
      const int32_t copied = std::min(done, rows - done);
      std::memcpy(out + done * kScreenWidth, out, static_cast<size_t>(copied) * kScreenWidth);
      done += copied;
    }
    if (last) return;
    y += rows;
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
