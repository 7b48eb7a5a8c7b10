#include "render/text_writer.h"

#include <cstring>

#include "render/glyph_bank.h"
#include "runtime/buffers.h"
#include "runtime/fixed.h"
#include "runtime/trig.h"

namespace {

constexpr int32_t kDropRows = 95;  // the lowest top row, at 90 degrees
// The band in which a letter has risen out of sight again: 200 to 280 degrees.
constexpr int32_t kFinishedFrom = 3200;
constexpr int32_t kFinishedTo = 4480;

}  // namespace

LetterSlot DrawLetter(LetterSlot angle, int32_t column, int tile, uint16_t ticks) {
  const int32_t top = fx::MulSar(SineTable[DegreeOf(angle)], kDropRows, 10);
  const uint8_t* row = GlyphBank.data() + tile * kGlyphBytes;
  for (int r = 0; r < kGlyphSize; ++r, row += kGlyphRowBytes) {
    const int32_t offset = fx::Add32(fx::Mul32(top + r, kScreenWidth), column);
    if (offset >= 0) std::memcpy(BackBuffer + offset, row, kGlyphSize);
  }

  int32_t next = angle + ticks;
  if (next >= kAngleUnitsPerCircle) {
    // A frame longer than a whole turn would leave the angle past the
    // table; whole turns are dropped.
    while (next >= kAngleUnitsPerCircle) next -= kAngleUnitsPerCircle;
    return static_cast<LetterSlot>(next);
  }
  if (next >= kFinishedFrom && next <= kFinishedTo) return kLetterFinished;
  return static_cast<LetterSlot>(next);
}
