// The recording's sound track: the sample streams of both sound cards placed
// by machine time on one line of 16-bit stereo frames at 48 kHz, each
// resampled by linear interpolation between its own samples and the two
// summed. Everything is integer arithmetic on machine time, so a run gives
// the same track every time, and the track never drifts from the picture:
// frame n sounds at exactly origin + n / 48000 s.
#pragma once

#include <array>
#include <cstdint>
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

  // The samples of one card that the frames from the next on may still need:
  // those from `first` on (the ones before are dropped now and then, many
  // at a time).
  struct Source {
    std::vector<Sample> samples;
    size_t first = 0;
  };

  // Adds a card's level in each channel at `count` track frames in a row,
  // the first at `time_scaled` (in units of 1/48000 ns), to `out`: between
  // two of its samples in a row, the straight line between them; for one
  // sample period after its last one, that sample; silence elsewhere.
  static void AddLevels(Source& source, int64_t time_scaled, int64_t count, int32_t* out);

  pc::Nanos origin_ = 0;
  int64_t mixed_ = 0;
  std::array<Source, 2> sources_;  // Sound Blaster, UltraSound
  std::vector<int32_t> levels_;    // both channels of the frames being mixed
};
