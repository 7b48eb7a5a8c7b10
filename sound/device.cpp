/*
 * Holds the chosen output and scales timer divisors for it; at 10000 Hz, 1000 becomes 1004000 >>
 * 10 = 980.
 */
#include "sound/device.h"

#include "runtime/fixed.h"

uint8_t SoundDevice = kNoSound;
uint32_t MixRate = 0;

uint16_t CorrectDivisor(uint16_t divisor) {
  if (SoundDevice != kSoundBlaster) return divisor;
  uint32_t factor = 1001;
  if (MixRate == 8000) factor = 1005;
  if (MixRate == 10000) factor = 1004;
  return fx::U16(fx::MulU32(divisor, factor) >> 10);
}
