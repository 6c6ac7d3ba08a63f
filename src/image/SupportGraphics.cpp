// BMP reader, and the conversion that hands its rows to the PNG writer.
//
// BMP layout (little-endian):
//
//   file header   14 bytes: "BM", file size (4, not trusted), reserved (4),
//                 offset of the pixel array (4)
//   info header   its own size first (4): 12 = core header (width, height as
//                 16-bit, planes, bits); 40/52/56/108/124 = info header v1..v5
//                 (width, height as signed 32-bit, negative = top-down, planes,
//                 bits, compression, image size, resolution, colours used,
//                 colours important; from 52 bytes on the red, green, blue
//                 masks follow inside the header)
//   masks         3 x 4 bytes after a 40-byte header with BI_BITFIELDS
//   colour table  up to 2^bits entries for 1, 4, 8 bits: B, G, R (, 0)
//   pixel array   rows of ceil(width * bits / 32) * 4 bytes, bottom row first
//                 unless the height is negative
#include "image/SupportGraphics.h"

#include <algorithm>
#include <new>
#include <optional>
#include <span>

#include "base/LittleEndian.h"
#include "image/PngWriter.h"
#include "platform/File.h"
#include "platform/Platform.h"

namespace rv {

namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;

// A plain file opened for reading (never a pipe or device, which could block),
// with its size noted once.
struct InputFile {
  explicit InputFile(const std::string& path) : file(path, platform::File::Mode::kRead) {
    if (file.IsOpen()) size = file.Size().value_or(0);
  }
  bool IsOpen() const { return file.IsOpen(); }
  // Exactly `count` bytes at `offset`, or false.
  bool ReadAt(uint64_t offset, uint8_t* data, size_t count) {
    return le::Fits(size, offset, count) && file.ReadAt(offset, data, count);
  }

  platform::File file;
  uint64_t size = 0;
};

// One channel of a BI_BITFIELDS (or 16/32-bit BI_RGB) pixel.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;  // mask >> shift; 0 for an absent channel

  // False for a mask whose bits are not contiguous.
  bool Set(uint32_t m) {
    mask = m;
    shift = 0;
    max = 0;
    if (m == 0) return true;
    while (((m >> shift) & 1) == 0) ++shift;
    max = m >> shift;
    return (max & (max + 1)) == 0;
  }
  uint8_t Value(uint32_t pixel) const {
    if (max == 0) return 0;
    const uint64_t v = (pixel & mask) >> shift;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// The headers of a BMP, checked against the file.
struct BmpLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  int bits = 0;
  bool topDown = false;
  uint64_t pixelOffset = 0;
  uint64_t stride = 0;            // bytes per row in the file
  Channel red, green, blue;       // 16 and 32 bits
  bool standard32 = false;        // 32 bits as B, G, R, unused
  std::vector<uint32_t> palette;  // 0x00RRGGBB, 1..2^bits entries for 1, 4, 8 bits
};

// `reason` tells why when it returns false.
bool ParseBmp(InputFile& file, BmpLayout& bmp, const char*& reason) {
  uint8_t head[kFileHeaderSize + 4];
  reason = "not a BMP file";
  if (!file.ReadAt(0, head, sizeof head) || head[0] != 'B' || head[1] != 'M') return false;
  reason = "a BMP header, bit depth or compression the reader does not take, or a damaged one";
  bmp.pixelOffset = le::GetOr0<uint32_t>(head, 10);
  const uint32_t headerSize = le::GetOr0<uint32_t>(head, 14);
  if (headerSize != kCoreHeaderSize && headerSize != kInfoHeaderSize && headerSize != 52 &&
      headerSize != 56 && headerSize != 108 && headerSize != 124)
    return false;
  uint8_t header[124];
  if (!file.ReadAt(kFileHeaderSize, header, headerSize)) return false;
  const std::span<const uint8_t> h(header, headerSize);

  uint32_t compression = kBiRgb;
  uint32_t colorsUsed = 0;
  uint64_t tableOffset = kFileHeaderSize + headerSize;
  size_t entrySize = 4;
  uint32_t masks[3] = {0, 0, 0};
  uint32_t planes;
  if (headerSize == kCoreHeaderSize) {
    bmp.width = le::GetOr0<uint16_t>(h, 4);
    bmp.height = le::GetOr0<uint16_t>(h, 6);
    planes = le::GetOr0<uint16_t>(h, 8);
    bmp.bits = static_cast<int>(le::GetOr0<uint16_t>(h, 10));
    entrySize = 3;
    if (bmp.bits != 1 && bmp.bits != 4 && bmp.bits != 8 && bmp.bits != 24) return false;
  } else {
    const int32_t width = static_cast<int32_t>(le::GetOr0<uint32_t>(h, 4));
    const int32_t height = static_cast<int32_t>(le::GetOr0<uint32_t>(h, 8));
    planes = le::GetOr0<uint16_t>(h, 12);
    bmp.bits = static_cast<int>(le::GetOr0<uint16_t>(h, 14));
    compression = le::GetOr0<uint32_t>(h, 16);
    colorsUsed = le::GetOr0<uint32_t>(h, 32);
    if (width <= 0 || height == 0 || height == INT32_MIN) return false;
    bmp.width = static_cast<uint32_t>(width);
    bmp.topDown = height < 0;
    bmp.height = static_cast<uint32_t>(height < 0 ? -height : height);
    if (compression == kBiBitfields) {
      if (bmp.bits != 16 && bmp.bits != 32) return false;
      uint8_t m[12];
      if (headerSize >= 52) {
        std::copy_n(h.begin() + 40, 12, m);
      } else {
        if (!file.ReadAt(tableOffset, m, sizeof m)) return false;
        tableOffset += sizeof m;
      }
      for (size_t i = 0; i < 3; ++i) masks[i] = le::GetOr0<uint32_t>(m, 4 * i);
    } else if (compression != kBiRgb) {
      return false;  // run-length and embedded JPEG/PNG images are not taken
    }
  }
  if (planes != 1 || bmp.width == 0 || bmp.height == 0) return false;
  if (bmp.bits != 1 && bmp.bits != 4 && bmp.bits != 8 && bmp.bits != 16 && bmp.bits != 24 &&
      bmp.bits != 32)
    return false;

  if (bmp.bits <= 8) {
    const uint32_t full = 1u << bmp.bits;
    uint64_t count;
    if (headerSize == kCoreHeaderSize) {
      // The core header has no count: the table fills the room before the pixels.
      if (bmp.pixelOffset < tableOffset) return false;
      count = std::min<uint64_t>(full, (bmp.pixelOffset - tableOffset) / entrySize);
    } else {
      count = colorsUsed == 0 ? full : std::min(colorsUsed, full);
    }
    if (count == 0 || tableOffset + count * entrySize > bmp.pixelOffset) return false;
    uint8_t table[256 * 4];
    if (!file.ReadAt(tableOffset, table, count * entrySize)) return false;
    bmp.palette.resize(count);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = table + i * entrySize;
      bmp.palette[i] = (uint32_t{e[2]} << 16) | (uint32_t{e[1]} << 8) | e[0];
    }
  } else if (bmp.pixelOffset < tableOffset) {
    return false;  // pixels inside the headers
  }

