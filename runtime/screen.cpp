/*
 * Shows finished frames and drives the palette through the DAC ports. Each colour routine writes
 * the start index once and then streams components, relying on the DAC to step through red, green
 * and blue by itself.
 */
#include "runtime/screen.h"

#include <cstring>

#include "runtime/buffers.h"
#include "runtime/fixed.h"
#include "runtime/platform.h"
#include "runtime/trig.h"

uint32_t PresentedFrames = 0;

namespace {
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr int kFirstUpperColour = 3;
}  // namespace

void PresentFrame() {
  std::memcpy(Pc().At(0xA000, 0), BackBuffer, kFrameBytes);
  ++PresentedFrames;
  Pc().ChargeFrame();
}

void ClearFrame() { std::memset(BackBuffer, 0, kFrameBytes); }

void WriteDacColours(int first, int count, const uint8_t* rgb) {
  Out(kDacWriteIndex, fx::U8(first));
  for (int i = 0; i < 3 * count; ++i) Out(kDacData, rgb[i]);
}

void BlackoutUpperColours() {
  Out(kDacWriteIndex, kFirstUpperColour);
  for (int i = kFirstUpperColour * 3; i < 768; ++i) Out(kDacData, 0);
}

void FadeUpperColours(int32_t angle) {
  const int32_t s = SineTable[DegreeOf(angle)];
  Out(kDacWriteIndex, kFirstUpperColour);
  // Each step scales the full DacPalette value, so rounding does not build up: 63 with a sine of
  // 512 gives 63 × 512 >> 10 = 31.
  for (int i = kFirstUpperColour * 3; i < 768; ++i) {
    Out(kDacData, static_cast<uint8_t>(fx::MulSar(DacPalette[i], s, 10)));
  }
}
