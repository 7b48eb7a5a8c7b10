// The floors that drawing is measured against: filling and copying the same
// number of bytes with the C library, which no routine that writes them can
// beat. Each benchmark program registers the floors it needs, named
// floor_memset/N and floor_memcpy/N, so that every figure has its floor
// measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace floors {

// memset of `state.range(0)` bytes.
inline void MemsetBytes(benchmark::State& state) {
  std::vector<uint8_t> out(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::memset(out.data(), 0x5A, out.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// memcpy of `state.range(0)` bytes.
inline void MemcpyBytes(benchmark::State& state) {
  std::vector<uint8_t> in(static_cast<size_t>(state.range(0)), 7), out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), out.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

inline constexpr int64_t kFrameBytes = 320 * 200;                 // one mode 13h frame
inline constexpr int64_t kTrueColourFrameBytes = kFrameBytes * 4;  // the frame as 32-bit pixels

// Names the floor a figure is compared with: memset ("memset") or memcpy
// ("memcpy") of `bytes` bytes. The table scales the floor of that kind
// measured in the same program to this many bytes.
inline void CompareWith(benchmark::State& state, const char* floor, int64_t bytes) {
  state.SetLabel(floor);
  state.counters["floor_bytes"] = static_cast<double>(bytes);
}

// The bytes of `buffer` that are not 0: what a routine drew into a cleared
// buffer in colours other than 0.
inline int64_t CountDrawn(const uint8_t* buffer, int64_t bytes) {
  int64_t drawn = 0;
  for (int64_t i = 0; i < bytes; ++i) drawn += buffer[i] != 0;
  return drawn;
}

}  // namespace floors
