// Message boxes, file dialogs and the shell's "open", behind one seam.
//
// Every modal box and dialog either window shows goes through Dialogs: the
// windows' own boxes, the core's boxes (ShowMessageBox, ShowErrorMessage and
// ShowException of base/SupportMsg.h, through DialogsMessagePresenter) and
// the browse buttons' folder dialogs. Each front end implements it once with
// its toolkit's boxes (gui/qt, gui/win32). While a DialogScript exists
// (tests), nothing is shown: every box and dialog is recorded and answered at
// once from the script's queues, so a test answers ahead of time and then
// reads what was asked.
//
// Thread rule: call on the user-interface thread. DialogsMessagePresenter may
// be called from any thread: it hands the box to the UI thread and waits.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/SupportMsg.h"
#include "platform/Seam.h"

namespace rv {

class UiThread;

// A button a box shows besides its standard ones, answered with `id`.
struct ExtraButton {
  int id = 0;
  std::string caption;
};
// The answer of the report button of a stopped run's box.
inline constexpr int kIdReport = 100;

// One message box as asked for. `flags` is the Windows style word (kMbYesNo |
// kMbIconQuestion, ...); `details` goes behind a "show details" button when not
// empty; `extraButtons` come before the standard ones. `defaultButton` is the
// answer of the button Enter presses at first; 0 for the first standard one.
struct MessageBoxContent {
  std::string text;
  std::string caption;
  uint32_t flags = 0;
  std::string details;
  std::vector<ExtraButton> extraButtons;
  int defaultButton = 0;
};
// The answer of the button a box's Enter presses at first.
int DefaultAnswer(const MessageBoxContent& content);

// The standard buttons of a style word, in the order Windows shows them, with
// their Italian captions ('&' before the letter that presses a button, where
// one does); `escape` is the answer of Escape and the close box.
struct BoxButton {
  int id = 0;
  const char* caption = "";
};
struct BoxButtons {
  std::vector<BoxButton> buttons;
  int escape = 0;
};
BoxButtons ButtonsOf(uint32_t flags);
// The answer of a box closed with Escape or its close button.
int CancelAnswer(uint32_t flags);

enum class FolderDialogKind {
  kNative,  // the system's folder browser
  kOwn,     // the program's own folder dialog (Qt's; on Windows the system's)
};

struct FolderRequest {
  std::string caption;
  std::string start;  // the folder to start in; may be empty or missing
  FolderDialogKind kind = FolderDialogKind::kNative;
};

// A new message for the user's mail program, which opens it for the user to
// look at and send.
struct MailMessage {
  std::string to;  // the address; "" lets the user type it
  std::string subject;
  std::string body;        // lines separated by '\n'
  std::string attachment;  // a file to attach
};

struct SaveFileRequest {
  std::string caption;
  std::string initialName;       // proposed file name
  std::string filterName;        // "Archivio del rapporto (*.exc)"; "" for no filter
  std::string filterPattern;     // "*.exc"
  std::string defaultExtension;  // added when the user types a name without one ("exc")
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a modal box and returns the identifier of the button that closed it
  // (kIdOk, kIdYes, an extra button's id, ...). Never throws.
  virtual int ShowBox(const MessageBoxContent& content) = 0;
  // An existing folder, or "" when cancelled.
  virtual std::string AskForFolder(const FolderRequest& request) = 0;
  // The name of a file to write, or "" when cancelled.
  virtual std::string AskForSaveFileName(const SaveFileRequest& request) = 0;
  // Opens a file with the program the desktop associates with it; false when
  // nothing could open it.
  virtual bool OpenDocument(const std::string& path) = 0;
  // Opens a new message in the user's mail program; false when there is no
  // mail program (or it refused the message). Cancelling the message there
  // is no failure.
  virtual bool ComposeMail(const MailMessage& message) = 0;
};

// The windows' dialogs (platform/Seam.h): the front end's, or a DialogScript
// while one lives; without either, boxes go to standard error and every
// dialog is cancelled. Not the core's MessagePresenter: see platform/Seam.h.
extern Seam<Dialogs> DialogsSeam;
// The dialogs of the moment, DialogsSeam's: every box and dialog asked of it
// is counted while it is open (OpenDialogs).
Dialogs& CurrentDialogs();
// Boxes and dialogs of CurrentDialogs() open now (UI thread).
int OpenDialogs();
// Runs `task` on `ui` once no box or dialog is open: now when none is, else
// posted when the last one closes, after its modal loop has ended. So a box
// never opens over another one that the same keystroke could answer.
void WhenNoDialogOpen(UiThread& ui, std::function<void()> task);

// The name a save dialog returned, with the request's default extension added
// when the name has none.
std::string WithDefaultExtension(const std::string& name, const std::string& extension);

// The core's message boxes on CurrentDialogs(), shown on the UI thread.
class DialogsMessagePresenter : public MessagePresenter {
 public:
  explicit DialogsMessagePresenter(UiThread& ui) : m_ui(ui) {}
  int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;

 private:
  UiThread& m_ui;
};

// Answers boxes and dialogs ahead of time, for tests. While the object lives
// it is in DialogsSeam's place: nothing is shown, everything is recorded and
// answered from the queues. An unanswered box gets its cancel answer, an
// unanswered dialog is cancelled, OpenDocument answers `openSucceeds`.
// Scripts nest: the newest is in place. Created and destroyed on one thread,
// in reverse order.
class DialogScript : public Dialogs {
 public:
  struct Box : MessageBoxContent {
    int answer = 0;
  };
  struct FileDialog {
    enum class Kind { kFolder, kSaveFile };
    Kind kind = Kind::kFolder;
    FolderRequest folder;  // kFolder
    SaveFileRequest save;  // kSaveFile
    std::string answer;
  };

  DialogScript();
  ~DialogScript() override;
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;

  void SetNextAnswer(int answer) { m_answers.push_back(answer); }
  void SetNextPath(const std::string& path) { m_paths.push_back(path); }  // "" = cancel
  bool openSucceeds = true;

  const std::vector<Box>& Boxes() const { return m_boxes; }
  const std::vector<FileDialog>& FileDialogs() const { return m_dialogs; }
  const std::vector<std::string>& OpenedDocuments() const { return m_opened; }
  // The messages given to the mail program; ComposeMail answers `mailSucceeds`.
  const std::vector<MailMessage>& Mails() const { return m_mails; }
  bool mailSucceeds = true;
  void Clear();

  // Called with each box before it is answered, as if it were open: a test can
  // look at the window while the box is up. Must not throw.
  std::function<void(const MessageBoxContent&)> onBox;

  int ShowBox(const MessageBoxContent& content) override;
  std::string AskForFolder(const FolderRequest& request) override;
  std::string AskForSaveFileName(const SaveFileRequest& request) override;
  bool OpenDocument(const std::string& path) override;
  bool ComposeMail(const MailMessage& message) override;

 private:
  std::vector<Box> m_boxes;
  std::vector<FileDialog> m_dialogs;
  std::vector<std::string> m_opened;
  std::vector<MailMessage> m_mails;
  std::deque<int> m_answers;
  std::deque<std::string> m_paths;
  Scoped<Dialogs> m_scope{DialogsSeam, *this};
};

}  // namespace rv
