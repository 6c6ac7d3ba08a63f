// PNG layout (big-endian numbers):
//
//   signature  89 50 4E 47 0D 0A 1A 0A
//   chunk      length of the data (4), type (4), data, CRC-32 of type and data (4)
//   IHDR       width (4), height (4), bit depth, colour type (2 RGB, 3 palette),
//              compression 0, filter method 0, interlace 0
//   PLTE       R, G, B per palette entry
//   IDAT       the zlib stream of the filtered rows, split over as many chunks
//              as it takes; each row is its filter type byte followed by the row
//   IEND       no data
#include "image/PngWriter.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/File.h"

namespace rv {

namespace {

constexpr size_t kChunkDataMax = 65535;  // largest IDAT chunk written
constexpr uint8_t kFilterSub = 1;
// Level 9's matcher, as zlib sets it, apart from the shorter lazy match.
constexpr int kGoodLength = 32;
constexpr int kLazyMatch = 8;
constexpr int kNiceLength = 258;
constexpr int kMaxChain = 4096;
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void PutBe32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v >> 24);
  at[1] = static_cast<uint8_t>(v >> 16);
  at[2] = static_cast<uint8_t>(v >> 8);
  at[3] = static_cast<uint8_t>(v);
}

// Completes the chunk whose data (`size` bytes) sits at `chunk` + 8: length and
// type before it, CRC after it. Returns the whole chunk's size.
size_t SealChunk(uint8_t* chunk, const char (&type)[5], size_t size) {
  PutBe32(chunk, static_cast<uint32_t>(size));
  std::memcpy(chunk + 4, type, 4);
  const uLong crc = crc32(crc32(0, nullptr, 0), chunk + 4, static_cast<uInt>(size + 4));
  PutBe32(chunk + 8 + size, static_cast<uint32_t>(crc));
  return size + 12;
}

