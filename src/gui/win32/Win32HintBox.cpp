/*
 * Draws a THintBox with GDI and hosts it in a child window. GdiHintCanvas wraps one device context
 * for the box's PaintOn: it measures and draws text in up to sixteen fonts derived from one base
 * font, fills rectangles, and restores the DC's font, text colour and background mode when
 * destroyed. HintBoxControl owns the THintBox and its window. WM_SIZE passes the window size to
 * the box, and WM_PAINT renders through a memory bitmap via PaintTo. DrawsAllText runs the same
 * painting on a canvas that only measures, at a trial size, and then puts the old bounds back.
 */
#include "gui/win32/Win32HintBox.h"

#include <algorithm>
#include <vector>

namespace rv::win32 {

// Splits 0xRRGGBB into bytes for RGB, which packs them as 0x00BBGGRR: 0x336699 gives red 0x33,
// green 0x66 and blue 0x99, which become 0x00996633.
COLORREF ColorRef(Rgb color) {
  return RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

// The inverse of ColorRef: 0x00996633 reads back as 0x336699, and only the three channel bytes are
// taken, so any high byte of the COLORREF is dropped.
Rgb RgbOf(COLORREF color) {
  return (static_cast<Rgb>(GetRValue(color)) << 16) | (static_cast<Rgb>(GetGValue(color)) << 8) |
         static_cast<Rgb>(GetBValue(color));
}

// FontFor runs inside the initialiser list, which works because m_base, m_style and m_fonts are
// declared, and so constructed, before m_previousFont. The DC's earlier font, colour and mode are
// kept for the destructor.
GdiHintCanvas::GdiHintCanvas(HDC dc, HFONT font)
    : m_dc(dc),
      m_base(font),
      m_previousFont(::SelectObject(dc, FontFor({}))),
      m_previousColor(::GetTextColor(dc)),
      m_previousMode(::SetBkMode(dc, TRANSPARENT)) {}

// Puts back what the constructor replaced, so none of m_fonts is still selected in the DC when
// those members are destroyed after this body.
GdiHintCanvas::~GdiHintCanvas() {
  ::SelectObject(m_dc, m_previousFont);
  ::SetTextColor(m_dc, m_previousColor);
  ::SetBkMode(m_dc, m_previousMode);
}

// Each flag is one bit of the index, so each of the 16 combinations has its own slot: bold plus
// underline is 1 | 4 = 5. A slot is filled by MakeFontLike on first use. If that yields nothing,
// the base font is returned and the empty slot is tried again on the next call.
HFONT GdiHintCanvas::FontFor(const HintStyle& style) {
  const size_t index = (style.bold ? 1u : 0u) | (style.italic ? 2u : 0u) |
                       (style.underline ? 4u : 0u) | (style.strikeOut ? 8u : 0u);
  Font& font = m_fonts[index];
  if (!font)
    font = MakeFontLike(m_base, style.bold, style.italic, style.underline, style.strikeOut);
  return font ? font.get() : m_base;
}

void GdiHintCanvas::SetStyle(const HintStyle& style) {
  // An unchanged style skips the GDI call. m_style is also what Style() reports back to the box.
  if (style == m_style) return;
  m_style = style;
  ::SelectObject(m_dc, FontFor(style));
}

// The width comes from the text and the height always from the font's tmHeight, so an empty string
// measures 0 wide but one line high, in the font SetStyle last selected.
HintSize GdiHintCanvas::TextExtent(const std::u16string& text) {
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(m_dc, &metrics);
  SIZE size{};
  if (!text.empty()) {
    ::GetTextExtentPoint32W(m_dc, reinterpret_cast<const wchar_t*>(text.data()),
                            static_cast<int>(text.size()), &size);
  }
  return {static_cast<int>(size.cx), static_cast<int>(metrics.tmHeight)};
}

void GdiHintCanvas::TextOut(int x, int y, const std::u16string& text) {
  if (text.empty()) return;
  // Each character where TextExtent measured it: the panel places the pieces
  // of a line one after the other by their measured widths, and Wine's
  // ExtTextOutW advances its glyphs less than GetTextExtentPoint32W counts.
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int count = static_cast<int>(text.size());
  std::vector<int> ends(text.size());
  SIZE size{};
  const int* advances = nullptr;
  // GetTextExtentExPointW fills ends with the cumulative width up to each character. The loop runs
  // backwards so each subtraction still sees the previous cumulative value, turning 7, 15, 20 into
  // advances 7, 8, 5. If the call fails, advances stays null and ExtTextOutW uses its own spacing.
  if (::GetTextExtentExPointW(m_dc, wide, count, 0, nullptr, ends.data(), &size)) {
    for (int i = count - 1; i > 0; --i) ends[i] -= ends[i - 1];
    advances = ends.data();
  }
  ::ExtTextOutW(m_dc, x, y, 0, nullptr, wide, static_cast<UINT>(count), advances);
}

void GdiHintCanvas::SetTextColor(Rgb color) { ::SetTextColor(m_dc, ColorRef(color)); }

// Rectangles with no area draw nothing. HintRect's width and height become GDI's exclusive right
// and bottom: x 10 with width 5 gives left 10 and right 15.
void GdiHintCanvas::FillRect(const HintRect& rect, Rgb color) {
  if (rect.width <= 0 || rect.height <= 0) return;
  const Brush brush(::CreateSolidBrush(ColorRef(color)));
  const RECT area{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  ::FillRect(m_dc, &area, brush.get());
}

// The stock black pen draws the outline and the new brush fills inside it, over the same exclusive
// bounds as FillRect.
void GdiHintCanvas::Rectangle(const HintRect& rect, Rgb fill) {
  if (rect.width <= 0 || rect.height <= 0) return;
  const Brush brush(::CreateSolidBrush(ColorRef(fill)));
  const Selected pen(m_dc, ::GetStockObject(BLACK_PEN));
  const Selected selectedBrush(m_dc, brush.get());
  ::Rectangle(m_dc, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
}

namespace {

constexpr wchar_t kHintBoxClass[] = L"RuVizizivHintBox";

// The function-local static registers the class once per process, on the first control made; the
// procedure passed on later calls is ignored.
void RegisterHintBoxClass(WNDPROC procedure) {
  static const bool registered = [procedure] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kHintBoxClass;
    return ::RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
}

}  // namespace

// m_box gets the tooltip background colour and this object as its host. The window starts at the
// box's current size, with `id` as its child id. `this` travels through CreateWindowExW so that
// WindowProc can store it at WM_NCCREATE.
HintBoxControl::HintBoxControl(HWND parent, int id)
    : m_box(*this, RgbOf(::GetSysColor(COLOR_INFOBK))) {
  RegisterHintBoxClass(&WindowProc);
  m_window = ::CreateWindowExW(
      0, kHintBoxClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, m_box.Width(), m_box.Height(), parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), this);
}

// The stored pointer is cleared before DestroyWindow, so the messages sent during destruction go
// to DefWindowProcW and not to a half-destroyed object. If the window is already gone,
// WM_NCDESTROY has set m_window to null.
HintBoxControl::~HintBoxControl() {
  if (m_window && ::IsWindow(m_window)) {
    ::SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    ::DestroyWindow(m_window);
  }
}

// Only invalidates: the new font shows at the next WM_PAINT, whereas Repaint forces the paint at
// once with UpdateWindow.
void HintBoxControl::SetFont(HFONT font) {
  m_font = font;
  if (m_window) ::InvalidateRect(m_window, nullptr, FALSE);
}

void HintBoxControl::Repaint() {
  if (!m_window) return;
  ::InvalidateRect(m_window, nullptr, FALSE);
  ::UpdateWindow(m_window);
}

void HintBoxControl::Resize(int width, int height) {
  if (m_window) {
    ::SetWindowPos(m_window, nullptr, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

Rgb HintBoxControl::TextColor() const { return RgbOf(::GetSysColor(COLOR_INFOTEXT)); }

Rgb HintBoxControl::ParentColor() const { return RgbOf(::GetSysColor(COLOR_BTNFACE)); }

// Fills the whole box with the button-face colour first, then lets the box paint over it. With no
// font set, the stock GUI font is used.
void HintBoxControl::PaintTo(HDC dc) {
  // The corners beside the shadow are the parent's.
  const Brush background(::CreateSolidBrush(ColorRef(ParentColor())));
  const RECT all{0, 0, m_box.Width(), m_box.Height()};
  ::FillRect(dc, &all, background.get());
  HFONT font = m_font ? m_font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  GdiHintCanvas canvas(dc, font);
  m_box.PaintOn(canvas);
}

namespace {

// Measures as the window's canvas does and draws nothing.
class MeasuringCanvas : public GdiHintCanvas {
 public:
  using GdiHintCanvas::GdiHintCanvas;
  void TextOut(int, int, const std::u16string&) override {}
  void FillRect(const HintRect&, Rgb) override {}
  void Rectangle(const HintRect&, Rgb) override {}
};

}  // namespace

// Gives the box the trial bounds for a moment, runs the same PaintOn the window uses on a
// MeasuringCanvas over a memory DC, then restores the old bounds. If no memory DC can be made, it
// answers true without measuring.
bool HintBoxControl::DrawsAllText(HFONT font, int width, int height) {
  const int oldWidth = m_box.Width(), oldHeight = m_box.Height();
  m_box.SetBounds(width, height);
  bool all = true;
  if (HDC dc = ::CreateCompatibleDC(nullptr)) {
    {
      MeasuringCanvas canvas(dc, font);
      all = m_box.PaintOn(canvas);
    }
    ::DeleteDC(dc);
  }
  m_box.SetBounds(oldWidth, oldHeight);
  return all;
}

LRESULT CALLBACK HintBoxControl::WindowProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  // The pointer stored here comes from the constructor's CreateWindowExW. Before it is stored, and
  // after the destructor or WM_NCDESTROY clears it, messages go straight to DefWindowProcW.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<HintBoxControl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_SIZE:
      // The low and high words of lParam are the new client width and height.
      self->m_box.SetBounds(LOWORD(lParam), HIWORD(lParam));
      ::InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_SETFONT:
      self->m_font = reinterpret_cast<HFONT>(wParam);
      // The low word of lParam is WM_SETFONT's redraw flag.
      if (LOWORD(lParam)) ::InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(self->m_font);
    case WM_ERASEBKGND:
      return 1;  // everything is painted in WM_PAINT, through the bitmap
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(window, &paint);
      RECT client;
      ::GetClientRect(window, &client);
      HDC memory = ::CreateCompatibleDC(dc);
      // The bitmap is made compatible with the window DC, not with the memory DC, which starts
      // with a monochrome bitmap. If either creation fails, the box is painted straight onto the
      // window.
      const Bitmap bitmap(::CreateCompatibleBitmap(dc, client.right, client.bottom));
      if (memory && bitmap) {
        {
          const Selected selected(memory, bitmap.get());
          self->PaintTo(memory);
          ::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
        }
      } else {
        self->PaintTo(dc);
      }
      if (memory) ::DeleteDC(memory);
      ::EndPaint(window, &paint);
      return 0;
    }
    case WM_NCDESTROY:
      // Clears m_window so that the destructor and the other methods stop using the handle.
      self->m_window = nullptr;
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace rv::win32
