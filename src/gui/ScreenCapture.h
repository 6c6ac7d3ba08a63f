// TScreenCapture: a picture of the whole desktop as the screen shows it.
//
// It knows nothing of files: CaptureDesktop returns a new image that the caller
// owns. Every capture is drawn into the component's working image first, which
// keeps the last picture between captures. The front end reads the screen
// (DesktopGrabber: Qt's grab of the X root window, GDI's BitBlt of the virtual
// screen); the mouse pointer is not drawn.
//
// Thread rule: UI thread only. With wsDelay the wait runs the event loop, so
// the caller must tolerate re-entry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rv {

// A true-colour picture, rows top down, each pixel 0x00RRGGBB.
struct DesktopImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // width * height
  bool Empty() const { return width <= 0 || height <= 0; }
};

// What a capture needs of the desktop.
class DesktopGrabber {
 public:
  virtual ~DesktopGrabber() = default;
  // The whole desktop; an empty image when the screen cannot be read.
  virtual DesktopImage GrabDesktop() = 0;
  // Minimises every visible window of the program, then gives each its state back.
  virtual void MinimizeApplication() = 0;
  virtual void RestoreApplication() = 0;
  // Handles the events waiting for the program (the wsDelay wait).
  virtual void ProcessEvents() = 0;
  virtual void SetClipboard(const DesktopImage& image) = 0;
};

enum TDelayStyle {
  wsSleep,  // the thread is blocked for the whole delay
  wsDelay,  // the wait processes the application's events
};

class TScreenCapture {
 public:
  explicit TScreenCapture(DesktopGrabber& grabber) : m_grabber(grabber) {}

  bool Auto = true;  // also put each picture on the clipboard
  int Delay = 500;   // milliseconds to wait before the picture
  TDelayStyle DelayStyle = wsSleep;
  bool Minimize = true;  // minimise the application around the capture
  std::function<void(TScreenCapture& sender)> OnCapture;  // after each capture

  // The class name followed by " v1.0"; setting it does nothing.
  std::string Version() const { return "TScreenCapture v1.0"; }
  void SetVersion(const std::string& /*ignored*/) {}

  // Minimises the application (Minimize), waits Delay, takes the desktop into
  // the working image and returns an independent copy; puts the picture on the
  // clipboard (Auto) and raises OnCapture. The application is restored whatever
  // happens. Throws EOutOfResources when the screen cannot be read.
  DesktopImage CaptureDesktop();

  // The working image: the last picture taken.
  const DesktopImage& Bitmap() const { return m_bitmap; }

 private:
  void Wait();

  DesktopGrabber& m_grabber;
  DesktopImage m_bitmap;
};

// Writes `image` as an uncompressed 24-bit BMP file (bottom-up rows padded to
// four bytes). Throws EFCreateError "Cannot create file %s" when the file
// cannot be written; a partial file is removed.
void SaveBitmapFile(const DesktopImage& image, const std::string& path);

}  // namespace rv
