/*
 * Converts between Qt images and the layer's DesktopImage, a row-major array of 0xRRGGBB pixels,
 * and does the desktop work a report needs: it grabs the root window of the primary screen,
 * minimises the visible top-level windows and restores them, pumps events, and puts an image on
 * the clipboard. MinimizeApplication records each window it minimises together with its earlier
 * state, and RestoreApplication replays that list and then empties it.
 */
#include "gui/qt/QtScreenCapture.h"

#include <QApplication>
#include <QClipboard>
#include <QScreen>

namespace rv {

DesktopImage QtDesktopGrabber::FromImage(const QImage& source) {
  // Converting to RGB32 first makes every scan line a row of 32-bit QRgb values, whatever format
  // the source had.
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  DesktopImage picture;
  picture.width = image.width();
  picture.height = image.height();
  // Widening to size_t before multiplying keeps width times height from overflowing int, for
  // example at 50000 by 50000.
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < picture.width; ++x)
      picture.pixels[static_cast<size_t>(y) * picture.width + x] = row[x] & 0xFFFFFFu;
  }
  return picture;
}

QImage QtDesktopGrabber::ToImage(const DesktopImage& picture) {
  QImage image(picture.width, picture.height, QImage::Format_RGB32);
  for (int y = 0; y < picture.height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < picture.width; ++x)
      row[x] = 0xFF000000u | picture.pixels[static_cast<size_t>(y) * picture.width + x];
  }
  return image;
}

QPixmap QtDesktopGrabber::GrabScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Window 0 is the desktop: on X11 the root window, every screen of it.
  return screen ? screen->grabWindow(0) : QPixmap();
}

DesktopImage QtDesktopGrabber::GrabDesktop() {
  const QPixmap desktop = GrabScreen();
  if (desktop.isNull()) return {};
  return FromImage(desktop.toImage());
}

void QtDesktopGrabber::MinimizeApplication() {
  m_minimized.clear();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // Hidden or already minimised windows are not recorded, so a later restore leaves them
    // untouched.
    if (!window->isVisible() || window->isMinimized()) continue;
    m_minimized.emplace_back(window, window->windowState());
    window->showMinimized();
  }
}

void QtDesktopGrabber::RestoreApplication() {
  for (auto& [window, state] : m_minimized)
    if (window) window->setWindowState(state);
  m_minimized.clear();
}

void QtDesktopGrabber::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtDesktopGrabber::SetClipboard(const DesktopImage& image) {
  QGuiApplication::clipboard()->setImage(ToImage(image));
}

}  // namespace rv
