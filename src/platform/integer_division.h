// Floor and ceiling division, for any signed integer type (the 64-bit and
// 128-bit coordinates of the layer's geometry, the render's index ranges).
// The system's own formulas divide truncating toward zero (Div32 in
// render/exact_arithmetic.h); these round toward minus and plus infinity, for
// the places that ask which whole steps fall inside a range. The divisor is
// never 0; either sign is fine.
#pragma once

template <class T>
[[nodiscard]] constexpr T FloorDiv(T numerator, T denominator) {
  const T quotient = numerator / denominator;
  return (numerator % denominator != 0 && ((numerator < 0) != (denominator < 0))) ? quotient - 1 : quotient;
}

template <class T>
[[nodiscard]] constexpr T CeilDiv(T numerator, T denominator) {
  const T quotient = numerator / denominator;
  return (numerator % denominator != 0 && ((numerator < 0) == (denominator < 0))) ? quotient + 1 : quotient;
}
