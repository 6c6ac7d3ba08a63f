// THintBox: a few lines of text in a tooltip-coloured box with a drop shadow,
// as both front ends draw it. This is the control's logic: its properties,
// the parsing of the mark-up and the wrapping, over a canvas interface that
// each front end implements (QPainter, GDI).
//
// The text may carry a small mark-up. Style tags <b> <i> <u> <strike> (and
// their closing forms) switch bold, italic, underline and strike-out; they
// stay on until closed, across lines, until the end of a painting. Structural
// tags <center> <right> (and closing forms) and <br> split a source line into
// display lines and set their alignment. Tags are matched in any case; any
// other text between '<' and '>' is drawn as it stands. Long lines wrap at
// blanks to the box's width, or inside a word that is wider than the box.
//
// Text is measured and cut in UTF-16 units, as both toolkits draw it, so a
// wrap never cuts "è" in two. Source lines are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rv {

using Rgb = std::uint32_t;  // 0xRRGGBB

struct HintStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  friend bool operator==(const HintStyle&, const HintStyle&) = default;
};

struct HintSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const HintSize&, const HintSize&) = default;
};

struct HintRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const HintRect&, const HintRect&) = default;
};

// Alignment of a display line.
enum class HintAlign : int { kLeft = 0, kCenter = 1, kRight = 2 };

// A surface to measure and draw plain text on, in a current style.
class HintCanvas {
 public:
  virtual ~HintCanvas() = default;
  virtual HintStyle Style() const = 0;
  virtual void SetStyle(const HintStyle& style) = 0;
  // Size of `text` drawn in the current style; the height is the font's line
  // height also for an empty text.
  virtual HintSize TextExtent(const std::u16string& text) = 0;
  // Draws `text` with its top-left corner at (x, y) in the current style.
  virtual void TextOut(int x, int y, const std::u16string& text) = 0;
  virtual void SetTextColor(Rgb color) = 0;
  virtual void FillRect(const HintRect& rect, Rgb color) = 0;
  // `rect` filled with `fill` and outlined with a black 1-pixel pen.
  virtual void Rectangle(const HintRect& rect, Rgb fill) = 0;
};

// What the control needs of the widget that shows it.
class HintHost {
 public:
  virtual ~HintHost() = default;
  virtual void Repaint() = 0;  // paint now
  virtual void Resize(int width, int height) = 0;
  virtual Rgb TextColor() const = 0;    // the font's colour
  virtual Rgb ParentColor() const = 0;  // the parent's background
};

class THintBox {
 public:
  static constexpr int kDefaultSize = 200;
  static constexpr Rgb kDefaultShadow = 0x808080;

  THintBox(HintHost& host, Rgb color);

  // The control's size, kept by the front end (a new control is 200 x 200).
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  void SetBounds(int width, int height);

  // Properties; each setter paints at once.
  Rgb Color() const { return m_color; }
  void SetColor(Rgb color);
  Rgb ShadowColor() const { return m_shadowColor; }
  void SetShadowColor(Rgb color);
  const std::vector<std::string>& Lines() const { return m_lines; }
  // Lines added here are parsed only by the next Parse, Update, SetLines or
  // SetHTMLFormatting, or at the first painting if nothing was parsed yet.
  std::vector<std::string>& Lines() { return m_lines; }
  void SetLines(const std::vector<std::string>& lines);
  int ShadowSize() const { return m_shadowSize; }
  // Ignores negative and unchanged values; grows or shrinks the control by
  // the difference.
  void SetShadowSize(int size);
  bool HTMLFormatting() const { return m_htmlFormatting; }
  void SetHTMLFormatting(bool on);
  bool DrawHintBox() const { return m_drawHintBox; }
  void SetHintBox(bool on);

  // The display lines and their alignments of the last parse.
  const std::vector<std::u16string>& DisplayLines() const { return m_display; }
  const std::vector<HintAlign>& Alignments() const { return m_align; }

  bool OnlyContainsTags(const std::u16string& text) const;
  void Parse();
  void ParseLine(const std::u16string& text);

  // The first 1-based position at or after `start` where `what` occurs; 0 for none.
  static int FindNext(const std::u16string& text, const std::u16string& what, int start);

  // Size of a display line with its style tags applied; the canvas's style is
  // left as it was.
  HintSize TextExtentEx(HintCanvas& canvas, const std::u16string& text) const;
  // Draws a display line from (x, y), leaving the style as its tags say.
  void TextOutEx(HintCanvas& canvas, int x, int y, const std::u16string& text) const;

  // Paint with mark-up (DrawBoxEx) and without (DrawBox) on `canvas`, over the
  // control's client rectangle.
  void DrawBoxEx(HintCanvas& canvas);
  void DrawBox(HintCanvas& canvas);
  // What the front end's paint event calls: DrawBoxEx or DrawBox. True when
  // all the text fitted in the box (nothing was left undrawn below it).
  bool PaintOn(HintCanvas& canvas);

  // Parses when formatting, then paints.
  void Update();
  // Paints now.
  void Paint() { m_host.Repaint(); }

 private:
  struct Area;
  void DrawFrame(HintCanvas& canvas, Area& area);
  void DrawPiece(HintCanvas& canvas, const Area& area, int row, int lineHeight,
                 const std::u16string& piece, int pieceWidth, HintAlign align, bool markup) const;
  bool WrapAndDraw(HintCanvas& canvas, const Area& area, int available, const std::u16string& line,
                   HintAlign align, bool markup, int& row, int& lineHeight) const;

  HintHost& m_host;
  int m_width = kDefaultSize;
  int m_height = kDefaultSize;
  Rgb m_color;
  Rgb m_shadowColor = kDefaultShadow;
  std::vector<std::string> m_lines;
  int m_shadowSize = 4;
  bool m_htmlFormatting = true;
  bool m_drawHintBox = true;
  bool m_parsed = false;                  // the derived lists exist
  mutable bool m_allDrawn = true;         // the painting so far left no text out
  std::vector<std::u16string> m_display;  // display lines, style tags kept
  std::vector<HintAlign> m_align;         // one per display line
};

// UTF-8 <-> UTF-16 for the front ends and the canvas (invalid UTF-8 bytes
// become U+FFFD).
std::u16string Utf16(const std::string& text);
std::string Utf8(const std::u16string& text);

}  // namespace rv
