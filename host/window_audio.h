// The window's sound: the cards' samples mixed by machine time into the sound
// track (48 kHz stereo) and queued to the audio device a little behind the
// machine, so that playback stays steady. SDL converts the track to the
// device's own rate where that differs.
#pragma once

#include <SDL_audio.h>

#include <cstdint>

#include "host/audio_mix.h"
#include "pc/host.h"
#include "pc/scheduler.h"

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
  // How long the track waits for the cards' samples before a frame is mixed
  // (the cards hand theirs over every 10 ms of machine time).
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

  bool subsystem_ = false;
  SDL_AudioDeviceID device_ = 0;
  SoundTrack track_;  // frame 0 at machine time 0
  bool playing_ = false;
  uint32_t frames_since_correction_ = 0;  // frames queued since one was doubled or dropped
};
