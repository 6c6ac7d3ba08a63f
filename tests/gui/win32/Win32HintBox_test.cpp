// The help panel on GDI: the canvas measures and draws in the four styles,
// and the control paints the box, its shadow and the text into a bitmap.
#include "gui/win32/Win32HintBox.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Win32TestSupport.h"
#include "gui/Texts.h"

namespace rv::win32 {
namespace {

// A 32-bit bitmap selected into a memory DC, filled with white.
class MemoryCanvas {
 public:
  MemoryCanvas(int width, int height) : m_width(width), m_height(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    m_dc = ::CreateCompatibleDC(nullptr);
    m_bitmap.Reset(::CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0));
    m_previous = ::SelectObject(m_dc, m_bitmap.get());
    const RECT all{0, 0, width, height};
    ::FillRect(m_dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  }
  ~MemoryCanvas() {
    ::SelectObject(m_dc, m_previous);
    ::DeleteDC(m_dc);
  }
  HDC dc() const { return m_dc; }
  Rgb At(int x, int y) const {
    ::GdiFlush();
    return static_cast<const std::uint32_t*>(m_bits)[y * m_width + x] & 0xFFFFFF;
  }
  // Pixels of `color` in a rectangle.
  int Count(Rgb color, int left, int top, int right, int bottom) const {
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) count += At(x, y) == color;
    return count;
  }
  // Rows holding a pixel of `color` between `left` and `right`.
  int RowsWith(Rgb color, int left, int right) const {
    int rows = 0;
    for (int y = 0; y < m_height; ++y) rows += Count(color, left, y, right, y + 1) > 0;
    return rows;
  }

 private:
  int m_width, m_height;
  HDC m_dc;
  Bitmap m_bitmap;
  void* m_bits = nullptr;
  HGDIOBJ m_previous;
};

class HintBoxTest : public ::testing::Test {
 protected:
  Font font = MakeFormFont(kDesignDpi);
};

TEST_F(HintBoxTest, TheCanvasMeasuresEachStyleAndKeepsTheLineHeightForEmptyText) {
  MemoryCanvas memory(100, 100);
  GdiHintCanvas canvas(memory.dc(), font.get());
  const HintSize regular = canvas.TextExtent(u"Assistenza: Salva");
  EXPECT_GT(regular.width, 40);
  EXPECT_GT(regular.height, 8);
  EXPECT_EQ(canvas.TextExtent(u"").width, 0);
  EXPECT_EQ(canvas.TextExtent(u"").height, regular.height);
  canvas.SetStyle({true, false, false, false});
  EXPECT_EQ(canvas.Style(), (HintStyle{true, false, false, false}));
  EXPECT_GT(canvas.TextExtent(u"Assistenza: Salva").width, regular.width);  // bold is wider
  canvas.SetStyle({});
  EXPECT_EQ(canvas.TextExtent(u"Assistenza: Salva"), regular);
  // "è" is one unit wide, not two bytes.
  EXPECT_LT(canvas.TextExtent(u"\u00e8").width, canvas.TextExtent(u"ee").width);
}

TEST_F(HintBoxTest, TheCanvasDrawsTextFillsAndOutlines) {
  MemoryCanvas memory(120, 60);
  {
    GdiHintCanvas canvas(memory.dc(), font.get());
    canvas.Rectangle({0, 0, 100, 40}, 0xFFFFE1);
    canvas.FillRect({100, 40, 20, 20}, 0x808080);
    canvas.SetTextColor(0x0000FF);
    canvas.TextOut(4, 4, u"Aiuto");
  }
  EXPECT_EQ(memory.At(0, 0), 0x000000u);    // the black 1-pixel outline
  EXPECT_EQ(memory.At(99, 20), 0x000000u);  // the outline lies inside the rectangle
  EXPECT_EQ(memory.At(100, 20), 0xFFFFFFu);
  EXPECT_EQ(memory.At(90, 30), 0xFFFFE1u);  // the fill
  EXPECT_EQ(memory.At(110, 50), 0x808080u);
  EXPECT_GT(memory.Count(0x0000FF, 4, 4, 60, 30), 5);  // the text, in its colour
}

// The panel draws a line piece by piece, each where the one before ended by
// its measured width: the text must end where it was measured to end, or a
// gap opens before every bold word.
TEST_F(HintBoxTest, StyledPiecesOfALineFollowEachOtherWithoutAGap) {
  HWND parent = ::CreateWindowExW(0, WC_STATICW, L"", WS_POPUP, 0, 0, 500, 100, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  {
    HintBoxControl control(parent, 1);
    control.SetFont(font.get());
    ::SetWindowPos(control.Handle(), nullptr, 0, 0, 400, 40, SWP_NOZORDER);
    control.Box().SetLines({"tramite il pulsante<b>Salva</b>"});
    MemoryCanvas memory(400, 40);
    control.PaintTo(memory.dc());
    // Columns with ink on the first row of text, and the widest run without.
    const Rgb ink = control.TextColor();
    int last = -1, widestGap = 0;
    for (int x = 4; x < 390; ++x) {
      if (memory.Count(ink, x, 5, x + 1, 5 + 12) == 0) continue;
      if (last >= 0) widestGap = std::max(widestGap, x - last - 1);
      last = x;
    }
    GdiHintCanvas canvas(memory.dc(), font.get());
    EXPECT_LE(widestGap, canvas.TextExtent(u" ").width + 2);
    EXPECT_GT(last,
              4 + control.Box().TextExtentEx(canvas, u"tramite il pulsante<b>Salva</b>").width - 6);
  }
  ::DestroyWindow(parent);
}

TEST_F(HintBoxTest, TheControlPaintsBoxShadowAndWrappedTextIntoABitmap) {
  HWND parent = ::CreateWindowExW(0, WC_STATICW, L"", WS_POPUP, 0, 0, 500, 300, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  {
    HintBoxControl control(parent, 1);
    control.SetFont(font.get());
    ::SetWindowPos(control.Handle(), nullptr, 0, 0, 400, 150, SWP_NOZORDER);
    EXPECT_EQ(control.Box().Width(), 400);
    EXPECT_EQ(control.Box().Height(), 150);
    control.Box().SetLines({texts::kAiutoLines[0], texts::kAiutoLines[1], texts::kAiutoLines[2]});

    MemoryCanvas memory(400, 150);
    control.PaintTo(memory.dc());
    const Rgb box = control.Box().Color();
    const int shadow = control.Box().ShadowSize();
    EXPECT_EQ(memory.At(0, 0), 0x000000u);
    EXPECT_EQ(memory.At(200, 150 - shadow / 2 - 1), THintBox::kDefaultShadow);
    EXPECT_EQ(memory.At(400 - shadow / 2 - 1, 75), THintBox::kDefaultShadow);
    EXPECT_EQ(memory.At(399, 0), control.ParentColor());  // beside the shadow
    EXPECT_EQ(memory.At(200, 2), box);  // above the text, which starts 4 pixels in
    // The long lines wrap: text on many rows, inside the box.
    const Rgb ink = control.TextColor();
    EXPECT_GT(memory.RowsWith(ink, 4, 390), 40);
    // Wrapped to the box's width less the shadow: nothing in the last columns
    // before the outline.
    const int outline = 400 - shadow - 1;
    EXPECT_EQ(memory.Count(ink, outline - 3, 1, outline, 150 - shadow - 1), 0);
  }
  ::DestroyWindow(parent);
}

}  // namespace
}  // namespace rv::win32
