// The BMP reader and the PNG conversion: any bytes as the BMP file, converted
// into a PNG beside it at a level taken from the input's length (-1 to 10, so
// the clamping runs too).
//
// Beyond "no crash": a conversion that succeeds writes a PNG that libpng reads
// whole, with the size and the kind of image the BMP's headers announce; one
// that fails leaves no target and no scratch file behind.
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "image/SupportGraphics.h"

namespace {

using namespace rv;
namespace fs = fuzz::fs;

void CheckPng(const fs::path& target, const BmpInfo& info) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, target.string().c_str()))
    fuzz::Fail(std::string("the PNG does not read: ") + image.message);
  if (image.width != info.width || image.height != info.height)
    fuzz::Fail("the PNG's size is not the BMP's");
  const bool palette = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  if (palette != (info.bitCount <= 8)) fuzz::Fail("the PNG's colour type does not fit the BMP");
  // A short colour table is padded up to the largest index the pixels use.
  if (palette && (image.colormap_entries < info.palette.size() ||
                  image.colormap_entries > (1u << info.bitCount)))
    fuzz::Fail("the PNG's palette does not fit the BMP's colour table");
  if ((image.format & PNG_FORMAT_FLAG_ALPHA) != 0) fuzz::Fail("the PNG has an alpha channel");

  // Decoding every row checks the compressed data and the chunk checksums.
  image.format = PNG_FORMAT_RGB;
  const size_t bytes = PNG_IMAGE_SIZE(image);
  const std::unique_ptr<uint8_t[]> pixels(new uint8_t[bytes]);
  if (!png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr))
    fuzz::Fail(std::string("the PNG's image data does not decode: ") + image.message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path source = fuzz::Scratch() / "in.bmp";
  static const fs::path target = fuzz::Scratch() / "out.png";
  fuzz::WriteBytes(source, data, size);
  std::error_code ignored;
  fs::remove(target, ignored);

  const int level = static_cast<int>(size % 12) - 1;
  const bool converted = ConvertBmpToPng(source.string(), target.string(), level);

  if (fuzz::ReadBytes(source) != std::string(reinterpret_cast<const char*>(data), size))
    fuzz::Fail("the conversion changed its source");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fuzz::Scratch())) ++entries;
  if (entries != (converted ? 2u : 1u)) fuzz::Fail("the conversion left files behind");
  if (!converted) return 0;

  BmpInfo info;
  if (!ReadBmpInfo(source.string(), info)) fuzz::Fail("a converted BMP does not read its headers");
  CheckPng(target, info);
  return 0;
}
