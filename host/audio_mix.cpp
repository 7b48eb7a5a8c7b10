#include "host/audio_mix.h"

#include <algorithm>
#include <cstddef>

namespace {

// Machine times are compared with track frames in units of 1/48000 ns, where
// both are whole numbers: frame n is at origin × 48000 + n × 10^9. That holds
// for machine times up to 53 hours in 64 bits.
constexpr int64_t kScale = SoundTrack::kRateHz;

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

}  // namespace

void SoundTrack::Add(const pc::AudioBlock& block) {
  if (block.rate_hz <= 0 || (block.channels != 1 && block.channels != 2)) return;
  std::vector<Sample>& samples = sources_[block.source == pc::AudioSource::kSoundBlaster ? 0 : 1].samples;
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

void SoundTrack::AddLevels(Source& source, int64_t time_scaled, int64_t count, int32_t* out) {
  const std::vector<Sample>& samples = source.samples;
  const size_t size = samples.size();
  size_t i = source.first;
  if (i >= size) return;
  for (int64_t frame = 0; frame < count; ++frame, time_scaled += pc::kNanosPerSecond, out += kChannels) {
    // Frames only move forward: a sample whose successor is not later than
    // this frame is needed by no later frame either.
    while (i + 1 < size && samples[i + 1].time * kScale <= time_scaled) ++i;
    const Sample& a = samples[i];
    const int64_t into = time_scaled - a.time * kScale;
    if (into < 0) continue;  // before the card's first sample
    if (i + 1 < size && samples[i + 1].time - a.time <= 2 * static_cast<pc::Nanos>(samples[i + 1].period)) {
      const Sample& b = samples[i + 1];
      const int64_t span = (b.time - a.time) * kScale;
      for (int c = 0; c < kChannels; ++c)
        out[c] += static_cast<int32_t>((a.value[c] * (span - into) + b.value[c] * into) / span);
    } else if (into < static_cast<int64_t>(a.period) * kScale) {
      for (int c = 0; c < kChannels; ++c) out[c] += a.value[c];
    }
  }
  source.first = i;
  // The samples passed go once they are the greater part, so that each is
  // moved at most once or twice.
  if (i >= 1024 && 2 * i >= size) {
    source.samples.erase(source.samples.begin(), source.samples.begin() + static_cast<ptrdiff_t>(i));
    source.first = 0;
  }
}

std::vector<int16_t> SoundTrack::Mix(int64_t end) {
  std::vector<int16_t> out;
  if (end <= mixed_) return out;
  const int64_t count = end - mixed_;
  levels_.assign(static_cast<size_t>(count) * kChannels, 0);
  const int64_t time_scaled = origin_ * kScale + mixed_ * pc::kNanosPerSecond;
  for (Source& source : sources_) AddLevels(source, time_scaled, count, levels_.data());
  out.resize(levels_.size());
  std::transform(levels_.begin(), levels_.end(), out.begin(), Clamp16);
  mixed_ = end;
  return out;
}
