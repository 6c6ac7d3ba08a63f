// The desktop as Qt reads it: the X root window, every screen of it.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

#include "gui/ScreenCapture.h"

namespace rv {

class QtDesktopGrabber : public DesktopGrabber {
 public:
  DesktopImage GrabDesktop() override;
  void MinimizeApplication() override;
  void RestoreApplication() override;
  void ProcessEvents() override;
  void SetClipboard(const DesktopImage& image) override;

  static DesktopImage FromImage(const QImage& image);
  static QImage ToImage(const DesktopImage& image);

 protected:
  // The whole desktop; a null pixmap when it cannot be read (tests override).
  virtual QPixmap GrabScreen();

 private:
  std::vector<std::pair<QPointer<QWidget>, Qt::WindowStates>> m_minimized;
};

}  // namespace rv