  if (bmp.bits == 16 || bmp.bits == 32) {
    if (compression == kBiRgb && bmp.bits == 16) {
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (compression == kBiRgb) {
      masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
    }
    if (bmp.bits == 16 && (masks[0] | masks[1] | masks[2]) > 0xFFFF) return false;
    if (!bmp.red.Set(masks[0]) || !bmp.green.Set(masks[1]) || !bmp.blue.Set(masks[2])) return false;
    bmp.standard32 =
        bmp.bits == 32 && masks[0] == 0xFF0000 && masks[1] == 0x00FF00 && masks[2] == 0x0000FF;
  }

  // Every row must be in the file: nothing is allocated for a size the file
  // does not back.
  bmp.stride = (uint64_t{bmp.width} * static_cast<uint64_t>(bmp.bits) + 31) / 32 * 4;
  const uint64_t pixelBytes = bmp.stride * bmp.height;  // < 2^31 * 2^32 * 4 / 32: no overflow
  reason = "truncated pixel data";
  if (!le::Fits(file.size, bmp.pixelOffset, pixelBytes)) return false;
  reason = "too large for a PNG";
  return bmp.width <= kPngMaxDimension && bmp.height <= kPngMaxDimension;
}

// Rows of the BMP in PNG order (top first) and PNG layout.
class RowSource {
 public:
  RowSource(InputFile& file, const BmpLayout& bmp)
      : m_file(file),
        m_bmp(bmp),
        m_raw(static_cast<size_t>(bmp.stride)),
        m_row(bmp.bits <= 8 ? 0 : size_t{bmp.width} * 3) {}

  size_t PackedBytes() const { return (size_t{m_bmp.width} * m_bmp.bits + 7) / 8; }

  // The file's row `y` counted from the top; null on a read error.
  const uint8_t* RawRow(uint32_t y) {
    const uint64_t index = m_bmp.topDown ? y : m_bmp.height - 1 - y;
    if (!m_file.ReadAt(m_bmp.pixelOffset + index * m_bmp.stride, m_raw.data(), m_raw.size()))
      return nullptr;
    return m_raw.data();
  }

  // Row `y` as PNG wants it: the packed indices, or R, G, B per pixel.
  const uint8_t* Row(uint32_t y) {
    const uint8_t* raw = RawRow(y);
    if (!raw || m_bmp.bits <= 8) return raw;
    uint8_t* out = m_row.data();
    const size_t width = m_bmp.width;
    if (m_bmp.bits == 24) {
      for (size_t x = 0; x < width; ++x, raw += 3, out += 3) {
        out[0] = raw[2];
        out[1] = raw[1];
        out[2] = raw[0];
      }
    } else if (m_bmp.standard32) {
      for (size_t x = 0; x < width; ++x, raw += 4, out += 3) {
        out[0] = raw[2];
        out[1] = raw[1];
        out[2] = raw[0];
      }
    } else {
      const size_t step = m_bmp.bits / 8;
      for (size_t x = 0; x < width; ++x, raw += step, out += 3) {
        const std::span<const uint8_t> at(raw, step);
        const uint32_t pixel = step == 2 ? le::GetOr0<uint16_t>(at) : le::GetOr0<uint32_t>(at);
        out[0] = m_bmp.red.Value(pixel);
        out[1] = m_bmp.green.Value(pixel);
        out[2] = m_bmp.blue.Value(pixel);
      }
    }
    return m_row.data();
  }

