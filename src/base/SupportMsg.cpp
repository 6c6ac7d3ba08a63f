/*
 * Routes message boxes from layers without a toolkit to whatever presenter MessageBoxSeam holds,
 * and falls back to a function-local presenter that writes to standard error. Captions take the
 * application title from ApplicationTitleSeam, whose fallback is the executable's file name,
 * computed once on first use. ShowErrorMessage and ShowException build their caption and text,
 * then go through ShowMessageBox, which turns any exception from the presenter into 0, the answer
 * for no box shown.
 */
#include "base/SupportMsg.h"

#include <cstdio>

#include "base/SupportFiles.h"
#include "platform/Platform.h"

namespace rv {

namespace {

MessagePresenter& StandardErrorPresenter() {
  // Built on the first call, so its construction does not depend on the order in which other
  // files' statics start up.
  static StderrMessagePresenter presenter;
  return presenter;
}

const std::string& ExecutableTitle() {
  static const std::string title =
      FileNameWithoutExt(platform::Platform::Default().ExecutablePath());
  return title;
}

}  // namespace

constinit Seam<MessagePresenter> MessageBoxSeam{&StandardErrorPresenter};
constinit Seam<const std::string> ApplicationTitleSeam{&ExecutableTitle};

MessagePresenter& CurrentMessagePresenter() { return MessageBoxSeam.Get(); }

std::string ApplicationTitle() { return ApplicationTitleSeam.Get(); }

int StderrMessagePresenter::ShowMessageBox(const std::string& text, const std::string& caption,
                                           uint32_t /*flags*/) {
  // stdio rather than iostreams: usable during static destruction, never throws.
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  return kIdOk;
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
    // Building the caption can throw, on allocation or on the title's first computation; any
    // failure gives 0 and shows no box.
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
