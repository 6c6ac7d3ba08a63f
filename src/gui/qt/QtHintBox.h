// The help panel drawn with Qt: a widget over the layer's THintBox, painting
// through a QPainter canvas.
#pragma once

#include <QFont>
#include <QWidget>

#include "gui/HintBox.h"

class QPainter;

namespace rv {

// HintCanvas on a QPainter, the styles applied to `font`.
class PainterHintCanvas : public HintCanvas {
 public:
  PainterHintCanvas(QPainter& painter, const QFont& font);
  HintStyle Style() const override { return m_style; }
  void SetStyle(const HintStyle& style) override;
  HintSize TextExtent(const std::u16string& text) override;
  void TextOut(int x, int y, const std::u16string& text) override;
  void SetTextColor(Rgb color) override;
  void FillRect(const HintRect& rect, Rgb color) override;
  void Rectangle(const HintRect& rect, Rgb fill) override;

 private:
  QPainter& m_painter;
  QFont m_font;
  HintStyle m_style;
};

class QtHintBox : public QWidget, public HintHost {
  Q_OBJECT

 public:
  explicit QtHintBox(QWidget* parent = nullptr);

  THintBox& Box() { return m_box; }

  // HintHost.
  void Repaint() override { repaint(); }
  void Resize(int width, int height) override { resize(width, height); }
  Rgb TextColor() const override;
  Rgb ParentColor() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  THintBox m_box;
};

}  // namespace rv
