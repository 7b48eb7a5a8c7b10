// A host for the sound card benchmarks: it takes the audio and drops it, so
// the cost measured is the card's own.
#pragma once

#include <benchmark/benchmark.h>

#include <optional>

#include "pc/host.h"

class DiscardingHost : public pc::Host {
 public:
  void Present(const pc::ScanOut&) override {}
  void Audio(const pc::AudioBlock& block) override { benchmark::DoNotOptimize(block.samples[0]); }
  void Pace(pc::Nanos) override {}
  std::optional<pc::KeyEvent> PollKey(pc::Nanos) override { return std::nullopt; }
};
