#include "host/window_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kOutputChannels = 2;
constexpr uint32_t kOutputFrameBytes = kOutputChannels * sizeof(int16_t);
constexpr int kPreferredRate = 48000;
constexpr uint16_t kDeviceBufferFrames = 480;  // 10 ms at 48 kHz
// At most one frame in this many is doubled or dropped to hold the queue at
// its target (0.1 %: far more than any sound card's clock strays, far too
// little to hear).
constexpr uint32_t kCorrectionSpacing = 1000;

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

void WarnNoDevice() {
  std::fprintf(stderr, "fluxor: no audio device (%s); the show goes on without sound\n", SDL_GetError());
}

}  // namespace

AudioMix::AudioMix(int rate_hz) : rate_hz_(rate_hz) {}

int64_t AudioMix::FrameAt(pc::Nanos time) const { return time * rate_hz_ / pc::kNanosPerSecond; }

void AudioMix::Add(const pc::AudioBlock& block) {
  if (block.frames == 0 || block.rate_hz <= 0 || (block.channels != 1 && block.channels != 2)) return;
  Source& source = sources_[block.source == pc::AudioSource::kSoundBlaster ? 0 : 1];
  // Producers time their blocks in whole nanoseconds; a couple of sample
  // periods of slack still counts as carrying on.
  const pc::Nanos slack = 2 * pc::kNanosPerSecond / block.rate_hz;
  const bool carries_on = source.playing && source.rate_hz == block.rate_hz && source.channels == block.channels &&
                          std::llabs(block.start - source.next_start) <= slack;
  if (carries_on) {
    KeepToMachineTime(source, block.start);
  } else {
    source = Source{};
    source.playing = true;
    source.rate_hz = block.rate_hz;
    source.channels = block.channels;
    source.origin = std::max(FrameAt(block.start), first_frame_);
    source.delay = source.origin - FrameAt(block.start);
  }
  for (size_t i = 0; i < block.frames; ++i) {
    const int16_t* frame = block.samples + i * static_cast<size_t>(block.channels);
    source.pending.push_back(frame[0]);
    source.pending.push_back(block.channels == 2 ? frame[1] : frame[0]);
  }
  source.received += static_cast<int64_t>(block.frames);
  source.next_start = block.start + static_cast<pc::Nanos>(block.frames) * pc::kNanosPerSecond / block.rate_hz;
  Resample(source);
}

// Compares where the source's chain of blocks puts this block's first frame
// with where the block's machine time says it belongs, and moves the source
// one frame towards it when they are two or more apart. The output stays
// continuous: the source's position is what moves, by under a sample.
void AudioMix::KeepToMachineTime(Source& source, pc::Nanos block_start) {
  const int64_t chained = source.origin + source.received * rate_hz_ / source.rate_hz;
  const int64_t timed = FrameAt(block_start) + source.delay;
  if (timed - chained >= 2 && source.made > 0) {
    ++source.origin;  // ahead of its time: the next frame repeats a little
    --source.made;
  } else if (chained - timed >= 2) {
    --source.origin;  // behind: the next frame skips a little
    ++source.made;
  }
}

void AudioMix::Resample(Source& source) {
  const int64_t out_rate = rate_hz_;
  const int64_t in_rate = source.rate_hz;
  const int64_t pending_frames = static_cast<int64_t>(source.pending.size() / kOutputChannels);
  for (;;) {
    const int64_t position = source.made * in_rate;  // in 1/out_rate source frames
    const int64_t index = position / out_rate - source.dropped;
    const int64_t fraction = position % out_rate;
    // Between two source frames it needs the later one too.
    if (index + (fraction != 0 ? 1 : 0) >= pending_frames) break;
    int64_t frame = source.origin + source.made;
    if (frame < first_frame_) {
      source.delay += first_frame_ - frame;
      source.origin += first_frame_ - frame;
      frame = first_frame_;
    }
    const size_t at = static_cast<size_t>(frame - first_frame_) * kOutputChannels;
    if (mix_.size() < at + kOutputChannels) mix_.resize(at + kOutputChannels, 0);
    for (size_t channel = 0; channel < kOutputChannels; ++channel) {
      const int64_t a = source.pending[static_cast<size_t>(index) * kOutputChannels + channel];
      const int64_t b = fraction != 0 ? source.pending[static_cast<size_t>(index + 1) * kOutputChannels + channel] : 0;
      mix_[at + channel] += static_cast<int32_t>((a * (out_rate - fraction) + b * fraction) / out_rate);
    }
    ++source.made;
  }
  // Source frames no output frame needs any more go, but for a few kept
  // back for a nudge that repeats.
  const int64_t unneeded = source.made * in_rate / out_rate - source.dropped - (in_rate / out_rate + 2);
  if (unneeded > 0) {
    source.pending.erase(source.pending.begin(), source.pending.begin() + unneeded * kOutputChannels);
    source.dropped += unneeded;
  }
}

std::vector<int16_t> AudioMix::Take(pc::Nanos until) {
  const int64_t end = FrameAt(until);
  if (end <= first_frame_) return {};
  const size_t samples = static_cast<size_t>(end - first_frame_) * kOutputChannels;
  std::vector<int16_t> out(samples, 0);
  const size_t mixed = std::min(samples, mix_.size());
  std::transform(mix_.begin(), mix_.begin() + static_cast<std::ptrdiff_t>(mixed), out.begin(), Clamp16);
  mix_.erase(mix_.begin(), mix_.begin() + static_cast<std::ptrdiff_t>(mixed));
  first_frame_ = end;
  return out;
}

AudioOutput::AudioOutput() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    WarnNoDevice();
    return;
  }
  subsystem_ = true;
  SDL_AudioSpec wanted{};
  wanted.freq = kPreferredRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = kOutputChannels;
  wanted.samples = kDeviceBufferFrames;
  SDL_AudioSpec obtained{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    WarnNoDevice();
    return;
  }
  mix_.emplace(obtained.freq);
}

AudioOutput::~AudioOutput() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::Add(const pc::AudioBlock& block) {
  if (mix_) mix_->Add(block);
}

uint32_t AudioOutput::QueuedFrames() const { return SDL_GetQueuedAudioSize(device_) / kOutputFrameBytes; }

uint32_t AudioOutput::FramesOf(pc::Nanos duration) const {
  return static_cast<uint32_t>(duration * mix_->rate_hz() / pc::kNanosPerSecond);
}

void AudioOutput::Update(pc::Nanos now) {
  if (!mix_) return;
  std::vector<int16_t> frames = mix_->Take(now - kMixHold);
  const uint32_t queued = QueuedFrames();
  if (playing_ && queued == 0) {
    // Ran dry: wait until the queue is full again rather than play every
    // block the moment it comes.
    SDL_PauseAudioDevice(device_, 1);
    playing_ = false;
  }
  const uint32_t target = FramesOf(kQueueTarget);
  const uint32_t band = FramesOf(kQueueBand);
  uint32_t count = static_cast<uint32_t>(frames.size() / kOutputChannels);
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
  if (count > 0) SDL_QueueAudio(device_, frames.data() + skip * kOutputChannels, count * kOutputFrameBytes);
  if (!playing_ && QueuedFrames() >= target) {
    SDL_PauseAudioDevice(device_, 0);
    playing_ = true;
  }
}
