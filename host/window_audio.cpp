/*
 * Sound enters through Add and leaves through Update, which mixes it up to a little before the
 * given machine time, drops or doubles frames, scales the loudness and queues the result to SDL.
 * The device stays stopped until its queue reaches the target; playing_ and paused_ together say
 * whether it runs. StartAt must come before the first Update and again after Restart, because
 * frames are counted from its origin. Without a device, Add and Update return at once.
 */
#include "host/window_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kChannels = SoundTrack::kChannels;
constexpr uint32_t kFrameBytes = kChannels * sizeof(int16_t);
// 21.3 ms, as players take (SDL's audio thread then wakes 47 times a second
// rather than 100 at 10 ms); a power of two, as SDL's drivers keep it.
constexpr uint16_t kDeviceBufferFrames = 1024;

int64_t FramesOf(pc::Nanos duration) { return SoundTrack::FramesIn(duration); }

// Multiplying before dividing keeps the loss under a nanosecond: 1024 frames give 21,333,333 ns.
pc::Nanos NanosOf(int64_t frames) { return frames * pc::kNanosPerSecond / SoundTrack::kRateHz; }

void WarnNoDevice() {
  std::fprintf(stderr, "fluxor: no audio device (%s); the show goes on without sound\n", SDL_GetError());
}

}  // namespace

// With a target of 3072, 2400 queued and 800 to come, a first call sets the level to 3200, which
// is 128 over; 80 remain past the dead band, and 80 × 800 / 8000 asks for 8 frames to be dropped.
int64_t QueueKeeper::Correction(int64_t queued, int64_t count) {
  if (count <= 0) return 0;
  const double length = static_cast<double>(queued + count);
  level_ = level_ ? *level_ + (length - *level_) * std::min(1.0, static_cast<double>(count) / kSmoothingFrames)
                  : length;
  double distance = *level_ - static_cast<double>(target_);
  distance = std::copysign(std::max(0.0, std::abs(distance) - kDeadBandFrames), distance);
  owed_ -= distance * static_cast<double>(count) / kCatchUpFrames;
  const int64_t most = count / kMaxShare;
  const int64_t change = std::clamp(static_cast<int64_t>(owed_), -most, most);
  // The fraction carries over, but what the limit cut off beyond one frame is let go, so a large
  // distance builds up no debt.
  owed_ = std::clamp(owed_ - static_cast<double>(change), -1.0, 1.0);
  return change;
}

void QueueKeeper::Restart() {
  level_.reset();
  owed_ = 0;
}

void Respace(std::vector<int16_t>& frames, int64_t change) {
  const int64_t count = static_cast<int64_t>(frames.size()) / kChannels;
  const int64_t n = std::min(std::abs(change), count);
  if (n == 0) return;
  std::vector<int16_t> out;
  out.reserve(static_cast<size_t>(count + change) * kChannels);
  int64_t k = 0;  // the next frame to change is the k-th: at (2k + 1) × count / 2n
  for (int64_t i = 0; i < count; ++i) {
    // Ten frames with two to change give frames 2 and 7; n is at most count, so the places stay at
    // least one frame apart and none is missed.
    const bool changed = k < n && i == (2 * k + 1) * count / (2 * n);
    if (changed) ++k;
    const auto frame = frames.begin() + i * kChannels;
    if (changed && change < 0) continue;
    out.insert(out.end(), frame, frame + kChannels);
    if (changed) out.insert(out.end(), frame, frame + kChannels);
  }
  frames = std::move(out);
}

void ApplyVolume(std::vector<int16_t>& frames, int percent) {
  if (percent >= 100) return;
  // At 50 % the gain is 2500, a quarter; a sample times 10000 still fits in 32 bits.
  const int32_t gain = std::max(percent, 0) * std::max(percent, 0);  // of 10000
  for (int16_t& sample : frames) sample = static_cast<int16_t>(sample * gain / 10000);
}

