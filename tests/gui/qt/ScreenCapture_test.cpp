// The capture through Qt's desktop grabber against a real X server (xvfb-run):
// a known picture shown on the screen is found again, pixel for pixel, in the
// BMP our writer saves from a capture.
// Without a display the test reports itself skipped (exit code 77).
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <optional>

#include "base/Exception.h"
#include "gui/ScreenCapture.h"
#include "gui/qt/QtScreenCapture.h"
#include "image/SupportGraphics.h"

namespace rv {
namespace {

// 48 x 32 pixels of six colours no desktop background uses.
QImage Pattern() {
  QImage image(48, 32, QImage::Format_RGB32);
  const QRgb colours[] = {0x123456, 0xFEDCBA, 0x0A0B0C, 0xC0FFEE, 0x7F017F, 0x00FF01};
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, colours[(x / 16) + 3 * (y / 16)]);
  return image;
}

// Where `pattern` appears in `image`, if anywhere.
std::optional<QPoint> Find(const QImage& image, const QImage& pattern) {
  const QImage haystack = image.convertToFormat(QImage::Format_RGB32);
  const QRgb first = pattern.pixel(0, 0) & 0xFFFFFF;
  for (int y = 0; y + pattern.height() <= haystack.height(); ++y) {
    for (int x = 0; x + pattern.width() <= haystack.width(); ++x) {
      if ((haystack.pixel(x, y) & 0xFFFFFF) != first) continue;
      bool all = true;
      for (int py = 0; all && py < pattern.height(); ++py)
        for (int px = 0; all && px < pattern.width(); ++px)
          all = (haystack.pixel(x + px, y + py) & 0xFFFFFF) == (pattern.pixel(px, py) & 0xFFFFFF);
      if (all) return QPoint(x, y);
    }
  }
  return std::nullopt;
}

class PatternWindow : public QWidget {
 public:
  PatternWindow() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
    setFixedSize(Pattern().size());
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, Pattern()); }
};

// A screen that cannot be read; notes whether the window was minimised while
// the capture tried.
class FailingGrabber : public QtDesktopGrabber {
 public:
  QWidget* watched = nullptr;
  bool minimisedDuringGrab = false;

 protected:
  QPixmap GrabScreen() override {
    minimisedDuringGrab = watched->isMinimized();
    return {};
  }
};

}  // namespace

class ScreenCaptureTest : public QObject {
  Q_OBJECT

 private slots:
  void KnownPictureIsFoundInTheBmp();
  void CapturesAreIndependentCopiesAndAutoFillsTheClipboard();
  void MinimisedApplicationIsRestoredWhenTheCaptureFails();
  void DelayStyleDecidesWhetherEventsRunDuringTheWait();
};

void ScreenCaptureTest::KnownPictureIsFoundInTheBmp() {
  PatternWindow window;
  window.move(137, 91);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QTest::qWait(200);  // let the server draw it

  QGuiApplication::clipboard()->setText("unchanged");
  QtDesktopGrabber grabber;
  TScreenCapture capture(grabber);  // as the report window sets it up
  capture.Auto = false;
  capture.Minimize = false;
  QElapsedTimer timer;
  timer.start();
  const DesktopImage picture = capture.CaptureDesktop();
  QVERIFY(timer.elapsed() >= 500);
  QVERIFY(window.isVisible() && !window.isMinimized());
  QCOMPARE(QGuiApplication::clipboard()->text(), QString("unchanged"));
  QCOMPARE(QSize(picture.width, picture.height),
           QGuiApplication::primaryScreen()->virtualGeometry().size());

  QTemporaryDir dir;
  const QString bmp = dir.filePath("ExcpScreen.bmp"), png = dir.filePath("ExcpScreen.png");
  SaveBitmapFile(picture, bmp.toStdString());
  const auto at = Find(QImage(bmp), Pattern());
  QVERIFY(at);
  QCOMPARE(*at, window.geometry().topLeft());
  // The PNG the report makes from it shows the same pixels.
  QVERIFY(ConvertBmpToPng(bmp.toStdString(), png.toStdString()));
  QCOMPARE(Find(QImage(png), Pattern()), at);
}

void ScreenCaptureTest::CapturesAreIndependentCopiesAndAutoFillsTheClipboard() {
  QtDesktopGrabber grabber;
  TScreenCapture capture(grabber);
  capture.Delay = 0;
  capture.Minimize = false;
  int raised = 0;
  capture.OnCapture = [&](TScreenCapture& sender) {
    QCOMPARE(&sender, &capture);
    ++raised;
  };
  DesktopImage first = capture.CaptureDesktop();
  const DesktopImage second = capture.CaptureDesktop();
  QCOMPARE(raised, 2);
  std::fill(first.pixels.begin(), first.pixels.end(), 0xFF0000u);
  // Touches neither the second picture nor the working one.
  QVERIFY(first.pixels != second.pixels);
  QVERIFY(capture.Bitmap().pixels == second.pixels);
  QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(second.width, second.height));
}

void ScreenCaptureTest::MinimisedApplicationIsRestoredWhenTheCaptureFails() {
  QWidget window;
  window.resize(100, 80);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  FailingGrabber grabber;
  grabber.watched = &window;
  TScreenCapture capture(grabber);
  capture.Delay = 0;
  capture.Auto = false;
  QVERIFY_THROWS_EXCEPTION(EOutOfResources, capture.CaptureDesktop());
  QVERIFY(grabber.minimisedDuringGrab);
  QVERIFY(!window.isMinimized());
  QVERIFY(window.isVisible());
}

void ScreenCaptureTest::DelayStyleDecidesWhetherEventsRunDuringTheWait() {
  QtDesktopGrabber grabber;
  TScreenCapture capture(grabber);
  capture.Auto = false;
  capture.Minimize = false;
  capture.Delay = 20;
  for (const TDelayStyle style : {wsSleep, wsDelay}) {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    capture.DelayStyle = style;
    capture.CaptureDesktop();
    QCOMPARE(ran, style == wsDelay);
    QTRY_VERIFY(ran);
  }
}

}  // namespace rv

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::puts("SKIP: the screen capture test needs an X display (run it under xvfb-run)");
    return 77;
  }
  // The other widget tests draw offscreen; this one must read a real screen,
  // also when started by hand.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  rv::ScreenCaptureTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ScreenCapture_test.moc"
