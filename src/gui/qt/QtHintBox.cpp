#include "gui/HintBox.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <optional>

namespace rv {

namespace {

constexpr int kDefaultSize = 200;
constexpr int kTextInset = 4;  // the text starts this far inside the box

enum class Tag {
  kNone,
  kCenter,
  kRight,
  kEndCenter,
  kEndRight,
  kBreak,
  kBold,
  kEndBold,
  kItalic,
  kEndItalic,
  kUnderline,
  kEndUnderline,
  kStrike,
  kEndStrike,
};

Tag TagNamed(const QString& name) {
  const QString upper = name.toUpper();
  static const struct {
    const char* name;
    Tag tag;
  } kTags[] = {
      {"CENTER", Tag::kCenter},     {"RIGHT", Tag::kRight},     {"/CENTER", Tag::kEndCenter},
      {"/RIGHT", Tag::kEndRight},   {"BR", Tag::kBreak},        {"B", Tag::kBold},
      {"/B", Tag::kEndBold},        {"I", Tag::kItalic},        {"/I", Tag::kEndItalic},
      {"U", Tag::kUnderline},       {"/U", Tag::kEndUnderline}, {"STRIKE", Tag::kStrike},
      {"/STRIKE", Tag::kEndStrike},
  };
  for (const auto& known : kTags)
    if (upper == QLatin1String(known.name)) return known.tag;
  return Tag::kNone;
}

bool IsStructural(Tag tag) {
  return tag == Tag::kCenter || tag == Tag::kRight || tag == Tag::kEndCenter ||
         tag == Tag::kEndRight || tag == Tag::kBreak;
}
bool IsStyle(Tag tag) { return tag != Tag::kNone && !IsStructural(tag); }

struct TagAt {
  int start = 0;  // index of '<'
  int end = 0;    // index after '>'
  Tag tag = Tag::kNone;
};

// The first tag at or after `from` that `wanted` accepts. A '<' whose text up
// to the next '>' is no tag is ordinary text; a '<' with no '>' after it ends
// the search.
template <class Wanted>
std::optional<TagAt> NextTag(const QString& text, int from, Wanted wanted) {
  for (int open = text.indexOf('<', from); open >= 0; open = text.indexOf('<', open + 1)) {
    const int close = text.indexOf('>', open + 1);
    if (close < 0) return std::nullopt;
    const Tag tag = TagNamed(text.mid(open + 1, close - open - 1));
    if (tag != Tag::kNone && wanted(tag)) return TagAt{open, close + 1, tag};
  }
  return std::nullopt;
}

void ApplyStyleTag(HintStyle& style, Tag tag) {
  switch (tag) {
    case Tag::kBold:
    case Tag::kEndBold:
      style.bold = tag == Tag::kBold;
      break;
    case Tag::kItalic:
    case Tag::kEndItalic:
      style.italic = tag == Tag::kItalic;
      break;
    case Tag::kUnderline:
    case Tag::kEndUnderline:
      style.underline = tag == Tag::kUnderline;
      break;
    case Tag::kStrike:
    case Tag::kEndStrike:
      style.strikeOut = tag == Tag::kStrike;
      break;
    default:
      break;
  }
}

// Calls piece(text) for each run of text and tag(tag) for each style tag, in order.
template <class Piece, class TagFn>
void WalkStyled(const QString& text, Piece piece, TagFn tag) {
  int at = 0;
  while (const auto found = NextTag(text, at, IsStyle)) {
    if (found->start > at) piece(text.mid(at, found->start - at));
    tag(found->tag);
    at = found->end;
  }
  if (at < text.size()) piece(text.mid(at));
}

// Leading blanks and control characters.
QString TrimLeft(const QString& text) {
  int at = 0;
  while (at < text.size() && text[at].unicode() <= ' ') ++at;
  return text.mid(at);
}

}  // namespace

// The text rectangle of a painting: edges as left, top, right, bottom.
struct THintBox::Area {
  int left = 0, top = 0, right = 0, bottom = 0;
};

PainterHintCanvas::PainterHintCanvas(QPainter& painter, const QFont& font)
    : m_painter(painter), m_font(font) {
  SetStyle({});
}

void PainterHintCanvas::SetStyle(const HintStyle& style) {
  m_style = style;
  m_font.setBold(style.bold);
  m_font.setItalic(style.italic);
  m_font.setUnderline(style.underline);
  m_font.setStrikeOut(style.strikeOut);
}

QSize PainterHintCanvas::TextExtent(const QString& text) {
  const QFontMetrics metrics(m_font);
  return {metrics.horizontalAdvance(text), metrics.height()};
}

void PainterHintCanvas::TextOut(int x, int y, const QString& text) {
  m_painter.setFont(m_font);
  m_painter.drawText(x, y + QFontMetrics(m_font).ascent(), text);
}

void PainterHintCanvas::SetTextColor(const QColor& color) { m_painter.setPen(color); }

void PainterHintCanvas::FillRect(const QRect& rect, const QColor& color) {
  m_painter.fillRect(rect, color);
}

void PainterHintCanvas::Rectangle(const QRect& rect, const QColor& fill) {
  const QPen pen = m_painter.pen();
  m_painter.fillRect(rect, fill);
  m_painter.setPen(QPen(Qt::black, 1));
  m_painter.drawRect(rect.adjusted(0, 0, -1, -1));  // the outline covers the edge pixels
  m_painter.setPen(pen);
}

THintBox::THintBox(QWidget* parent)
    : QWidget(parent), m_color(QToolTip::palette().color(QPalette::ToolTipBase)) {
  resize(kDefaultSize, kDefaultSize);
}

void THintBox::SetColor(const QColor& color) {
  if (color == m_color) return;
  m_color = color;
  Paint();
}

void THintBox::SetShadowColor(const QColor& color) {
  if (color == m_shadowColor) return;
  m_shadowColor = color;
  Paint();
}

void THintBox::SetHintBox(bool on) {
  if (on == m_drawHintBox) return;
  m_drawHintBox = on;
  Paint();
}

void THintBox::SetLines(const QStringList& lines) {
  m_lines = lines;
  if (m_htmlFormatting) Parse();
  Paint();
}

void THintBox::SetHTMLFormatting(bool on) {
  if (on == m_htmlFormatting) return;
  m_htmlFormatting = on;
  if (on) Parse();
  Paint();
}

void THintBox::SetShadowSize(int size) {
  if (size < 0 || size == m_shadowSize) return;
  const int change = size - m_shadowSize;
  resize(width() + change, height() + change);
  m_shadowSize = size;
  Paint();
}

int THintBox::FindNext(const QString& text, const QString& what, int start) {
  const int from = std::max(start, 1) - 1;
  if (from > text.size()) return 0;
  const int found = text.indexOf(what, from);
  return found < 0 ? 0 : found + 1;
}

bool THintBox::OnlyContainsTags(const QString& text) const {
  bool style = false;
  int at = 0;
  while (at < text.size()) {
    if (text[at] != '<') return false;
    const int close = text.indexOf('>', at + 1);
    if (close < 0) return false;
    const Tag tag = TagNamed(text.mid(at + 1, close - at - 1));
    if (tag == Tag::kNone) return false;
    style = style || IsStyle(tag);
    at = close + 1;
  }
  return style;
}

void THintBox::Parse() {
  m_display.clear();
  m_align.clear();
  m_parsed = true;
  for (const QString& line : m_lines) ParseLine(line);
}

void THintBox::ParseLine(const QString& text) {
  HintAlign align = HintAlign::kLeft;
  HintAlign opening = HintAlign::kLeft;
  QString rest = text;
  auto append = [this](const QString& line, HintAlign lineAlign) {
    m_display.append(line);
    m_align.push_back(lineAlign);
  };
  while (!rest.isEmpty()) {
    const auto found = NextTag(rest, 0, IsStructural);
    if (!found) break;
    const QString before = rest.left(found->start);
    switch (found->tag) {
      case Tag::kCenter:
      case Tag::kRight:
        if (found->start > 0) append(before, align);
        align = opening = found->tag == Tag::kCenter ? HintAlign::kCenter : HintAlign::kRight;
        break;
      case Tag::kBreak:
        append(before, align);
        break;
      default:  // a closing alignment tag
        append(before, opening);
        align = HintAlign::kLeft;
        break;
    }
    rest = TrimLeft(rest.mid(found->end));
    if (rest.isEmpty() && (found->tag == Tag::kEndCenter || found->tag == Tag::kEndRight)) return;
  }
  append(rest, align);
}

QSize THintBox::TextExtentEx(HintCanvas& canvas, const QString& text) const {
  const HintStyle saved = canvas.Style();
  HintStyle style = saved;
  int width = 0;
  int height = 0;
  bool measured = false;
  WalkStyled(
      text,
      [&](const QString& piece) {
        const QSize size = canvas.TextExtent(piece);
        width += size.width();
        height = std::max(height, size.height());
        measured = true;
      },
      [&](Tag tag) {
        ApplyStyleTag(style, tag);
        canvas.SetStyle(style);
      });
  if (!measured) height = canvas.TextExtent(QString()).height();
  canvas.SetStyle(saved);
  return {width, height};
}

void THintBox::TextOutEx(HintCanvas& canvas, int x, int y, const QString& text) const {
  HintStyle style = canvas.Style();
  WalkStyled(
      text,
      [&](const QString& piece) {
        canvas.TextOut(x, y, piece);
        x += canvas.TextExtent(piece).width();
      },
      [&](Tag tag) {
        ApplyStyleTag(style, tag);
        canvas.SetStyle(style);
      });
}

void THintBox::DrawFrame(HintCanvas& canvas, Area& area) {
  const int w = width(), h = height(), s = m_shadowSize;
  const QColor textColor = palette().color(foregroundRole());
  if (m_drawHintBox) {
    canvas.FillRect(QRect(s, s, w - s, h - s), m_shadowColor);
    canvas.Rectangle(QRect(0, 0, w - s, h - s), m_color);
    canvas.SetTextColor(textColor);
    area = {kTextInset, kTextInset, w - s, h - s};
  } else {
    canvas.SetTextColor(textColor);
    const QWidget* parent = parentWidget();
    canvas.FillRect(rect(), parent ? parent->palette().color(parent->backgroundRole())
                                   : palette().color(QPalette::Window));
    area = {0, 0, w, h};
  }
}

void THintBox::DrawPiece(HintCanvas& canvas, const Area& area, int row, int lineHeight,
                         const QString& piece, int pieceWidth, HintAlign align, bool markup) const {
  if ((row + 1) * lineHeight + area.top >= area.bottom) return;
  int x = area.left;
  if (align == HintAlign::kCenter) x = (area.right - area.left - pieceWidth) / 2 + area.left - 4;
  if (align == HintAlign::kRight) x = area.right - pieceWidth - 4;
  const int y = area.top + row * lineHeight;
  if (markup)
    TextOutEx(canvas, x, y, piece);
  else
    canvas.TextOut(x, y, piece);
}

bool THintBox::WrapAndDraw(HintCanvas& canvas, const Area& area, int available, const QString& line,
                           HintAlign align, bool markup, int& row, int& lineHeight) const {
  int start = 0;
  int lastWidth = 0;  // plain width of the candidate measured last
  int brk = -1;       // the remembered blank, or a forced break
  for (int k = 0; k < line.size();) {
    const QSize size = canvas.TextExtent(line.mid(start, k - start + 1));
    lineHeight = size.height();
    lastWidth = size.width();
    if (line[k] == ' ') brk = k;
    if (size.width() <= available) {
      ++k;
      continue;
    }
    const bool forced = brk < 0;
    // Before the character just added; a row takes at least one character,
    // so a box narrower than one character still ends.
    if (forced) brk = std::max(k, start + 1);
    if ((row + 1) * lineHeight + area.top >= area.bottom) return false;
    const QString piece = line.mid(start, brk - start);
    const int pieceWidth = markup ? TextExtentEx(canvas, piece).width() : 0;
    DrawPiece(canvas, area, row, lineHeight, piece, pieceWidth, align, markup);
    ++row;
    start = forced ? brk : brk + 1;  // the blank at a break is dropped
    brk = -1;
    k = start;
  }
  DrawPiece(canvas, area, row, lineHeight, line.mid(start), lastWidth, align, markup);
  ++row;
  return true;
}

void THintBox::DrawBoxEx(HintCanvas& canvas) {
  if (!m_parsed) Parse();
  Area area;
  DrawFrame(canvas, area);
  if (m_display.isEmpty()) return;
  canvas.SetStyle({});
  const int available = area.right - area.left - m_shadowSize;
  int row = 0;
  for (qsizetype i = 0; i < m_display.size(); ++i) {
    const QString& line = m_display[i];
    const HintAlign align = m_align[static_cast<size_t>(i)];
    const QSize size = TextExtentEx(canvas, line);
    int lineHeight = size.height();
    if (line.isEmpty()) {
      ++row;
    } else if (OnlyContainsTags(line)) {
      TextOutEx(canvas, 0, 0, line);  // draws nothing: only switches the style
    } else if (size.width() <= available) {
      DrawPiece(canvas, area, row, lineHeight, line, size.width(), align, true);
      ++row;
    } else if (!WrapAndDraw(canvas, area, available, line, align, true, row, lineHeight)) {
      return;
    }
  }
}

void THintBox::DrawBox(HintCanvas& canvas) {
  Area area;
  DrawFrame(canvas, area);
  const int available = area.right - area.left - m_shadowSize;
  int row = 0;
  int lineHeight = 0;
  for (const QString& line : m_lines) {
    if (line.isEmpty()) {
      ++row;
    } else if (!WrapAndDraw(canvas, area, available, line, HintAlign::kLeft, false, row,
                            lineHeight)) {
      return;
    }
  }
}

void THintBox::Update() {
  if (m_htmlFormatting) Parse();
  Paint();
}

void THintBox::Paint() { repaint(); }

void THintBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  PainterHintCanvas canvas(painter, font());
  if (m_htmlFormatting)
    DrawBoxEx(canvas);
  else
    DrawBox(canvas);
}

}  // namespace rv
