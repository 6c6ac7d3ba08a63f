#include "gui/win32/Win32UiThread.h"

#include <utility>

#include "gui/RunHandler.h"

namespace rv::win32 {

namespace {

constexpr wchar_t kUiThreadClass[] = L"RuVizizivUiThread";
constexpr UINT kRunTask = WM_APP + 1;

void RegisterUiThreadClass() {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kUiThreadClass;
    return ::RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
}

}  // namespace

Win32UiThread::Win32UiThread() : m_threadId(::GetCurrentThreadId()) {
  RegisterUiThreadClass();
  m_window = ::CreateWindowExW(0, kUiThreadClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
  ::SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
}

Win32UiThread::~Win32UiThread() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    dropped.swap(m_tasks);
  }
  // A message still on its way finds no window: it is discarded with it.
  ::SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
  ::DestroyWindow(m_window);
}

bool Win32UiThread::IsUiThread() const { return ::GetCurrentThreadId() == m_threadId; }

void Win32UiThread::Post(std::function<void()> task) {
  std::lock_guard lock(m_mutex);
  if (m_closed) return;
  m_tasks.push_back(std::move(task));
  if (m_signalled) return;
  m_signalled = ::PostMessageW(m_window, kRunTask, 0, 0) != FALSE;
}

// One task per message: a task that opens a modal loop (a box) lets the next
// ones run inside it, as they would in the main loop.
void Win32UiThread::RunNext() {
  std::function<void()> task;
  {
    std::lock_guard lock(m_mutex);
    if (m_tasks.empty()) {
      m_signalled = false;
      return;
    }
    task = std::move(m_tasks.front());
    m_tasks.pop_front();
    m_signalled = !m_tasks.empty() && ::PostMessageW(m_window, kRunTask, 0, 0) != FALSE;
  }
  // Nothing may cross the window procedure: RunHandler shows what escapes.
  RunHandler(task);
}

LRESULT CALLBACK Win32UiThread::WindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  if (message == kRunTask) {
    auto* self = reinterpret_cast<Win32UiThread*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) self->RunNext();
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace rv::win32
