// THintBox: parsing and wrapping on a fixed-width canvas, the setters, and the
// report window's help text drawn for real.
#include <QPainter>
#include <QRegularExpression>
#include <QtTest>

#include "gui/ExceptMessage.h"
#include "gui/HintBox.h"

namespace rv {
namespace {

// Every character 6 pixels wide (7 in bold), every line 10 high; records what
// is drawn.
class FixedCanvas : public HintCanvas {
 public:
  struct Drawn {
    int x, y;
    QString text;
    HintStyle style;
  };
  HintStyle Style() const override { return m_style; }
  void SetStyle(const HintStyle& style) override { m_style = style; }
  QSize TextExtent(const QString& text) override {
    return {static_cast<int>(text.size()) * (m_style.bold ? 7 : 6), 10};
  }
  void TextOut(int x, int y, const QString& text) override {
    drawn.push_back({x, y, text, m_style});
  }
  void SetTextColor(const QColor&) override {}
  void FillRect(const QRect&, const QColor&) override {}
  void Rectangle(const QRect&, const QColor&) override {}

  std::vector<Drawn> drawn;

 private:
  HintStyle m_style;
};

// Forwards to a real canvas and records what is drawn, with the style.
class RecordingCanvas : public HintCanvas {
 public:
  explicit RecordingCanvas(HintCanvas& real) : m_real(real) {}
  HintStyle Style() const override { return m_real.Style(); }
  void SetStyle(const HintStyle& style) override { m_real.SetStyle(style); }
  QSize TextExtent(const QString& text) override { return m_real.TextExtent(text); }
  void TextOut(int x, int y, const QString& text) override {
    drawn.push_back({x, y, text, m_real.Style()});
    m_real.TextOut(x, y, text);
  }
  void SetTextColor(const QColor& color) override { m_real.SetTextColor(color); }
  void FillRect(const QRect& rect, const QColor& color) override { m_real.FillRect(rect, color); }
  void Rectangle(const QRect& rect, const QColor& fill) override { m_real.Rectangle(rect, fill); }

  std::vector<FixedCanvas::Drawn> drawn;

 private:
  HintCanvas& m_real;
};

// Dark pixels in `rect` of `image`.
int Ink(const QImage& image, const QRect& rect) {
  int count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) count += qGray(image.pixel(x, y)) < 128;
  return count;
}

QString Joined(const std::vector<FixedCanvas::Drawn>& drawn) {
  QString all;
  for (const auto& d : drawn) all += d.text;
  return all;
}

}  // namespace

class HintBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void ParseLineSplitsAndAligns_data();
  void ParseLineSplitsAndAligns();
  void TagTestsAndFindNext();
  void StylesSwitchInsideALineAndAcrossLines();
  void WrapsAtBlanksOrInsideLongWords();
  void AlignsAndStopsAtTheBottom();
  void WithoutFormattingTagsAreText();
  void SettersStoreParseResizeAndPaint();
  void HelpTextDrawsBoldWordsInsideTheBox();
};

void HintBoxTest::ParseLineSplitsAndAligns_data() {
  QTest::addColumn<QString>("source");
  QTest::addColumn<QStringList>("lines");
  QTest::addColumn<QString>("aligns");  // one of L C R per display line
  QTest::newRow("center then body")
      << "<center>Title</center>Body" << QStringList{"Title", "Body"} << "CL";
  QTest::newRow("break") << "one<br>two" << QStringList{"one", "two"} << "LL";
  QTest::newRow("break first") << "<BR>x" << QStringList{"", "x"} << "LL";
  QTest::newRow("closing alone") << "abc</right>" << QStringList{"abc"} << "L";
  QTest::newRow("closing first") << "</right>abc" << QStringList{"", "abc"} << "LL";
  QTest::newRow("right") << "a<Right>b</right>c" << QStringList{"a", "b", "c"} << "LRL";
  QTest::newRow("break keeps alignment") << "<center> \tX<br>Y" << QStringList{"X", "Y"} << "CC";
  QTest::newRow("opening at the end") << "x<center>" << QStringList{"x", ""} << "LC";
  QTest::newRow("style tags stay") << "a<b>b</b>c" << QStringList{"a<b>b</b>c"} << "L";
  QTest::newRow("no tag") << "<x> and a > b < c" << QStringList{"<x> and a > b < c"} << "L";
  QTest::newRow("bracket inside") << "<<br>x" << QStringList{"<", "x"} << "LL";
  QTest::newRow("empty") << "" << QStringList{""} << "L";
}

void HintBoxTest::ParseLineSplitsAndAligns() {
  QFETCH(QString, source);
  QFETCH(QStringList, lines);
  QFETCH(QString, aligns);
  THintBox box;
  box.Lines() = {source};
  box.Parse();
  QCOMPARE(box.DisplayLines(), lines);
  QString got;
  for (const HintAlign a : box.Alignments()) got += "LCR"[static_cast<int>(a)];
  QCOMPARE(got, aligns);
}

