/*
 * Adapts the layer's THintBox to Qt. QtHintBox is the HintHost: on each paint it wraps a QPainter
 * in a PainterHintCanvas and hands that canvas to the box, and on each resize it passes the new
 * size to the box. The canvas keeps the current HintStyle and a copy of the widget font carrying
 * that style, so measuring and drawing use the same font. Colours cross the boundary as Rgb with
 * the alpha byte dropped.
 */
#include "gui/qt/QtHintBox.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>

namespace rv {

namespace {

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }
// fromRgb reads only the red, green and blue bytes of the value, so the colour is always opaque.
QColor C(Rgb rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }
// Keeps the low 24 bits of the AARRGGBB value, so two colours that differ only in alpha give the
// same Rgb.
Rgb R(const QColor& color) { return color.rgb() & 0xFFFFFFu; }
QRect Rect(const HintRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

PainterHintCanvas::PainterHintCanvas(QPainter& painter, const QFont& font)
    : m_painter(painter), m_font(font) {
  // Applying the default style clears any bold, italic, underline or strike-out that the passed
  // font carries, so drawing starts plain.
  SetStyle({});
}

void PainterHintCanvas::SetStyle(const HintStyle& style) {
  m_style = style;
  m_font.setBold(style.bold);
  m_font.setItalic(style.italic);
  m_font.setUnderline(style.underline);
  m_font.setStrikeOut(style.strikeOut);
}

HintSize PainterHintCanvas::TextExtent(const std::u16string& text) {
  const QFontMetrics metrics(m_font);
  return {metrics.horizontalAdvance(Q(text)), metrics.height()};
}

void PainterHintCanvas::TextOut(int x, int y, const std::u16string& text) {
  m_painter.setFont(m_font);
  // The caller's y is the top of the line, but drawText takes a baseline, so the ascent is added:
  // y 10 with ascent 12 draws on baseline 22.
  m_painter.drawText(x, y + QFontMetrics(m_font).ascent(), Q(text));
}

void PainterHintCanvas::SetTextColor(Rgb color) { m_painter.setPen(C(color)); }

void PainterHintCanvas::FillRect(const HintRect& rect, Rgb color) {
  m_painter.fillRect(Rect(rect), C(color));
}

void PainterHintCanvas::Rectangle(const HintRect& rect, Rgb fill) {
  // The pen is saved before the black outline and restored after it, so later text keeps the
  // colour that SetTextColor chose.
  const QPen pen = m_painter.pen();
  m_painter.fillRect(Rect(rect), C(fill));
  m_painter.setPen(QPen(Qt::black, 1));
  m_painter.drawRect(Rect(rect).adjusted(0, 0, -1, -1));  // the outline covers the edge pixels
  m_painter.setPen(pen);
}

QtHintBox::QtHintBox(QWidget* parent)
    : QWidget(parent), m_box(*this, R(QToolTip::palette().color(QPalette::ToolTipBase))) {
  resize(THintBox::kDefaultSize, THintBox::kDefaultSize);
}

Rgb QtHintBox::TextColor() const { return R(palette().color(foregroundRole())); }

Rgb QtHintBox::ParentColor() const {
  const QWidget* parent = parentWidget();
  return parent ? R(parent->palette().color(parent->backgroundRole()))
                : R(palette().color(QPalette::Window));
}

void QtHintBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  PainterHintCanvas canvas(painter, font());
  m_box.PaintOn(canvas);
}

void QtHintBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The base handler runs first, then the box learns the size; a Resize asked for by the box ends
  // up here too.
  m_box.SetBounds(width(), height());
}

}  // namespace rv
