/*
 * Wraps the Win32 calls the front end shares: the UTF-8 text of windows, DPI lookup with
 * fallbacks, scaling of 96-dpi layout rectangles, font choice and message loops. The newer DPI
 * functions are resolved once, in a function-local static, the first time any DPI helper needs
 * them. When they are absent, the screen DC's system DPI stands in. Both message loops offer key
 * messages to IsDialogMessageW of the top-level ancestor before translating and dispatching them.
 */
#include "gui/win32/Win32Window.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "gui/Texts.h"

namespace rv::win32 {

std::string GetText(HWND window) {
  if (!window) return {};
  const int length = ::GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // The buffer holds length + 1 characters for the terminating null that GetWindowTextW writes.
  // The result is cut to what was really copied, which can be less than the reported length, or
  // nothing on failure.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(copied, 0)));
  return Narrow(text);
}

void SetText(HWND window, const std::string& text) {
  if (window) ::SetWindowTextW(window, Widen(text).c_str());
}

namespace {

// The functions of newer systems, looked up once.
struct DpiFunctions {
  UINT(WINAPI* getDpiForWindow)(HWND) = nullptr;
  BOOL(WINAPI* adjustWindowRectExForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
  BOOL(WINAPI* systemParametersInfoForDpi)(UINT, UINT, void*, UINT, UINT) = nullptr;
  HRESULT(WINAPI* getDpiForMonitor)(HMONITOR, int, UINT*, UINT*) = nullptr;

  DpiFunctions() {
    // user32 is only looked up here, not loaded. shcore is loaded from System32 and not freed
    // here, so getDpiForMonitor stays callable for the life of the static.
    if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll")) {
      Load(user32, "GetDpiForWindow", getDpiForWindow);
      Load(user32, "AdjustWindowRectExForDpi", adjustWindowRectExForDpi);
      Load(user32, "SystemParametersInfoForDpi", systemParametersInfoForDpi);
    }
    if (HMODULE shcore = ::LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      Load(shcore, "GetDpiForMonitor", getDpiForMonitor);
    }
  }
  template <class F>
  static void Load(HMODULE module, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
  }
};

const DpiFunctions& Dpi() {
  // A function-local static is built once, on first use, and its initialisation is thread-safe in
  // C++11.
  static const DpiFunctions functions;
  return functions;
}

int SystemDpi() {
  HDC screen = ::GetDC(nullptr);
  // LOGPIXELSY of the screen is the system DPI. Without a screen DC, or with a zero result, the
  // design DPI of 96 is used.
  const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : kDesignDpi;
  if (screen) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDesignDpi;
}

int TextWidth(HFONT font, const std::string& text) {
  HDC screen = ::GetDC(nullptr);
  if (!screen) return 0;
  SIZE size{};
  {
    const Selected selected(screen, font);
    const std::wstring wide = Widen(text);
    ::GetTextExtentPoint32W(screen, wide.c_str(), static_cast<int>(wide.size()), &size);
  }
  ::ReleaseDC(nullptr, screen);
  return size.cx;
}

}  // namespace

int DpiOf(HWND window) {
  if (window && Dpi().getDpiForWindow) {
    // GetDpiForWindow returns 0 for a window it cannot resolve, and that case falls back to the
    // system DPI.
    if (const UINT dpi = Dpi().getDpiForWindow(window)) return static_cast<int>(dpi);
  }
  return SystemDpi();
}

int DpiAt(POINT point) {
  if (Dpi().getDpiForMonitor) {
    UINT x = 0, y = 0;
    HMONITOR monitor = ::MonitorFromPoint(point, MONITOR_DEFAULTTOPRIMARY);
    // The effective DPI is equal on both axes, so only y is used. A failed call or a zero y falls
    // back to the system DPI.
    if (SUCCEEDED(Dpi().getDpiForMonitor(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && y > 0)
      return static_cast<int>(y);
  }
  return SystemDpi();
}

// MulDiv rounds to the nearest integer: Scale(10, 144) is 15, and Scale(5, 120) is 6.25, which
// becomes 6.
int Scale(int pixels, int dpi) { return ::MulDiv(pixels, dpi, kDesignDpi); }

layout::Rect Scale(const layout::Rect& rect, int dpi) {
  // Edges are scaled, not sizes, so that neighbours stay neighbours.
  const int left = Scale(rect.x, dpi);
  const int top = Scale(rect.y, dpi);
  // Example at 120 dpi: x=1 and width=1 give left 1 and right Scale(2)=3, so the width is 2, not
  // Scale(1)=1. A neighbour starting at x=2 then begins at 3, with no gap.
  return {left, top, Scale(rect.Right(), dpi) - left, Scale(rect.Bottom(), dpi) - top};
}

SIZE WindowSizeFor(int width, int height, DWORD style, DWORD exStyle, int dpi) {
  RECT rect{0, 0, width, height};
  if (Dpi().adjustWindowRectExForDpi) {
    Dpi().adjustWindowRectExForDpi(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi));
  } else {
    ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  return {rect.right - rect.left, rect.bottom - rect.top};
}

void Place(HWND control, const layout::Rect& rect, int dpi) {
  const layout::Rect scaled = Scale(rect, dpi);
  ::SetWindowPos(control, nullptr, scaled.x, scaled.y, std::max(scaled.width, 0),
                 std::max(scaled.height, 0), SWP_NOZORDER | SWP_NOACTIVATE);
}

void MoveToSuggested(HWND window, LPARAM suggestedRect) {
  // Precondition: the value is the lParam of WM_DPICHANGED, which points to a RECT in screen
  // coordinates.
  const RECT* suggested = reinterpret_cast<const RECT*>(suggestedRect);
  ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT WorkAreaOf(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR monitor = window ? ::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY)
                            : ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (::GetMonitorInfoW(monitor, &info)) return info.rcWork;
  // If GetMonitorInfoW fails, the whole primary screen is used as the work area.
  RECT area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  return area;
}

Font MakeShellFont(int dpi, int tenths) {
  LOGFONTW font{};
  // A negative lfHeight asks for that character height in pixels. For 8 pt (80 tenths) at 96 dpi,
  // -MulDiv(80, 96, 720) is -11.
  font.lfHeight = -::MulDiv(tenths, dpi, 720);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  wcscpy_s(font.lfFaceName, L"MS Shell Dlg 2");
  return Font(::CreateFontIndirectW(&font));
}

Font MakeFormFont(int dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  bool haveMetrics = false;
  if (Dpi().systemParametersInfoForDpi) {
    haveMetrics = Dpi().systemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics,
                                                   &metrics, 0, static_cast<UINT>(dpi)) != FALSE;
  }
  // Without the per-DPI call, the system metrics are rescaled from the system DPI: a height of -12
  // at 96 becomes -18 at 144.
  if (!haveMetrics &&
      ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    haveMetrics = true;
    metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight, dpi, SystemDpi());
  }
  if (haveMetrics) {
    Font font(::CreateFontIndirectW(&metrics.lfMessageFont));
    // The labels before the fields of the main window are the longest texts
    // with a fixed room.
    const std::pair<const char*, const char*> labels[] = {{texts::kLabelOrigine, "Label1"},
                                                          {texts::kLabelDenominazione, "Label2"}};
    // The form font is rejected if it was not created or if any label is wider than its scaled
    // layout width. TextWidth returns 0 without a screen DC, so such a label counts as fitting.
    const bool fitsAll = font && std::all_of(std::begin(labels), std::end(labels), [&](auto label) {
                           return TextWidth(font.get(), label.first) <=
                                  Scale(layout::MainPlace(label.second).width, dpi);
                         });
    if (fitsAll) return font;
  }
  // The face that dialog templates name: Tahoma (MS Sans Serif before 2000) at 8 pt.
  return MakeShellFont(dpi, 80);
}

Font MakeFontLike(HFONT base, bool bold, bool italic, bool underline, bool strikeOut) {
  LOGFONTW font{};
  // An empty Font comes back when base is null or GetObjectW fails.
  if (!base || !::GetObjectW(base, sizeof font, &font)) return Font();
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfItalic = italic ? TRUE : FALSE;
  font.lfUnderline = underline ? TRUE : FALSE;
  font.lfStrikeOut = strikeOut ? TRUE : FALSE;
  return Font(::CreateFontIndirectW(&font));
}

void SetFont(HWND control, HFONT font) {
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void DrawPanelBevel(HDC dc, const layout::Rect& rect, int dpi) {
  const layout::Rect scaled = Scale(rect, dpi);
  RECT edge{scaled.x, scaled.y, scaled.Right(), scaled.Bottom()};
  ::DrawEdge(dc, &edge, EDGE_ETCHED, BF_RECT);
}

bool TranslateDialogKeys(MSG& message) {
  // Only keyboard messages are offered to dialog navigation; every other message goes straight to
  // translation and dispatch.
  if (!message.hwnd || message.message < WM_KEYFIRST || message.message > WM_KEYLAST) return false;
  HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
  return root && ::IsDialogMessageW(root, &message);
}

bool RunMessageLoopUntil(const std::function<bool()>& done) {
  MSG message;
  while (!done()) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    // 0 means WM_QUIT and -1 means an error. The quit is posted again so the enclosing loop ends
    // too; after an error the exit code is 0.
    if (got == 0 || got == -1) {
      ::PostQuitMessage(got == 0 ? static_cast<int>(message.wParam) : 0);
      return false;
    }
    // A message taken by IsDialogMessageW has already been handled and must not be dispatched a
    // second time.
    if (TranslateDialogKeys(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return true;
}

void ProcessPendingMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // PeekMessageW removed the WM_QUIT, so it is posted again for the real loop. Messages still
    // queued after it are left waiting.
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (TranslateDialogKeys(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

bool RegisterDialogClass(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  // A class whose procedure is DefDlgProc needs DLGWINDOWEXTRA bytes of window data for the dialog
  // manager.
  windowClass.cbWndExtra = DLGWINDOWEXTRA;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // A system colour index plus one stands for that colour's brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(1));
  windowClass.lpszClassName = name;
  return ::RegisterClassExW(&windowClass) != 0;
}

}  // namespace rv::win32