void HintBoxTest::TagTestsAndFindNext() {
  THintBox box;
  QVERIFY(box.OnlyContainsTags("<b>"));
  QVERIFY(box.OnlyContainsTags("</I><u><STRIKE>"));
  QVERIFY(!box.OnlyContainsTags(""));
  QVERIFY(!box.OnlyContainsTags("<br>"));  // no style tag among them
  QVERIFY(!box.OnlyContainsTags(" <b>"));
  QVERIFY(!box.OnlyContainsTags("<b>x"));
  QVERIFY(!box.OnlyContainsTags("<b><x>"));
  QVERIFY(!box.OnlyContainsTags("<b"));

  QCOMPARE(THintBox::FindNext("abcabc", "bc", 1), 2);
  QCOMPARE(THintBox::FindNext("abcabc", "bc", 3), 5);
  QCOMPARE(THintBox::FindNext("abcabc", "BC", 1), 0);  // exact comparison
  QCOMPARE(THintBox::FindNext("abc", "c", 4), 0);
}

void HintBoxTest::StylesSwitchInsideALineAndAcrossLines() {
  THintBox box;
  box.resize(200, 100);
  box.Lines() = {"a<b>b</b>c", "<b>", "x<i>y"};
  FixedCanvas canvas;
  QCOMPARE(box.TextExtentEx(canvas, "a<b>b</b>c"), QSize(19, 10));
  QVERIFY(canvas.Style() == HintStyle{});  // measuring changes nothing
  box.DrawBoxEx(canvas);
  const HintStyle bold{true}, boldItalic{true, true};
  QCOMPARE(canvas.drawn.size(), size_t{5});
  // No gap between the pieces: each starts where the one before ends.
  QCOMPARE(canvas.drawn[0].x, 4);
  QCOMPARE(canvas.drawn[1].x, 10);
  QCOMPARE(canvas.drawn[2].x, 17);
  QVERIFY(canvas.drawn[0].style == HintStyle{});
  QVERIFY(canvas.drawn[1].style == bold);
  QVERIFY(canvas.drawn[2].style == HintStyle{});
  // The line of only <b> uses no row and makes what follows bold.
  QCOMPARE(canvas.drawn[3].y, 14);
  QCOMPARE(canvas.drawn[3].text, QString("x"));
  QVERIFY(canvas.drawn[3].style == bold);
  QVERIFY(canvas.drawn[4].style == boldItalic);
}

void HintBoxTest::WrapsAtBlanksOrInsideLongWords() {
  THintBox box;
  // Text area 4..96 wide, less the shadow: 88 pixels, 14 characters.
  box.resize(100, 200);
  // The blank that makes the first line too wide is its break; the last line's
  // second piece has no blank and breaks at the width.
  box.Lines() = {"aaaa bbbb cccc dddd", "abcdefghijklmnopqrstuvwxyz0123", "xx yy",
                 "ab cdefghijklmnopqrstuvwxyz"};
  FixedCanvas canvas;
  box.DrawBoxEx(canvas);
  QStringList texts;
  for (const auto& d : canvas.drawn) texts << d.text;
  QCOMPARE(texts, (QStringList{"aaaa bbbb cccc", "dddd", "abcdefghijklmn", "opqrstuvwxyz01", "23",
                               "xx yy", "ab", "cdefghijklmnop", "qrstuvwxyz"}));
  for (size_t i = 0; i < canvas.drawn.size(); ++i) {
    QCOMPARE(canvas.drawn[i].x, 4);
    QCOMPARE(canvas.drawn[i].y, 4 + 10 * static_cast<int>(i));
  }

  // A box narrower than one character still ends, one character per row.
  canvas.drawn.clear();
  box.resize(12, 200);
  box.Lines() = {"abc"};
  box.Parse();
  box.DrawBoxEx(canvas);
  QCOMPARE(Joined(canvas.drawn), QString("abc"));
}

void HintBoxTest::AlignsAndStopsAtTheBottom() {
  THintBox box;
  box.resize(104, 48);  // text area 4..100 across, 4..44 down: rows end at 14, 24, 34, 44
  box.Lines() = {"<center>ab</center><right>cd</right>", "one two three four five six seven"};
  FixedCanvas canvas;
  box.DrawBoxEx(canvas);
  QCOMPARE(canvas.drawn.size(), size_t{3});
  QCOMPARE(canvas.drawn[0].x, (96 - 12) / 2 + 4 - 4);
  QCOMPARE(canvas.drawn[1].x, 100 - 12 - 4);
  // The long line wraps; the row that would reach the bottom stops the painting.
  QCOMPARE(canvas.drawn[2].text, QString("one two three"));
}

