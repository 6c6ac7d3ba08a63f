/*
 * Checks that ConvertBmpToPng turns each kind of BMP into a PNG with the same pixels, and that
 * ReadBmpInfo reports the header fields. EncodeBmp builds BMP bytes from a TestBmp description.
 * Each converted file goes through pngcheck and pngfix, then through DecodePng, whose pixels are
 * compared with Case::expected. Cases() gathers palette, 24-bit and mask-coded inputs through
 * PaletteCase and MaskCase. The other tests pin level clamping and overwriting, and require every
 * refusal to return false, print nothing and leave no file behind.
 */
#include "image/SupportGraphics.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace rv::test {
namespace {

// BMP files built from known pixels, and a PNG decoder of our own (zlib and the
// five PNG filters, nothing of libpng), so that a converted file can be
// compared pixel by pixel with what went into the BMP.

// ---------------------------------------------------------------------------
// BMP writer.

struct TestBmp {
  // Picks the info header size that EncodeBmp writes: 12 bytes for kCore, 40 for kInfo, 56 for kV3
  // and 124 for kV5.
  enum class Header { kCore, kInfo, kV3, kV5 };
  int bits = 24;
  int width = 1;
  int height = 1;
  bool topDown = false;
  Header header = Header::kInfo;
  // When set, the compression field is written as 3; with a 40-byte header the three masks then
  // follow the header, while v3 and v5 headers always hold the masks in their own fields.
  bool bitfields = false;
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue for BI_BITFIELDS
  std::vector<uint32_t> palette;  // 0xRRGGBB
  uint32_t colorsUsed = 0;        // as written in the header
  std::vector<uint32_t> pixels;   // top row first: index, 0xRRGGBB (24), raw value (16, 32)
};

// Appends the low `bytes` bytes of v, least significant first; AddLe(s, 0x1234, 2) appends 0x34
// and then 0x12.
inline void AddLe(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Builds a whole BMP file in memory: the info header and colour table go into `head` first,
// because the pixel offset in the 14-byte file header is 14 plus head's size.
inline std::string EncodeBmp(const TestBmp& b) {
  const int headerSize = b.header == TestBmp::Header::kCore   ? 12
                         : b.header == TestBmp::Header::kInfo ? 40
                         : b.header == TestBmp::Header::kV3   ? 56
                                                              : 124;
  std::string head;
  AddLe(head, headerSize, 4);
  // The core header has 16-bit width and height and no sign for top-down rows, so topDown has no
  // effect here; planes is always 1.
  if (headerSize == 12) {
    AddLe(head, b.width, 2);
    AddLe(head, b.height, 2);
    AddLe(head, 1, 2);
    AddLe(head, b.bits, 2);
  } else {
    AddLe(head, static_cast<uint32_t>(b.width), 4);
    // A negative height marks a top-down file; height 4 becomes 0xFFFFFFFC.
    AddLe(head, static_cast<uint32_t>(b.topDown ? -b.height : b.height), 4);
    AddLe(head, 1, 2);
    AddLe(head, b.bits, 2);
    // 3 is BI_BITFIELDS and 0 is BI_RGB.
    AddLe(head, b.bitfields ? 3 : 0, 4);
    AddLe(head, 0, 4);     // image size: may be 0 for uncompressed images
    AddLe(head, 2835, 4);  // 72 dpi
    AddLe(head, 2835, 4);
    AddLe(head, b.colorsUsed, 4);
    // Important-colours count, left at zero.
    AddLe(head, 0, 4);
    // v3 and v5 headers carry the masks and a zero alpha mask even without BI_BITFIELDS; 40 + 16
    // bytes already makes the v3 size of 56, so resize only pads the v5 header with zeros up to
    // 124.
    if (headerSize > 40) {
      for (uint32_t m : b.masks) AddLe(head, m, 4);
      AddLe(head, 0, 4);  // alpha mask
      head.resize(headerSize, '\0');
    } else if (b.bitfields) {
      for (uint32_t m : b.masks) AddLe(head, m, 4);
    }
  }
  // Entries are stored blue, green, red; core headers use three bytes per entry, the others add a
  // zero fourth byte.
  for (uint32_t c : b.palette) {
    AddLe(head, c & 0xFF, 1);
    AddLe(head, (c >> 8) & 0xFF, 1);
    AddLe(head, (c >> 16) & 0xFF, 1);
    if (headerSize != 12) AddLe(head, 0, 1);
  }
  // Rows are padded to a multiple of 4 bytes: width 13 at 1 bit gives (13 + 31) / 32 * 4 = 4
  // bytes, and width 5 at 24 bits gives 16 bytes for 15 bytes of pixels.
  const size_t stride = (static_cast<size_t>(b.width) * b.bits + 31) / 32 * 4;
  std::string pixels(stride * b.height, '\0');
  for (int y = 0; y < b.height; ++y) {
    // Bottom-up files store the top image row last, so y = 0 goes to file row height - 1.
    const int fileRow = b.topDown ? y : b.height - 1 - y;
    char* row = pixels.data() + fileRow * stride;
    for (int x = 0; x < b.width; ++x) {
      const uint32_t v = b.pixels[static_cast<size_t>(y) * b.width + x];
      // Sub-byte pixels fill each byte from the high bits: at 4 bits an even x shifts by 4 and an
      // odd x by 0.
      if (b.bits < 8) {
        const int perByte = 8 / b.bits;
        const int shift = 8 - b.bits * (x % perByte + 1);
        row[x / perByte] = static_cast<char>(row[x / perByte] | (v << shift));
      } else {
        const int bytes = b.bits / 8;
        for (int i = 0; i < bytes; ++i) row[x * bytes + i] = static_cast<char>(v >> (8 * i));
      }
    }
  }
  // The file header is the signature, the total size, four zero reserved bytes and the offset of
  // the pixel array.
  std::string file = "BM";
  const size_t offset = 14 + head.size();
  AddLe(file, offset + pixels.size(), 4);
  AddLe(file, 0, 4);
  AddLe(file, offset, 4);
  return file + head + pixels;
}

// ---------------------------------------------------------------------------
// PNG decoder.

struct DecodedPng {
  uint32_t width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint32_t> pixels;   // index (palette) or 0xRRGGBB, top row first
  // A set, so a test can require that every row used one filter type.
  std::set<int> filters;          // filter types used by the rows
  // Every chunk type in file order, so tests can check what comes first, second and last.
  std::vector<std::string> chunks;
};

// Reads four bytes at `at` as a big-endian unsigned value, the order PNG uses for lengths, CRCs
// and sizes.
inline uint32_t Be32(const std::string& s, size_t at) {
  return (uint32_t{static_cast<uint8_t>(s[at])} << 24) |
         (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | static_cast<uint8_t>(s[at + 3]);
}

// Walks the chunks and checks every CRC, joins the IDAT data, inflates it in one call, then undoes
// each row's filter and unpacks pixels as 0xRRGGBB for colour type 2 or as indices otherwise; any
// problem throws runtime_error.
inline DecodedPng DecodePng(const std::string& file) {
  if (file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw std::runtime_error("no PNG signature");
  DecodedPng png;
  std::string idat;
  // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 12 bytes beyond
  // the data.
  for (size_t at = 8; at < file.size();) {
    if (at + 12 > file.size()) throw std::runtime_error("cut chunk");
    const uint32_t length = Be32(file, at);
    // Comparing with the bytes left, rather than adding the length to `at`, keeps a huge length
    // from wrapping around.
    if (length > file.size() - at - 12) throw std::runtime_error("cut chunk");
    const std::string type = file.substr(at + 4, 4);
    const std::string data = file.substr(at + 8, length);
    // The CRC covers the type and the data, not the length field.
    const uLong crc = crc32(crc32(0, nullptr, 0),
                            reinterpret_cast<const Bytef*>(file.data() + at + 4), length + 4);
    if (crc != Be32(file, at + 8 + length)) throw std::runtime_error("bad CRC in " + type);
    png.chunks.push_back(type);
    if (type == "IHDR") {
      png.width = Be32(data, 0);
      png.height = Be32(data, 4);
      png.bitDepth = static_cast<uint8_t>(data[8]);
      png.colorType = static_cast<uint8_t>(data[9]);
      png.interlace = static_cast<uint8_t>(data[12]);
    } else if (type == "PLTE") {
      for (size_t i = 0; i + 2 < data.size(); i += 3)
        png.palette.push_back((uint32_t{static_cast<uint8_t>(data[i])} << 16) |
                              (uint32_t{static_cast<uint8_t>(data[i + 1])} << 8) |
                              static_cast<uint8_t>(data[i + 2]));
    } else if (type == "IDAT") {
      // The zlib stream may be split over several IDAT chunks; only their concatenation inflates.
      idat += data;
    }
    at += 12 + length;
  }
  if (png.interlace != 0) throw std::runtime_error("interlaced");
  const int channels = png.colorType == 2 ? 3 : 1;
  // bpp is the byte distance to the left neighbour used by the filters: 3 for 8-bit RGB, while for
  // palette images 1, 2 or 4 bits give 0, which max raises to 1.
  const size_t bpp = std::max<size_t>(1, channels * png.bitDepth / 8);
  // Width 13 at 1 bit needs (13 + 7) / 8 = 2 bytes.
  const size_t rowBytes = (static_cast<size_t>(png.width) * channels * png.bitDepth + 7) / 8;
  // Each row is preceded by a filter-type byte, hence rowBytes + 1 per row.
  std::string raw((rowBytes + 1) * png.height, '\0');
  uLongf rawSize = raw.size();
  // Demanding exactly the expected size rejects streams that inflate to fewer bytes; more bytes
  // than the buffer holds make uncompress fail.
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                 reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      rawSize != raw.size())
    throw std::runtime_error("bad image data");
  // The row above the first one counts as all zeros.
  std::vector<uint8_t> prior(rowBytes, 0), row(rowBytes);
  for (uint32_t y = 0; y < png.height; ++y) {
    const uint8_t* in = reinterpret_cast<const uint8_t*>(raw.data()) + y * (rowBytes + 1);
    const int filter = in[0];
    png.filters.insert(filter);
    for (size_t i = 0; i < rowBytes; ++i) {
      // a is the byte to the left, b the byte above, c the byte above-left; those before the first
      // pixel count as zero.
      const int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
      int predictor = 0;
      switch (filter) {
        case 0:
          predictor = 0;
          break;
        case 1:
          predictor = a;
          break;
        case 2:
          predictor = b;
          break;
        case 3:
          // Average takes the floor of (a + b) / 2, computed in int so the sum does not wrap at
          // 256.
          predictor = (a + b) / 2;
          break;
        case 4: {
          // Paeth predicts with whichever of a, b and c is nearest to a + b - c, ties going to a,
          // then to b.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default:
          throw std::runtime_error("bad filter type");
      }
      // The cast wraps the sum modulo 256, as the filters require.
      row[i] = static_cast<uint8_t>(in[1 + i] + predictor);
    }
    for (uint32_t x = 0; x < png.width; ++x) {
      if (channels == 3) {
        png.pixels.push_back((uint32_t{row[x * 3]} << 16) | (uint32_t{row[x * 3 + 1]} << 8) |
                             row[x * 3 + 2]);
      } else {
        const int perByte = 8 / png.bitDepth;
        const int shift = 8 - png.bitDepth * (x % perByte + 1);
        png.pixels.push_back((row[x / perByte] >> shift) & ((1u << png.bitDepth) - 1));
      }
    }
    // The unfiltered row becomes the row above for the next one.
    prior = row;
  }
  return png;
}

namespace fs = std::filesystem;

// What the PNG must show for a BMP: palette indices or RGB.
struct Case {
  std::string name;
  TestBmp bmp;
  std::vector<uint32_t> expected;  // decoded PNG pixels, top row first
  std::vector<uint32_t> palette;   // expected PLTE; empty for RGB
};

// Fills values row by row, top row first, the order TestBmp::pixels and DecodedPng::pixels use.
std::vector<uint32_t> Pattern(int width, int height, uint32_t (*f)(int x, int y)) {
  std::vector<uint32_t> v;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) v.push_back(f(x, y));
  return v;
}

// Red rises from 0 to 255 and green falls while blue steps by 37; Grey(2) gives 0x00FF00 and
// 0xFF0025. max(1, ...) keeps a count of 1 from dividing by zero.
std::vector<uint32_t> Grey(int count) {
  std::vector<uint32_t> p;
  for (int i = 0; i < count; ++i) {
    const uint32_t g = static_cast<uint32_t>(i * 255 / std::max(1, count - 1));
    p.push_back((g << 16) | ((255 - g) << 8) | (i * 37 & 0xFF));
  }
  return p;
}

// Pixels are indices (x * 7 + y * 3) % colors, so the expected PNG indices and PLTE equal the
// BMP's own.
Case PaletteCase(std::string name, int bits, int width, int height, int colors, bool topDown,
                 TestBmp::Header header = TestBmp::Header::kInfo) {
  Case c;
  c.name = std::move(name);
  c.bmp.bits = bits;
  c.bmp.width = width;
  c.bmp.height = height;
  c.bmp.topDown = topDown;
  c.bmp.header = header;
  c.bmp.palette = Grey(colors);
  // 0 stands for a full table of 2^bits; core headers have no such field, so a count is written
  // only for a short table, such as 3 colours at 4 bits.
  c.bmp.colorsUsed = header == TestBmp::Header::kCore || colors == (1 << bits) ? 0 : colors;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      c.bmp.pixels.push_back(static_cast<uint32_t>((x * 7 + y * 3) % colors));
  c.expected = c.bmp.pixels;
  c.palette = c.bmp.palette;
  return c;
}

// 16/32-bit cases: channel levels 0, middle, top, coded with the given masks.
Case MaskCase(std::string name, int bits, bool bitfields, const uint32_t masks[3],
              const uint32_t levels[3][3], const uint8_t expect[3][3],
              TestBmp::Header header = TestBmp::Header::kInfo, uint32_t otherBits = 0) {
  Case c;
  c.name = std::move(name);
  c.bmp.bits = bits;
  c.bmp.width = 7;
  c.bmp.height = 5;
  c.bmp.header = header;
  c.bmp.bitfields = bitfields;
  for (int i = 0; i < 3; ++i) c.bmp.masks[i] = masks[i];
  // Each pixel gives every channel one of three levels, placed at the mask's lowest set bit in the
  // raw value, while the expected pixel holds the matching 8-bit value.
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      // otherBits fills bits outside all masks, which the conversion must ignore.
      uint32_t raw = otherBits, rgb = 0;
      for (int ch = 0; ch < 3; ++ch) {
        // At x = 0, y = 0 red takes level 0, green level 1 and blue level 2.
        const int level = (x + y * 2 + ch) % 3;
        int shift = 0;
        while (((masks[ch] >> shift) & 1) == 0) ++shift;
        raw |= levels[ch][level] << shift;
        rgb |= uint32_t{expect[ch][level]} << (16 - 8 * ch);
      }
      c.bmp.pixels.push_back(raw);
      c.expected.push_back(rgb);
    }
  }
  return c;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back(PaletteCase("1 bit, width not a multiple of 8", 1, 13, 6, 2, false));
  cases.push_back(PaletteCase("4 bits, top-down", 4, 7, 5, 16, true));
  cases.push_back(PaletteCase("8 bits, 256 colours", 8, 33, 9, 256, false));
  cases.push_back(PaletteCase("4 bits, 3 colours used", 4, 9, 4, 3, false));
  cases.push_back(PaletteCase("8 bits, core header", 8, 10, 3, 256, false, TestBmp::Header::kCore));
  // One-pixel rows are Sub-filtered like every other row.
  cases.push_back(PaletteCase("1 bit, one pixel", 1, 1, 1, 2, false));
  cases.push_back(PaletteCase("8 bits, one pixel wide", 8, 1, 7, 256, true));
  {
    // Pixels that point past a short colour table get black entries.
    Case c = PaletteCase("8 bits, index past the colour table", 8, 12, 4, 5, false);
    // Index 9 needs a PLTE of 10 entries, so the expected table is the 5 greys plus 5 zero
    // entries.
    c.bmp.pixels[7] = 9;
    c.expected = c.bmp.pixels;
    c.palette.resize(10, 0);
    cases.push_back(c);
  }
  // A 5-pixel row is 15 bytes, padded to 16 in the file.
  for (bool topDown : {false, true}) {
    Case c;
    c.name = topDown ? "24 bits, top-down" : "24 bits, bottom-up, padded rows";
    c.bmp.bits = 24;
    c.bmp.width = 5;
    c.bmp.height = 4;
    c.bmp.topDown = topDown;
    c.bmp.pixels = Pattern(5, 4, [](int x, int y) {
      return static_cast<uint32_t>(((x * 50) << 16) | ((y * 60) << 8) | ((x * y * 9) & 0xFF));
    });
    c.expected = c.bmp.pixels;
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "24 bits, core header";
    c.bmp.bits = 24;
    c.bmp.width = 3;
    c.bmp.height = 3;
    c.bmp.header = TestBmp::Header::kCore;
    c.bmp.pixels =
        Pattern(3, 3, [](int x, int y) { return static_cast<uint32_t>(x * 0x405060 + y); });
    c.expected = c.bmp.pixels;
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "24 bits, one pixel wide";
    c.bmp.bits = 24;
    c.bmp.height = 6;
    c.bmp.pixels = Pattern(1, 6, [](int, int y) { return static_cast<uint32_t>(y * 0x2A1B0C); });
    c.expected = c.bmp.pixels;
    cases.push_back(c);
  }
  // The expected values match rounding v * 255 / max: 16 of 31 gives 131.6, so 132, and 32 of 63
  // gives 129.5, so 130.
  const uint32_t five[3][3] = {{0, 16, 31}, {0, 16, 31}, {0, 16, 31}};
  const uint8_t fiveTo8[3][3] = {{0, 132, 255}, {0, 132, 255}, {0, 132, 255}};
  const uint32_t m555[3] = {0x7C00, 0x03E0, 0x001F};
  cases.push_back(MaskCase("16 bits, BI_RGB (5-5-5)", 16, false, m555, five, fiveTo8));
  const uint32_t m565[3] = {0xF800, 0x07E0, 0x001F};
  const uint32_t sixGreen[3][3] = {{0, 16, 31}, {0, 32, 63}, {0, 16, 31}};
  const uint8_t sixTo8[3][3] = {{0, 132, 255}, {0, 130, 255}, {0, 132, 255}};
  cases.push_back(MaskCase("16 bits, BI_BITFIELDS (5-6-5)", 16, true, m565, sixGreen, sixTo8));
  const uint32_t eight[3][3] = {{0, 128, 255}, {0, 77, 255}, {0, 200, 255}};
  const uint8_t eightTo8[3][3] = {{0, 128, 255}, {0, 77, 255}, {0, 200, 255}};
  const uint32_t m888[3] = {0xFF0000, 0x00FF00, 0x0000FF};
  cases.push_back(MaskCase("32 bits, BI_RGB, fourth byte ignored", 32, false, m888, eight, eightTo8,
                           TestBmp::Header::kInfo, 0xA5000000));
  // Reversed masks put red in the lowest byte, so the channels must be found from the masks, not
  // from fixed positions.
  const uint32_t swapped[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
  cases.push_back(MaskCase("32 bits, BI_BITFIELDS in a v5 header", 32, true, swapped, eight,
                           eightTo8, TestBmp::Header::kV5, 0xFF000000));
  // 512 of 1023 scales to 127.6, so 128.
  const uint32_t m101010[3] = {0x3FF00000, 0x000FFC00, 0x000003FF};
  const uint32_t ten[3][3] = {{0, 512, 1023}, {0, 512, 1023}, {0, 512, 1023}};
  const uint8_t tenTo8[3][3] = {{0, 128, 255}, {0, 128, 255}, {0, 128, 255}};
  cases.push_back(MaskCase("32 bits, 10-bit channels in a v3 header", 32, true, m101010, ten,
                           tenTo8, TestBmp::Header::kV3));
  return cases;
}

// Runs both external checkers on the file; a non-zero exit fails the test and prints what the tool
// said.
void ExpectValidPng(const fs::path& file) {
  std::string output;
  EXPECT_EQ(RunCommand("pngcheck " + Quoted(file.string()), &output), 0) << output;
  EXPECT_EQ(RunCommand("pngfix " + Quoted(file.string()), &output), 0) << output;
}

// Lists file names so a test can show that no temporary file was left beside the target.
std::set<std::string> FolderContents(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(SupportGraphicsTest, EveryBmpKindBecomesAPngWithTheSamePixels) {
  TempDir dir;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const fs::path bmp = dir / "in.bmp", png = dir / "out.png";
    WriteFile(bmp, EncodeBmp(c.bmp));
    const std::string before = ReadFile(bmp);
    ASSERT_TRUE(ConvertBmpToPng(bmp.string(), png.string()));
    // Compares the bytes read before and after the conversion.
    EXPECT_EQ(ReadFile(bmp), before);  // the source is left alone
    ExpectValidPng(png);
    const DecodedPng decoded = DecodePng(ReadFile(png));
    EXPECT_EQ(decoded.width, static_cast<uint32_t>(c.bmp.width));
    EXPECT_EQ(decoded.height, static_cast<uint32_t>(c.bmp.height));
    EXPECT_EQ(decoded.interlace, 0);
    // Every row of every case, including one-pixel rows, must use filter type 1, Sub.
    EXPECT_EQ(decoded.filters, std::set<int>{1});
    if (c.bmp.bits <= 8) {
      EXPECT_EQ(decoded.colorType, 3);
      EXPECT_EQ(decoded.bitDepth, c.bmp.bits);
      EXPECT_EQ(decoded.palette, c.palette);
      // PNG needs PLTE before the image data for colour type 3; here it must directly follow IHDR.
      EXPECT_EQ(decoded.chunks.front(), "IHDR");
      EXPECT_EQ(decoded.chunks[1], "PLTE");
    } else {
      EXPECT_EQ(decoded.colorType, 2);  // RGB, no alpha
      EXPECT_EQ(decoded.bitDepth, 8);
      EXPECT_EQ(std::count(decoded.chunks.begin(), decoded.chunks.end(), "PLTE"), 0);
    }
    EXPECT_EQ(std::count(decoded.chunks.begin(), decoded.chunks.end(), "tRNS"), 0);
    EXPECT_EQ(decoded.chunks.back(), "IEND");
    EXPECT_EQ(decoded.pixels, c.expected);
  }
  // One PNG name was reused for all cases, so exactly the two files remain.
  EXPECT_EQ(FolderContents(dir.path()), (std::set<std::string>{"in.bmp", "out.png"}));
}

TEST(SupportGraphicsTest, LevelIsClampedAndASecondConversionOverwrites) {
  TempDir dir;
  TestBmp b;
  b.width = 300;
  b.height = 200;  // large enough for several IDAT chunks at level 0
  b.pixels = Pattern(300, 200, [](int x, int y) {
    return static_cast<uint32_t>(((x / 10) * 0x102030 + (y / 7) * 0x030201) & 0xFFFFFF);
  });
  const fs::path bmp = dir / "in.bmp";
  WriteFile(bmp, EncodeBmp(b));
  auto convert = [&](int level) {
    const fs::path png = dir / ("level" + std::to_string(level) + ".png");
    EXPECT_TRUE(ConvertBmpToPng(bmp.string(), png.string(), level));
    return ReadFile(png);
  };
  const std::string nine = convert(9), zero = convert(0);
  EXPECT_NE(nine, zero);
  // Level 0 gives stored blocks, so level 9 must be smaller for this repetitive pattern.
  EXPECT_LT(nine.size(), zero.size());
  // Any level above 9 behaves as 9, and any level below 0 as 0, up to the int limits.
  for (int level : {10, 100, 1000, INT32_MAX}) EXPECT_EQ(convert(level), nine) << level;
  for (int level : {-1, -5, INT32_MIN}) EXPECT_EQ(convert(level), zero) << level;
  const fs::path png = dir / "twice.png";
  ASSERT_TRUE(ConvertBmpToPng(bmp.string(), png.string()));
  EXPECT_EQ(ReadFile(png), nine);  // the two-argument form is level 9
  // Converting again onto an existing PNG replaces its bytes.
  ASSERT_TRUE(ConvertBmpToPng(bmp.string(), png.string(), 0));
  EXPECT_EQ(ReadFile(png), zero);
  EXPECT_EQ(DecodePng(zero).pixels, b.pixels);
  ExpectValidPng(dir / "level0.png");
}

// Every refusal: false, no target (an existing one keeps its bytes), nothing
// printed, nothing left beside it.
TEST(SupportGraphicsTest, BadSourcesAndTargetsGiveFalseAndLeaveNoTarget) {
  // A 4x3 24-bit image; patched() overwrites bytes of its encoding at offsets in the file and info
  // headers.
  TestBmp good;
  good.width = 4;
  good.height = 3;
  good.pixels.assign(12, 0x123456);
  const std::string valid = EncodeBmp(good);
  auto patched = [&](size_t at, std::initializer_list<int> bytes) {
    std::string s = valid;
    for (int b : bytes) s[at++] = static_cast<char>(b);
    return s;
  };
  TestBmp palette = good;
  palette.bits = 8;
  palette.palette = Grey(4);
  palette.colorsUsed = 4;
  // Index 1 in a four-entry table, so this file converts unless one byte is changed.
  palette.pixels.assign(12, 1);
  const std::string paletted = EncodeBmp(palette);
  const struct {
    const char* name;
    std::string bytes;
  } sources[] = {
      {"text file", "this is not a bitmap, just some text\n"},
      {"empty file", ""},
      {"file header only", valid.substr(0, 14)},
      {"unknown header size", patched(14, {77, 0, 0, 0})},
      {"two planes", patched(26, {2, 0})},
      {"7 bits per pixel", patched(28, {7, 0})},
      {"width 0", patched(18, {0, 0, 0, 0})},
      {"negative width", patched(18, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"height 0", patched(22, {0, 0, 0, 0})},
      {"run-length compression", patched(30, {1, 0, 0, 0})},
      {"bit fields on 24 bits", patched(30, {3, 0, 0, 0})},
      {"pixel array cut short", valid.substr(0, valid.size() - 1)},
      {"pixel offset past the end", patched(10, {0xFF, 0xFF, 0, 0})},
      {"pixel offset inside the header", patched(10, {20, 0, 0, 0})},
      {"absurd size claimed by a small file",
       patched(18, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F})},
      {"height -2^31", patched(22, {0, 0, 0, 0x80})},
      {"wide row claimed", patched(18, {0x00, 0x00, 0x00, 0x40})},
      {"channel mask with a gap",
       [&] {
         // The red mask 0x00F0F000 has its set bits split in two runs.
         TestBmp b = good;
         b.bits = 32;
         b.bitfields = true;
         b.masks[0] = 0x00F0F000, b.masks[1] = 0x0000000F, b.masks[2] = 0x000F0000;
         return EncodeBmp(b);
       }()},
      {"colour table runs into the pixels",
       [&] {
         std::string s = paletted;
         // Offset 46 is the colours-used field after the 14-byte file header; 100 entries of 4
         // bytes would overlap the pixel array.
         s[46] = 100;  // colours used
         return s;
       }()},
  };
  TempDir dir;
  // Captured so the test can show that no refusal printed anything.
  testing::internal::CaptureStderr();
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    const fs::path bmp = dir / "in.bmp", png = dir / "out.png";
    WriteFile(bmp, source.bytes);
    EXPECT_FALSE(ConvertBmpToPng(bmp.string(), png.string()));
    EXPECT_FALSE(fs::exists(png));
    // Checks that the failed conversion left no temporary file beside the missing target.
    EXPECT_EQ(FolderContents(dir.path()), std::set<std::string>{"in.bmp"});
  }
  const fs::path bmp = dir / "in.bmp";
  WriteFile(bmp, valid);
  // Covers a missing source, a folder as source, a target in a missing folder, a folder as target,
  // and the source as its own target.
  EXPECT_FALSE(ConvertBmpToPng((dir / "missing.bmp").string(), (dir / "a.png").string()));
  EXPECT_FALSE(ConvertBmpToPng(dir.path().string(), (dir / "b.png").string()));  // a folder
  EXPECT_FALSE(ConvertBmpToPng(bmp.string(), (dir / "no" / "such" / "c.png").string()));
  fs::create_directory(dir / "folder.png");
  EXPECT_FALSE(ConvertBmpToPng(bmp.string(), (dir / "folder.png").string()));
  EXPECT_FALSE(ConvertBmpToPng(bmp.string(), bmp.string()));  // would replace the source
  EXPECT_EQ(ReadFile(bmp), valid);
  // A failed conversion leaves an earlier PNG as it was.
  WriteFile(dir / "old.png", "earlier picture");
  WriteFile(dir / "bad.bmp", valid.substr(0, valid.size() - 5));
  // The truncated source is refused and the earlier PNG at the target keeps its bytes.
  EXPECT_FALSE(ConvertBmpToPng((dir / "bad.bmp").string(), (dir / "old.png").string()));
  EXPECT_EQ(ReadFile(dir / "old.png"), "earlier picture");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(FolderContents(dir.path()),
            (std::set<std::string>{"in.bmp", "folder.png", "old.png", "bad.bmp"}));
}

TEST(SupportGraphicsTest, ReadBmpInfoReportsTheHeaders) {
  TempDir dir;
  // Top-down with 3 colours at 4 bits, so the header holds a short colour table and a negative
  // height.
  Case c = PaletteCase("4 bits", 4, 9, 4, 3, true);
  WriteFile(dir / "a.bmp", EncodeBmp(c.bmp));
  BmpInfo info;
  ASSERT_TRUE(ReadBmpInfo((dir / "a.bmp").string(), info));
  EXPECT_EQ(info.width, 9u);
  EXPECT_EQ(info.height, 4u);
  EXPECT_EQ(info.bitCount, 4);
  EXPECT_TRUE(info.topDown);
  // Only the three listed colours are reported, not the 16 that 4 bits allow.
  EXPECT_EQ(info.palette, c.bmp.palette);
  EXPECT_FALSE(ReadBmpInfo((dir / "none.bmp").string(), info));
}

}  // namespace
}  // namespace rv::test
