// TScreenCapture against a fake desktop (the order of minimise, grab,
// clipboard, event and restore, also when the grab fails), and the BMP file a
// picture is saved to, read back byte by byte and through the PNG converter.
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "GuiFakes.h"
#include "TestSupport.h"
#include "base/Exception.h"
#include "gui/ScreenCapture.h"
#include "image/SupportGraphics.h"
#include "platform/Path.h"

namespace rv::test {
namespace {

namespace fs = std::filesystem;

// Reads the four bytes from `at` as a little-endian unsigned value, as the BMP headers store them:
// the loop starts at the highest byte (at + 3) and shifts it up each step, so bytes 36 00 00 00
// give 54; bytes.at throws if the file is too short, which fails the test instead of reading past
// the end.
std::uint32_t Le32(const std::string& bytes, size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
  return value;
}
// Big-endian counterpart, as PNG stores chunk lengths and sizes: the first byte ends up highest,
// so 00 00 00 0D gives 13.
std::uint32_t Be32(const std::string& bytes, size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
  return value;
}

// The pixels of an 8-bit RGB PNG, rows top down, each 0x00RRGGBB: the chunks
// walked, the IDAT data inflated with zlib and every row's filter undone.
// Empty when the file is not such a PNG.
DesktopImage DecodeRgbPng(const std::string& png) {
  DesktopImage image;
  // Anything shorter than the eight-byte PNG signature, or not starting with it, gives the empty
  // image.
  if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return image;
  std::string compressed;
  int width = 0, height = 0;
  // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence the 12 bytes
  // around the data; the walk stops when fewer than 12 bytes remain, and the CRC is not checked.
  for (size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = Be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    // A chunk whose declared length runs past the end of the file gives the empty image rather
    // than a partial read.
    if (at + 12 + length > png.size()) return image;
    if (type == "IHDR") {
      width = static_cast<int>(Be32(png, at + 8));
      height = static_cast<int>(Be32(png, at + 12));
      // IHDR data starts at at + 8: width, height, then bit depth at +16, colour type at +17 and
      // interlace method at +20; only bit depth 8, colour type 2 (RGB without alpha) and no
      // interlacing are accepted.
      if (png[at + 16] != 8 || png[at + 17] != 2 || png[at + 20] != 0) return image;
    } else if (type == "IDAT") {
      // The zlib stream may be split over several IDAT chunks, so their data are joined in file
      // order before inflating.
      compressed += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  // Every row of `raw` is one filter-type byte plus three bytes per pixel: a 3x2 picture has a
  // stride of 9 and needs 2 * 10 = 20 bytes.
  const size_t stride = static_cast<size_t>(width) * 3;
  std::vector<std::uint8_t> raw((stride + 1) * static_cast<size_t>(height));
  uLongf size = static_cast<uLongf>(raw.size());
  // The inflated data must fill `raw` exactly; a stream that fails or ends short gives the empty
  // image, since the rows could not be told apart.
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                 static_cast<uLong>(compressed.size())) != Z_OK ||
      size != raw.size())
    return image;
  // `previous` starts as zeros because the first row has nothing above it, and the Up, Average and
  // Paeth filters then read 0.
  std::vector<std::uint8_t> previous(stride, 0), row(stride);
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = raw.data() + static_cast<size_t>(y) * (stride + 1);
    const int filter = in[0];
    for (size_t x = 0; x < stride; ++x) {
      // a is the same channel of the pixel on the left (3 bytes back), b the one above, c the one
      // above-left; on the first pixel a and c are 0.
      const int a = x >= 3 ? row[x - 3] : 0, b = previous[x], c = x >= 3 ? previous[x - 3] : 0;
      int predicted = 0;
      // Filter 0 (none) and any unknown type fall to the default and predict 0, so the byte is
      // taken as it stands.
      switch (filter) {
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4: {
          // Paeth: take whichever of a, b, c is closest to a + b - c, ties going to a, then b; for
          // a = 10, b = 20, c = 15, p = 15, so pa = 5, pb = 5, pc = 0 and c is chosen.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          break;
      }
      // The sum wraps modulo 256 through the byte cast, as the PNG filters are defined.
      row[x] = static_cast<std::uint8_t>(in[1 + x] + predicted);
    }
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(x) * 3;
      // Packs R, G and B into 0x00RRGGBB, the layout DesktopImage pixels are compared in.
      image.pixels.push_back(std::uint32_t{row[i]} << 16 | std::uint32_t{row[i + 1]} << 8 |
                             row[i + 2]);
    }
    // The next row predicts from this row's reconstructed bytes, not from its filtered ones.
    previous = row;
  }
  return image;
}

// Builds a width x height picture whose three channels are different byte-masked functions of x
// and y, so a swap of channels or of rows shows up; pixel (0,0) is 0x0007C8 and pixel (1,0) is
// 0x250CC8.
DesktopImage Picture(int width, int height) {
  DesktopImage image{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.pixels.push_back(static_cast<std::uint32_t>((x * 37 + y * 11) & 0xFF) << 16 |
                             static_cast<std::uint32_t>((x * 5 + y * 91 + 7) & 0xFF) << 8 |
                             static_cast<std::uint32_t>((x * y * 13 + 200) & 0xFF));
  return image;
}

// Size and pixels are compared separately, so a failure says which of them differs, and EXPECT
// lets the remaining checks run.
void ExpectSame(const DesktopImage& a, const DesktopImage& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST(SaveBitmapFileTest, RowsBottomUpInBgrPaddedToFourBytes) {
  const TempDir dir;
  const std::string path = platform::TextOf(dir / "shot.bmp");
  // Two rows of three pixels, top row first: each row is 9 bytes of colour, padded to 12.
  const DesktopImage image{3, 2, {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x010203}};
  SaveBitmapFile(image, path);
  const std::string bytes = ReadFile(dir / "shot.bmp");
  // Asserted first, so the offsets read below cannot run past a short file: 54 header bytes plus
  // two padded rows.
  ASSERT_EQ(bytes.size(), 54u + 2 * 12);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  // The file size field at offset 2 must match what was actually written.
  EXPECT_EQ(Le32(bytes, 2), bytes.size());
  EXPECT_EQ(Le32(bytes, 10), 54u);  // pixels right after the two headers
  // The info header that starts at offset 14 is the 40-byte kind, followed by width at 18 and
  // height at 22.
  EXPECT_EQ(Le32(bytes, 14), 40u);
  EXPECT_EQ(Le32(bytes, 18), 3u);
  EXPECT_EQ(Le32(bytes, 22), 2u);              // positive: bottom-up
  // Planes and bit count are two 16-bit fields read together as one 32-bit value: 1 | 24 << 16.
  EXPECT_EQ(Le32(bytes, 26), 1u | 24u << 16);  // one plane, 24 bits
  EXPECT_EQ(Le32(bytes, 30), 0u);              // uncompressed
  // Each pixel is stored B, G, R, the bottom picture row (AABBCC, DDEEFF, 010203) comes first, and
  // each row ends in three zero bytes.
  EXPECT_EQ(bytes.substr(54),
            Bytes({0xCC, 0xBB, 0xAA, 0xFF, 0xEE, 0xDD, 0x03, 0x02, 0x01, 0, 0, 0,  // bottom row
                   0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0x99, 0x88, 0x77, 0, 0, 0}));
}

// Every padding a row can need, read back by our BMP reader and PNG converter.
TEST(SaveBitmapFileTest, PngConverterReadsBackTheSamePixels) {
  const TempDir dir;
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {2, 3}, {3, 2}, {4, 3}, {5, 7}, {17, 5}, {640, 2}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    const DesktopImage image = Picture(s.width, s.height);
    const std::string bmp = platform::TextOf(dir / "shot.bmp");
    const std::string png = platform::TextOf(dir / "shot.png");
    SaveBitmapFile(image, bmp);
    // Row size rounded up to a multiple of 4: width 5 has 15 colour bytes, and (15 + 3) / 4 * 4 =
    // 16.
    const size_t rowBytes = (static_cast<size_t>(s.width) * 3 + 3) / 4 * 4;
    EXPECT_EQ(fs::file_size(dir / "shot.bmp"), 54 + rowBytes * s.height);
    BmpInfo info;
    ASSERT_TRUE(ReadBmpInfo(bmp, info));
    EXPECT_EQ(info.width, static_cast<std::uint32_t>(s.width));
    EXPECT_EQ(info.height, static_cast<std::uint32_t>(s.height));
    EXPECT_EQ(info.bitCount, 24);
    EXPECT_FALSE(info.topDown);
    std::string reason;
    // On failure the converter fills `reason`, which is streamed into the assertion message.
    ASSERT_TRUE(ConvertBmpToPng(bmp, png, 6, &reason)) << reason;
    // Decoding the PNG and comparing with the source picture shows the converter undid both the
    // bottom-up order and the BGR layout.
    ExpectSame(DecodeRgbPng(ReadFile(dir / "shot.png")), image);
  }
}

TEST(SaveBitmapFileTest, ReplacesAnExistingFile) {
  const TempDir dir;
  WriteFile(dir / "shot.bmp", std::string(1000, 'x'));
  // A 1x1 picture is 54 + 4 bytes, so a size of 58 shows the old 1000 bytes were cut away, not
  // just overwritten at the start.
  SaveBitmapFile(Picture(1, 1), platform::TextOf(dir / "shot.bmp"));
  EXPECT_EQ(fs::file_size(dir / "shot.bmp"), 58u);
}

// A file that cannot be written is refused with the library's message, and
// nothing that was there before is lost.
TEST(SaveBitmapFileTest, UnwritablePathThrowsAndLeavesNothingBehind) {
  const TempDir dir;
  // Existing folders named like the target file: the save must not replace them, whether empty or
  // not.
  fs::create_directories(dir / "cartella vuota.bmp");
  WriteFile(dir / "cartella piena.bmp" / "dentro.txt", "x");
  const struct {
    const char* name;
    fs::path path;
  } cases[] = {
      {"missing folder", dir / "manca" / "shot.bmp"},
      {"an empty folder", dir / "cartella vuota.bmp"},
      {"a folder with files", dir / "cartella piena.bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = platform::TextOf(c.path);
    // Recorded before the save, so the check below shows a folder was neither removed nor created.
    const bool wasFolder = fs::is_directory(c.path);
    try {
      SaveBitmapFile(Picture(2, 2), path);
      // Reached only when SaveBitmapFile returned without throwing.
      ADD_FAILURE() << "written";
    } catch (const EFCreateError& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot create file " + path);
    }
    EXPECT_EQ(fs::is_directory(c.path), wasFolder);
    // No regular file may be left behind, not even a partial one.
    EXPECT_FALSE(fs::is_regular_file(c.path));
  }
  // The file inside the non-empty folder keeps its content.
  EXPECT_EQ(ReadFile(dir / "cartella piena.bmp" / "dentro.txt"), "x");

  // An empty picture writes no file either.
  EXPECT_THROW(SaveBitmapFile(DesktopImage{}, platform::TextOf(dir / "vuota.bmp")), Exception);
  EXPECT_FALSE(fs::exists(dir / "vuota.bmp"));
}

TEST(ScreenCaptureTest, SettingsDecideMinimisingAndTheClipboard) {
  const struct {
    bool autoClipboard, minimize;
    std::vector<std::string> events;
  } cases[] = {
      {false, false, {"grab", "OnCapture"}},
      {true, false, {"grab", "clipboard", "OnCapture"}},
      {false, true, {"minimize", "grab", "OnCapture", "restore"}},
      {true, true, {"minimize", "grab", "clipboard", "OnCapture", "restore"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.autoClipboard) + std::to_string(c.minimize));
    FakeGrabber grabber;
    TScreenCapture capture(grabber);
    // Zero delay keeps the test from waiting the default 500 ms.
    capture.Delay = 0;
    capture.Auto = c.autoClipboard;
    capture.Minimize = c.minimize;
    TScreenCapture* sender = nullptr;
    // The handler writes to the same event log as the grabber, so its position between grab,
    // clipboard and restore is part of the expected order.
    capture.OnCapture = [&](TScreenCapture& raisedBy) {
      sender = &raisedBy;
      grabber.events.push_back("OnCapture");
      ExpectSame(raisedBy.Bitmap(), grabber.desktop);  // the picture is taken by then
    };
    const DesktopImage picture = capture.CaptureDesktop();
    EXPECT_EQ(grabber.events, c.events);
    EXPECT_EQ(sender, &capture);
    ExpectSame(picture, grabber.desktop);
    // The clipboard holds the picture only when Auto is on; otherwise it is not looked at.
    if (c.autoClipboard) ExpectSame(grabber.clipboard, picture);
  }
}

TEST(ScreenCaptureTest, ApplicationIsRestoredWhenTheGrabFails) {
  const struct {
    const char* name;
    DesktopImage desktop;
    bool grabberThrows;
  } cases[] = {
      {"empty picture", {}, false},
      {"no height", {4, 0, {}}, false},
      {"fewer pixels than the size", {4, 3, {1, 2, 3}}, false},
      {"the grabber throws", Picture(2, 2), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGrabber grabber;
    TScreenCapture capture(grabber);
    capture.Delay = 0;
    // Default settings, so Minimize is on; the good picture taken here lets the end check that a
    // failed grab does not replace it.
    const DesktopImage first = capture.CaptureDesktop();  // a good one first
    // Only the failing capture's events are compared below.
    grabber.events.clear();
    grabber.desktop = c.desktop;
    grabber.throwOnGrab = c.grabberThrows;
    bool raised = false;
    capture.OnCapture = [&](TScreenCapture&) { raised = true; };
    if (c.grabberThrows) {
      // When the grabber itself throws, its own exception comes out unchanged.
      EXPECT_THROW(capture.CaptureDesktop(), std::runtime_error);
    } else {
      try {
        capture.CaptureDesktop();
        ADD_FAILURE() << "no error";
      } catch (const EOutOfResources& error) {
        // A picture that is empty, has no height or has fewer pixels than its size is refused with
        // this exception and message.
        EXPECT_STREQ(error.what(), "Cannot read the screen");
      }
    }
    // Even on failure the application is restored after the grab; neither the clipboard nor the
    // capture event takes place.
    EXPECT_EQ(grabber.events, (std::vector<std::string>{"minimize", "grab", "restore"}));
    EXPECT_FALSE(raised);
    ExpectSame(capture.Bitmap(), first);  // the last picture stays
  }
}

TEST(ScreenCaptureTest, EveryCaptureReturnsItsOwnCopy) {
  FakeGrabber grabber;
  TScreenCapture capture(grabber);
  capture.Delay = 0;
  capture.Auto = false;
  capture.Minimize = false;
  // Not const: it is altered further down to show the copies are independent.
  DesktopImage first = capture.CaptureDesktop();
  const DesktopImage second = capture.CaptureDesktop();
  // The desktop the grabber returns changes between grabs, so the two pictures differ.
  EXPECT_NE(first.pixels, second.pixels);  // the desktop changed in between
  ExpectSame(capture.Bitmap(), second);
  // Altering the first copy changes neither the stored picture nor the second copy.
  first.pixels.assign(first.pixels.size(), 0xFF0000);
  first.width = 1;
  ExpectSame(capture.Bitmap(), second);
  // The second copy keeps the grabber's width of 4 and its own pixels.
  EXPECT_EQ(second.width, 4);
  EXPECT_NE(second.pixels[1], 0xFF0000u);
}

TEST(ScreenCaptureTest, DefaultsAndVersion) {
  FakeGrabber grabber;
  TScreenCapture capture(grabber);
  EXPECT_TRUE(capture.Auto);
  EXPECT_EQ(capture.Delay, 500);
  EXPECT_EQ(capture.DelayStyle, wsSleep);
  EXPECT_TRUE(capture.Minimize);
  EXPECT_EQ(capture.Version(), "TScreenCapture v1.0");
  // SetVersion leaves the version text unchanged.
  capture.SetVersion("altro");
  EXPECT_EQ(capture.Version(), "TScreenCapture v1.0");
  // Before any capture the stored picture is empty.
  EXPECT_TRUE(capture.Bitmap().Empty());
}

// wsDelay handles the program's events while it waits; wsSleep does not.
TEST(ScreenCaptureTest, DelayStyleDecidesWhetherEventsRunDuringTheWait) {
  const struct {
    TDelayStyle style;
    int delay;
    int minProcessed, maxProcessed;
  } cases[] = {
      {wsSleep, 0, 0, 0},
      {wsDelay, 0, 1, 1},  // one pass, then the time is up
      {wsSleep, 30, 0, 0},
      {wsDelay, 30, 2, 1000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.style) + " " + std::to_string(c.delay));
    FakeGrabber grabber;
    TScreenCapture capture(grabber);
    capture.Auto = false;
    capture.Minimize = false;
    capture.DelayStyle = c.style;
    capture.Delay = c.delay;
    const auto start = std::chrono::steady_clock::now();
    capture.CaptureDesktop();
    const auto waited = std::chrono::steady_clock::now() - start;
    // Both styles wait at least the delay; only the event handling differs.
    EXPECT_GE(waited, std::chrono::milliseconds(c.delay));
    EXPECT_GE(grabber.processed, c.minProcessed);
    EXPECT_LE(grabber.processed, c.maxProcessed);
  }
}

}  // namespace
}  // namespace rv::test
