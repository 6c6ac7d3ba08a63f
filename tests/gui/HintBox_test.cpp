// THintBox on a fixed-width canvas: the mark-up parsed into display lines, the
// styles, the wrapping (also of text that is not ASCII), the box and its
// shadow, the setters, and the report window's help text. Also the UTF-8 and
// UTF-16 conversions the front ends draw through.
#include "gui/HintBox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "GuiFakes.h"
#include "gui/Layout.h"
#include "gui/Texts.h"

namespace rv::test {
namespace {

std::vector<std::string> Utf8Lines(const std::vector<std::u16string>& lines) {
  std::vector<std::string> out;
  for (const std::u16string& line : lines) out.push_back(Utf8(line));
  return out;
}

std::vector<std::string> Texts(const std::vector<FixedCanvas::Drawn>& drawn) {
  std::vector<std::string> out;
  for (const auto& d : drawn) out.push_back(Utf8(d.text));
  return out;
}

bool ValidUtf16(const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// True when the pieces, in order, are `line` cut at some places, each cut
// dropping at most the one blank it was made at.
bool PiecesRebuild(const std::vector<FixedCanvas::Drawn>& drawn, const std::u16string& line) {
  size_t at = 0;
  for (size_t i = 0; i < drawn.size(); ++i) {
    const std::u16string& piece = drawn[i].text;
    if (i > 0 && line.compare(at, piece.size(), piece) != 0 && at < line.size() && line[at] == u' ')
      ++at;
    if (line.compare(at, piece.size(), piece) != 0) return false;
    at += piece.size();
  }
  return at == line.size();
}

struct HintBoxFixture : ::testing::Test {
  FakeHintHost host;
  THintBox box{host, 0xFFFFE1};
  FixedCanvas canvas;
};

using HintBoxTest = HintBoxFixture;

TEST_F(HintBoxTest, ParseLineSplitsAndAligns) {
  const struct {
    const char* source;
    std::vector<std::string> lines;
    const char* aligns;  // one of L C R per display line
  } cases[] = {
      {"a<b>b</b>c", {"a<b>b</b>c"}, "L"},  // style tags stay in the line
      {"<b>", {"<b>"}, "L"},
      {"<center>Title</center>Body", {"Title", "Body"}, "CL"},
      {"one<br>two", {"one", "two"}, "LL"},
      {"<BR>x", {"", "x"}, "LL"},  // a break first gives an empty line
      {"abc</right>", {"abc"}, "L"},
      {"</right>abc", {"", "abc"}, "LL"},
      {"a<Right>b</right>c", {"a", "b", "c"}, "LRL"},
      {"<center> \tX<br>Y",
       {"X", "Y"},
       "CC"},  // blanks after a tag go; a break keeps the alignment
      {"x<center>", {"x", ""}, "LC"},
      {"<center>x</center>", {"x"}, "C"},
      {"<x> and a > b < c", {"<x> and a > b < c"}, "L"},
      {"<x>", {"<x>"}, "L"},
      {"a > b", {"a > b"}, "L"},
      {"<<br>x", {"<", "x"}, "LL"},
      {"<center>Perch\u00e9</center>pi\u00f9 \U0001F600",
       {"Perch\u00e9", "pi\u00f9 \U0001F600"},
       "CL"},
      {"", {""}, "L"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    box.Lines() = {c.source};
    box.Parse();
    EXPECT_EQ(Utf8Lines(box.DisplayLines()), c.lines);
    std::string aligns;
    for (const HintAlign a : box.Alignments()) aligns += "LCR"[static_cast<int>(a)];
    EXPECT_EQ(aligns, c.aligns);
  }
}

TEST_F(HintBoxTest, OnlyContainsTagsAndFindNext) {
  const struct {
    const char16_t* text;
    bool only;
  } tags[] = {
      {u"<b>", true},     {u"</I><u><STRIKE>", true},
      {u"<br><b>", true}, {u"", false},
      {u"<br>", false},   {u"<center></center>", false},
      {u" <b>", false},   {u"<b>x", false},
      {u"<b> ", false},   {u"<b><x>", false},
      {u"<b", false},     {u"b>", false},
  };
  for (const auto& t : tags) {
    EXPECT_EQ(box.OnlyContainsTags(t.text), t.only) << Utf8(t.text);
  }

  const struct {
    const char16_t* text;
    const char16_t* what;
    int start, found;
  } finds[] = {
      {u"abcabc", u"bc", 1, 2}, {u"abcabc", u"bc", 2, 2},
      {u"abcabc", u"bc", 3, 5}, {u"abcabc", u"BC", 1, 0},
      {u"abc", u"c", 4, 0},     {u"abc", u"c", 0, 3},
      {u"abc", u"x", 1, 0},     {u"\u00e8\U0001F600b", u"b", 1, 4},
  };
  for (const auto& f : finds)
    EXPECT_EQ(THintBox::FindNext(f.text, f.what, f.start), f.found)
        << Utf8(f.text) << " " << Utf8(f.what) << " " << f.start;
}

TEST_F(HintBoxTest, StylesSwitchInsideALineAndAcrossLines) {
  box.SetBounds(200, 100);
  box.Lines() = {"a<b>b</b>c", "<b>", "x<i>y"};
  EXPECT_EQ(box.TextExtentEx(canvas, u"a<b>b</b>c"), (HintSize{19, 10}));
  EXPECT_EQ(canvas.Style(), HintStyle{});  // measuring changes nothing
  EXPECT_EQ(box.TextExtentEx(canvas, u"<b>"), (HintSize{0, 10}));
  box.DrawBoxEx(canvas);
  const HintStyle bold{true}, boldItalic{true, true};
  ASSERT_EQ(Texts(canvas.drawn), (std::vector<std::string>{"a", "b", "c", "x", "y"}));
  // One row, no gap: each piece starts where the one before ends.
  EXPECT_EQ(canvas.drawn[0].x, 4);
  EXPECT_EQ(canvas.drawn[1].x, 10);
  EXPECT_EQ(canvas.drawn[2].x, 17);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(canvas.drawn[i].y, 4);
  }
  EXPECT_EQ(canvas.drawn[0].style, HintStyle{});
  EXPECT_EQ(canvas.drawn[1].style, bold);
  EXPECT_EQ(canvas.drawn[2].style, HintStyle{});
  // The line of only <b> uses no row and makes what follows bold.
  EXPECT_EQ(canvas.drawn[3].y, 14);
  EXPECT_EQ(canvas.drawn[3].style, bold);
  EXPECT_EQ(canvas.drawn[4].style, boldItalic);
  EXPECT_EQ(canvas.drawn[4].x, 4 + 7);
}

TEST_F(HintBoxTest, WrapsAtBlanksOrInsideLongWords) {
  // Text area 4..96 wide, less the shadow: 88 pixels, 14 characters.
  box.SetBounds(100, 200);
  // The blank that makes the first line too wide is its break; the last line's
  // second piece has no blank and breaks at the width, not at the blank before.
  box.Lines() = {"aaaa bbbb cccc dddd", "abcdefghijklmnopqrstuvwxyz0123", "xx yy",
                 "ab cdefghijklmnopqrstuvwxyz"};
  box.DrawBoxEx(canvas);
  EXPECT_EQ(Texts(canvas.drawn),
            (std::vector<std::string>{"aaaa bbbb cccc", "dddd", "abcdefghijklmn", "opqrstuvwxyz01",
                                      "23", "xx yy", "ab", "cdefghijklmnop", "qrstuvwxyz"}));
  for (size_t i = 0; i < canvas.drawn.size(); ++i) {
    EXPECT_EQ(canvas.drawn[i].x, 4);
    EXPECT_EQ(canvas.drawn[i].y, 4 + 10 * static_cast<int>(i));
  }

  // A box narrower than one character still ends, one character a row.
  canvas.drawn.clear();
  box.SetBounds(12, 200);
  box.Lines() = {"abc"};
  box.Parse();
  box.DrawBoxEx(canvas);
  EXPECT_EQ(Texts(canvas.drawn), (std::vector<std::string>{"a", "b", "c"}));
}

// Wrapping measures UTF-16 units but cuts only between characters: never
// inside a surrogate pair, never losing a character, in both paintings.
TEST_F(HintBoxTest, WrapNeverCutsACharacter) {
  const struct {
    const char* text;
    int width;  // the available width is 12 less
  } cases[] = {
      {"pi\u00f9 \u00e8 perch\u00e9 cos\u00ec gi\u00e0 l\u00ec", 48},
      {"perch\u00e9perch\u00e9perch\u00e9perch\u00e9", 60},
      {"a\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", 96},
      {"a\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", 101},
      {"\U0001F600\U0001F600 \U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600 x", 54},
      {"\U0001F600\u00e8\U0001F600\u00e8\U0001F600", 19},  // narrower than an emoji
      {"gi\u00e0 \U0001F600 pi\u00f9", 31},
  };
  for (const auto& c : cases) {
    for (const bool formatting : {true, false}) {
      SCOPED_TRACE(std::string(c.text) + " width " + std::to_string(c.width) +
                   (formatting ? " formatted" : " plain"));
      FakeHintHost host2;
      THintBox wrapped(host2, 0xFFFFE1);
      wrapped.SetBounds(c.width, 400);
      wrapped.SetHTMLFormatting(formatting);
      wrapped.SetLines({c.text});
      FixedCanvas drawnOn;
      wrapped.PaintOn(drawnOn);
      ASSERT_GT(drawnOn.drawn.size(), 1u);
      const int available = c.width - 12;
      for (const auto& d : drawnOn.drawn) {
        EXPECT_TRUE(ValidUtf16(d.text)) << Utf8(d.text);
        EXPECT_EQ(Utf16(Utf8(d.text)), d.text);
        const bool oneCharacter = d.text.size() == 1 || (d.text.size() == 2 && ValidUtf16(d.text));
        if (!oneCharacter) {
          EXPECT_LE(static_cast<int>(d.text.size()) * 6, available) << Utf8(d.text);
        }
      }
      EXPECT_TRUE(PiecesRebuild(drawnOn.drawn, Utf16(c.text)));
    }
  }
}

TEST_F(HintBoxTest, AlignsAndStopsAtTheBoxBottom) {
  box.SetBounds(104, 48);  // text area 4..100 across, 4..44 down: rows end at 14, 24, 34, 44
  box.Lines() = {"<center>ab</center><right>cd</right>", "one two three four five six seven"};
  box.DrawBoxEx(canvas);
  ASSERT_EQ(Texts(canvas.drawn), (std::vector<std::string>{"ab", "cd", "one two three"}));
  EXPECT_EQ(canvas.drawn[0].x, (96 - 12) / 2 + 4 - 4);
  EXPECT_EQ(canvas.drawn[1].x, 100 - 12 - 4);
  EXPECT_EQ(canvas.drawn[2].y, 24);  // the row that would reach the bottom stops the painting

  // Without mark-up the same rule.
  canvas.drawn.clear();
  box.SetBounds(104, 38);
  box.SetHTMLFormatting(false);
  box.Lines() = {"a", "b", "c", "d"};
  box.PaintOn(canvas);
  EXPECT_EQ(Texts(canvas.drawn), (std::vector<std::string>{"a", "b"}));
}

// What a front end asks to pick a font the whole help text fits in.
TEST_F(HintBoxTest, PaintingTellsWhetherAllTheTextFitted) {
  const struct {
    const char* name;
    int width, height;
    bool markup;
    std::vector<std::string> lines;
    bool fits;
  } cases[] = {
      {"wrapped line cut at the bottom",
       104,
       48,
       true,
       {"<center>ab</center><right>cd</right>", "one two three four five six seven"},
       false},
      {"the same in a taller box",
       104,
       100,
       true,
       {"<center>ab</center><right>cd</right>", "one two three four five six seven"},
       true},
      {"whole lines cut without mark-up", 104, 38, false, {"a", "b", "c", "d"}, false},
      {"whole lines that fit without mark-up", 104, 100, false, {"a", "b", "c", "d"}, true},
      {"nothing to draw", 20, 20, true, {}, true},
  };
  for (const auto& c : cases) {
    box.SetBounds(c.width, c.height);
    box.SetHTMLFormatting(c.markup);
    box.SetLines(c.lines);
    EXPECT_EQ(box.PaintOn(canvas), c.fits) << c.name;
  }
}

TEST_F(HintBoxTest, WithoutFormattingTagsAreTextInTheCanvasStyle) {
  box.SetBounds(200, 100);
  box.SetHTMLFormatting(false);
  box.Lines() = {"<b>x</b>", "", "<center>y"};
  canvas.SetStyle({false, true});  // DrawBox keeps the canvas's style
  box.PaintOn(canvas);
  ASSERT_EQ(Texts(canvas.drawn), (std::vector<std::string>{"<b>x</b>", "<center>y"}));
  EXPECT_EQ(canvas.drawn[0].style, (HintStyle{false, true}));
  EXPECT_EQ(canvas.drawn[1].x, 4);
  EXPECT_EQ(canvas.drawn[1].y, 24);  // the empty line used a row
}

TEST_F(HintBoxTest, BoxShadowAndTheirSizes) {
  EXPECT_EQ(box.Width(), 200);
  EXPECT_EQ(box.Height(), 200);
  EXPECT_EQ(box.ShadowSize(), 4);
  EXPECT_EQ(box.ShadowColor(), 0x808080u);
  box.Lines() = {"x"};
  box.PaintOn(canvas);
  ASSERT_EQ(canvas.filled.size(), 2u);
  EXPECT_EQ(canvas.filled[0].rect, (HintRect{4, 4, 196, 196}));  // the shadow, below right
  EXPECT_EQ(canvas.filled[0].color, 0x808080u);
  EXPECT_FALSE(canvas.filled[0].outlined);
  EXPECT_EQ(canvas.filled[1].rect, (HintRect{0, 0, 196, 196}));  // the box over it
  EXPECT_EQ(canvas.filled[1].color, 0xFFFFE1u);
  EXPECT_TRUE(canvas.filled[1].outlined);
  EXPECT_EQ(canvas.textColor, host.TextColor());

  // Growing the shadow grows the control; bad and unchanged sizes are ignored.
  const struct {
    int size;
    int expected;  // width and height afterwards
    bool resized;
  } steps[] = {{10, 206, true}, {-1, 206, false}, {10, 206, false}, {2, 198, true}, {0, 196, true}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.size);
    host.resized.clear();
    const int repaints = host.repaints;
    box.SetShadowSize(s.size);
    EXPECT_EQ(box.Width(), s.expected);
    EXPECT_EQ(box.Height(), s.expected);
    ASSERT_EQ(host.resized.size(), s.resized ? 1u : 0u);
    if (s.resized) {
      EXPECT_EQ(host.resized[0], (HintSize{s.expected, s.expected}));
    }
    EXPECT_EQ(host.repaints - repaints, s.resized ? 1 : 0);
  }

  // No shadow: the box covers all the shadow's fill.
  canvas.filled.clear();
  box.PaintOn(canvas);
  ASSERT_EQ(canvas.filled.size(), 2u);
  EXPECT_EQ(canvas.filled[0].rect, canvas.filled[1].rect);
  EXPECT_EQ(canvas.filled[1].rect, (HintRect{0, 0, 196, 196}));

  // No box: the parent's colour everywhere, and the text from the corner.
  canvas.filled.clear();
  canvas.drawn.clear();
  box.SetHintBox(false);
  box.PaintOn(canvas);
  ASSERT_EQ(canvas.filled.size(), 1u);
  EXPECT_EQ(canvas.filled[0].rect, (HintRect{0, 0, 196, 196}));
  EXPECT_EQ(canvas.filled[0].color, host.ParentColor());
  ASSERT_EQ(canvas.drawn.size(), 1u);
  EXPECT_EQ(canvas.drawn[0].x, 0);
  EXPECT_EQ(canvas.drawn[0].y, 0);
}

TEST_F(HintBoxTest, SettersPaintAtOnceAndParseWhenTheyShould) {
  const auto repaintsFor = [&](const std::function<void()>& change) {
    const int before = host.repaints;
    change();
    return host.repaints - before;
  };
  EXPECT_EQ(repaintsFor([&] { box.SetColor(0xFFFF00); }), 1);
  EXPECT_EQ(repaintsFor([&] { box.SetColor(0xFFFF00); }), 0);
  EXPECT_EQ(repaintsFor([&] { box.SetShadowColor(0x000000); }), 1);
  EXPECT_EQ(repaintsFor([&] { box.SetShadowColor(0x000000); }), 0);
  EXPECT_EQ(repaintsFor([&] { box.SetHintBox(false); }), 1);
  EXPECT_EQ(repaintsFor([&] { box.SetHintBox(false); }), 0);

  EXPECT_EQ(repaintsFor([&] { box.SetLines({"one<br>two"}); }), 1);
  EXPECT_EQ(Utf8Lines(box.DisplayLines()), (std::vector<std::string>{"one", "two"}));
  box.Lines().push_back("three");  // parsed only by the next parse
  EXPECT_EQ(box.DisplayLines().size(), 2u);
  EXPECT_EQ(repaintsFor([&] { box.SetHTMLFormatting(false); }), 1);
  EXPECT_EQ(box.DisplayLines().size(), 2u);
  EXPECT_EQ(repaintsFor([&] { box.SetHTMLFormatting(true); }), 1);
  EXPECT_EQ(Utf8Lines(box.DisplayLines()), (std::vector<std::string>{"one", "two", "three"}));
  box.Lines().push_back("<center>four");
  EXPECT_EQ(repaintsFor([&] { box.Update(); }), 1);
  EXPECT_EQ(box.DisplayLines().size(), 4u);
  EXPECT_EQ(box.Alignments().back(), HintAlign::kCenter);

  // Lines never parsed are parsed at the first painting.
  FakeHintHost otherHost;
  THintBox fresh(otherHost, 0xFFFFE1);
  fresh.Lines() = {"a<br>b"};
  EXPECT_TRUE(fresh.DisplayLines().empty());
  fresh.PaintOn(canvas);
  EXPECT_EQ(Utf8Lines(fresh.DisplayLines()), (std::vector<std::string>{"a", "b"}));
}

// The report window's help text at the help panel's size: every word drawn,
// inside the box, and only the three marked passages in bold.
TEST_F(HintBoxTest, ReportHelpTextDrawsItsBoldWordsInsideTheBox) {
  const layout::Rect place =
      layout::ReportLayout(layout::kReportClientWidth, layout::kReportClientHeight).Aiuto;
  box.SetBounds(place.width, place.height);
  box.SetLines({std::begin(texts::kAiutoLines), std::end(texts::kAiutoLines)});
  box.PaintOn(canvas);

  std::string rows, bold;
  int lastY = -1;
  for (const auto& d : canvas.drawn) {
    if (lastY >= 0 && d.y != lastY) rows += ' ';
    rows += Utf8(d.text);
    lastY = d.y;
    if (d.style.bold) bold += Utf8(d.text) + "|";
    EXPECT_FALSE(d.style.italic || d.style.underline || d.style.strikeOut);
    const int width = static_cast<int>(d.text.size()) * (d.style.bold ? 7 : 6);
    EXPECT_GE(d.x, 4);
    EXPECT_LE(d.x + width, place.width - box.ShadowSize()) << Utf8(d.text);
    EXPECT_LE(d.y + 10, place.height - box.ShadowSize()) << Utf8(d.text);
  }
  EXPECT_EQ(bold, "Assistenza:|Salva|Invia|");
  // The words in their order: the source without tags, blanks squeezed.
  std::string source;
  for (const char* line : texts::kAiutoLines) (source += line) += ' ';
  for (const char* tag : {"<b>", "</b>"})
    for (size_t at; (at = source.find(tag)) != std::string::npos;)
      source.erase(at, std::strlen(tag));
  const auto squeeze = [](const std::string& text) {
    std::string out;
    for (const char c : text)
      if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  };
  EXPECT_EQ(squeeze(rows), squeeze(source));
  EXPECT_NE(rows.find("all'assistenza Sorvelta."), std::string::npos);
}

TEST(Utf16Test, ConvertsBothWaysAndReplacesInvalidBytes) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
    bool roundTrip;  // Utf8 gives the bytes back
  } cases[] = {
      {"ASCII", "abc", u"abc", true},
      {"empty", "", u"", true},
      {"two-byte", "pi\u00f9 \u00e8", u"pi\u00f9 \u00e8", true},
      {"three-byte", "\u2192\u20ac", u"\u2192\u20ac", true},
      {"four-byte", "\U0001F600", u"\U0001F600", true},
      {"highest", "\U0010FFFF", u"\U0010FFFF", true},
      {"lone lead byte", "\xC3", u"\uFFFD", false},
      {"lead byte then ASCII", "\xC3(", u"\uFFFD(", false},
      {"stray continuation", "a\x80z", u"a\uFFFDz", false},
      {"invalid byte", "a\xFFz", u"a\uFFFDz", false},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD", false},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
      {"cut at the end", "ok\xE2\x82", u"ok\uFFFD\uFFFD", false},
      {"cut before ASCII",
       "\xF0\x9F\x98"
       "a",
       u"\uFFFD\uFFFD\uFFFDa", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16(c.utf8), c.utf16);
    if (c.roundTrip) {
      EXPECT_EQ(Utf8(c.utf16), c.utf8);
    }
    EXPECT_EQ(Utf16(Utf8(Utf16(c.utf8))), c.utf16);  // U+FFFD stays itself
  }
  // UTF-16 that is not well formed: a lone surrogate becomes U+FFFD.
  EXPECT_EQ(Utf8(std::u16string(1, char16_t{0xD83D})), "\uFFFD");
  EXPECT_EQ(Utf8(std::u16string{u'a', char16_t{0xDE00}, u'b'}), "a\uFFFDb");
  EXPECT_EQ(Utf8(std::u16string{char16_t{0xDE00}, char16_t{0xD83D}}), "\uFFFD\uFFFD");
}

}  // namespace
}  // namespace rv::test
