#include "table/Extended.h"

#include <bit>
#include <span>

#include "base/LittleEndian.h"

namespace rv {

namespace {

constexpr int kExtendedBias = 16383;
constexpr int kDoubleBias = 1023;
constexpr uint64_t kIntegerBit = uint64_t{1} << 63;
constexpr uint64_t kDoubleFraction = (uint64_t{1} << 52) - 1;

Extended80 Pack(bool negative, uint32_t exponent, uint64_t significand) {
  Extended80 out{};
  le::Put(std::span(out), 0, significand);
  le::Put(std::span(out), 8,
          static_cast<uint16_t>((negative ? 0x8000u : 0u) | (exponent & 0x7FFFu)));
  return out;
}

// Rounds significand * 2^-shift to an integer, ties to even. REQUIRES: shift >= 1.
uint64_t ShiftRightRounded(uint64_t significand, int shift) {
  if (shift > 64) return 0;
  if (shift == 64) return significand > kIntegerBit ? 1 : 0;  // exactly one half rounds to 0
  const uint64_t kept = significand >> shift;
  const uint64_t rest = significand & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  return (rest > half || (rest == half && (kept & 1))) ? kept + 1 : kept;
}

}  // namespace

Extended80 DoubleToExtended(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & kDoubleFraction;

  if (exponent == 0x7FF) return Pack(negative, 0x7FFF, kIntegerBit | (fraction << 11));
  if (exponent == 0) {
    if (fraction == 0) return Pack(negative, 0, 0);
    // Subnormal double: fraction * 2^-1074, normalised so the integer bit is set.
    const int shift = std::countl_zero(fraction);
    return Pack(negative, static_cast<uint32_t>(kExtendedBias + 63 - 1074 - shift),
                fraction << shift);
  }
  return Pack(negative, static_cast<uint32_t>(exponent - kDoubleBias + kExtendedBias),
              kIntegerBit | (fraction << 11));
}

double ExtendedToDouble(const Extended80& bytes) {
  uint64_t significand = le::GetOr0<uint64_t>(bytes, 0);
  const uint32_t top = le::GetOr0<uint16_t>(bytes, 8);
  const uint64_t sign = uint64_t{top >> 15} << 63;
  const int exponent = static_cast<int>(top & 0x7FFF);

  if (exponent == 0x7FFF) {
    const uint64_t fraction = significand & ~kIntegerBit;
    if (fraction == 0) return std::bit_cast<double>(sign | (uint64_t{0x7FF} << 52));
    const uint64_t payload = (fraction >> 11) | (uint64_t{1} << 51);  // stays a NaN
    return std::bit_cast<double>(sign | (uint64_t{0x7FF} << 52) | payload);
  }
  if (significand == 0) return std::bit_cast<double>(sign);

  // value = significand * 2^power; denormals (exponent 0) use the minimum exponent,
  // unnormals (integer bit clear) are normalised by their value.
  int power = (exponent == 0 ? 1 : exponent) - kExtendedBias - 63;
  const int shift = std::countl_zero(significand);
  significand <<= shift;
  power -= shift;
  int leading = power + 63;  // exponent of the leading bit

  if (leading > kDoubleBias) return std::bit_cast<double>(sign | (uint64_t{0x7FF} << 52));
  if (leading >= 1 - kDoubleBias) {
    uint64_t mantissa = ShiftRightRounded(significand, 11);
    if (mantissa >> 53) {  // rounding carried into a new bit
      mantissa >>= 1;
      ++leading;
      if (leading > kDoubleBias) return std::bit_cast<double>(sign | (uint64_t{0x7FF} << 52));
    }
    const uint64_t biased = static_cast<uint64_t>(leading + kDoubleBias);
    return std::bit_cast<double>(sign | (biased << 52) | (mantissa & kDoubleFraction));
  }
  // Subnormal result: count units of 2^-1074. A carry into 2^52 yields the
  // smallest normal number, which the same encoding expresses.
  const uint64_t units = ShiftRightRounded(significand, -(power + 1074));
  return std::bit_cast<double>(sign | units);
}

}  // namespace rv
