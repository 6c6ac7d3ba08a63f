#include "base/SupportMsg.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

#include "base/SupportFiles.h"
#include "platform/Platform.h"

namespace rv {

namespace {

std::atomic<MessagePresenter*> g_presenter{nullptr};
std::mutex g_titleMutex;
std::optional<std::string> g_title;  // unset: the executable's name

StderrMessagePresenter& DefaultPresenter() {
  static StderrMessagePresenter presenter;
  return presenter;
}

std::string ExecutableTitle() {
  return FileNameWithoutExt(platform::Platform::Default().ExecutablePath());
}

}  // namespace

int StderrMessagePresenter::ShowMessageBox(const std::string& text, const std::string& caption,
                                           uint32_t /*flags*/) {
  // stdio rather than iostreams: usable during static destruction, never throws.
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  return kIdOk;
}

int RecordingMessagePresenter::ShowMessageBox(const std::string& text, const std::string& caption,
                                              uint32_t flags) {
  m_boxes.push_back({text, caption, flags});
  if (m_answers.empty()) return kIdOk;
  const int answer = m_answers.front();
  m_answers.erase(m_answers.begin());
  return answer;
}

void SetMessagePresenter(MessagePresenter* presenter) { g_presenter.store(presenter); }

MessagePresenter& CurrentMessagePresenter() {
  MessagePresenter* presenter = g_presenter.load();
  return presenter ? *presenter : DefaultPresenter();
}

ScopedMessagePresenter::ScopedMessagePresenter(MessagePresenter& presenter)
    : m_previous(g_presenter.exchange(&presenter)) {}

ScopedMessagePresenter::~ScopedMessagePresenter() { g_presenter.store(m_previous); }

void SetApplicationTitle(const std::string& title) {
  std::lock_guard lock(g_titleMutex);
  g_title = title;
}

void ResetApplicationTitle() {
  std::lock_guard lock(g_titleMutex);
  g_title.reset();
}

std::string ApplicationTitle() {
  std::lock_guard lock(g_titleMutex);
  if (!g_title) g_title = ExecutableTitle();
  return *g_title;
}

int ShowMessageBox(std::string text, std::string caption, uint32_t flags) {
  try {
    return CurrentMessagePresenter().ShowMessageBox(text, caption, flags);
  } catch (...) {
    return 0;  // the box could not be shown
  }
}

int ShowErrorMessage(std::string text) {
  std::string caption;
  try {
    caption = ApplicationTitle() + " - Errore";
  } catch (...) {
    return 0;
  }
  return ShowMessageBox(std::move(text), std::move(caption), kMbIconError);
}

std::string ExceptionDisplayText(std::string message) {
  // Compared as unsigned bytes: a message ending in a non-ASCII letter gets one.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

int ShowException(std::string message) {
  std::string text, caption;
  try {
    text = ExceptionDisplayText(std::move(message));
    caption = ApplicationTitle();
  } catch (...) {
    return 0;
  }
  return ShowMessageBox(std::move(text), std::move(caption), kMbOk | kMbIconError);
}

}  // namespace rv
