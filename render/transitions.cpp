#include "render/transitions.h"

#include <cstring>

#include "runtime/buffers.h"
#include "runtime/fixed.h"
#include "runtime/shutdown.h"
#include "runtime/timer.h"

namespace {

// Column c moves in from the left (319 - c from the right) by one per step,
// the rows from the top and bottom by 640 / 1024 of a row per step.
constexpr int32_t kLastStep = 160;
constexpr int32_t kRowStep = 640;

// One row (320 bytes) of `destination` copied from `source`, or painted with
// colour 0 when there is no source.
void PaintRow(const uint8_t* source, uint8_t* destination, int32_t row) {
  const int32_t offset = row * kScreenWidth;
  if (source != nullptr) {
    std::memcpy(destination + offset, source + offset, kScreenWidth);
  } else {
    std::memset(destination + offset, 0, kScreenWidth);
  }
}

// One column of every row, likewise.
void PaintColumn(const uint8_t* source, uint8_t* destination, int32_t column) {
  for (int32_t offset = column; offset < kFrameBytes; offset += kScreenWidth) {
    destination[offset] = source != nullptr ? source[offset] : 0;
  }
}

void Wipe(const uint8_t* source, uint8_t* destination) {
  int32_t row_accumulator = 0;
  for (int32_t column = 0;; ++column) {
    const int32_t row = fx::Sar(row_accumulator, 10);
    PaintRow(source, destination, row);
    PaintRow(source, destination, kScreenHeight - 1 - row);
    row_accumulator += kRowStep;
    PaintColumn(source, destination, column);
    PaintColumn(source, destination, kScreenWidth - 1 - column);
    if (column == kLastStep) return;
    TestEsc();
    WaitRetrace();
  }
}

}  // namespace

void WipeToBlack(uint8_t* destination) { Wipe(nullptr, destination); }

void WipeIn(const uint8_t* source, uint8_t* destination) { Wipe(source, destination); }
