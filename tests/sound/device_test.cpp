/*
 * Checks that the timer divisor is lowered for the Sound Blaster, by an amount depending on its
 * rate, and passes through unchanged otherwise.
 */
#include <gtest/gtest.h>

#include "sound/device.h"

namespace {

struct Correction {
  uint8_t device;
  uint32_t mix_rate;
  uint16_t divisor;
};

TEST(SoundDeviceTest, CorrectDivisorFollowsTheMixingRate) {
  const Correction cases[] = {
      {kSoundBlaster, 8000, 1756},  {kSoundBlaster, 10000, 1755}, {kSoundBlaster, 16129, 1749},
      {kSoundBlaster, 20000, 1749}, {kUltraSound, 44100, 1790},   {kNoSound, 0, 1790},
  };
  for (const Correction& c : cases) {
    SoundDevice = c.device;
    MixRate = c.mix_rate;
    EXPECT_EQ(CorrectDivisor(1790), c.divisor) << "device " << int{c.device} << " at " << c.mix_rate << " Hz";
  }
  // Both are globals that CorrectDivisor reads, so later tests need them reset.
  SoundDevice = kNoSound;
  MixRate = 0;
}

}  // namespace