  // The largest palette index any pixel uses, or -1 on a read error.
  int LargestIndex() {
    int largest = 0;
    const uint32_t perByte = 8 / m_bmp.bits;
    const uint32_t mask = (1u << m_bmp.bits) - 1;
    for (uint32_t y = 0; y < m_bmp.height; ++y) {
      const uint8_t* raw = RawRow(y);
      if (!raw) return -1;
      for (uint32_t x = 0; x < m_bmp.width; ++x) {
        const uint32_t shift = 8 - m_bmp.bits * (x % perByte + 1);
        largest = std::max(largest, static_cast<int>((raw[x / perByte] >> shift) & mask));
      }
    }
    return largest;
  }

 private:
  InputFile& m_file;
  const BmpLayout& m_bmp;
  std::vector<uint8_t> m_raw;  // one row of the file
  std::vector<uint8_t> m_row;  // one RGB row for 16, 24 and 32 bits
};

// Why `path` cannot be opened for reading.
std::string OpenFailure(const std::string& path) {
  const std::string reason =
      platform::NotAFileReason(platform::Platform::Default().GetEntryKind(path));
  return reason.empty() ? "the file cannot be opened for reading" : reason;
}

bool Convert(const std::string& source, const std::string& target, int level, std::string& reason) {
  InputFile file(source);
  if (!file.IsOpen()) {
    reason = OpenFailure(source);
    return false;
  }
  BmpLayout bmp;
  const char* parseFailure = nullptr;
  if (!ParseBmp(file, bmp, parseFailure)) {
    reason = parseFailure;
    return false;
  }
  // The source stays as it is, whatever name (a link, a hard link) leads to it.
  const std::optional<platform::FileId> targetId = platform::Platform::Default().GetFileId(target);
  if (targetId && targetId == file.file.Id()) {
    reason = "the target is the source file";
    return false;
  }

  RowSource rows(file, bmp);
  PngImage image;
  image.width = bmp.width;
  image.height = bmp.height;
  if (bmp.bits <= 8) {
    image.bitDepth = bmp.bits;
    image.palette = bmp.palette;
    // A short colour table is padded with black up to the largest index the
    // pixels use, so that every pixel has a colour in the PNG.
    if (image.palette.size() < (1u << bmp.bits)) {
      const int largest = rows.LargestIndex();
      if (largest < 0) {
        reason = "truncated pixel data";
        return false;
      }
      image.palette.resize(std::max(image.palette.size(), static_cast<size_t>(largest) + 1), 0);
    }
  }

  // Written beside the target and renamed over it: a failure never leaves a
  // partial PNG behind.
  platform::ReplacementFile replacement(target);
  platform::File out = replacement.TakeFile();
  if (!out.IsOpen()) {
    reason = "the PNG file cannot be created";
    return false;
  }
  if (!WritePng(out, image, level, [&rows](uint32_t y) { return rows.Row(y); }) || !out.Sync() ||
      !out.Close()) {
    reason = "the pixels cannot be read or the PNG file cannot be written";
    return false;
  }
  if (!replacement.Commit()) {
    reason = "the PNG file cannot replace the target";
    return false;
  }
  return true;
}

}  // namespace

bool ReadBmpInfo(const std::string& path, BmpInfo& info) {
  try {
    InputFile file(path);
    BmpLayout bmp;
    const char* reason = nullptr;
    if (!file.IsOpen() || !ParseBmp(file, bmp, reason)) return false;
    info.width = bmp.width;
    info.height = bmp.height;
    info.bitCount = bmp.bits;
    info.topDown = bmp.topDown;
    info.palette = bmp.palette;
    return true;
  } catch (...) {
    return false;
  }
}

bool ConvertBmpToPng(const std::string& source, const std::string& target) {
  return ConvertBmpToPng(source, target, 100);
}

bool ConvertBmpToPng(const std::string& source, const std::string& target, int level) {
  return ConvertBmpToPng(source, target, level, nullptr);
}

bool ConvertBmpToPng(const std::string& source, const std::string& target, int level,
                     std::string* reason) {
  level = std::clamp(level, 0, 9);
  std::string why;
  bool converted = false;
  try {
    converted = Convert(source, target, level, why);
  } catch (const std::bad_alloc&) {
    why = "not enough memory";
  } catch (...) {
    why = "an unexpected error";
  }
  if (reason) *reason = converted ? std::string() : why;
  return converted;
}

}  // namespace rv
