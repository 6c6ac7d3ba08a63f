/*
 * Every box and dialog goes through DialogsSeam, whose fallback prints boxes on standard error and
 * cancels the rest. CurrentDialogs returns a wrapper that counts each open box, folder dialog,
 * save dialog and mail message in g_open. When the count falls to zero, the tasks held by
 * WhenNoDialogOpen are posted to their UI threads. ButtonsOf maps a style word to its buttons and
 * Escape answer, which DefaultAnswer and CancelAnswer read. DialogScript records requests and
 * answers them from queues, taking the seam's place while its Scoped member lives.
 */
#include "gui/Dialogs.h"

#include <iostream>
#include <utility>

#include "gui/Texts.h"
#include "gui/UiThread.h"

namespace rv {

namespace {

// Without a front end: boxes go to standard error, dialogs are cancelled.
class StderrDialogs : public Dialogs {
 public:
  // Answers with the button Enter would press.
  int ShowBox(const MessageBoxContent& content) override {
    std::cerr << content.caption << ": " << content.text << "\n";
    return DefaultAnswer(content);
  }
  // An empty path is the cancelled answer.
  std::string AskForFolder(const FolderRequest&) override { return {}; }
  std::string AskForSaveFileName(const SaveFileRequest&) override { return {}; }
  bool OpenDocument(const std::string&) override { return false; }
  bool ComposeMail(const MailMessage&) override { return false; }
};

Dialogs& StandardErrorDialogs() {
  static StderrDialogs dialogs;
  return dialogs;
}

// Tasks waiting for the open boxes and dialogs to close.
struct Waiting {
  UiThread* ui;
  std::function<void()> task;
};
// Plain globals with no locking, shared by all CountingDialogs calls; the header's rule keeps them
// on the UI thread.
int g_open = 0;
std::vector<Waiting> g_waiting;

// The dialogs of the moment, each call counted while it lasts.
class CountingDialogs : public Dialogs {
 public:
  int ShowBox(const MessageBoxContent& content) override {
    const Open open;
    return Target().ShowBox(content);
  }
  std::string AskForFolder(const FolderRequest& request) override {
    const Open open;
    return Target().AskForFolder(request);
  }
  std::string AskForSaveFileName(const SaveFileRequest& request) override {
    const Open open;
    return Target().AskForSaveFileName(request);
  }
  // OpenDocument has no Open guard, so it is not counted in g_open.
  bool OpenDocument(const std::string& path) override { return Target().OpenDocument(path); }
  bool ComposeMail(const MailMessage& message) override {
    const Open open;  // the mail program may run a dialog of its own
    return Target().ComposeMail(message);
  }

