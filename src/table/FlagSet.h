// A set of enumeration members, the shape of the engine's settings
// (ProgressFlags, the format's sfData, sfDef, ...).
#pragma once

#include <cstdint>
#include <initializer_list>

namespace rv {

template <class Enum>
class FlagSet {
 public:
  constexpr FlagSet() = default;
  constexpr FlagSet(std::initializer_list<Enum> members) {
    for (Enum m : members) m_bits |= Bit(m);
  }
  constexpr bool Has(Enum member) const { return (m_bits & Bit(member)) != 0; }
  constexpr bool Empty() const { return m_bits == 0; }
  constexpr FlagSet& Include(Enum member) {
    m_bits |= Bit(member);
    return *this;
  }
  constexpr FlagSet& Exclude(Enum member) {
    m_bits &= ~Bit(member);
    return *this;
  }
  constexpr bool operator==(const FlagSet&) const = default;

 private:
  static constexpr uint64_t Bit(Enum m) { return uint64_t{1} << static_cast<unsigned>(m); }
  uint64_t m_bits = 0;
};

}  // namespace rv
