// Shared by the archive tests: test data, external readers, and a strict
// reading of our own archive layout (every byte accounted for).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace rv::test {

inline std::string RandomBytes(std::mt19937& rng, size_t size, int alphabet = 256) {
  std::uniform_int_distribution<int> pick(0, alphabet - 1);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(pick(rng));
  return s;
}

inline std::string WordText(std::mt19937& rng, size_t size) {
  static const char* kWords[] = {"errore", "report", "file",  "the",   "archivio", "dati",
                                 "Ditta",  "a",      "di",    "con",   "Shared",   "0x7F",
                                 "line",   "\r\n",   "stack", "12:30", "modulo",   "Quorvantelle"};
  std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
  std::string s;
  while (s.size() < size) (s += kWords[pick(rng)]) += ' ';
  s.resize(size);
  return s;
}

// A 24-bit BMP of 3 x 2 pixels.
inline std::string SmallBmp() {
  return Bytes({'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                3,   0,   0,  0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 0, 0,
                0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0}) +
         std::string(24, '\x7F');
}

// Inputs whose bytes are fixed for good, for tests that pin output bytes: made
// by a generator of our own (splitmix64), so no standard library's random
// distributions are involved.
class PinnedInputs {
 public:
  explicit PinnedInputs(uint64_t seed) : m_state(seed) {}

  uint64_t Next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }

  std::string Noise(size_t size, uint32_t alphabet = 256) {
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(Below(alphabet));
    return s;
  }
  std::string Words(size_t size) {
    static const char* kWords[] = {"errore", "report", "file", "the",  "archivio",
                                   "dati",   "Ditta",  "a",    "di",   "con",
                                   "Shared", "0x7F",   "\r\n", "line", "Quorvantelle"};
    std::string s;
    while (s.size() < size) (s += kWords[Below(static_cast<uint32_t>(std::size(kWords)))]) += ' ';
    s.resize(size);
    return s;
  }
  // Rows of 24-bit pixels like a screen: a gradient, flat boxes, noisy patches.
  std::string Pixels(int width, int height) {
    std::string s;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint32_t c = static_cast<uint32_t>((0x20 + y / 8) << 16 | (0x50 + x / 16) << 8 | 0x90);
        if (x > width / 5 && x < width * 3 / 4 && y > height / 6 && y < height * 2 / 3)
          c = (y % 14 < 9 && Below(3) == 0) ? 0x101010 : 0xF0F0F0;
        if (x > width * 2 / 3 && y > height / 2) c = static_cast<uint32_t>(Next()) & 0xFFFFFF;
        for (int k = 0; k < 3; ++k) s += static_cast<char>(c >> (8 * k));
      }
    return s;
  }
  // Runs of a few byte values, of every length up to `longest`, each followed
  // by a byte or two of noise.
  std::string Runs(size_t size, uint32_t longest) {
    std::string s;
    while (s.size() < size) {
      s.append(1 + Below(longest), static_cast<char>(Below(4)));
      s += Noise(1 + Below(2));
    }
    s.resize(size);
    return s;
  }

 private:
  uint64_t m_state;
};

inline uint32_t Crc32(const std::string& bytes) {
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0),
                                     reinterpret_cast<const Bytef*>(bytes.data()),
                                     static_cast<uInt>(bytes.size())));
}

// ---------------------------------------------------------------------------
// Strict reading of an archive as our writer lays it out.

struct ArchiveEntry {
  std::string name;
  int method = -1;
  uint32_t crc = 0;
  uint32_t compressed = 0;
  uint32_t uncompressed = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t offset = 0;
  std::string data;  // the bytes after the local header's name
};

inline uint32_t Le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t{static_cast<uint8_t>(s.at(at + i))} << (8 * i);
  return v;
}

