// Little-endian integers in byte buffers: the one codec of the tagged table
// stream, the report archive and the BMP reader. Every access names the buffer
// and an offset and checks that the field lies inside the buffer, so a length
// or offset read from a file can never lead a reader outside its bytes.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace rv::le {

template <class T>
concept Field = std::same_as<T, std::uint16_t> || std::same_as<T, std::uint32_t> ||
    std::same_as<T, std::uint64_t>;

// Whether `size` bytes from `offset` lie inside a buffer of `length` bytes.
constexpr bool Fits(std::size_t length, std::size_t offset, std::size_t size) {
  return offset <= length && size <= length - offset;
}

// The T stored at `offset` of `bytes`; nullopt when it does not lie inside.
template <Field T>
constexpr std::optional<T> Get(std::span<const std::uint8_t> bytes, std::size_t offset = 0) {
  if (!Fits(bytes.size(), offset, sizeof(T))) return std::nullopt;
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    value = static_cast<T>(value | (static_cast<T>(bytes[offset + i]) << (8 * i)));
  return value;
}

// The T at `offset`, or 0 when it does not lie inside (for fields whose
// presence the caller has checked, such as a fixed header read whole).
template <Field T>
constexpr T GetOr0(std::span<const std::uint8_t> bytes, std::size_t offset = 0) {
  return Get<T>(bytes, offset).value_or(0);
}

// Stores `value` at `offset` of `bytes`; false, and nothing written, when it
// does not fit.
template <Field T>
constexpr bool Put(std::span<std::uint8_t> bytes, std::size_t offset, T value) {
  if (!Fits(bytes.size(), offset, sizeof(T))) return false;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return true;
}

}  // namespace rv::le
