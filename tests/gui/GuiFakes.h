// Fakes of what the window layer asks of a front end: a main window view, a
// report window view, a desktop grabber and a fixed-width hint canvas. Each
// records what the layer did to it, so a test reads the window's state the way
// a user would see it, on every system and without a toolkit.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "base/Exception.h"
#include "gui/ExceptMessage.h"
#include "gui/HintBox.h"
#include "gui/ScreenCapture.h"
#include "gui/UiThread.h"
#include "gui/VaVazaduMain.h"

namespace rv::test {

// Runs the UI thread's posted tasks until `done` holds; false when it did not
// within `timeout` (a test then fails instead of hanging).
inline bool PumpUntil(QueuedUiThread& ui, const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (ui.RunPosted() > 0) continue;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Main window.

class FakeMainView : public MainView {
 public:
  // The origin field starts with a folder that exists (the window refuses
  // one that does not): the old installation of a faked run.
  FakeMainView() { texts[MainControl::kPercorsoOrigine] = Origin(); }
  std::string Origin() const { return oldInstallation.path().string(); }

  std::string Text(MainControl edit) const override {
    const auto found = texts.find(edit);
    return found == texts.end() ? std::string() : found->second;
  }
  void SetText(MainControl edit, const std::string& text) override { texts[edit] = text; }
  int ItemIndex() const override { return itemIndex; }
  void SetEnabled(MainControl control, bool on) override { enabled[control] = on; }
  void SetFocus(MainControl control) override { focus = control; }
  void SetProgress(int percent) override { progress.push_back(percent); }
  void SetProgressText(const std::string& status, const std::string& folder) override {
    words = {status, folder};
  }
  void SetBusy(bool on) override { busy = on; }
  void Close() override { ++closes; }
  UiThread& Ui() override { return ui; }

  bool Enabled(MainControl control) const {
    const auto found = enabled.find(control);
    return found == enabled.end() || found->second;  // a control starts enabled
  }
  int Progress() const { return progress.empty() ? 0 : progress.back(); }

  std::map<MainControl, std::string> texts;
  std::map<MainControl, bool> enabled;
  std::optional<MainControl> focus;  // where the layer put the focus last
  int itemIndex = 0;
  std::vector<int> progress;  // every value the bar was given
  ProgressWords words;        // under the bar now
  bool busy = false;
  int closes = 0;
  QueuedUiThread ui;  // the test's thread is the UI thread
  TempDir oldInstallation;
};

// What a faked run does. Shared by the test and the worker thread, and made
// before the window so that it outlives the window's worker.
class RunScript {
 public:
  struct Call {
    PreparationRequest request;
    bool dryRun = false;
    bool hadProgress = false;
  };

  PreparationSummary plan;          // answer of the dry run (status from its fields)
  PreparationSummary result;        // answer of the run
  std::vector<CopyProgress> steps;  // reported by the run before it waits or ends
  std::string throwInRun;           // when set, the run throws EInOutError with it
  bool holdPlan = false;            // the dry run waits for Release
  bool holdRun = false;             // the run waits for Release

  void Release() {
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }
  // True once a call waits for Release (or has ended).
  bool Waiting() const {
    std::lock_guard lock(m_mutex);
    return m_waiting;
  }
  bool RunFinished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
  }
  // Calls that have returned (or thrown), plan and run alike.
  int Returned() const {
    std::lock_guard lock(m_mutex);
    return m_returned;
  }
  std::vector<Call> Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

  // The body of Esegui, on the worker thread.
  PreparationSummary Run(const PreparationRequest& request, bool dryRun,
                         const ProgressCallback& progress) {
    const ReturnCounter counter{*this};
    {
      std::lock_guard lock(m_mutex);
      m_calls.push_back({request, dryRun, static_cast<bool>(progress)});
    }
    if (!dryRun && progress)
      for (const CopyProgress& step : steps) progress(step);
    if (dryRun ? holdPlan : holdRun) {
      std::unique_lock lock(m_mutex);
      m_waiting = true;
      m_changed.wait(lock, [&] { return m_released; });
      m_released = false;
    }
    PreparationSummary answer = dryRun ? plan : result;
    answer.dryRun = dryRun;
    if (!dryRun && !throwInRun.empty()) {
      MarkFinished();
      Raise<EInOutError>(throwInRun);  // records the throw on this thread
    }
    if (!dryRun) MarkFinished();
    return answer;
  }

 private:
  void MarkFinished() {
    std::lock_guard lock(m_mutex);
    m_finished = true;
  }
  // Counts a call as returned when it leaves Run, however it leaves.
  struct ReturnCounter {
    RunScript& script;
    ~ReturnCounter() {
      std::lock_guard lock(script.m_mutex);
      ++script.m_returned;
    }
  };

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_released = false;
  bool m_waiting = false;
  bool m_finished = false;
  int m_returned = 0;
  std::vector<Call> m_calls;
};

// The main window with its run faked by a RunScript.
class ScriptedForm : public TFormVaVazaduMain {
 public:
  ScriptedForm(MainView& view, InstallationPathReader& settings, RunScript& script)
      : TFormVaVazaduMain(view, settings), m_script(script) {}

