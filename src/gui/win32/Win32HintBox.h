// The help panel of the report window on GDI: GdiHintCanvas draws THintBox's
// text on a device context, HintBoxControl is the child window that shows one
// THintBox (gui/HintBox.h decides the parsing, the wrapping and the places).
#pragma once

#include <array>

#include "gui/HintBox.h"
#include "gui/win32/Win32Window.h"

namespace rv::win32 {

// Plain text on a device context, in the four styles of one font. The DC's
// font, text colour and background mode are put back when the canvas goes.
class GdiHintCanvas : public HintCanvas {
 public:
  // `font` is the face and size of every style; not owned, must outlive the canvas.
  GdiHintCanvas(HDC dc, HFONT font);
  ~GdiHintCanvas() override;
  GdiHintCanvas(const GdiHintCanvas&) = delete;
  GdiHintCanvas& operator=(const GdiHintCanvas&) = delete;

  HintStyle Style() const override { return m_style; }
  void SetStyle(const HintStyle& style) override;
  HintSize TextExtent(const std::u16string& text) override;
  void TextOut(int x, int y, const std::u16string& text) override;
  void SetTextColor(Rgb color) override;
  void FillRect(const HintRect& rect, Rgb color) override;
  void Rectangle(const HintRect& rect, Rgb fill) override;

 private:
  HFONT FontFor(const HintStyle& style);

  HDC m_dc;
  HFONT m_base;
  HintStyle m_style;
  std::array<Font, 16> m_fonts;  // by style bits, made when first used
  HGDIOBJ m_previousFont;
  COLORREF m_previousColor;
  int m_previousMode;
};

// COLORREF (0x00BBGGRR) <-> Rgb (0xRRGGBB).
COLORREF ColorRef(Rgb color);
Rgb RgbOf(COLORREF color);

// The child window that shows one THintBox, in the system's tooltip colours,
// painted through a memory bitmap so that resizing does not flicker.
class HintBoxControl : public HintHost {
 public:
  HintBoxControl(HWND parent, int id);
  ~HintBoxControl() override;
  HintBoxControl(const HintBoxControl&) = delete;
  HintBoxControl& operator=(const HintBoxControl&) = delete;

  HWND Handle() const { return m_window; }
  THintBox& Box() { return m_box; }
  // The font of the text (not owned; must outlive the control or be replaced).
  void SetFont(HFONT font);

  void Repaint() override;
  void Resize(int width, int height) override;
  Rgb TextColor() const override;
  Rgb ParentColor() const override;

  // Draws the box as the screen shows it onto `dc`, at (0, 0).
  void PaintTo(HDC dc);
  // Whether the box, `width` x `height` with the text in `font`, shows the
  // whole text (the panel leaves out what does not fit below it).
  bool DrawsAllText(HFONT font, int width, int height);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND m_window = nullptr;
  HFONT m_font = nullptr;
  THintBox m_box;
};

}  // namespace rv::win32