AudioOutput::AudioOutput() : keeper_(FramesOf(kQueueTarget)) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    WarnNoDevice();
    return;
  }
  subsystem_ = true;
  SDL_AudioSpec wanted{};
  wanted.freq = SoundTrack::kRateHz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = kChannels;
  wanted.samples = kDeviceBufferFrames;
  SDL_AudioSpec obtained{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device_ == 0) {
    WarnNoDevice();
    return;
  }
  device_buffer_frames_ = obtained.samples;
}

AudioOutput::~AudioOutput() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// With a 1024-frame buffer this is 20 + 64 + 21.3, about 105 ms.
pc::Nanos AudioOutput::Latency() const {
  if (device_ == 0) return 0;
  return kMixHold + kQueueTarget + NanosOf(device_buffer_frames_);
}

void AudioOutput::StartAt(pc::Nanos origin) {
  origin_ = origin;
  track_.StartAt(origin);
}

void AudioOutput::Add(const pc::AudioBlock& block) {
  if (device_ != 0) track_.Add(block);
}

uint32_t AudioOutput::QueuedFrames() const { return SDL_GetQueuedAudioSize(device_) / kFrameBytes; }

void AudioOutput::Update(pc::Nanos now) {
  if (device_ == 0 || paused_) return;
  std::vector<int16_t> frames = track_.Mix(FramesOf(now - kMixHold - origin_));
  const int64_t queued = QueuedFrames();
  if (playing_ && queued == 0) {
    // Ran dry: wait until the queue is full again rather than play every
    // block the moment it comes.
    ++underruns_;
    SDL_PauseAudioDevice(device_, 1);
    playing_ = false;
    keeper_.Restart();
  }
  const int64_t target = FramesOf(kQueueTarget);
  const int64_t count = static_cast<int64_t>(frames.size()) / kChannels;
  if (!playing_ || queued + count > FramesOf(kQueueLimit)) {
    // Before playback starts (again), and when far too much comes at once
    // (the machine was held up): only the newest frames, up to the target,
    // so that what is heard is in step from the first frame.
    const int64_t keep = std::min(count, std::max<int64_t>(0, target - queued));
    frames.erase(frames.begin(), frames.begin() + (count - keep) * kChannels);
  } else {
    const int64_t change = keeper_.Correction(queued, count);
    Respace(frames, change);
    corrected_frames_ += std::abs(change);
  }
  ApplyVolume(frames, volume_);
  if (!frames.empty())
    SDL_QueueAudio(device_, frames.data(), static_cast<uint32_t>(frames.size() * sizeof(int16_t)));
  if (!playing_ && QueuedFrames() >= target) {
    SDL_PauseAudioDevice(device_, 0);
    playing_ = true;
  }
}

// paused_ is left alone, so after a restart during a pause nothing is queued until Resume.
void AudioOutput::Restart() {
  track_ = SoundTrack();
  if (device_ == 0) return;
  SDL_PauseAudioDevice(device_, 1);
  SDL_ClearQueuedAudio(device_);
  playing_ = false;
  keeper_.Restart();
}

void AudioOutput::Pause() {
  if (device_ == 0 || paused_) return;
  paused_ = true;
  SDL_PauseAudioDevice(device_, 1);
}

void AudioOutput::Resume() {
  if (device_ == 0 || !paused_) return;
  paused_ = false;
  // A device that was still filling its queue when paused is left stopped; Update starts it once
  // the target is reached.
  if (playing_) SDL_PauseAudioDevice(device_, 0);
}

std::optional<pc::Nanos> AudioOutput::HeardTime() const {
  if (device_ == 0 || !playing_) return std::nullopt;
  // 10000 frames mixed, 3072 queued and a buffer of 1024 leave 5904, which is 123 ms after the
  // origin.
  const int64_t heard = track_.mixed_frames() - QueuedFrames() - device_buffer_frames_;
  return origin_ + NanosOf(heard);
}
