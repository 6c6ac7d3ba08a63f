/*
 * Hands tasks to the UI thread: Invoke runs a task there and makes the caller wait until it has
 * run, and QueuedUiThread keeps posted tasks until RunPosted runs them.
 */
#include "gui/UiThread.h"

#include <memory>
#include <utility>

namespace rv {

void UiThread::Invoke(const std::function<void()>& task) {
  if (IsUiThread()) {
    task();
    return;
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
  };
  // The posted task holds its own copy of this shared pointer, so the flag and condition it
  // signals stay alive for as long as the task holds them.
  auto done = std::make_shared<Done>();
  Post([task, done] {
    task();
    std::lock_guard lock(done->mutex);
    done->done = true;
    done->ran.notify_all();
  });
  std::unique_lock lock(done->mutex);
  done->ran.wait(lock, [&] { return done->done; });
}

void QueuedUiThread::Post(std::function<void()> task) {
  std::lock_guard lock(m_mutex);
  m_tasks.push_back(std::move(task));
}

int QueuedUiThread::RunPosted() {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(m_mutex);
      // The lock is released before each task runs, so a task may Post again; the loop picks that
      // task up before returning.
      if (m_tasks.empty()) return ran;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    task();
    ++ran;
  }
}

}  // namespace rv
