// What every file of the Win32 front end shares: <windows.h> with the common
// controls, text at the Win32 boundary (UTF-8 inside, UTF-16 at the W calls),
// GDI objects owned by RAII, the dots-per-inch arithmetic and the one way our
// message loops hand keys to the windows' dialog navigation.
//
// The windows are per-monitor DPI aware (the manifest says so): every place of
// gui/Layout.h, drawn at 96 dpi, is scaled by the DPI of the window's monitor
// when it is placed, and again when the window moves to another monitor.
#pragma once

// <windows.h>, and the UTF-8 <-> UTF-16 conversions of the platform layer.
#include "platform/win32/Win32Support.h"
// The common controls need <windows.h> before them.
#include <commctrl.h>
// The window layer's canvas has a member of this name (gui/HintBox.h); we call
// ExtTextOutW, never the macro.
#undef TextOut

#include <functional>
#include <string>
#include <utility>

#include "gui/Layout.h"

namespace rv::win32 {

using platform::win32::Narrow;
using platform::win32::Widen;

// The text of a window (a control's contents), UTF-8.
std::string GetText(HWND window);
void SetText(HWND window, const std::string& text);

// A GDI object deleted when the owner goes.
template <class T>
class GdiObject {
 public:
  explicit GdiObject(T object = nullptr) : m_object(object) {}
  ~GdiObject() { Reset(); }
  GdiObject(GdiObject&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.m_object, nullptr));
    return *this;
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  T get() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  void Reset(T object = nullptr) {
    if (m_object) ::DeleteObject(m_object);
    m_object = object;
  }

 private:
  T m_object;
};
using Font = GdiObject<HFONT>;
using Brush = GdiObject<HBRUSH>;
using Pen = GdiObject<HPEN>;
using Bitmap = GdiObject<HBITMAP>;

// Selects an object into a DC and puts the previous one back.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(::SelectObject(dc, object)) {}
  ~Selected() { ::SelectObject(m_dc, m_previous); }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC m_dc;
  HGDIOBJ m_previous;
};

// --- Dots per inch. The functions of Windows 10 are looked up at run time, so
// the program still starts on older systems (there: the system DPI).
inline constexpr int kDesignDpi = 96;
// The DPI of the monitor the window is on.
int DpiOf(HWND window);
// The DPI of the monitor that holds `point` (for a window not yet made).
int DpiAt(POINT point);
int Scale(int pixels, int dpi);
layout::Rect Scale(const layout::Rect& rect, int dpi);
// Registers the class of one of our top-level windows: it runs on DefDlgProc
// (with room for the dialog manager's data), the dialog face colour and the
// program's icon. False when Windows refuses it.
bool RegisterDialogClass(const wchar_t* name, WNDPROC procedure);
// The window rectangle that gives a client area of `width` x `height`.
SIZE WindowSizeFor(int width, int height, DWORD style, DWORD exStyle, int dpi);
// Places a child at `rect` (96-dpi client coordinates) for `dpi`.
void Place(HWND control, const layout::Rect& rect, int dpi);
// The rectangle of a monitor's work area that holds `window` (or the primary one).
RECT WorkAreaOf(HWND window);
// Moves `window` to the rectangle WM_DPICHANGED suggests (its lParam).
void MoveToSuggested(HWND window, LPARAM suggestedRect);

// --- Fonts.
// The windows' font for `dpi`: the system's message font (Segoe UI 9 on
// Windows 10), or "MS Shell Dlg 2" 8 pt when the message font is too wide for
// the main window's labels in the room the form gives them.
Font MakeFormFont(int dpi);
// "MS Shell Dlg 2" (Tahoma), the face of the dialogs, `tenths` of a point high.
Font MakeShellFont(int dpi, int tenths);
// The same face and size with other weights and styles.
Font MakeFontLike(HFONT base, bool bold, bool italic = false, bool underline = false,
                  bool strikeOut = false);
void SetFont(HWND control, HFONT font);

// A panel's bevel as the forms draw it: raised inner, lowered outer (etched).
void DrawPanelBevel(HDC dc, const layout::Rect& rect, int dpi);

// --- Message loops.
// Gives a message to the dialog navigation of its top-level window (Tab, the
// arrow keys in a radio group, Enter on the default button); true when it
// took the message.
bool TranslateDialogKeys(MSG& message);
// Runs the thread's message loop until `done` holds (checked after every
// message) or WM_QUIT comes, which is posted again for the outer loop. Returns
// false on WM_QUIT.
bool RunMessageLoopUntil(const std::function<bool()>& done);
// Handles every waiting message, then returns.
void ProcessPendingMessages();

}  // namespace rv::win32