// Local entries back to back from offset 0, then one central header per entry
// repeating the local fields, then the end record, then nothing. Fails the
// test (and returns what it read so far) on any deviation.
inline std::vector<ArchiveEntry> ReadArchive(const std::string& zip) {
  std::vector<ArchiveEntry> entries;
  size_t at = 0;
  while (at + 4 <= zip.size() && Le(zip, at, 4) == 0x04034B50) {
    ArchiveEntry e;
    e.offset = static_cast<uint32_t>(at);
    EXPECT_EQ(Le(zip, at + 4, 2), 10u) << "version needed";
    EXPECT_EQ(Le(zip, at + 6, 2), 0u) << "flags";
    e.method = static_cast<int>(Le(zip, at + 8, 2));
    e.time = static_cast<uint16_t>(Le(zip, at + 10, 2));
    e.date = static_cast<uint16_t>(Le(zip, at + 12, 2));
    e.crc = Le(zip, at + 14, 4);
    e.compressed = Le(zip, at + 18, 4);
    e.uncompressed = Le(zip, at + 22, 4);
    const uint32_t nameLength = Le(zip, at + 26, 2);
    EXPECT_EQ(Le(zip, at + 28, 2), 0u) << "extra field";
    e.name = zip.substr(at + 30, nameLength);
    e.data = zip.substr(at + 30 + nameLength, e.compressed);
    EXPECT_TRUE(e.method == 0 || e.method == 1);
    if (e.method == 0) {
      EXPECT_EQ(e.compressed, e.uncompressed);
    }
    at += 30 + nameLength + e.compressed;
    entries.push_back(e);
  }
  const size_t directory = at;
  for (const ArchiveEntry& e : entries) {
    if (at + 46 > zip.size()) {
      ADD_FAILURE() << "central directory cut";
      return entries;
    }
    EXPECT_EQ(Le(zip, at, 4), 0x02014B50u);
    EXPECT_EQ(Le(zip, at + 4, 2), 10u) << "version made by";
    EXPECT_EQ(zip.substr(at + 6, 26), zip.substr(e.offset + 4, 26)) << e.name;
    EXPECT_EQ(Le(zip, at + 32, 2), 0u);
    EXPECT_EQ(Le(zip, at + 34, 2), 0u);
    EXPECT_EQ(Le(zip, at + 36, 2), 0u);
    EXPECT_EQ(Le(zip, at + 38, 4), 0x20u) << "external attributes";
    EXPECT_EQ(Le(zip, at + 42, 4), e.offset);
    EXPECT_EQ(zip.substr(at + 46, e.name.size()), e.name);
    at += 46 + e.name.size();
  }
  if (at + 22 != zip.size()) {
    ADD_FAILURE() << "the end record is not the last 22 bytes";
    return entries;
  }
  EXPECT_EQ(Le(zip, at, 4), 0x06054B50u);
  EXPECT_EQ(Le(zip, at + 4, 4), 0u);
  EXPECT_EQ(Le(zip, at + 8, 2), entries.size());
  EXPECT_EQ(Le(zip, at + 10, 2), entries.size());
  EXPECT_EQ(Le(zip, at + 12, 4), at - directory);
  EXPECT_EQ(Le(zip, at + 16, 4), directory);
  EXPECT_EQ(Le(zip, at + 20, 2), 0u);
  return entries;
}

// A one-entry archive written by hand around `compressed` with method 1, so
// external readers can be given Shrink output that our writer would store.
inline std::string HandMadeShrunkArchive(const std::string& name, const std::string& original,
                                         const std::string& compressed) {
  auto le = [](std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
  };
  const uint32_t crc = Crc32(original);
  std::string shared;  // version needed .. extra length
  le(shared, 10, 2);
  le(shared, 0, 2);
  le(shared, 1, 2);
  le(shared, 0x528F, 2);
  le(shared, 0x58B1, 2);
  le(shared, crc, 4);
  le(shared, static_cast<uint32_t>(compressed.size()), 4);
  le(shared, static_cast<uint32_t>(original.size()), 4);
  le(shared, static_cast<uint32_t>(name.size()), 2);
  le(shared, 0, 2);
  std::string zip;
  le(zip, 0x04034B50, 4);
  zip += shared + name + compressed;
  const uint32_t directory = static_cast<uint32_t>(zip.size());
  le(zip, 0x02014B50, 4);
  le(zip, 10, 2);
  zip += shared;
  le(zip, 0, 2);
  le(zip, 0, 2);
  le(zip, 0, 2);
  le(zip, 0x20, 4);
  le(zip, 0, 4);
  zip += name;
  const uint32_t directorySize = static_cast<uint32_t>(zip.size()) - directory;
  le(zip, 0x06054B50, 4);
  le(zip, 0, 4);
  le(zip, 1, 2);
  le(zip, 1, 2);
  le(zip, directorySize, 4);
  le(zip, directory, 4);
  le(zip, 0, 2);
  return zip;
}

// ---------------------------------------------------------------------------
// External readers.

// Extracts with 7-Zip and with Info-ZIP unzip into folder/7z and folder/unzip;
// both implement method 1. Fails the test if either complains.
inline void ExtractWithBoth(const std::filesystem::path& archive,
                            const std::filesystem::path& folder) {
  std::string output;
  std::filesystem::create_directories(folder / "7z");
  EXPECT_EQ(RunCommand("7z x -y -bd -o" + Quoted(folder / "7z") + " " + Quoted(archive), &output),
            0)
      << output;
  std::filesystem::create_directories(folder / "unzip");
  EXPECT_EQ(
      RunCommand("unzip -o -q " + Quoted(archive) + " -d " + Quoted(folder / "unzip"), &output), 0)
      << output;
}

// Python's zipfile: one line per entry "name method crc size compressed
// yyyy-mm-dd hh:mm:ss version-made system version-needed external-attributes",
// and the stored entries extracted (through zipfile's CRC check) into `folder`.
inline std::string PythonListing(const std::filesystem::path& archive,
                                 const std::filesystem::path& folder) {
  std::string output;
  const int status =
      RunCommand("python3 " + Quoted(std::string(RV_TEST_DATA) + "/report/zipinfo.py") + " " +
                     Quoted(archive) + " " + Quoted(folder),
                 &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}

}  // namespace rv::test
