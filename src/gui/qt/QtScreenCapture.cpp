#include "gui/ScreenCapture.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <utility>
#include <vector>

#include "table/Exception.h"

namespace rv {

namespace {

// Minimises the application's visible windows for its lifetime, then gives
// each the state it had.
class MinimizedApplication {
 public:
  explicit MinimizedApplication(bool active) {
    if (!active) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible() || window->isMinimized()) continue;
      m_windows.emplace_back(window, window->windowState());
      window->showMinimized();
    }
  }
  ~MinimizedApplication() {
    for (auto& [window, state] : m_windows)
      if (window) window->setWindowState(state);
  }
  MinimizedApplication(const MinimizedApplication&) = delete;
  MinimizedApplication& operator=(const MinimizedApplication&) = delete;

 private:
  std::vector<std::pair<QPointer<QWidget>, Qt::WindowStates>> m_windows;
};

}  // namespace

TScreenCapture::TScreenCapture(QObject* owner) : QObject(owner) { setObjectName("ScreenCapture"); }

QString TScreenCapture::Version() const { return "TScreenCapture v1.0"; }

void TScreenCapture::Wait() const {
  if (DelayStyle == wsSleep) {
    if (Delay > 0)
      QThread::msleep(static_cast<unsigned long>(Delay));
    else
      QThread::yieldCurrentThread();
    return;
  }
  QElapsedTimer timer;
  timer.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
  } while (timer.elapsed() < Delay);
}

QPixmap TScreenCapture::GrabDesktop() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Window 0 is the desktop: on X11 the root window, every screen of it.
  return screen ? screen->grabWindow(0) : QPixmap();
}

QImage TScreenCapture::CaptureDesktop() {
  const MinimizedApplication minimized(Minimize);
  Wait();
  const QPixmap desktop = GrabDesktop();
  if (desktop.isNull()) Raise<EOutOfResources>("Cannot read the screen");
  m_bitmap = desktop.toImage();
  QImage picture = m_bitmap.copy();  // the caller's own, not shared with the working image
  if (Auto) QGuiApplication::clipboard()->setImage(m_bitmap);
  if (OnCapture) OnCapture(*this);
  return picture;
}

}  // namespace rv
