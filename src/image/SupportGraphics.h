// BMP to PNG conversion for the error report's screenshot.
//
// The BMP reader takes what Windows writes and reads: BITMAPCOREHEADER and the
// BITMAPINFOHEADER family (v1 to v5), 1, 4, 8, 16, 24 and 32 bits per pixel,
// uncompressed (BI_RGB) or with channel masks (BI_BITFIELDS, 16 and 32 bits),
// rows bottom-up or top-down. It checks every size against the file before it
// allocates anything, and reads one row at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rv {

// The two-argument form converts at level 100, which is clamped to 9.
bool ConvertBmpToPng(const std::string& source, const std::string& target);

// Writes `target` as a PNG of the BMP `source`: a palette image of the same bit
// depth for 1, 4 and 8 bits per pixel (the BMP's colour table is the palette),
// otherwise 8-bit RGB without alpha. zlib level = `level` clamped to 0..9, the
// Sub filter on every row, no interlace. True when the file was written; on any
// failure false, nothing shown, and `target` is left as it was (the PNG is
// written beside it and renamed over it at the end). The source is never
// changed: a target that is the source file itself is refused.
bool ConvertBmpToPng(const std::string& source, const std::string& target, int level);
// The same; on failure `reason` (when not null) says why in a few English words
// ("not a BMP file", "truncated pixel data", "a folder, not a file", ...).
bool ConvertBmpToPng(const std::string& source, const std::string& target, int level,
                     std::string* reason);

// What the BMP reader found in a file's headers (for tests and tools).
struct BmpInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  int bitCount = 0;
  bool topDown = false;
  std::vector<uint32_t> palette;  // 0x00RRGGBB per entry; empty above 8 bits
};

// Reads and checks the headers of `path`; false when it is not a BMP the
// reader takes or its sizes do not fit the file.
bool ReadBmpInfo(const std::string& path, BmpInfo& info);

}  // namespace rv
