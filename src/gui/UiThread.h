// The user-interface thread of a front end, as the window layer needs it: to
// hand work from a worker thread to the UI thread. Qt implements Post with a
// queued call, Win32 with a message posted to a window of its own.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace rv {

class UiThread {
 public:
  virtual ~UiThread() = default;
  virtual bool IsUiThread() const = 0;
  // Runs `task` later on the UI thread, from its event loop. Callable from any
  // thread. A task still queued when the front end goes is dropped.
  virtual void Post(std::function<void()> task) = 0;
  // Runs `task` on the UI thread and returns when it has run: at once on the
  // UI thread, else posted and waited for. `task` must not throw.
  void Invoke(const std::function<void()>& task);
};

// A UI thread without an event loop, for tests: posted
// tasks wait until RunPosted, which runs them on the calling thread. The
// thread that made it is the UI thread.
class QueuedUiThread : public UiThread {
 public:
  QueuedUiThread() : m_owner(std::this_thread::get_id()) {}
  bool IsUiThread() const override { return std::this_thread::get_id() == m_owner; }
  void Post(std::function<void()> task) override;
  // Runs the tasks queued so far and those they queue; returns how many ran.
  int RunPosted();

 private:
  std::thread::id m_owner;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_tasks;
};

}  // namespace rv
