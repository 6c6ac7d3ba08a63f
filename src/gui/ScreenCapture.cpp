/*
 * Takes desktop pictures through a DesktopGrabber and writes them as BMP files. CaptureDesktop
 * minimises the application through a scoped guard, waits, grabs and checks the image, and stores
 * it as the working image. It then serves the clipboard, the OnCapture handler and the caller from
 * it. SaveBitmapFile stands alone: it builds both headers in memory, streams the rows bottom up,
 * and on failure removes only a file it opened itself.
 */
#include "gui/ScreenCapture.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/Exception.h"
#include "platform/File.h"
#include "platform/Path.h"

namespace rv {

namespace {

// Minimises the application for its lifetime when asked to.
class MinimizedApplication {
 public:
  // Restoring in the destructor runs whether the wait, the grab, the clipboard or the handler
  // throws, and only when minimising was asked at construction.
  MinimizedApplication(DesktopGrabber& grabber, bool active)
      : m_grabber(grabber), m_active(active) {
    if (m_active) m_grabber.MinimizeApplication();
  }
  ~MinimizedApplication() {
    if (m_active) m_grabber.RestoreApplication();
  }
  MinimizedApplication(const MinimizedApplication&) = delete;
  MinimizedApplication& operator=(const MinimizedApplication&) = delete;

 private:
  DesktopGrabber& m_grabber;
  bool m_active;
};

}  // namespace

void TScreenCapture::Wait() {
  using Clock = std::chrono::steady_clock;
  // wsSleep blocks the thread; a Delay of zero or less only yields.
  if (DelayStyle == wsSleep) {
    if (Delay > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(Delay));
    else
      std::this_thread::yield();
    return;
  }
  const Clock::time_point start = Clock::now();
  // With wsDelay the do-while processes events at least once even for a Delay of zero or less,
  // then again every millisecond until Delay has passed; steady_clock keeps a change of the system
  // clock from altering the wait.
  do {
    m_grabber.ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (Clock::now() - start < std::chrono::milliseconds(Delay));
}

DesktopImage TScreenCapture::CaptureDesktop() {
  // The guard lives until the function returns, so the clipboard and OnCapture both run while the
  // application is still minimised.
  const MinimizedApplication minimized(m_grabber, Minimize);
  Wait();
  DesktopImage desktop = m_grabber.GrabDesktop();
  // A picture whose pixel count does not match width * height is refused like an unreadable
  // screen; the product is taken in size_t.
  if (desktop.Empty() ||
      desktop.pixels.size() != static_cast<size_t>(desktop.width) * desktop.height)
    Raise<EOutOfResources>("Cannot read the screen");
  m_bitmap = std::move(desktop);
  // The copy is taken before the clipboard call and the handler run.
  DesktopImage picture = m_bitmap;  // the caller's own copy
  if (Auto) m_grabber.SetClipboard(m_bitmap);
  if (OnCapture) OnCapture(*this);
  return picture;
}

// BITMAPFILEHEADER (14 bytes) + BITMAPINFOHEADER (40 bytes), then the rows
// from the bottom up, 3 bytes a pixel (blue, green, red), each row padded to a
// multiple of four bytes.
void SaveBitmapFile(const DesktopImage& image, const std::string& path) {
  constexpr std::uint32_t kHeaders = 14 + 40;
  const auto fail = [&] { Raise<EFCreateError>(FormatText("Cannot create file %s", {path})); };
  if (image.Empty()) fail();
  // Rows are rounded up to four bytes: a width of 5 gives 15 bytes, padded to 16.
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(image.width) * 3 + 3) & ~3u;
  const std::uint64_t imageBytes = static_cast<std::uint64_t>(rowBytes) * image.height;
  // The header's file-size field holds 32 bits, so a larger picture is refused before anything is
  // written.
  if (kHeaders + imageBytes > 0xFFFFFFFFu) fail();

  std::vector<std::uint8_t> header;
  // Both helpers write least significant byte first, as the BMP headers store their fields.
  const auto put16 = [&](std::uint32_t v) {
    for (int shift = 0; shift < 16; shift += 8)
      header.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  const auto put32 = [&](std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
      header.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  header.push_back('B');
  header.push_back('M');
  put32(static_cast<std::uint32_t>(kHeaders + imageBytes));
  put32(0);  // reserved
  put32(kHeaders);
  put32(40);
  put32(static_cast<std::uint32_t>(image.width));
  put32(static_cast<std::uint32_t>(image.height));  // positive: bottom-up
  put16(1);                                         // planes
  put16(24);                                        // bits per pixel
  put32(0);                                         // BI_RGB
  put32(static_cast<std::uint32_t>(imageBytes));
  put32(3780);  // 96 dpi in pixels per metre
  put32(3780);
  put32(0);
  put32(0);

  bool opened = false;
  bool written = false;
  {
    // The scope closes the file before any removal below.
    platform::File file(path, platform::FileMode::kCreate);
    opened = file.IsOpen();
    if (opened) {
      written = file.Write(header.data(), header.size());
      // The row buffer is reused and only its first width * 3 bytes are rewritten, so the padding
      // bytes stay zero.
      std::vector<std::uint8_t> row(rowBytes, 0);
      // Rows go from the last one (the picture's bottom) upward, and the loop stops at the first
      // failed write.
      for (int y = image.height - 1; written && y >= 0; --y) {
        const std::uint32_t* pixel = image.pixels.data() + static_cast<size_t>(y) * image.width;
        for (int x = 0; x < image.width; ++x) {
          // From 0x00RRGGBB the low byte is blue, the next is green and the third is red, the
          // order a 24-bit BMP expects.
          row[static_cast<size_t>(x) * 3] = static_cast<std::uint8_t>(pixel[x]);
          row[static_cast<size_t>(x) * 3 + 1] = static_cast<std::uint8_t>(pixel[x] >> 8);
          row[static_cast<size_t>(x) * 3 + 2] = static_cast<std::uint8_t>(pixel[x] >> 16);
        }
        written = file.Write(row.data(), row.size());
      }
      // The result of Close counts too, so data lost when the file is closed also fails the call.
      written = file.Close() && written;
    }
  }
  if (!written) {
    // Only what this call wrote is removed: a path that could not be opened
    // may name something else (a folder, another's file) that must stay.
    if (opened) {
      std::error_code ignored;
      std::filesystem::remove(platform::PathOf(path), ignored);
    }
    fail();
  }
}

}  // namespace rv
