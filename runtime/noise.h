// A fixed sequence of arbitrary bytes, the same on every run: the random
// source of the falling dots and of the shatter.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kNoiseByteCount = 4800;

namespace detail {
// A 32-bit xorshift generator run at compile time; the top byte of each state.
constexpr std::array<uint8_t, kNoiseByteCount> MakeNoiseBytes() {
  std::array<uint8_t, kNoiseByteCount> bytes{};
  uint32_t state = 0x464C5558;  // "FLUX"
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}
}  // namespace detail

inline constexpr std::array<uint8_t, kNoiseByteCount> NoiseBytes = detail::MakeNoiseBytes();
