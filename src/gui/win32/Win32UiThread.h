// The user-interface thread of the Win32 front end: tasks posted from any
// thread run on the thread that made the object, one per message to a
// message-only window of ours, so they also run inside modal loops (boxes,
// dialogs), in the order they were posted.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "gui/UiThread.h"
#include "gui/win32/Win32Window.h"

namespace rv::win32 {

class Win32UiThread : public UiThread {
 public:
  // Made on the thread that runs the windows' message loop.
  Win32UiThread();
  // Tasks still queued are dropped, unrun; later posts are dropped too.
  ~Win32UiThread() override;
  Win32UiThread(const Win32UiThread&) = delete;
  Win32UiThread& operator=(const Win32UiThread&) = delete;

  bool IsUiThread() const override;
  void Post(std::function<void()> task) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void RunNext();

  DWORD m_threadId;
  HWND m_window = nullptr;
  std::mutex m_mutex;                         // guards the three below
  std::deque<std::function<void()>> m_tasks;  // posted, not yet run
  bool m_signalled = false;                   // a message for the front task is on its way
  bool m_closed = false;                      // the object is going: posts are dropped
};

}  // namespace rv::win32
