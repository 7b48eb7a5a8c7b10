/*
 * Withholds pictures, sound and pacing from the inner host until moment_ is set and reached.
 */
#include "host/start_at.h"

#include <utility>

StartAtHost::StartAtHost(std::unique_ptr<pc::Host> inner, std::optional<pc::Nanos> moment)
    : inner_(std::move(inner)), moment_(moment) {}

void StartAtHost::GoLive(pc::Nanos moment) {
  if (!moment_) moment_ = moment;
}

void StartAtHost::Present(const pc::ScanOut& scan_out) {
  if (LiveAt(scan_out.time)) inner_->Present(scan_out);
}

void StartAtHost::Audio(const pc::AudioBlock& block) {
  // The rate is a divisor below, so it must be positive.
  if (!moment_ || block.rate_hz <= 0) return;
  // Sample i of the block sounds at start + i / rate: skip those before the moment.
  size_t skip = 0;
  // At 48000 Hz, a block starting at 0 with the moment at 1 ms skips 48 samples.
  while (skip < block.frames &&
         block.start + static_cast<pc::Nanos>(skip) * pc::kNanosPerSecond / block.rate_hz < *moment_)
    ++skip;
  if (skip == block.frames) return;
  pc::AudioBlock rest = block;
  // Samples are interleaved, so the pointer moves by channels for each skipped frame.
  rest.samples += skip * static_cast<size_t>(block.channels);
  rest.frames -= skip;
  rest.start += static_cast<pc::Nanos>(skip) * pc::kNanosPerSecond / block.rate_hz;
  inner_->Audio(rest);
}

void StartAtHost::Pace(pc::Nanos now) {
  if (LiveAt(now)) inner_->Pace(now);
}
