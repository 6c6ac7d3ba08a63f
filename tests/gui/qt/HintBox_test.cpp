// The help panel drawn for real with Qt: the report window's help text on a
// QPainter canvas, bold where marked, nothing outside the box. The parsing and
// wrapping are tested on the layer (tests/gui).
#include <QPainter>
#include <QRegularExpression>
#include <QtTest>

#include "gui/Texts.h"
#include "gui/qt/QtExceptMessage.h"
#include "gui/qt/QtHintBox.h"

namespace rv {
namespace {

struct Drawn {
  int x, y;
  std::u16string text;
  HintStyle style;
};

// Forwards to a real canvas and records what is drawn, with the style.
class RecordingCanvas : public HintCanvas {
 public:
  explicit RecordingCanvas(HintCanvas& real) : m_real(real) {}
  HintStyle Style() const override { return m_real.Style(); }
  void SetStyle(const HintStyle& style) override { m_real.SetStyle(style); }
  HintSize TextExtent(const std::u16string& text) override { return m_real.TextExtent(text); }
  void TextOut(int x, int y, const std::u16string& text) override {
    drawn.push_back({x, y, text, m_real.Style()});
    m_real.TextOut(x, y, text);
  }
  void SetTextColor(Rgb color) override { m_real.SetTextColor(color); }
  void FillRect(const HintRect& rect, Rgb color) override { m_real.FillRect(rect, color); }
  void Rectangle(const HintRect& rect, Rgb fill) override { m_real.Rectangle(rect, fill); }

  std::vector<Drawn> drawn;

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

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

class HintBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void HelpTextDrawsBoldWordsInsideTheBox();
};

void HintBoxTest::HelpTextDrawsBoldWordsInsideTheBox() {
  QtFormExceptMessage form;  // the panel at its size in the report window
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QtHintBox& widget = *form.Aiuto;
  THintBox& box = widget.Box();
  const int w = widget.width(), h = widget.height(), s = box.ShadowSize();
  QCOMPARE(box.Width(), w);
  const QRgb background = qRgb(0, 255, 0);
  QImage image(widget.size(), QImage::Format_RGB32);
  image.fill(background);
  QPainter painter(&image);
  PainterHintCanvas real(painter, widget.font());
  RecordingCanvas canvas(real);
  box.DrawBoxEx(canvas);
  painter.end();

  // Every word is drawn, row after row; only the three marked ones in bold.
  QString rows, bold;
  int lastY = -1;
  for (const auto& d : canvas.drawn) {
    if (lastY >= 0) rows += d.y == lastY ? "" : " ";
    rows += Q(d.text);
    lastY = d.y;
    if (d.style.bold) bold += Q(d.text) + "|";
    QVERIFY(!d.style.italic && !d.style.underline && !d.style.strikeOut);
  }
  QStringList lines;
  for (const char* line : texts::kAiutoLines) lines << QString::fromUtf8(line);
  QString source = lines.join(' ');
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
      QVERIFY2(pixel == box.ShadowColor() || pixel == (background & 0xFFFFFF),
               qPrintable(QString("%1,%2").arg(x).arg(y)));
    }
  }
  for (const auto& d : canvas.drawn) {
    real.SetStyle(d.style);
    const HintSize size = real.TextExtent(d.text);
    const QRect piece(d.x, d.y, size.width, size.height);
    QVERIFY2(inside.contains(piece), qPrintable(Q(d.text)));
    if (!d.style.bold) continue;
    // Bold really is bolder: more ink than the same word drawn regular.
    QImage plain(piece.size(), QImage::Format_RGB32);
    plain.fill(Qt::white);
    QPainter plainPainter(&plain);
    PainterHintCanvas regular(plainPainter, widget.font());
    regular.SetTextColor(0x000000);
    regular.TextOut(0, 0, d.text);
    plainPainter.end();
    QVERIFY2(Ink(image, piece) > Ink(plain, plain.rect()) * 11 / 10, qPrintable(Q(d.text)));
  }
}

}  // namespace rv

QTEST_MAIN(rv::HintBoxTest)
#include "HintBox_test.moc"
