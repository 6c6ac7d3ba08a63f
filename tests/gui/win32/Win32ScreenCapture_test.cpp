// The desktop as GDI reads it: the whole virtual screen, with what a window
// of ours shows at its place; the clipboard and the program's minimising.
#include "gui/win32/Win32ScreenCapture.h"

#include <gtest/gtest.h>

#include "Win32TestSupport.h"

namespace rv::win32 {
namespace {

// The brush colour RGB(0x12, 0xAB, 0x34) as the grabber's pixels are expected to hold it: red in
// the high byte, so 0x12AB34 rather than the COLORREF order.
constexpr std::uint32_t kMarker = 0x12AB34;

// A borderless window filled with one colour, on the screen.
class ColouredWindow {
 public:
  // The brush is the class background, so DefWindowProcW paints the whole window in the marker
  // colour.
  ColouredWindow(int x, int y, int size) : m_brush(::CreateSolidBrush(RGB(0x12, 0xAB, 0x34))) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hbrBackground = m_brush.get();
    // Unregistering first lets each new window register the class again with its own brush.
    windowClass.lpszClassName = L"RuVizizivTestColour";
    ::UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
    ::RegisterClassExW(&windowClass);
    // Topmost, so no other window covers the marker on the screen; a tool window has no taskbar
    // button.
    m_window = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"",
                                 WS_POPUP | WS_VISIBLE, x, y, size, size, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
    ::UpdateWindow(m_window);
  }
  // The window is destroyed before the brush it names as background, which m_brush frees
  // afterwards.
  ~ColouredWindow() { ::DestroyWindow(m_window); }
  HWND get() const { return m_window; }

 private:
  Brush m_brush;
  HWND m_window;
};

TEST(GdiDesktopGrabberTest, TakesTheVirtualScreenWithWhatOurWindowShows) {
  const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  const ColouredWindow window(left + 40, top + 30, 50);
  // Gives the window time to be shown and painted before the grab.
  test::PumpFor(std::chrono::milliseconds(300));

  GdiDesktopGrabber grabber;
  const DesktopImage image = grabber.GrabDesktop();
  ASSERT_FALSE(image.Empty());
  EXPECT_EQ(image.width, ::GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_EQ(image.height, ::GetSystemMetrics(SM_CYVIRTUALSCREEN));
  ASSERT_EQ(image.pixels.size(), static_cast<size_t>(image.width) * image.height);
  // Image coordinates start at the virtual screen's corner; the window spans columns 40 to 89 and
  // rows 30 to 79, so row 55, column 65 falls inside it.
  EXPECT_EQ(image.pixels[static_cast<size_t>(55) * image.width + 65], kMarker);
  // The top byte of every pixel must be zero.
  for (const std::uint32_t pixel : image.pixels) ASSERT_EQ(pixel >> 24, 0u);
}

TEST(GdiDesktopGrabberTest, TheCapturesSequenceGivesAnImageOfTheScreenSize) {
  GdiDesktopGrabber grabber;
  TScreenCapture capture(grabber);
  capture.Auto = false;
  capture.Minimize = false;
  capture.Delay = 0;
  const DesktopImage image = capture.CaptureDesktop();
  EXPECT_EQ(image.width, ::GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_EQ(image.height, ::GetSystemMetrics(SM_CYVIRTUALSCREEN));
}

TEST(GdiDesktopGrabberTest, PutsThePictureOnTheClipboardAsADib) {
  DesktopImage image;
  image.width = 3;
  image.height = 2;
  // Top-down rows: the first row is 0x010203, 0x040506, 0x070809; the second is 0x0A0B0C,
  // 0x0D0E0F, kMarker.
  image.pixels = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, kMarker};
  GdiDesktopGrabber().SetClipboard(image);
  ASSERT_TRUE(::OpenClipboard(nullptr));
  HANDLE data = ::GetClipboardData(CF_DIB);
  ASSERT_TRUE(data);
  const auto* header = static_cast<const BITMAPINFOHEADER*>(::GlobalLock(data));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->biWidth, 3);
  EXPECT_EQ(header->biHeight, 2);  // bottom up
  EXPECT_EQ(header->biBitCount, 32);
  // Traced: the DIB's pixel 0 is the second row's first, 0x0A0B0C, and pixel 5 is the first row's
  // last, 0x070809.
  const auto* pixels = reinterpret_cast<const std::uint32_t*>(header + 1);
  EXPECT_EQ(pixels[0] & 0xFFFFFF, 0x0A0B0Cu);  // the bottom row first
  EXPECT_EQ(pixels[5] & 0xFFFFFF, 0x070809u);
  ::GlobalUnlock(data);
  ::CloseClipboard();
}

TEST(GdiDesktopGrabberTest, MinimisesOurVisibleWindowsAndGivesThemTheirStateBack) {
  HWND window =
      ::CreateWindowExW(0, WC_STATICW, L"Finestra", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200,
                        100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  // Created without WS_VISIBLE, so this is the window the grabber must pass over.
  HWND hidden = ::CreateWindowExW(0, WC_STATICW, L"Nascosta", WS_OVERLAPPEDWINDOW, 100, 100, 200,
                                  100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  GdiDesktopGrabber grabber;
  grabber.MinimizeApplication();
  EXPECT_TRUE(::IsIconic(window));
  EXPECT_FALSE(::IsWindowVisible(hidden));  // left alone
  // Restoring must bring the minimised window back visible and no longer iconic.
  grabber.RestoreApplication();
  EXPECT_FALSE(::IsIconic(window));
  EXPECT_TRUE(::IsWindowVisible(window));
  ::DestroyWindow(window);
  ::DestroyWindow(hidden);
}

}  // namespace
}  // namespace rv::win32
