// The window's sound: the cards' samples mixed by machine time into the sound
// track (48 kHz stereo) and queued to the audio device a fixed time behind
// the machine, so that playback stays steady and the picture, shown as far
// behind, stays in step with it. SDL converts the track to the device's own
// rate where that differs.
#pragma once

#include <SDL_audio.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "host/audio_mix.h"
#include "pc/host.h"
#include "pc/scheduler.h"

// Holds the device's queue at its target length, against the drift between
// the device's clock and the machine's, by dropping or doubling single
// frames spread evenly over what is queued: as many as the distance of the
// smoothed length from the target asks for, so that the whole distance is
// made up in kCatchUpFrames. A real device strays by far less than 0.1 %,
// which takes a frame here and there; a device that plays by a timer of its
// own (SDL's dummy driver is 2 % slow) takes one frame in fifty.
class QueueKeeper {
 public:
  static constexpr double kSmoothingFrames = 4800;  // 0.1 s: over the device's block pulls
  static constexpr double kCatchUpFrames = 8000;
  static constexpr int64_t kDeadBandFrames = 48;  // 1 ms either way is left alone
  static constexpr int64_t kMaxShare = 20;         // at most one frame in this many is changed

  explicit QueueKeeper(int64_t target_frames) : target_(target_frames) {}

  // The queue holds `queued` frames as `count` more are to be queued: how
  // many frames to double (positive) or drop (negative) among them.
  int64_t Correction(int64_t queued, int64_t count);

  // The device stopped and its queue was filled afresh.
  void Restart();

 private:
  int64_t target_;
  std::optional<double> level_;  // smoothed length after queuing, in frames
  double owed_ = 0;              // the fraction of a frame carried to the next call
};

// Doubles (`change` > 0) or drops (< 0) that many frames of the interleaved
// stereo `frames`, evenly spread.
void Respace(std::vector<int16_t>& frames, int64_t change);

// `frames` played at `percent` (0 to 100) of their loudness: the gain is the
// square of the share, so that steps of 10 % sound like even steps.
void ApplyVolume(std::vector<int16_t>& frames, int percent);

// The audio device. Without one, a single warning goes to standard error and
// everything is silently dropped.
class AudioOutput {
 public:
  // How much the device's queue holds ahead of playback, and the hard limit
  // above which new sound is discarded. The window tops the queue up at
  // least every 16.7 ms and the device takes 21.3 ms at a time, so the
  // queue is never less than 26 ms from running dry when the window comes on
  // time.
  static constexpr pc::Nanos kQueueTarget = 64'000'000;
  static constexpr pc::Nanos kQueueLimit = 160'000'000;
  // How long the track waits for the cards' samples before a frame is mixed
  // (the cards hand theirs over every 10 ms of machine time, and the machine
  // may be that far short of the time it is paced to).
  static constexpr pc::Nanos kMixHold = 20'000'000;

  AudioOutput();
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  bool has_device() const { return device_ != 0; }

  // How far the sound being heard is behind the machine: the hold, the
  // queue and the device's own buffer. Zero without a device.
  pc::Nanos Latency() const;

  // Track frame 0 sounds at machine time `origin`: called once, before the
  // first Update.
  void StartAt(pc::Nanos origin);

  void Add(const pc::AudioBlock& block);

  // Queues the sound mixed up to kMixHold before machine time `now`.
  void Update(pc::Nanos now);

  // A new machine's sound follows: what is queued and mixed is dropped, and
  // StartAt is called again.
  void Restart();

  // The device stops where it is and goes on from there: its queue is kept.
  void Pause();
  void Resume();

  // The machine time of the sound now being heard: track frames mixed, less
  // those still queued and the device's buffer. Nothing until it plays.
  std::optional<pc::Nanos> HeardTime() const;

  // The loudness of what is queued from now on, 0 to 100 %.
  void SetVolume(int percent) { volume_ = percent; }

  uint32_t underruns() const { return underruns_; }
  int64_t corrected_frames() const { return corrected_frames_; }

 private:
  uint32_t QueuedFrames() const;

  bool subsystem_ = false;
  SDL_AudioDeviceID device_ = 0;
  uint32_t device_buffer_frames_ = 0;
  SoundTrack track_;
  pc::Nanos origin_ = 0;
  bool playing_ = false;  // the device is consuming its queue
  bool paused_ = false;
  QueueKeeper keeper_;
  uint32_t underruns_ = 0;
  int64_t corrected_frames_ = 0;
  int volume_ = 100;
};
