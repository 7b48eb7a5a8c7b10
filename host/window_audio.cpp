#include "host/window_audio.h"

#include <SDL.h>

#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kFrameBytes = SoundTrack::kChannels * sizeof(int16_t);
constexpr uint16_t kDeviceBufferFrames = 480;  // 10 ms
// At most one frame in this many is doubled or dropped to hold the queue at
// its target (0.1 %: far more than any sound card's clock strays, far too
// little to hear).
constexpr uint32_t kCorrectionSpacing = 1000;

uint32_t FramesOf(pc::Nanos duration) { return static_cast<uint32_t>(SoundTrack::FramesIn(duration)); }

void WarnNoDevice() {
  std::fprintf(stderr, "fluxor: no audio device (%s); the show goes on without sound\n", SDL_GetError());
}

}  // namespace

AudioOutput::AudioOutput() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    WarnNoDevice();
    return;
  }
  subsystem_ = true;
  SDL_AudioSpec wanted{};
  wanted.freq = SoundTrack::kRateHz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = SoundTrack::kChannels;
  wanted.samples = kDeviceBufferFrames;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (device_ == 0) WarnNoDevice();
}

AudioOutput::~AudioOutput() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::Add(const pc::AudioBlock& block) {
  if (device_ != 0) track_.Add(block);
}

uint32_t AudioOutput::QueuedFrames() const { return SDL_GetQueuedAudioSize(device_) / kFrameBytes; }

void AudioOutput::Update(pc::Nanos now) {
  if (device_ == 0) return;
  std::vector<int16_t> frames = track_.Mix(SoundTrack::FramesIn(now - kMixHold));
  const uint32_t queued = QueuedFrames();
  if (playing_ && queued == 0) {
    // Ran dry: wait until the queue is full again rather than play every
    // block the moment it comes.
    SDL_PauseAudioDevice(device_, 1);
    playing_ = false;
  }
  const uint32_t target = FramesOf(kQueueTarget);
  const uint32_t band = FramesOf(kQueueBand);
  uint32_t count = static_cast<uint32_t>(frames.size() / SoundTrack::kChannels);
  uint32_t skip = 0;
  if (queued + count > FramesOf(kQueueLimit)) {
    const uint32_t keep = queued < target ? target - queued : 0;
    skip = count - keep;
    count = keep;
  } else if (playing_ && count > 0 && frames_since_correction_ >= kCorrectionSpacing) {
    // The device's clock and the machine's never quite agree: hold the
    // queue near its target by doubling or dropping the newest frame.
    if (queued + band < target) {
      const int16_t left = frames[frames.size() - 2], right = frames.back();
      frames.push_back(left);
      frames.push_back(right);
      ++count;
      frames_since_correction_ = 0;
    } else if (queued > target + band) {
      --count;
      frames_since_correction_ = 0;
    }
  }
  frames_since_correction_ += count;
  if (count > 0) SDL_QueueAudio(device_, frames.data() + skip * SoundTrack::kChannels, count * kFrameBytes);
  if (!playing_ && QueuedFrames() >= target) {
    SDL_PauseAudioDevice(device_, 0);
    playing_ = true;
  }
}
