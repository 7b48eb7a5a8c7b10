// Exact integer arithmetic of the show: every formula of the program is
// written with these helpers so that it reads like its definition and behaves
// like the original 16/32-bit code (wrapping products, shifts that round toward
// minus infinity, divisions that truncate toward zero).
#pragma once

#include <cstdint>

namespace fx {

// Arithmetic shift right: rounds toward minus infinity (-3 >> 1 == -2).
constexpr int32_t Sar(int32_t value, int bits) { return value >> bits; }
constexpr int64_t Sar64(int64_t value, int bits) { return value >> bits; }

// Shift left in 32 bits, wrapping as the 32-bit register would.
constexpr int32_t Shl(int32_t value, int bits) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) << bits);
}

// 32-bit product that wraps at 2^32, as a 32-bit imul keeps it.
constexpr int32_t Mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
constexpr uint32_t MulU32(uint32_t a, uint32_t b) { return a * b; }

// Wrapping 32-bit sum and difference.
constexpr int32_t Add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t Sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Division that truncates toward zero (what idiv does; C++ does the same).
constexpr int32_t Div(int32_t a, int32_t b) { return a / b; }

// (a * b) >> bits with a 32-bit product, the commonest fixed-point step.
constexpr int32_t MulSar(int32_t a, int32_t b, int bits) { return Sar(Mul32(a, b), bits); }

// 16-bit cells: values wrap at 65536.
constexpr uint16_t U16(int64_t value) { return static_cast<uint16_t>(value); }
constexpr int16_t S16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }
constexpr uint8_t U8(int64_t value) { return static_cast<uint8_t>(value); }

static_assert(Sar(-3, 1) == -2);
static_assert(Div(-7, 2) == -3);
static_assert(Mul32(0x10000, 0x10000) == 0);
static_assert(U16(65536 + 5) == 5);
static_assert(S16(0xFFFF) == -1);

}  // namespace fx
