// The PNG writer of the image conversion: the container written by us, the
// image data deflated by zlib, the same bytes on every system.
//
// What it writes: the signature, IHDR (no interlace), PLTE for a palette image,
// the image data with the Sub filter on every row in IDAT chunks of at most
// 65535 bytes, IEND. The image data is deflated one row at a time into one
// chunk's buffer and written as the buffer fills, so memory stays at a few
// rows and one chunk whatever the size of the image.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace rv {

namespace platform {
class File;
}

// Largest width or height a PNG can state.
inline constexpr uint32_t kPngMaxDimension = 0x7FFFFFFF;

struct PngImage {
  uint32_t width = 0;   // 1..kPngMaxDimension
  uint32_t height = 0;  // 1..kPngMaxDimension
  // Empty: 8-bit RGB. Otherwise a palette image of `bitDepth` (1, 2, 4 or 8)
  // bits per pixel with these colours, 0x00RRGGBB, 1..2^bitDepth of them.
  std::vector<uint32_t> palette;
  int bitDepth = 8;
};

// Row `y` (top first) in PNG layout: packed palette indices, or R, G, B per
// pixel; null when it cannot be had.
using PngRowSource = std::function<const uint8_t*(uint32_t y)>;

// Writes `image` to `out` from its current position, deflated at zlib level
// `level` (clamped to 0..9) with the default strategy (level 9 with a shorter
// lazy match, see PngWriter.cpp). False when a row could
// not be had, zlib failed, the image is not one PNG can hold, or a write
// failed: the file then holds part of a PNG, so callers write into a file that
// replaces the target only on success. std::bad_alloc and what `row` throws
// pass through.
bool WritePng(platform::File& out, const PngImage& image, int level, const PngRowSource& row);

}  // namespace rv