 protected:
  PreparationSummary Esegui(const PreparationRequest& request, bool dryRun,
                            const ProgressCallback& progress) override {
    // Only the script is used: it outlives this object, whose own part may be
    // gone while the base destructor waits for the worker.
    RunScript& script = m_script;
    return script.Run(request, dryRun, progress);
  }

 private:
  RunScript& m_script;
};

// ---------------------------------------------------------------------------
// Report window.

class FakeReportView : public ReportView {
 public:
  void SetMemoLines(const std::vector<std::string>& lines) override { memo = lines; }
  void SetImagePath(const std::string& path) override { imagePath = path; }
  bool ImageExcluded() const override { return excluded; }
  void ShowModal() override {
    ++shown;
    if (whileShown) whileShown();
  }
  void Close() override { ++closes; }

  std::vector<std::string> memo;
  std::string imagePath;
  bool excluded = false;
  int shown = 0;
  int closes = 0;
  std::function<void()> whileShown;  // runs inside ShowModal, as the user would act
};

// A desktop of a fixed picture; records the calls in order.
class FakeGrabber : public DesktopGrabber {
 public:
  DesktopImage GrabDesktop() override {
    events.push_back("grab");
    if (onGrab) onGrab();
    if (throwOnGrab) throw std::runtime_error("grab failed");
    DesktopImage image = desktop;
    if (!image.pixels.empty()) image.pixels[0] += static_cast<std::uint32_t>(grabs);
    ++grabs;
    return image;
  }
  void MinimizeApplication() override { events.push_back("minimize"); }
  void RestoreApplication() override { events.push_back("restore"); }
  void ProcessEvents() override { ++processed; }
  void SetClipboard(const DesktopImage& image) override {
    events.push_back("clipboard");
    clipboard = image;
  }

  // 4 x 3 pixels, each a different colour; the first pixel changes with every
  // grab, so two pictures of a row differ.
  DesktopImage desktop{4,
                       3,
                       {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xFF0000, 0x00FF00, 0x0000FF,
                        0xFFFFFF, 0x000000, 0x123456, 0x654321, 0xABCDEF}};
  bool throwOnGrab = false;
  std::function<void()> onGrab;
  std::vector<std::string> events;
  int grabs = 0;
  int processed = 0;
  DesktopImage clipboard;
};

// ---------------------------------------------------------------------------
// Hint box.

// Every UTF-16 unit 6 pixels wide (7 in bold), every line 10 high; records
// what is drawn, with the style it was drawn in.
class FixedCanvas : public HintCanvas {
 public:
  struct Drawn {
    int x, y;
    std::u16string text;
    HintStyle style;
  };
  struct Filled {
    HintRect rect;
    Rgb color;
    bool outlined;
  };
  HintStyle Style() const override { return m_style; }
  void SetStyle(const HintStyle& style) override { m_style = style; }
  HintSize TextExtent(const std::u16string& text) override {
    return {static_cast<int>(text.size()) * (m_style.bold ? 7 : 6), 10};
  }
  void TextOut(int x, int y, const std::u16string& text) override {
    drawn.push_back({x, y, text, m_style});
  }
  void SetTextColor(Rgb color) override { textColor = color; }
  void FillRect(const HintRect& rect, Rgb color) override {
    filled.push_back({rect, color, false});
  }
  void Rectangle(const HintRect& rect, Rgb fill) override { filled.push_back({rect, fill, true}); }

  std::vector<Drawn> drawn;
  std::vector<Filled> filled;
  Rgb textColor = 0xFFFFFFFF;

 private:
  HintStyle m_style;
};

class FakeHintHost : public HintHost {
 public:
  void Repaint() override { ++repaints; }
  void Resize(int width, int height) override { resized.push_back({width, height}); }
  Rgb TextColor() const override { return 0x000080; }
  Rgb ParentColor() const override { return 0xD4D0C8; }

  int repaints = 0;
  std::vector<HintSize> resized;
};

}  // namespace rv::test
