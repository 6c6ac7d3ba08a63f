/*
 * Lays out and paints THintBox's text through a HintCanvas. Most setters store a property and
 * repaint through the host. When mark-up is on, Parse turns each UTF-8 source line into UTF-16
 * display lines with an alignment each: it splits at structural tags and keeps style tags inside
 * the lines. PaintOn draws the frame and then either the parsed lines (DrawBoxEx, which measures
 * and draws the runs between style tags) or the raw lines (DrawBox). Both wrap lines that are too
 * wide in WrapAndDraw, and m_allDrawn records whether any row had to be left out at the bottom.
 */
#include "gui/HintBox.h"

#include <algorithm>
#include <optional>

namespace rv {

namespace {

// Applied only when the box is drawn; without a box the text area starts at 0, 0.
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

// The name comes without its brackets and must match exactly after upper-casing, so "Center" finds
// kCenter while "b " or "br/" find nothing.
Tag TagNamed(std::u16string_view name) {
  static const struct {
    std::u16string_view name;
    Tag tag;
  } kTags[] = {
      {u"CENTER", Tag::kCenter},     {u"RIGHT", Tag::kRight},     {u"/CENTER", Tag::kEndCenter},
      {u"/RIGHT", Tag::kEndRight},   {u"BR", Tag::kBreak},        {u"B", Tag::kBold},
      {u"/B", Tag::kEndBold},        {u"I", Tag::kItalic},        {u"/I", Tag::kEndItalic},
      {u"U", Tag::kUnderline},       {u"/U", Tag::kEndUnderline}, {u"STRIKE", Tag::kStrike},
      {u"/STRIKE", Tag::kEndStrike},
  };
  // Tags are ASCII: compare after converting ASCII letters to capitals.
  std::u16string upper(name);
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  for (const auto& known : kTags)
    if (upper == known.name) return known.tag;
  return Tag::kNone;
}

// Structural tags are the ones ParseLine splits lines at; every other known tag only changes the
// style.
bool IsStructural(Tag tag) {
  return tag == Tag::kCenter || tag == Tag::kRight || tag == Tag::kEndCenter ||
         tag == Tag::kEndRight || tag == Tag::kBreak;
}
bool IsStyle(Tag tag) { return tag != Tag::kNone && !IsStructural(tag); }

struct TagAt {
  size_t start = 0;  // index of '<'
  size_t end = 0;    // index after '>'
  Tag tag = Tag::kNone;
};

// The first tag at or after `from` that `wanted` accepts. A '<' whose text up
// to the next '>' is no tag is ordinary text; a '<' with no '>' after it ends
// the search.
template <class Wanted>
std::optional<TagAt> NextTag(const std::u16string& text, size_t from, Wanted wanted) {
  // After a '<' whose text is no tag, the search resumes just past that '<': in "<a<b>" the name
  // "a<b" is rejected, then the '<' at index 2 yields a bold tag.
  for (size_t open = text.find(u'<', from); open != std::u16string::npos;
       open = text.find(u'<', open + 1)) {
    const size_t close = text.find(u'>', open + 1);
    // No later '<' can have a '>' after it either, so there is nothing left to find.
    if (close == std::u16string::npos) return std::nullopt;
    const Tag tag = TagNamed(std::u16string_view(text).substr(open + 1, close - open - 1));
    if (tag != Tag::kNone && wanted(tag)) return TagAt{open, close + 1, tag};
  }
  return std::nullopt;
}

// Opening and closing forms set the same flag on or off without counting, so "<b><b></b>" leaves
// bold off after a single close.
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
void WalkStyled(const std::u16string& text, Piece piece, TagFn tag) {
  // Only style tags are matched here; ParseLine has already removed the structural ones from the
  // display lines.
  size_t at = 0;
  while (const auto found = NextTag(text, at, IsStyle)) {
    if (found->start > at) piece(text.substr(at, found->start - at));
    tag(found->tag);
    at = found->end;
  }
  // The text after the last tag, if there is any.
  if (at < text.size()) piece(text.substr(at));
}

// Leading blanks and control characters.
std::u16string TrimLeft(const std::u16string& text) {
  // Stops at the first character above a blank, so tabs and line breaks are dropped as well.
  size_t at = 0;
  while (at < text.size() && text[at] <= u' ') ++at;
  return text.substr(at);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The end of the character that starts at `k`: a surrogate pair is one.
size_t CharEnd(const std::u16string& text, size_t k) {
  // A lone surrogate counts as one unit, so the index always advances.
  return k + 1 < text.size() && IsHighSurrogate(text[k]) && IsLowSurrogate(text[k + 1]) ? k + 2
                                                                                        : k + 1;
}

}  // namespace

// The text rectangle of a painting: edges as left, top, right, bottom.
struct THintBox::Area {
  // Edges, not sizes: right and bottom are coordinates.
  int left = 0, top = 0, right = 0, bottom = 0;
};

THintBox::THintBox(HintHost& host, Rgb color) : m_host(host), m_color(color) {}

// Unlike the other setters, this one neither resizes the host nor repaints.
void THintBox::SetBounds(int width, int height) {
  m_width = width;
  m_height = height;
}

void THintBox::SetColor(Rgb color) {
  // An unchanged value returns early and causes no repaint; the same holds for the shadow colour
  // and the box flag.
  if (color == m_color) return;
  m_color = color;
  Paint();
}

void THintBox::SetShadowColor(Rgb color) {
  if (color == m_shadowColor) return;
  m_shadowColor = color;
  Paint();
}

void THintBox::SetHintBox(bool on) {
  if (on == m_drawHintBox) return;
  m_drawHintBox = on;
  Paint();
}

void THintBox::SetLines(const std::vector<std::string>& lines) {
  m_lines = lines;
  // Without formatting the derived lists are left stale; SetHTMLFormatting(true) or Update parses
  // them again.
  if (m_htmlFormatting) Parse();
  Paint();
}

void THintBox::SetHTMLFormatting(bool on) {
  if (on == m_htmlFormatting) return;
  m_htmlFormatting = on;
  // Turning formatting off keeps the last display lines.
  if (on) Parse();
  Paint();
}

void THintBox::SetShadowSize(int size) {
  if (size < 0 || size == m_shadowSize) return;
  // The control grows by the difference: changing the size from 4 to 6 turns 200 x 200 into 202 x
  // 202. The host is resized before the new size is stored.
  const int change = size - m_shadowSize;
  m_width += change;
  m_height += change;
  m_host.Resize(m_width, m_height);
  m_shadowSize = size;
  Paint();
}

int THintBox::FindNext(const std::u16string& text, const std::u16string& what, int start) {
  // A start of 1 or less searches from the beginning. For "abcabc", "c" and start 4, the search
  // begins at index 3, finds index 5 and returns 6.
  const size_t from = static_cast<size_t>(std::max(start, 1) - 1);
  if (from > text.size()) return 0;
  const size_t found = text.find(what, from);
  return found == std::u16string::npos ? 0 : static_cast<int>(found) + 1;
}

bool THintBox::OnlyContainsTags(const std::u16string& text) const {
  bool style = false;
  size_t at = 0;
  while (at < text.size()) {
    // Any character outside a tag, blanks included, means that the line carries text.
    if (text[at] != u'<') return false;
    const size_t close = text.find(u'>', at + 1);
    if (close == std::u16string::npos) return false;
    const Tag tag = TagNamed(std::u16string_view(text).substr(at + 1, close - at - 1));
    if (tag == Tag::kNone) return false;
    style = style || IsStyle(tag);
    at = close + 1;
  }
  // The line must consist of back-to-back known tags with at least one style tag among them:
  // "<b><i>" is true, while "<br>" and "" are false.
  return style;
}

void THintBox::Parse() {
  // The lists are rebuilt from scratch; each source line yields at least one display line.
  m_display.clear();
  m_align.clear();
  m_parsed = true;
  for (const std::string& line : m_lines) ParseLine(Utf16(line));
}

void THintBox::ParseLine(const std::u16string& text) {
  // `align` applies to the text being collected, while `opening` keeps the last opening tag's
  // alignment, which text before any closing tag takes even after an earlier close has reset
  // `align`.
  HintAlign align = HintAlign::kLeft;
  HintAlign opening = HintAlign::kLeft;
  std::u16string rest = text;
  auto append = [this](const std::u16string& line, HintAlign lineAlign) {
    m_display.push_back(line);
    m_align.push_back(lineAlign);
  };
  // For example, "Hi<center>Title</center>rest" gives "Hi" aligned left, "Title" centred and
  // "rest" aligned left.
  while (!rest.empty()) {
    const auto found = NextTag(rest, 0, IsStructural);
    if (!found) break;
    const std::u16string before = rest.substr(0, found->start);
    switch (found->tag) {
      case Tag::kCenter:
      case Tag::kRight:
        // Text before an opening tag becomes a line only when it is non-empty, so a line that
        // starts with "<center>" gets no empty line in front.
        if (found->start > 0) append(before, align);
        align = opening = found->tag == Tag::kCenter ? HintAlign::kCenter : HintAlign::kRight;
        break;
      case Tag::kBreak:
        // A break always emits a line, so "<br><br>" yields empty display lines.
        append(before, align);
        break;
      default:  // a closing alignment tag
        append(before, opening);
        align = HintAlign::kLeft;
        break;
    }
    // Blanks and control characters after each tag are dropped.
    rest = TrimLeft(rest.substr(found->end));
    // A line that ends in a closing alignment tag gets no trailing empty line.
    if (rest.empty() && (found->tag == Tag::kEndCenter || found->tag == Tag::kEndRight)) return;
  }
  append(rest, align);
}

HintSize THintBox::TextExtentEx(HintCanvas& canvas, const std::u16string& text) const {
  // The style is restored at the end, so measuring never changes what is drawn next.
  const HintStyle saved = canvas.Style();
  HintStyle style = saved;
  int width = 0;
  int height = 0;
  bool measured = false;
  // The widths of the runs are added up and the height is that of the tallest run.
  WalkStyled(
      text,
      [&](const std::u16string& piece) {
        const HintSize size = canvas.TextExtent(piece);
        width += size.width;
        height = std::max(height, size.height);
        measured = true;
      },
      [&](Tag tag) {
        ApplyStyleTag(style, tag);
        canvas.SetStyle(style);
      });
  // A line that is empty or made only of tags still gets the font's line height.
  if (!measured) height = canvas.TextExtent(std::u16string()).height;
  canvas.SetStyle(saved);
  return {width, height};
}

void THintBox::TextOutEx(HintCanvas& canvas, int x, int y, const std::u16string& text) const {
  // Unlike TextExtentEx, the style set by the tags stays on the canvas afterwards and carries over
  // to later lines.
  HintStyle style = canvas.Style();
  WalkStyled(
      text,
      [&](const std::u16string& piece) {
        canvas.TextOut(x, y, piece);
        // Each run starts where the previous one ended, measured in the style in force at that
        // point.
        x += canvas.TextExtent(piece).width;
      },
      [&](Tag tag) {
        ApplyStyleTag(style, tag);
        canvas.SetStyle(style);
      });
}

void THintBox::DrawFrame(HintCanvas& canvas, Area& area) {
  const int w = m_width, h = m_height, s = m_shadowSize;
  canvas.SetTextColor(m_host.TextColor());
  if (m_drawHintBox) {
    // The shadow is filled first and the box is drawn over it, so the shadow shows s pixels wide
    // at the right and bottom. With w = h = 200 and s = 4 the shadow covers 4..200, the box 0..196
    // and the text area 4..196.
    canvas.FillRect({s, s, w - s, h - s}, m_shadowColor);
    canvas.Rectangle({0, 0, w - s, h - s}, m_color);
    area = {kTextInset, kTextInset, w - s, h - s};
  } else {
    canvas.FillRect({0, 0, w, h}, m_host.ParentColor());
    area = {0, 0, w, h};
  }
}

void THintBox::DrawPiece(HintCanvas& canvas, const Area& area, int row, int lineHeight,
                         const std::u16string& piece, int pieceWidth, HintAlign align,
                         bool markup) const {
  // A row is drawn only when its bottom lies strictly above area.bottom. With a line height of 16,
  // top 4 and bottom 196, rows 0 to 10 fit and row 11 (12*16+4 = 196) is left out.
  if ((row + 1) * lineHeight + area.top >= area.bottom) {
    m_allDrawn = false;
    return;
  }
  int x = area.left;
  // Both centred and right-aligned positions are shifted 4 pixels to the left.
  if (align == HintAlign::kCenter) x = (area.right - area.left - pieceWidth) / 2 + area.left - 4;
  if (align == HintAlign::kRight) x = area.right - pieceWidth - 4;
  const int y = area.top + row * lineHeight;
  if (markup)
    TextOutEx(canvas, x, y, piece);
  else
    canvas.TextOut(x, y, piece);
}

bool THintBox::WrapAndDraw(HintCanvas& canvas, const Area& area, int available,
                           const std::u16string& line, HintAlign align, bool markup, int& row,
                           int& lineHeight) const {
  // The candidate row is measured from `start` with plain TextExtent each time it grows by one
  // character.
  size_t start = 0;
  int lastWidth = 0;                  // plain width of the candidate measured last
  size_t brk = std::u16string::npos;  // the remembered blank, or a forced break
  for (size_t k = 0; k < line.size();) {
    const size_t next = CharEnd(line, k);  // the candidate grows by whole characters
    const HintSize size = canvas.TextExtent(line.substr(start, next - start));
    lineHeight = size.height;
    lastWidth = size.width;
    // The break is remembered at the last blank in the candidate; the break point itself is that
    // blank.
    if (line[k] == u' ') brk = k;
    if (size.width <= available) {
      k = next;
      continue;
    }
    const bool forced = brk == std::u16string::npos;
    // Before the character just added; a row takes at least one character,
    // so a box narrower than one character still ends.
    if (forced) brk = std::max(k, CharEnd(line, start));
    // Returning false tells the caller to stop drawing all later lines.
    if ((row + 1) * lineHeight + area.top >= area.bottom) {
      m_allDrawn = false;
      return false;
    }
    const std::u16string piece = line.substr(start, brk - start);
    // The width is needed only to centre or right-align, which only DrawBoxEx asks for.
    const int pieceWidth = markup ? TextExtentEx(canvas, piece).width : 0;
    DrawPiece(canvas, area, row, lineHeight, piece, pieceWidth, align, markup);
    ++row;
    // A forced break keeps the character at `brk` for the next row; measuring restarts from the
    // new start.
    start = forced ? brk : brk + 1;  // the blank at a break is dropped
    brk = std::u16string::npos;
    k = start;
  }
  // lastWidth is the plain width of the candidate measured last, normally the whole remaining
  // text.
  DrawPiece(canvas, area, row, lineHeight, line.substr(start), lastWidth, align, markup);
  ++row;
  return true;
}

void THintBox::DrawBoxEx(HintCanvas& canvas) {
  // Parses lazily on the first painting when no parse has run yet.
  if (!m_parsed) Parse();
  Area area;
  DrawFrame(canvas, area);
  if (m_display.empty()) return;
  // Resetting the style at each painting keeps open tags of the previous painting from carrying
  // over.
  canvas.SetStyle({});
  // The shadow size is subtracted once more from the area's width: with 200, s = 4 and the box
  // drawn, 196 - 4 - 4 = 188.
  const int available = area.right - area.left - m_shadowSize;
  int row = 0;
  for (size_t i = 0; i < m_display.size(); ++i) {
    const std::u16string& line = m_display[i];
    const HintAlign align = m_align[i];
    const HintSize size = TextExtentEx(canvas, line);
    int lineHeight = size.height;
    // An empty line takes one row and draws nothing.
    if (line.empty()) {
      ++row;
    } else if (OnlyContainsTags(line)) {
      // A line that only switches the style takes no row.
      TextOutEx(canvas, 0, 0, line);  // draws nothing: only switches the style
    } else if (size.width <= available) {
      DrawPiece(canvas, area, row, lineHeight, line, size.width, align, true);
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
  // Raw source lines are used: no tags are parsed, every line is left-aligned, and the formatting
  // state is never consulted.
  for (const std::string& source : m_lines) {
    const std::u16string line = Utf16(source);
    if (line.empty()) {
      ++row;
    } else if (!WrapAndDraw(canvas, area, available, line, HintAlign::kLeft, false, row,
                            lineHeight)) {
      return;
    }
  }
}

bool THintBox::PaintOn(HintCanvas& canvas) {
  // Reset before each painting; DrawPiece and WrapAndDraw clear it when a row does not fit, which
  // is why the member is mutable.
  m_allDrawn = true;
  if (m_htmlFormatting)
    DrawBoxEx(canvas);
  else
    DrawBox(canvas);
  return m_allDrawn;
}

void THintBox::Update() {
  if (m_htmlFormatting) Parse();
  Paint();
}

std::u16string Utf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // A bad lead byte or a malformed sequence yields one U+FFFD and advances a single byte, so the
  // bytes after it are examined again.
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = byte(i);
    char32_t code = 0xFFFD;
    size_t length = 1;
    if (lead < 0x80) {
      code = lead;
    } else {
      // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF take no continuation bytes, so they decode as
      // invalid.
      const int extra = lead >= 0xC2 && lead <= 0xDF   ? 1
                        : lead >= 0xE0 && lead <= 0xEF ? 2
                        : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                       : 0;
      // The whole sequence must lie inside the text; a truncated sequence at the end becomes
      // U+FFFD.
      if (extra > 0 && i + static_cast<size_t>(extra) < text.size()) {
        // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
        // continuation bytes.
        char32_t value = lead & (0x3F >> extra);
        bool valid = true;
        for (int n = 1; n <= extra; ++n) {
          const unsigned char next = byte(i + static_cast<size_t>(n));
          if ((next & 0xC0) != 0x80) {
            valid = false;
            break;
          }
          value = (value << 6) | (next & 0x3F);
        }
        const char32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        // Rejects overlong forms, values above U+10FFFF and encoded surrogates.
        if (valid && value >= minimum && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
          code = value;
          length = static_cast<size_t>(extra) + 1;
        }
      }
    }
    // U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    // Only a high surrogate followed by a low one is combined; any lone surrogate becomes U+FFFD,
    // which is written as three bytes.
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

}  // namespace rv
