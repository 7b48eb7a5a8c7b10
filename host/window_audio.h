// The window's sound: the cards' sample streams resampled to the audio
// device's rate, mixed on one timeline of machine time, and queued to the
// device a little behind the machine so that playback stays steady.
#pragma once

#include <SDL_audio.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/host.h"
#include "pc/scheduler.h"

// The sources' samples placed by machine time on a line of 16-bit stereo
// output frames at `rate_hz`: output frame n sounds at machine time
// n / rate_hz. Each source is resampled by linear interpolation, so a block
// that carries on where its source's previous block ended joins it
// seamlessly, and the source's output keeps to the machine times its blocks
// carry (a card whose true rate is a fraction off its whole-hertz rate is
// nudged by a frame at a time). A block after a pause starts at its own time,
// with silence before it. Sound arriving for frames already taken is not
// lost: that source is moved later instead.
class AudioMix {
 public:
  explicit AudioMix(int rate_hz);

  int rate_hz() const { return rate_hz_; }

  void Add(const pc::AudioBlock& block);

  // The mixed frames (left, right interleaved) from the end of the previous
  // take up to machine time `until`.
  std::vector<int16_t> Take(pc::Nanos until);

 private:
  // Output frame j after a source's origin sounds at its source position
  // j × rate / rate_hz_ (in source frames since the origin).
  struct Source {
    bool playing = false;
    int rate_hz = 0;
    int channels = 0;
    pc::Nanos next_start = 0;      // machine time right after the latest block
    int64_t origin = 0;            // output frame of the source's first frame
    int64_t delay = 0;             // output frames it was moved later by late sound
    int64_t made = 0;              // output frames made since the origin
    int64_t received = 0;          // source frames received since the origin
    int64_t dropped = 0;           // source frames before those in `pending`
    std::vector<int32_t> pending;  // source frames still needed, left, right
  };

  int64_t FrameAt(pc::Nanos time) const;
  void KeepToMachineTime(Source& source, pc::Nanos block_start);
  void Resample(Source& source);

  int rate_hz_;
  std::array<Source, 2> sources_;
  std::vector<int32_t> mix_;  // output frames from first_frame_ on, left, right
  int64_t first_frame_ = 0;
};

// The audio device. Without one, a single warning goes to standard error and
// everything is silently dropped.
class AudioOutput {
 public:
  // How much the device's queue holds ahead of playback, how far it may
  // stray before a frame is doubled or dropped to bring it back, and the
  // hard limit above which new sound is discarded.
  static constexpr pc::Nanos kQueueTarget = 40'000'000;
  static constexpr pc::Nanos kQueueBand = 15'000'000;
  static constexpr pc::Nanos kQueueLimit = 120'000'000;
  // How long the mix waits for a source's samples before queueing a frame.
  static constexpr pc::Nanos kMixHold = 20'000'000;

  AudioOutput();
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  void Add(const pc::AudioBlock& block);

  // Queues the sound mixed up to shortly before machine time `now`.
  void Update(pc::Nanos now);

 private:
  uint32_t QueuedFrames() const;
  uint32_t FramesOf(pc::Nanos duration) const;

  bool subsystem_ = false;
  SDL_AudioDeviceID device_ = 0;
  std::optional<AudioMix> mix_;
  bool playing_ = false;
  uint32_t frames_since_correction_ = 0;  // frames queued since one was doubled or dropped
};
