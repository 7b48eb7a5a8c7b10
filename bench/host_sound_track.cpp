// The sound track's work for one second of a card's sound, handed over and
// mixed as the window does it: the card's blocks every 10 ms of machine
// time, the track mixed up to them every 15 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/audio_mix.h"

namespace {

void BM_SoundTrackSecond(benchmark::State& state, pc::AudioSource source, int rate_hz, int channels) {
  constexpr pc::Nanos kBlock = 10'000'000, kMixEvery = 15'000'000;
  std::vector<std::vector<int16_t>> blocks;
  for (int64_t first = 0; first < rate_hz; first += rate_hz / 100) {
    std::vector<int16_t> block(static_cast<size_t>(rate_hz / 100 * channels));
    for (size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<int16_t>(((first * channels + static_cast<int64_t>(i)) * 2654435761u) >> 17);
    blocks.push_back(std::move(block));
  }
  for (auto _ : state) {
    SoundTrack track;
    track.StartAt(0);
    pc::Nanos next_mix = kMixEvery;
    for (size_t b = 0; b < blocks.size(); ++b) {
      const pc::Nanos start = static_cast<pc::Nanos>(b) * kBlock;
      const int64_t first = static_cast<int64_t>(b) * (rate_hz / 100);
      track.Add({source, rate_hz, channels, blocks[b].data(), blocks[b].size() / static_cast<size_t>(channels),
                 first * pc::kNanosPerSecond / rate_hz});
      for (; next_mix <= start + kBlock; next_mix += kMixEvery)
        benchmark::DoNotOptimize(track.Mix(SoundTrack::FramesIn(next_mix)));
    }
  }
}
BENCHMARK_CAPTURE(BM_SoundTrackSecond, sb_20000, pc::AudioSource::kSoundBlaster, 20000, 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SoundTrackSecond, gus_44100, pc::AudioSource::kUltraSound, 44100, 2)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
