// The desktop as GDI shows it, for TScreenCapture (gui/ScreenCapture.h).
#pragma once

#include <vector>

#include "gui/ScreenCapture.h"
#include "gui/win32/Win32Window.h"

namespace rv::win32 {

class GdiDesktopGrabber : public DesktopGrabber {
 public:
  // The virtual screen (every monitor) copied with BitBlt into a 32-bit DIB
  // section; empty when the screen cannot be read (a locked workstation).
  DesktopImage GrabDesktop() override;
  // Every visible, not minimised top-level window of this process.
  void MinimizeApplication() override;
  void RestoreApplication() override;
  void ProcessEvents() override;
  // CF_DIB, 32 bits per pixel.
  void SetClipboard(const DesktopImage& image) override;

 private:
  std::vector<HWND> m_minimized;  // what MinimizeApplication minimised, to restore
};

}  // namespace rv::win32
