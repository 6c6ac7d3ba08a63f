// TScreenCapture: a picture of the whole desktop as the screen shows it.
//
// It knows nothing of files: CaptureDesktop returns a new image that the caller
// owns. Every capture is drawn into the component's working image first, which
// keeps the last picture between captures. Qt displays have no palette, so the
// picture is always true-colour at the display's resolution; the mouse pointer
// is not drawn.
//
// Thread rule: GUI thread only. With wsDelay the wait runs the event loop, so
// the caller must tolerate re-entry.
#pragma once

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <functional>

namespace rv {

enum TDelayStyle {
  wsSleep,  // the thread is blocked for the whole delay
  wsDelay,  // the wait processes the application's events
};

class TScreenCapture : public QObject {
  Q_OBJECT

 public:
  explicit TScreenCapture(QObject* owner = nullptr);

  bool Auto = true;  // also put each picture on the clipboard
  int Delay = 500;   // milliseconds to wait before the picture
  TDelayStyle DelayStyle = wsSleep;
  bool Minimize = true;  // minimise the application around the capture
  std::function<void(TScreenCapture& sender)> OnCapture;  // after each capture

  // The class name followed by " v1.0"; setting it does nothing.
  QString Version() const;
  void SetVersion(const QString& /*ignored*/) {}

  // Minimises the application (Minimize), waits Delay, takes the desktop into
  // the working image and returns an independent copy; puts the picture on the
  // clipboard (Auto) and raises OnCapture. The application is restored whatever
  // happens. Throws EOutOfResources when the screen cannot be read.
  QImage CaptureDesktop();

  // The working image: the last picture taken.
  const QImage& Bitmap() const { return m_bitmap; }

 protected:
  // The whole desktop as the screen shows it; a null pixmap when it cannot be read.
  virtual QPixmap GrabDesktop();

 private:
  void Wait() const;

  QImage m_bitmap;
};

}  // namespace rv
