// The floors that drawing is measured against: filling and copying the same
// number of bytes with the C library, which no routine that writes them can
// beat. Each benchmark program registers the floors it needs, named
// floor_memset/N and floor_memcpy/N, so that every figure has its floor
// measured in the same run; routines that draw parts of a frame are measured
// against the same calls on the row spans they draw.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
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

// The floor of a routine that drew into a cleared 320 × 200 frame in colours
// other than 0: filling ("memset") or copying ("memcpy") the same row spans
// with one C library call each, timed here (the average of as many passes as
// fit into 20 ms) and reported as the counter floor_ns, with the bytes as
// floor_bytes. Spans are the runs of drawn pixels within each row.
inline void CompareWithSpans(benchmark::State& state, const char* floor, const uint8_t* frame) {
  struct Span {
    int offset, bytes;
  };
  std::vector<Span> spans;
  int64_t drawn = 0;
  for (int row = 0; row < 200; ++row) {
    for (int x = 0; x < 320;) {
      if (frame[row * 320 + x] == 0) {
        ++x;
        continue;
      }
      const int first = x;
      while (x < 320 && frame[row * 320 + x] != 0) ++x;
      spans.push_back({row * 320 + first, x - first});
      drawn += x - first;
    }
  }
  const bool copy = std::strcmp(floor, "memcpy") == 0;
  std::vector<uint8_t> out(kFrameBytes), in(kFrameBytes, 7);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int64_t passes = 0;
  Clock::duration elapsed{};
  do {
    for (const Span& s : spans) {
      if (copy) {
        std::memcpy(out.data() + s.offset, in.data() + s.offset, static_cast<size_t>(s.bytes));
      } else {
        std::memset(out.data() + s.offset, 0x5A, static_cast<size_t>(s.bytes));
      }
    }
    benchmark::ClobberMemory();
    ++passes;
    elapsed = Clock::now() - start;
  } while (elapsed < std::chrono::milliseconds(20));
  state.SetLabel(std::string(floor) + " spans");
  state.counters["floor_bytes"] = static_cast<double>(drawn);
  state.counters["floor_ns"] = std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(passes);
}

}  // namespace floors
