// The section of a PE image that holds an address: synthetic headers on every
// system, and the running program's own image on Windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "report/ReportText.h"

namespace rv {
namespace {

struct Section {
  std::uint32_t virtualAddress;
  std::uint32_t virtualSize;
  std::uint32_t rawSize;
};

void Put(std::string& bytes, size_t at, std::uint64_t value, size_t width) {
  if (bytes.size() < at + width) bytes.resize(at + width, '\0');
  for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// DOS header with e_lfanew, "PE\0\0", a file header and an optional header of
// `optionalSize` bytes, then the section table.
std::string Image(const std::vector<Section>& sections, std::uint32_t lfanew = 0x80,
                  std::uint16_t optionalSize = 0xF0) {
  std::string bytes = "MZ";
  Put(bytes, 60, lfanew, 4);
  Put(bytes, lfanew, 0x00004550, 4);
  Put(bytes, lfanew + 6, sections.size(), 2);
  Put(bytes, lfanew + 20, optionalSize, 2);
  size_t entry = lfanew + 24 + optionalSize;
  for (const Section& s : sections) {
    Put(bytes, entry, 0x747865742E, 8);  // ".text"
    Put(bytes, entry + 8, s.virtualSize, 4);
    Put(bytes, entry + 12, s.virtualAddress, 4);
    Put(bytes, entry + 16, s.rawSize, 4);
    Put(bytes, entry + 36, 0, 4);
    entry += 40;
  }
  return bytes;
}

const std::vector<Section> kSections = {
    {0x1000, 0x0800, 0x0A00},  // raw data longer than the virtual size
    {0x2000, 0x0300, 0x0200},  // virtual size the longer
    {0x2300, 0x0100, 0x0100},  // starts exactly where the second ends
};

TEST(FindPeSection, PlacesAnOffsetInTheFirstSectionWhoseExtentHoldsIt) {
  struct Case {
    std::uint64_t offset;
    std::optional<SectionHit> expected;
  };
  const Case cases[] = {
      {0x0FFF, std::nullopt},          // the headers, before every section
      {0x1000, SectionHit{1, 0}},      // a section's first byte
      {0x1800, SectionHit{1, 0x800}},  // past the virtual size, inside the raw data
      {0x1A00, SectionHit{1, 0xA00}},  // the end itself belongs to the section
      {0x1A01, std::nullopt},          // the gap between sections
      {0x2300, SectionHit{2, 0x300}},  // a shared boundary goes to the earlier section
      {0x2301, SectionHit{3, 0x001}}, {0x2400, SectionHit{3, 0x100}},
      {0x2401, std::nullopt},  // beyond the last section
  };
  const std::string image = Image(kSections);
  for (const Case& c : cases) {
    const auto hit = FindPeSection(image, c.offset);
    ASSERT_EQ(hit.has_value(), c.expected.has_value()) << std::hex << c.offset;
    if (hit) {
      EXPECT_EQ(hit->section, c.expected->section) << std::hex << c.offset;
      EXPECT_EQ(hit->offset, c.expected->offset) << std::hex << c.offset;
    }
  }
}

TEST(FindPeSection, FollowsELfanewAndTheOptionalHeaderSize) {
  const std::string image = Image({{0x4000, 0x10, 0}}, 0x40, 0x70);
  const auto hit = FindPeSection(image, 0x4010);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->section, 1);
  EXPECT_EQ(hit->offset, 0x10u);
}

TEST(FindPeSection, RefusesHeadersThatAreNotPeOrPointOutsideThemselves) {
  const std::string good = Image(kSections);
  std::string notMz = good;
  notMz[0] = 'Z';
  std::string notPe = good;
  notPe[0x80 + 1] = 'X';
  std::string farLfanew = good;
  Put(farLfanew, 60, 0x7FFFFFF0, 4);
  std::string hugeOptional = good;
  Put(hugeOptional, 0x80 + 20, 0xFFFF, 2);
  std::string manySections = good;
  Put(manySections, 0x80 + 6, 0xFFFF, 2);                    // the table runs off the bytes given
  const std::string cut = good.substr(0, good.size() - 20);  // last entry cut short
  const std::pair<const char*, const std::string*> refused[] = {
      {"not MZ", &notMz},
      {"not PE", &notPe},
      {"e_lfanew outside", &farLfanew},
      {"optional header outside", &hugeOptional},
      {"section count outside", &manySections},
      {"last entry cut", &cut},
  };
  for (const auto& [what, bytes] : refused) EXPECT_FALSE(FindPeSection(*bytes, 0x2401)) << what;
  EXPECT_FALSE(FindPeSection("", 0x1000));
  EXPECT_FALSE(FindPeSection("MZ", 0x1000));
  // A table cut short still answers for the entries it holds.
  EXPECT_TRUE(FindPeSection(cut, 0x1000));
}

#ifdef _WIN32
// An address in this program's code lies in its first section (.text).
TEST(ModuleSectionOffset, PlacesTheProgramsOwnCodeInItsFirstSection) {
  const auto map = ModuleSectionOffset(reinterpret_cast<const void*>(&Image));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->section, 1);
  // The program's path, cut to the map line's 63 bytes (the path is ASCII).
  EXPECT_EQ(map->modulePath, platform::Platform::Default().ExecutablePath().substr(0, 63));
  EXPECT_FALSE(ModuleSectionOffset(reinterpret_cast<const void*>(std::uintptr_t{0x10})));
}
#endif

}  // namespace
}  // namespace rv
