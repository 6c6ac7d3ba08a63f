// THintBox: a few lines of text in a tooltip-coloured box with a drop shadow.
//
// The text may carry a small mark-up. Style tags <b> <i> <u> <strike> (and
// their closing forms) switch bold, italic, underline and strike-out; they
// stay on until closed, across lines, until the end of a painting. Structural
// tags <center> <right> (and closing forms) and <br> split a source line into
// display lines and set their alignment. Tags are matched in any case; any
// other text between '<' and '>' is drawn as it stands. Long lines wrap at
// blanks to the box's width, or inside a word that is wider than the box.
//
// Measuring and drawing go through HintCanvas, so that the parsing and
// wrapping can be driven by a fixed-width canvas in tests; the widget paints
// through a QPainter canvas.
#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

class QPainter;

namespace rv {

struct HintStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  friend bool operator==(const HintStyle&, const HintStyle&) = default;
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
  virtual QSize TextExtent(const QString& text) = 0;
  // Draws `text` with its top-left corner at (x, y) in the current style.
  virtual void TextOut(int x, int y, const QString& text) = 0;
  virtual void SetTextColor(const QColor& color) = 0;
  virtual void FillRect(const QRect& rect, const QColor& color) = 0;
  // `rect` filled with `fill` and outlined with a black 1-pixel pen.
  virtual void Rectangle(const QRect& rect, const QColor& fill) = 0;
};

// HintCanvas on a QPainter, the styles applied to `font`.
class PainterHintCanvas : public HintCanvas {
 public:
  PainterHintCanvas(QPainter& painter, const QFont& font);
  HintStyle Style() const override { return m_style; }
  void SetStyle(const HintStyle& style) override;
  QSize TextExtent(const QString& text) override;
  void TextOut(int x, int y, const QString& text) override;
  void SetTextColor(const QColor& color) override;
  void FillRect(const QRect& rect, const QColor& color) override;
  void Rectangle(const QRect& rect, const QColor& fill) override;

 private:
  QPainter& m_painter;
  QFont m_font;
  HintStyle m_style;
};

class THintBox : public QWidget {
  Q_OBJECT

 public:
  explicit THintBox(QWidget* parent = nullptr);

  // Properties; each setter paints at once (when the widget is visible).
  QColor Color() const { return m_color; }  // default: the tooltip background
  void SetColor(const QColor& color);
  QColor ShadowColor() const { return m_shadowColor; }  // default: grey 128
  void SetShadowColor(const QColor& color);
  const QStringList& Lines() const { return m_lines; }
  // Lines added here are parsed only by the next Parse, Update, SetLines or
  // SetHTMLFormatting, or at the first painting if nothing was parsed yet.
  QStringList& Lines() { return m_lines; }
  void SetLines(const QStringList& lines);
  int ShadowSize() const { return m_shadowSize; }  // default 4
  // Ignores negative and unchanged values; grows or shrinks the widget by the
  // difference.
  void SetShadowSize(int size);
  bool HTMLFormatting() const { return m_htmlFormatting; }  // default true
  void SetHTMLFormatting(bool on);
  bool DrawHintBox() const { return m_drawHintBox; }  // default true
  void SetHintBox(bool on);

  // The display lines and their alignments of the last parse.
  const QStringList& DisplayLines() const { return m_display; }
  const std::vector<HintAlign>& Alignments() const { return m_align; }

  virtual bool OnlyContainsTags(const QString& text) const;
  virtual void Parse();
  virtual void ParseLine(const QString& text);

  // The first 1-based position at or after `start` where `what` occurs; 0 for none.
  static int FindNext(const QString& text, const QString& what, int start);

  // Size of a display line with its style tags applied; the canvas's style is
  // left as it was.
  QSize TextExtentEx(HintCanvas& canvas, const QString& text) const;
  // Draws a display line from (x, y), leaving the style as its tags say.
  void TextOutEx(HintCanvas& canvas, int x, int y, const QString& text) const;

  // Paint with mark-up (DrawBoxEx) and without (DrawBox) on `canvas`, over the
  // widget's client rectangle.
  void DrawBoxEx(HintCanvas& canvas);
  void DrawBox(HintCanvas& canvas);

  // Parses when formatting, then paints.
  void Update();
  // Paints now (DrawBoxEx or DrawBox).
  void Paint();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Area;
  // Box and shadow, or the parent's background; gives the text rectangle.
  void DrawFrame(HintCanvas& canvas, Area& area);
  // One piece on `row`, aligned; nothing when the row would not end above the bottom.
  void DrawPiece(HintCanvas& canvas, const Area& area, int row, int lineHeight,
                 const QString& piece, int pieceWidth, HintAlign align, bool markup) const;
  // The wrapping walk over one line; false when the box is full (painting stops).
  bool WrapAndDraw(HintCanvas& canvas, const Area& area, int available, const QString& line,
                   HintAlign align, bool markup, int& row, int& lineHeight) const;

  QColor m_color;
  QColor m_shadowColor{128, 128, 128};
  QStringList m_lines;
  int m_shadowSize = 4;
  bool m_htmlFormatting = true;
  bool m_drawHintBox = true;
  bool m_parsed = false;           // the derived lists exist
  QStringList m_display;           // display lines, style tags kept
  std::vector<HintAlign> m_align;  // one per display line
};

}  // namespace rv
