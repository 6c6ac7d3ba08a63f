// Posting to the Win32 UI thread: tasks from other threads run on it, in the
// order posted, also inside a modal loop; tasks left at the end are dropped.
#include "gui/win32/Win32UiThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Win32TestSupport.h"
#include "base/RecordingMessagePresenter.h"

namespace rv::win32 {
namespace {

TEST(Win32UiThreadTest, TasksFromOtherThreadsRunOnTheUiThreadInOrder) {
  Win32UiThread ui;
  EXPECT_TRUE(ui.IsUiThread());
  std::vector<int> ran;
  bool allOnUi = true;
  std::thread worker([&] {
    EXPECT_FALSE(ui.IsUiThread());
    for (int i = 0; i < 500; ++i) {
      ui.Post([&, i] {
        ran.push_back(i);
        allOnUi = allOnUi && ui.IsUiThread();
      });
    }
  });
  worker.join();
  ASSERT_TRUE(test::PumpUntil([&] { return ran.size() == 500; }));
  EXPECT_TRUE(allOnUi);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(ran[static_cast<size_t>(i)], i);
}

TEST(Win32UiThreadTest, InvokeFromAWorkerWaitsForTheTask) {
  Win32UiThread ui;
  std::atomic<bool> done = false;
  int value = 0;
  std::thread worker([&] {
    ui.Invoke([&] { value = 42; });
    EXPECT_EQ(value, 42);
    done = true;
  });
  EXPECT_TRUE(test::PumpUntil([&] { return done.load(); }));
  worker.join();
}

TEST(Win32UiThreadTest, TasksRunInsideAModalLoopOfAnEarlierTask) {
  Win32UiThread ui;
  std::vector<std::string> ran;
  ui.Post([&] {
    ran.push_back("box opens");
    // A box's own loop, as a task dialog runs it.
    RunMessageLoopUntil([&] { return ran.size() == 3; });
    ran.push_back("box closes");
  });
  ui.Post([&] { ran.push_back("second"); });
  ui.Post([&] { ran.push_back("third"); });
  ASSERT_TRUE(test::PumpUntil([&] { return ran.size() == 4; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"box opens", "second", "third", "box closes"}));
}

TEST(Win32UiThreadTest, TasksStillQueuedAtTheEndAreDropped) {
  auto counter = std::make_shared<int>(0);
  {
    Win32UiThread ui;
    for (int i = 0; i < 10; ++i) ui.Post([counter] { ++*counter; });
  }
  test::PumpFor(std::chrono::milliseconds(100));  // the posted message finds no window
  EXPECT_EQ(*counter, 0);
  EXPECT_EQ(counter.use_count(), 1);  // the tasks were freed
}

TEST(Win32UiThreadTest, AnExceptionOfATaskIsShownAndGoesNoFurther) {
  Win32UiThread ui;
  rv::test::RecordingMessagePresenter boxes;
  Scoped scope(MessageBoxSeam, boxes);
  bool after = false;
  ui.Post([] { throw std::runtime_error("guasto"); });
  ui.Post([&] { after = true; });
  ASSERT_TRUE(test::PumpUntil([&] { return after; }));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "guasto.");
}

}  // namespace
}  // namespace rv::win32
