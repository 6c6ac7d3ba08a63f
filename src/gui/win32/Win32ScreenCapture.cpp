/*
 * Captures the whole virtual screen with GDI into a DesktopImage of 0x00RRGGBB pixels. It also
 * minimises and restores this process's unowned top-level windows around a capture, and puts an
 * image on the clipboard as CF_DIB. ScreenDc and MemoryDc release their device contexts on scope
 * exit, and Header32 builds the 32-bit header that the capture and the clipboard share.
 * MinimizeApplication records what it hid in m_minimized, which RestoreApplication replays and
 * empties.
 */
#include "gui/win32/Win32ScreenCapture.h"

#include <cstring>

namespace rv::win32 {

namespace {

// A device context released when the owner goes.
class ScreenDc {
 public:
  ScreenDc() : m_dc(::GetDC(nullptr)) {}
  ~ScreenDc() {
    if (m_dc) ::ReleaseDC(nullptr, m_dc);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return m_dc; }

 private:
  HDC m_dc;
};

class MemoryDc {
 public:
  explicit MemoryDc(HDC like) : m_dc(::CreateCompatibleDC(like)) {}
  ~MemoryDc() {
    if (m_dc) ::DeleteDC(m_dc);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  HDC get() const { return m_dc; }

 private:
  HDC m_dc;
};

// GrabDesktop passes a negative height so that row 0 of the section is the screen's top row, as
// DesktopImage stores it; SetClipboard passes a positive one.
BITMAPINFOHEADER Header32(int width, int height) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // negative: rows top down
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  return header;
}

}  // namespace

// The virtual screen starts at negative coordinates when a monitor lies left of or above the
// primary one, so the copy reads from (left, top) and writes to (0, 0) of the section.
DesktopImage GdiDesktopGrabber::GrabDesktop() {
  const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (width <= 0 || height <= 0) return {};
  const ScreenDc screen;
  if (!screen.get()) return {};
  const MemoryDc memory(screen.get());
  if (!memory.get()) return {};

  BITMAPINFO info{};
  info.bmiHeader = Header32(width, -height);
  void* bits = nullptr;
  const Bitmap section(::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!section || !bits) return {};
  {
    const Selected selected(memory.get(), section.get());
    // CAPTUREBLT: layered windows (tooltips, menus) are on the picture too.
    if (!::BitBlt(memory.get(), 0, 0, width, height, screen.get(), left, top,
                  SRCCOPY | CAPTUREBLT)) {
      return {};
    }
  }
  ::GdiFlush();
  // The GdiFlush above makes sure the BitBlt has finished writing the section's bits before they
  // are read here.
  DesktopImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  // A 32-bit BI_RGB pixel is B, G, R and an unused byte: 0x00RRGGBB once the
  // unused byte is cleared.
  const auto* source = static_cast<const std::uint32_t*>(bits);
  // Reading width × height words straight through works because a 32-bit row is already a multiple
  // of four bytes, so the section has no row padding.
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = source[i] & 0x00FFFFFFu;
  return image;
}

namespace {

// Keeps only this process's windows that are visible, not minimised and without an owner.
// Returning TRUE continues the enumeration.
BOOL CALLBACK CollectVisible(HWND window, LPARAM param) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window) && !::IsIconic(window) &&
      !::GetWindow(window, GW_OWNER)) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  }
  return TRUE;
}

}  // namespace

void GdiDesktopGrabber::MinimizeApplication() {
  // Owned windows (a report window over the main one) go with their owner.
  std::vector<HWND> windows;
  ::EnumWindows(&CollectVisible, reinterpret_cast<LPARAM>(&windows));
  for (HWND window : windows) {
    ::ShowWindow(window, SW_MINIMIZE);
    m_minimized.push_back(window);
  }
}

void GdiDesktopGrabber::RestoreApplication() {
  // Restores in reverse order of minimising and skips windows that were destroyed or restored
  // meanwhile; all of them are then forgotten.
  for (auto it = m_minimized.rbegin(); it != m_minimized.rend(); ++it) {
    if (::IsWindow(*it) && ::IsIconic(*it)) ::ShowWindow(*it, SW_RESTORE);
  }
  m_minimized.clear();
}

void GdiDesktopGrabber::ProcessEvents() { ProcessPendingMessages(); }

void GdiDesktopGrabber::SetClipboard(const DesktopImage& image) {
  if (image.Empty()) return;
  const size_t pixelBytes = image.pixels.size() * sizeof(std::uint32_t);
  // One block holds the header followed directly by the pixels, with no colour table, since a
  // 32-bit BI_RGB DIB needs none.
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + pixelBytes);
  if (!memory) return;
  auto* data = static_cast<unsigned char*>(::GlobalLock(memory));
  if (!data) {
    ::GlobalFree(memory);
    return;
  }
  // Bottom-up rows, as every reader of CF_DIB expects.
  const BITMAPINFOHEADER header = Header32(image.width, image.height);
  std::memcpy(data, &header, sizeof header);
  auto* rows = data + sizeof header;
  const size_t rowBytes = static_cast<size_t>(image.width) * sizeof(std::uint32_t);
  for (int y = 0; y < image.height; ++y) {
    // Row y of the top-down image goes to row height - 1 - y. With height 3, the top row goes
    // last, at offset 2 × rowBytes.
    std::memcpy(rows + static_cast<size_t>(image.height - 1 - y) * rowBytes,
                image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width),
                rowBytes);
  }
  ::GlobalUnlock(memory);
  if (::OpenClipboard(nullptr)) {
    ::EmptyClipboard();
    // If OpenClipboard or SetClipboardData fails, the block is still ours and is freed below.
    if (::SetClipboardData(CF_DIB, memory)) memory = nullptr;  // the clipboard owns it now
    ::CloseClipboard();
  }
  if (memory) ::GlobalFree(memory);
}

}  // namespace rv::win32
