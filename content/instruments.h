// The show's instruments, synthesized in code with integer arithmetic only, so
// that every machine builds the same sample bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "content/s3m_writer.h"

namespace content {

// Instrument numbers as the show's pattern data name them (1-based).
namespace instrument {
enum Number : uint8_t {
  kKick = 1,
  kSnare,
  kClosedHat,
  kOpenHat,
  kCrash,
  kTom,
  kBass,
  kLead,
  kPadMinor,  // a minor chord (root, minor third, fifth, octave) on its root
  kPadMajor,  // a major chord on its root
  kPluck,
  kBell,
  kNoise,  // looped noise for risers and sweeps
  kZap,
  kCount = kZap,
};
}  // namespace instrument

// The player finds a note's step from the period shifted right by its octave,
// which truncates: octaves 5 and 6 come out up to a semitone sharp, while
// octaves 1 to 3 stay within a few cents. So the pitched instruments are
// tuned for notes written low. Their C2Spd (the rate of C in octave 4) and
// the octaves they sound above the written note:
//   bass         16744 Hz, 64 samples per cycle of C: sounds as written;
//   pads         33488 Hz, 64 samples per cycle: one octave above;
//   lead, pluck, bell  33488 Hz, 32 samples per cycle: two octaves above.
inline constexpr uint32_t kMiddleC2Spd = 16744;
inline constexpr uint32_t kHighC2Spd = 33488;

constexpr int OctavesAboveWritten(instrument::Number number) {
  switch (number) {
    case instrument::kPadMinor:
    case instrument::kPadMajor:
      return 1;
    case instrument::kLead:
    case instrument::kPluck:
    case instrument::kBell:
      return 2;
    default:
      return 0;
  }
}

// All instruments in instrument order: 8-bit unsigned samples that use the
// full range, loop points on the sustained sounds (every loop holds a whole
// number of waveform periods, so it joins without a click), default volumes.
std::vector<S3mInstrument> BuildShowInstruments();

}  // namespace content