// A deflate stream, ended when the object goes.
class Deflater {
 public:
  Deflater() = default;
  ~Deflater() {
    if (m_open) deflateEnd(&m_stream);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool Open(int level, int windowBits) {
    m_open = deflateInit2(&m_stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    // Level 9 keeps its search (chains of 4096, matches up to 258 bytes) but
    // takes a match of 8 bytes or more without looking for a longer one one
    // byte later. On screenshots that second search is a quarter to a third
    // of the time and gains next to nothing: a 1920x1080 desktop comes out
    // 0.06% larger in 24 bits and 0.5% smaller in 8 bits, window pictures
    // within 0.01%.
    return m_open && (level != 9 || deflateTune(&m_stream, kGoodLength, kLazyMatch, kNiceLength,
                                                kMaxChain) == Z_OK);
  }
  z_stream& Stream() { return m_stream; }

 private:
  z_stream m_stream{};
  bool m_open = false;
};

// The IDAT chunks: one chunk's buffer that zlib fills and that is written out
// whenever it is full, and once more at the end.
class IdatWriter {
 public:
  IdatWriter(platform::File& out, uint64_t dataSize) : m_out(out), m_dataSize(dataSize) {}

  // Deflates `size` bytes; `finish` ends the stream after them.
  bool Deflate(z_stream& z, const uint8_t* data, size_t size, bool finish) {
    z.next_in = const_cast<uint8_t*>(data);  // zlib's input pointer is not const
    z.avail_in = static_cast<uInt>(size);
    for (;;) {
      z.next_out = m_chunk.data() + 8 + m_used;
      z.avail_out = static_cast<uInt>(kChunkDataMax - m_used);
      const int result = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
      // Z_BUF_ERROR: no input left to take (the end needs none, so there it is a fault).
      if (result != Z_OK && result != Z_STREAM_END && (result != Z_BUF_ERROR || finish))
        return false;
      m_used = kChunkDataMax - z.avail_out;
      if (m_used == kChunkDataMax && !WriteChunk()) return false;
      if (finish ? result == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) break;
    }
    return !finish || m_used == 0 || WriteChunk();
  }

 private:
  bool WriteChunk() {
    uint8_t* data = m_chunk.data() + 8;
    if (m_first && m_used >= 2) {
      // The zlib header names the smallest window that covers the whole image
      // data: no distance can reach further back, and a decoder needs no more.
      int cinfo = 0;
      while (cinfo < 7 && m_dataSize > (uint64_t{1} << (cinfo + 8))) ++cinfo;
      data[0] = static_cast<uint8_t>((cinfo << 4) | (data[0] & 0x0F));
      data[1] = static_cast<uint8_t>(data[1] & 0xE0);
      data[1] = static_cast<uint8_t>(data[1] + (31 - (data[0] * 256 + data[1]) % 31));
    }
    m_first = false;
    const size_t size = SealChunk(m_chunk.data(), "IDAT", m_used);
    m_used = 0;
    return m_out.Write(m_chunk.data(), size);
  }

  platform::File& m_out;
  uint64_t m_dataSize;  // bytes of filtered rows in the whole image
  std::array<uint8_t, 8 + kChunkDataMax + 4> m_chunk{};
  size_t m_used = 0;  // chunk data held
  bool m_first = true;
};

}  // namespace

bool WritePng(platform::File& out, const PngImage& image, int level, const PngRowSource& row) {
  const bool palette = !image.palette.empty();
  const int bitDepth = palette ? image.bitDepth : 8;
  if (image.width == 0 || image.height == 0 || image.width > kPngMaxDimension ||
      image.height > kPngMaxDimension)
    return false;
  if (palette && ((bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8) ||
                  image.palette.size() > (size_t{1} << bitDepth)))
    return false;
  const uint64_t bitsPerPixel = palette ? bitDepth : 24;
  const uint64_t rowBytes64 = (uint64_t{image.width} * bitsPerPixel + 7) / 8;
  if (rowBytes64 + 1 > UINT32_MAX) return false;  // one row goes to zlib in one call
  const size_t rowBytes = static_cast<size_t>(rowBytes64);
  const size_t bytesPerPixel = palette ? 1 : 3;  // the Sub filter's distance
  // A small image is deflated with the smallest window that holds all its
  // filtered rows and zlib's lookahead of 262 bytes: zlib needs less memory,
  // and the stream is the one libpng writes for the same image and settings.
  const uint64_t dataSize = uint64_t{image.height} * (rowBytes + 1);
  int windowBits = 15;
  while (windowBits > 9 && dataSize + 262 <= (uint64_t{1} << (windowBits - 1))) --windowBits;

  // Signature, IHDR and PLTE in one write.
  std::vector<uint8_t> head(8 + 25 + 12 + 3 * image.palette.size());
  std::memcpy(head.data(), kSignature, 8);
  uint8_t* ihdr = head.data() + 8;
  PutBe32(ihdr + 8, image.width);
  PutBe32(ihdr + 12, image.height);
  ihdr[16] = static_cast<uint8_t>(bitDepth);
  ihdr[17] = palette ? 3 : 2;
  ihdr[18] = ihdr[19] = ihdr[20] = 0;  // deflate, adaptive filtering, no interlace
  size_t headSize = 8 + SealChunk(ihdr, "IHDR", 13);
  if (palette) {
    uint8_t* plte = head.data() + headSize;
    for (size_t i = 0; i < image.palette.size(); ++i) {
      const uint32_t c = image.palette[i];
      plte[8 + 3 * i] = static_cast<uint8_t>(c >> 16);
      plte[8 + 3 * i + 1] = static_cast<uint8_t>(c >> 8);
      plte[8 + 3 * i + 2] = static_cast<uint8_t>(c);
    }
    headSize += SealChunk(plte, "PLTE", 3 * image.palette.size());
  }
  if (!out.Write(head.data(), headSize)) return false;

  Deflater deflater;
  if (!deflater.Open(std::clamp(level, 0, 9), windowBits)) return false;
  IdatWriter idat(out, dataSize);
  std::vector<uint8_t> filtered(rowBytes + 1);
  filtered[0] = kFilterSub;
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* in = row(y);
    if (!in) return false;
    uint8_t* f = filtered.data() + 1;
    const size_t lead = std::min(bytesPerPixel, rowBytes);
    std::memcpy(f, in, lead);  // no pixel to the left
    for (size_t i = lead; i < rowBytes; ++i)
      f[i] = static_cast<uint8_t>(in[i] - in[i - bytesPerPixel]);
    if (!idat.Deflate(deflater.Stream(), filtered.data(), filtered.size(), false)) return false;
  }
  if (!idat.Deflate(deflater.Stream(), nullptr, 0, true)) return false;

  uint8_t iend[12];
  return out.Write(iend, SealChunk(iend, "IEND", 0));
}

}  // namespace rv
