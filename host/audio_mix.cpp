#include "host/audio_mix.h"

#include <algorithm>

namespace {

// Machine times are compared with track frames in units of 1/48000 ns, where
// both are whole numbers: frame n is at origin × 48000 + n × 10^9. That holds
// for machine times up to 53 hours in 64 bits.
constexpr int64_t kScale = SoundTrack::kRateHz;

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

}  // namespace

void SoundTrack::Add(const pc::AudioBlock& block) {
  if (block.rate_hz <= 0 || (block.channels != 1 && block.channels != 2)) return;
  std::deque<Sample>& samples = sources_[block.source == pc::AudioSource::kSoundBlaster ? 0 : 1];
  const auto period = static_cast<int32_t>(pc::kNanosPerSecond / block.rate_hz);
  const pc::Nanos step_remainder = pc::kNanosPerSecond % block.rate_hz;
  // Sample i is at start + floor(i × 10^9 / rate), stepped without a
  // division per sample: `remainder` is (i × 10^9) mod rate.
  pc::Nanos time = block.start, remainder = 0;
  for (size_t i = 0; i < block.frames; ++i) {
    // A card's samples only ever move forward in time.
    if (samples.empty() || time > samples.back().time) {
      const int16_t* frame = block.samples + i * static_cast<size_t>(block.channels);
      samples.push_back({time, period, {frame[0], frame[block.channels - 1]}});
    }
    time += period;
    remainder += step_remainder;
    if (remainder >= block.rate_hz) {
      ++time;
      remainder -= block.rate_hz;
    }
  }
}

void SoundTrack::AddLevelAt(std::deque<Sample>& samples, int64_t time_scaled, int32_t* out) {
  // Frames only move forward: a sample whose successor is not later than
  // this frame is needed by no later frame either.
  while (samples.size() >= 2 && samples[1].time * kScale <= time_scaled) samples.pop_front();
  if (samples.empty()) return;
  const Sample& a = samples[0];
  const int64_t into = time_scaled - a.time * kScale;
  if (into < 0) return;  // before the card's first sample
  if (samples.size() >= 2 && samples[1].time - a.time <= 2 * static_cast<pc::Nanos>(samples[1].period)) {
    const Sample& b = samples[1];
    const int64_t span = (b.time - a.time) * kScale;
    for (int c = 0; c < kChannels; ++c)
      out[c] += static_cast<int32_t>((a.value[c] * (span - into) + b.value[c] * into) / span);
    return;
  }
  if (into < static_cast<int64_t>(a.period) * kScale)
    for (int c = 0; c < kChannels; ++c) out[c] += a.value[c];
}

std::vector<int16_t> SoundTrack::Mix(int64_t end) {
  std::vector<int16_t> out;
  if (end <= mixed_) return out;
  out.reserve(static_cast<size_t>(end - mixed_) * kChannels);
  for (; mixed_ < end; ++mixed_) {
    const int64_t time_scaled = origin_ * kScale + mixed_ * pc::kNanosPerSecond;
    int32_t level[kChannels] = {0, 0};
    for (std::deque<Sample>& samples : sources_) AddLevelAt(samples, time_scaled, level);
    for (int32_t v : level) out.push_back(Clamp16(v));
  }
  return out;
}