 private:
  struct Open {
    Open() { ++g_open; }
    ~Open() {
      // Only the close that brings the count to zero releases the waiting tasks.
      if (--g_open > 0) return;
      // Posted: they run once the box's modal loop has unwound.
      for (Waiting& waiting : std::exchange(g_waiting, {}))
        waiting.ui->Post(std::move(waiting.task));
    }
  };
  // The seam is read at each call, so a DialogScript created later takes effect at once.
  static Dialogs& Target() { return DialogsSeam.Get(); }
};

}  // namespace

// constinit makes the seam usable before dynamic initialization.
constinit Seam<Dialogs> DialogsSeam{&StandardErrorDialogs};

BoxButtons ButtonsOf(uint32_t flags) {
  const BoxButton ok{kIdOk, texts::kButtonOk}, cancel{kIdCancel, texts::kButtonCancel},
      abort{kIdAbort, texts::kButtonAbort}, retry{kIdRetry, texts::kButtonRetry},
      ignore{kIdIgnore, texts::kButtonIgnore}, yes{kIdYes, texts::kButtonYesKey},
      no{kIdNo, texts::kButtonNoKey};
  // Only the button bits count: kMbYesNo | kMbIconQuestion gives Yes and No, with Escape answering
  // kIdNo.
  switch (flags & kMbButtonMask) {
    case kMbOkCancel:
      return {{ok, cancel}, kIdCancel};
    case kMbAbortRetryIgnore:
      return {{abort, retry, ignore}, kIdAbort};
    case kMbYesNoCancel:
      return {{yes, no, cancel}, kIdCancel};
    case kMbYesNo:
      return {{yes, no}, kIdNo};
    case kMbRetryCancel:
      return {{retry, cancel}, kIdCancel};
    default:  // kMbOk and the styles we do not know
      return {{ok}, kIdOk};
  }
}

int CancelAnswer(uint32_t flags) { return ButtonsOf(flags).escape; }

int DefaultAnswer(const MessageBoxContent& content) {
  // With no default set, the first standard button: kIdOk for kMbOkCancel, kIdYes for kMbYesNo.
  return content.defaultButton != 0 ? content.defaultButton
                                    : ButtonsOf(content.flags).buttons.front().id;
}

Dialogs& CurrentDialogs() {
  static CountingDialogs counting;
  return counting;
}

int OpenDialogs() { return g_open; }

void WhenNoDialogOpen(UiThread& ui, std::function<void()> task) {
  // With nothing open, the task runs now on the caller's thread rather than being posted.
  if (g_open == 0) {
    task();
  } else {
    g_waiting.push_back({&ui, std::move(task)});
  }
}

std::string WithDefaultExtension(const std::string& name, const std::string& extension) {
  // A cancelled dialog's "" stays empty.
  if (name.empty() || extension.empty()) return name;
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  // Only a dot after the last slash or backslash counts: "a.b\\report" becomes "a.b\\report.exc",
  // while "x.txt" is unchanged.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return hasExtension ? name : name + "." + extension;
}

int DialogsMessagePresenter::ShowMessageBox(const std::string& text, const std::string& caption,
                                            uint32_t flags) {
  int answer = 0;
  MessageBoxContent content;
  content.text = text;
  content.caption = caption;
  content.flags = flags;
  // The box is built on the calling thread and captured by reference, along with answer; Invoke
  // runs it on the UI thread.
  m_ui.Invoke([&] { answer = CurrentDialogs().ShowBox(content); });
  return answer;
}

DialogScript::DialogScript() = default;

DialogScript::~DialogScript() = default;

// Clears only the records; queued answers and paths stay for later calls.
void DialogScript::Clear() {
  m_boxes.clear();
  m_dialogs.clear();
  m_opened.clear();
  m_mails.clear();
}

int DialogScript::ShowBox(const MessageBoxContent& content) {
  if (onBox) onBox(content);
  Box box;
  // Copies the content into the Box's base part; the answer is set below.
  static_cast<MessageBoxContent&>(box) = content;
  // An empty queue answers as Escape would.
  if (m_answers.empty()) {
    box.answer = CancelAnswer(content.flags);
  } else {
    box.answer = m_answers.front();
    m_answers.pop_front();
  }
  m_boxes.push_back(box);
  return box.answer;
}

std::string DialogScript::AskForFolder(const FolderRequest& request) {
  FileDialog dialog;
  dialog.kind = FileDialog::Kind::kFolder;
  dialog.folder = request;
  // With no queued path the answer stays "", meaning cancelled.
  if (!m_paths.empty()) {
    dialog.answer = m_paths.front();
    m_paths.pop_front();
  }
  m_dialogs.push_back(dialog);
  return dialog.answer;
}

std::string DialogScript::AskForSaveFileName(const SaveFileRequest& request) {
  FileDialog dialog;
  dialog.kind = FileDialog::Kind::kSaveFile;
  dialog.save = request;
  if (!m_paths.empty()) {
    dialog.answer = m_paths.front();
    m_paths.pop_front();
  }
  m_dialogs.push_back(dialog);
  return dialog.answer;
}

bool DialogScript::OpenDocument(const std::string& path) {
  m_opened.push_back(path);
  return openSucceeds;
}

bool DialogScript::ComposeMail(const MailMessage& message) {
  m_mails.push_back(message);
  return mailSucceeds;
}

}  // namespace rv
