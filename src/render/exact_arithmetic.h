// The system's integer arithmetic, spelled out: 32-bit products keep their
// low 32 bits, divisions truncate toward zero, 16-bit stores keep the low 16
// bits, and a double becomes an integer by truncation toward zero. In C++
// signed overflow and out-of-range conversions are undefined, so every
// formula goes through these.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/integer_division.h"  // FloorDiv, CeilDiv

// a * b, keeping the low 32 bits (two's complement wrap).
constexpr std::int32_t Mul32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// a + b and a - b, wrapping.
constexpr std::int32_t Add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t Sub32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t Neg32(std::int32_t a) { return Sub32(0, a); }

// Signed division truncating toward zero; INT32_MIN / -1 wraps to INT32_MIN
// as the product rule would have it instead of trapping.
constexpr std::int32_t Div32(std::int32_t a, std::int32_t b) {
  if (b == -1) return Neg32(a);
  return a / b;
}

// The low 16 bits of v read as a signed 16-bit value (40000 becomes -25536).
constexpr std::int16_t Lo16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

// Truncation toward zero of a double to a signed 32-bit integer; a value out
// of range or NaN gives INT32_MIN, as the x86 conversion instruction does.
constexpr std::int32_t TruncToInt32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

