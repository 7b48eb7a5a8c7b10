// The sound output the setup chose, and what the choice means for the tick
// timer's rate.
#pragma once

#include <cstdint>

// SoundDevice values.
inline constexpr uint8_t kSoundBlaster = 0;
inline constexpr uint8_t kUltraSound = 1;
inline constexpr uint8_t kNoSound = 2;

// The chosen output: kSoundBlaster, kUltraSound or kNoSound.
extern uint8_t SoundDevice;

// The Sound Blaster's output rate in Hz (8000, 10000, 16129 or 20000); on the
// UltraSound path the module reader stores the card's output rate here.
extern uint32_t MixRate;

// The divisor a scene asks for, adjusted for the Sound Blaster's mixing rate:
// (divisor × 1005, 1004 or 1001) >> 10 for 8000, 10000 and other rates.
uint16_t CorrectDivisor(uint16_t divisor);
