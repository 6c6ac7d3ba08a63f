// Message boxes and file dialogs of the window, behind one seam.
//
// Every modal box and file dialog the GUI shows goes through the functions
// here: the window's own boxes, the core's boxes (ShowMessageBox,
// ShowErrorMessage, ShowException of support/SupportMsg.h, through
// QtMessagePresenter) and the browse buttons' folder dialogs.
//
// Normally they show a QMessageBox or QFileDialog and wait for the user. While
// a DialogScript object exists (tests), nothing is shown: each box and dialog
// is recorded and answered at once from the script's queues, so a test can
// answer ahead of time and then read what was asked.
//
// Thread rule: call on the GUI thread. Only QtMessagePresenter may be called
// from another thread; it hands the box to the GUI thread and waits.
#pragma once

#include <QMessageBox>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "support/SupportMsg.h"

class QWidget;

namespace rv {

// One message box as asked for. `flags` is the Windows style word (kMbYesNo |
// kMbIconQuestion, ...; other bits are ignored); `details` goes behind the
// box's "show details" button when not empty.
struct MessageBoxContent {
  std::string text;
  std::string caption;
  uint32_t flags = 0;
  std::string details;
};

// Shows a modal box for `parent` (or the active window when null) and returns
// the Windows identifier of the button that closed it (kIdOk, kIdYes, ...).
// Escape and the close button give the box's cancel answer (kIdNo for Yes/No).
int ShowBox(QWidget* parent, const MessageBoxContent& content);

// Sets the box up for `content`: texts, buttons (Italian captions, first one
// default), escape button and icon. ShowBox uses it; tests look at the result.
void SetUpMessageBox(QMessageBox& box, const MessageBoxContent& content);
// The Windows identifier of a standard button; 0 for any other.
int ButtonId(QMessageBox::StandardButton button);
// The answer of a box closed with Escape or its close button.
int CancelAnswer(uint32_t flags);

enum class FolderDialogKind {
  kNative,  // the platform's own folder browser
  kQt,      // Qt's folder dialog, the same on every platform
};

// Asks for an existing folder, starting at `start`; "" when cancelled.
QString AskForFolder(QWidget* parent, const QString& caption, const QString& start,
                     FolderDialogKind kind);
// Asks for the name of a file to write; "" when cancelled.
QString AskForSaveFileName(QWidget* parent, const QString& caption, const QString& start,
                           const QString& filter);

// The core's message boxes on ShowBox, owned by the active window. Install it
// with SetMessagePresenter or ScopedMessagePresenter; it must outlive its use.
class QtMessagePresenter : public MessagePresenter {
 public:
  int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
};

// Answers boxes and file dialogs ahead of time, for tests. While the object
// lives it is the active script: nothing is shown, every box and dialog is
// recorded and answered from the queues. An unanswered box gets its cancel
// answer (CancelAnswer), an unanswered file dialog is cancelled. Scripts nest:
// the newest is active, and the previous one is active again when it goes.
// Created and destroyed on the GUI thread, in reverse order.
class DialogScript {
 public:
  struct Box : MessageBoxContent {
    int answer = 0;  // what the box returned
  };
  struct FileDialog {
    enum class Kind { kNativeFolder, kQtFolder, kSaveFile };
    Kind kind = Kind::kNativeFolder;
    QString caption;
    QString start;
    QString filter;  // save dialogs only
    QString answer;  // what the dialog returned
  };

  DialogScript();
  ~DialogScript();
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;

  // The script of the moment, or null.
  static DialogScript* Active();

  void SetNextAnswer(int answer) { m_answers.push_back(answer); }
  void SetNextPath(const QString& path) { m_paths.push_back(path); }  // "" = cancel

  const std::vector<Box>& Boxes() const { return m_boxes; }
  const std::vector<FileDialog>& FileDialogs() const { return m_dialogs; }
  void Clear() {
    m_boxes.clear();
    m_dialogs.clear();
  }

  // Called with each box before it is answered, as if the box were open: a
  // test can look at the window while the box is up. Must not throw.
  std::function<void(const MessageBoxContent&)> onBox;

  // Used by the functions above.
  int Answer(const MessageBoxContent& content);
  QString Answer(FileDialog dialog);

 private:
  std::vector<Box> m_boxes;
  std::vector<FileDialog> m_dialogs;
  std::deque<int> m_answers;
  std::deque<QString> m_paths;
  DialogScript* m_previous = nullptr;
};

}  // namespace rv