void HintBoxTest::WithoutFormattingTagsAreText() {
  THintBox box;
  box.resize(200, 100);
  box.SetHTMLFormatting(false);
  box.Lines() = {"<b>x</b>", "", "y"};
  FixedCanvas canvas;
  box.DrawBox(canvas);
  QCOMPARE(canvas.drawn.size(), size_t{2});
  QCOMPARE(canvas.drawn[0].text, QString("<b>x</b>"));
  QVERIFY(canvas.drawn[0].style == HintStyle{});
  QCOMPARE(canvas.drawn[1].y, 24);  // the empty line used a row
}

void HintBoxTest::SettersStoreParseResizeAndPaint() {
  THintBox box;
  QCOMPARE(box.size(), QSize(200, 200));
  QCOMPARE(box.ShadowSize(), 4);
  QCOMPARE(box.ShadowColor(), QColor(128, 128, 128));
  QVERIFY(box.HTMLFormatting());
  QVERIFY(box.DrawHintBox());

  int paints = 0;
  struct PaintCounter : QObject {
    int& count;
    explicit PaintCounter(int& c) : count(c) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++count;
      return false;
    }
  } counter(paints);
  box.installEventFilter(&counter);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  paints = 0;

  box.SetShadowSize(10);
  QCOMPARE(box.size(), QSize(206, 206));
  box.SetShadowSize(-1);
  box.SetShadowSize(10);
  QCOMPARE(box.ShadowSize(), 10);
  QCOMPARE(paints, 1);  // at once, without going through the event loop

  box.SetLines({"one<br>two"});
  QCOMPARE(box.DisplayLines(), (QStringList{"one", "two"}));
  box.SetColor(Qt::yellow);
  box.SetShadowColor(Qt::black);
  box.SetHintBox(false);
  box.SetHTMLFormatting(false);
  QCOMPARE(paints, 6);
  box.Lines() << "three";  // parsed only by the next parse
  box.SetHTMLFormatting(true);
  QCOMPARE(box.DisplayLines(), (QStringList{"one", "two", "three"}));
}

void HintBoxTest::HelpTextDrawsBoldWordsInsideTheBox() {
  TFormExceptMessage form;  // the panel at its size in the report window
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  THintBox& box = *form.Aiuto;
  const int w = box.width(), h = box.height(), s = box.ShadowSize();
  const QRgb background = qRgb(0, 255, 0);
  QImage image(box.size(), QImage::Format_RGB32);
  image.fill(background);
  QPainter painter(&image);
  PainterHintCanvas real(painter, box.font());
  RecordingCanvas canvas(real);
  box.DrawBoxEx(canvas);
  painter.end();

  // Every word is drawn, row after row; only the three marked ones in bold.
  QString rows, bold;
  int lastY = -1;
  for (const auto& d : canvas.drawn) {
    if (lastY >= 0) rows += d.y == lastY ? "" : " ";
    rows += d.text;
    lastY = d.y;
    if (d.style.bold) bold += d.text + "|";
    QVERIFY(!d.style.italic && !d.style.underline && !d.style.strikeOut);
  }
  QString source = AiutoLines().join(' ');
  source.remove(QRegularExpression("</?b>"));
  QCOMPARE(rows.simplified(), source.simplified());
  QCOMPARE(bold, QString("Assistenza:|Salva|Invia|"));

  // Nothing falls outside the box: beyond its outline only the shadow and
  // the untouched corners; every piece lies inside the outline.
  const QRect inside(1, 1, w - s - 2, h - s - 2);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (x < w - s && y < h - s) continue;
      const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
      QVERIFY2(pixel == (box.ShadowColor().rgb() & 0xFFFFFF) || pixel == (background & 0xFFFFFF),
               qPrintable(QString("%1,%2").arg(x).arg(y)));
    }
  }
  for (const auto& d : canvas.drawn) {
    real.SetStyle(d.style);
    const QRect piece(QPoint(d.x, d.y), real.TextExtent(d.text));
    QVERIFY2(inside.contains(piece), qPrintable(d.text));
    if (!d.style.bold) continue;
    // Bold really is bolder: more ink than the same word drawn regular.
    QImage plain(piece.size(), QImage::Format_RGB32);
    plain.fill(Qt::white);
    QPainter plainPainter(&plain);
    PainterHintCanvas regular(plainPainter, box.font());
    regular.SetTextColor(Qt::black);
    regular.TextOut(0, 0, d.text);
    plainPainter.end();
    QVERIFY2(Ink(image, piece) > Ink(plain, plain.rect()) * 11 / 10, qPrintable(d.text));
  }
}

}  // namespace rv

QTEST_MAIN(rv::HintBoxTest)
#include "HintBox_test.moc"
