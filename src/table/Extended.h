// Conversion between IEEE doubles and the 80-bit extended precision values of
// table files (64-bit significand with explicit integer bit, 15-bit exponent
// biased by 16383, sign bit; 10 bytes, little-endian).
#pragma once

#include <array>
#include <cstdint>

namespace rv {

using Extended80 = std::array<uint8_t, 10>;

// Exact: every double is representable as an extended value.
Extended80 DoubleToExtended(double value);

// Rounds to the nearest double, ties to even, with gradual underflow and
// overflow to infinity. Infinities and NaNs keep their sign (and NaN payload bits
// as far as they fit).
double ExtendedToDouble(const Extended80& bytes);

}  // namespace rv
