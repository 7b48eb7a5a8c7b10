// The recording's sound track: the sample streams of both sound cards placed
// by machine time on one line of 16-bit stereo frames at 48 kHz, each
// resampled by linear interpolation between its own samples and the two
// summed. Everything is integer arithmetic on machine time, so a run gives
// the same track every time, and the track never drifts from the picture:
// frame n sounds at exactly origin + n / 48000 s.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "pc/host.h"
#include "pc/scheduler.h"

class SoundTrack {
 public:
  static constexpr int kRateHz = 48000;
  static constexpr int kChannels = 2;

  // The number of track frames in the first `duration` of the track.
  static int64_t FramesIn(pc::Nanos duration) {
    return static_cast<int64_t>(static_cast<__int128>(duration) * kRateHz / pc::kNanosPerSecond);
  }

  // Frame 0 of the track sounds at machine time `origin`: set before the
  // first Mix. Samples may come before it is known.
  void StartAt(pc::Nanos origin) { origin_ = origin; }

  // A card's samples. Blocks of one card come in machine-time order; what
  // comes for frames already mixed is not heard.
  void Add(const pc::AudioBlock& block);

  // The frames from the end of the previous Mix up to frame `end` (not
  // included), left and right interleaved.
  std::vector<int16_t> Mix(int64_t end);

  int64_t mixed_frames() const { return mixed_; }

 private:
  // One sample of a card, both channels (a mono card's in each), with its
  // machine time and its period at the rate it was played.
  struct Sample {
    pc::Nanos time;
    int32_t period;
    std::array<int32_t, kChannels> value;
  };

  // Adds a card's level in each channel at a track frame's time (in units of
  // 1/48000 ns): between two of its samples in a row, the straight line
  // between them; for one sample period after its last one, that sample;
  // silence elsewhere. Drops the samples no later frame needs.
  static void AddLevelAt(std::deque<Sample>& samples, int64_t time_scaled, int32_t* out);

  pc::Nanos origin_ = 0;
  int64_t mixed_ = 0;
  std::array<std::deque<Sample>, 2> sources_;  // Sound Blaster, UltraSound
};
