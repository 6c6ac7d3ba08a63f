#include "image/PngWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/File.h"

namespace rv::test {
namespace {

namespace fs = std::filesystem;

// A generated image: a smooth pattern, or noise that deflate cannot shrink
// (several IDAT chunks at any level).
struct TestImage {
  PngImage png;
  std::vector<std::vector<uint8_t>> rows;
};

TestImage MakeImage(uint32_t width, uint32_t height, int paletteBits, bool noise) {
  TestImage image;
  image.png.width = width;
  image.png.height = height;
  if (paletteBits > 0) {
    image.png.bitDepth = paletteBits;
    for (uint32_t i = 0; i < (1u << paletteBits); ++i)
      image.png.palette.push_back((i * 0x3F1D07 + 0x102030) & 0xFFFFFF);
  }
  const size_t rowBytes = paletteBits > 0 ? (size_t{width} * paletteBits + 7) / 8 : width * 3;
  uint32_t state = 2463534242u;  // xorshift32
  for (uint32_t y = 0; y < height; ++y) {
    std::vector<uint8_t> row(rowBytes);
    for (size_t i = 0; i < rowBytes; ++i) {
      if (noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        row[i] = static_cast<uint8_t>(state);
      } else {
        row[i] = static_cast<uint8_t>(i * 7 + y * 13 + (i * y) % 11);
      }
    }
    image.rows.push_back(std::move(row));
  }
  return image;
}

std::string Write(const fs::path& file, const TestImage& image, int level) {
  platform::File out(file.string(), platform::File::Mode::kCreate);
  EXPECT_TRUE(out.IsOpen());
  EXPECT_TRUE(WritePng(out, image.png, level, [&](uint32_t y) { return image.rows[y].data(); }));
  EXPECT_TRUE(out.Close());
  return ReadFile(file);
}

// The whole file is pinned by its size and CRC-32. These are the bytes libpng
// 1.6 wrote for the same images and settings over zlib 1.2.13, except for the
// one-pixel-wide images, where libpng left the rows unfiltered and every row is
// Sub-filtered here, and for the RGB pattern at level 9, where our level 9
// takes matches of 8 bytes at once (libpng's file has 2005 bytes). Windows and
// Linux write these bytes alike.
TEST(PngWriterTest, WritesThePinnedBytes) {
  const struct {
    const char* name;
    TestImage image;
    int level;
    size_t size;
    uint32_t crc;
  } cases[] = {
      {"RGB noise: several IDAT chunks", MakeImage(256, 256, 0, true), 9, 197028, 0xA1C8CEAE},
      {"RGB, level 0: stored blocks over several chunks", MakeImage(300, 200, 0, false), 0, 180317,
       0x6BB489B5},
      {"RGB 5x4", MakeImage(5, 4, 0, false), 6, 105, 0x09A791B4},
      {"RGB pattern, level 9: the shorter lazy match", MakeImage(300, 200, 0, false), 9, 2004,
       0xF423B61D},
      {"1-bit palette, row not a whole byte", MakeImage(13, 6, 1, false), 9, 101, 0xAF7CDFE5},
      {"4-bit palette, noise", MakeImage(7, 5, 4, true), 1, 151, 0xF1ABBE39},
      {"8-bit palette", MakeImage(33, 9, 8, false), 5, 922, 0x83ACEB60},
      {"RGB one pixel wide", MakeImage(1, 9, 0, false), 9, 101, 0x2A541403},
      {"1-bit palette, one pixel", MakeImage(1, 1, 1, false), 9, 85, 0x33DE3FBD},
  };
  if (std::string(zlibVersion()) != "1.2.13")
    GTEST_SKIP() << "deflate's output is pinned for zlib 1.2.13, not " << zlibVersion();
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write(dir / "out.png", c.image, c.level);
    EXPECT_EQ(file.size(), c.size);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(file.data()), static_cast<uInt>(file.size())),
              c.crc);
  }
}

TEST(PngWriterTest, LevelIsClamped) {
  TempDir dir;
  const TestImage image = MakeImage(40, 30, 0, false);
  const std::string nine = Write(dir / "9.png", image, 9), zero = Write(dir / "0.png", image, 0);
  EXPECT_NE(nine, zero);
  EXPECT_EQ(Write(dir / "a.png", image, 10), nine);
  EXPECT_EQ(Write(dir / "b.png", image, -1), zero);
}

// Every failure gives false; what went to the file before it does not matter
// (the caller writes into a file that replaces the target only on success).
TEST(PngWriterTest, FailuresGiveFalse) {
  TempDir dir;
  const TestImage good = MakeImage(300, 200, 0, true);
  auto rows = [&](uint32_t y) { return good.rows[y].data(); };
  auto missingRow = [&](uint32_t missing) {
    return [&, missing](uint32_t y) { return y == missing ? nullptr : good.rows[y].data(); };
  };
  auto with = [&](auto change) {
    PngImage image = good.png;
    change(image);
    return image;
  };
  const PngImage palette = MakeImage(300, 200, 4, false).png;
  const struct {
    const char* name;
    PngImage image;
    PngRowSource row;
  } cases[] = {
      {"first row missing", good.png, missingRow(0)},
      {"last row missing", good.png, missingRow(199)},
      {"width 0", with([](PngImage& i) { i.width = 0; }), rows},
      {"height 0", with([](PngImage& i) { i.height = 0; }), rows},
      {"width past 2^31 - 1", with([](PngImage& i) { i.width = 0x80000000u; }), rows},
      {"17 colours in a 4-bit palette",
       [&] {
         PngImage i = palette;
         i.palette.push_back(0);
         return i;
       }(),
       rows},
      {"3-bit palette",
       [&] {
         PngImage i = palette;
         i.bitDepth = 3;
         i.palette.resize(8);
         return i;
       }(),
       rows},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::File out((dir / "out.png").string(), platform::File::Mode::kCreate);
    EXPECT_FALSE(WritePng(out, c.image, 9, c.row));
  }
  // A file that takes no writes.
  WriteFile(dir / "read-only.png", "");
  platform::File readOnly((dir / "read-only.png").string(), platform::File::Mode::kRead);
  ASSERT_TRUE(readOnly.IsOpen());
  EXPECT_FALSE(WritePng(readOnly, good.png, 9, rows));
}

}  // namespace
}  // namespace rv::test
