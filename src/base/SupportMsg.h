// Modal message boxes for the layers below the windows. They ask; a presenter
// shows: both windows install one that goes through their dialogs
// (DialogsMessagePresenter, gui/Dialogs.h: QMessageBox, TaskDialogIndirect),
// the batch command one that writes to its streams, tests a recording one, and
// without any the box is written to standard error.
//
// Thread rule: boxes are shown on the user-interface thread only, as the
// window's own boxes are; the presenter and title may be set from any thread
// before that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rv {

// Style word of a box (buttons | icon), as the Windows message box takes it.
// Our own names: the Windows ones are macros of <windows.h>.
inline constexpr uint32_t kMbOk = 0x00000000;
inline constexpr uint32_t kMbOkCancel = 0x00000001;
inline constexpr uint32_t kMbAbortRetryIgnore = 0x00000002;
inline constexpr uint32_t kMbYesNoCancel = 0x00000003;
inline constexpr uint32_t kMbYesNo = 0x00000004;
inline constexpr uint32_t kMbRetryCancel = 0x00000005;
inline constexpr uint32_t kMbIconError = 0x00000010;
inline constexpr uint32_t kMbIconQuestion = 0x00000020;
inline constexpr uint32_t kMbIconWarning = 0x00000030;
inline constexpr uint32_t kMbIconInformation = 0x00000040;
inline constexpr uint32_t kMbButtonMask = 0x0000000F;
inline constexpr uint32_t kMbIconMask = 0x000000F0;

// Identifiers of the button that closed a box; 0 when no box could be shown.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  // Shows a modal box and returns the identifier of the button that closed it.
  // Must not throw.
  virtual int ShowMessageBox(const std::string& text, const std::string& caption,
                             uint32_t flags) = 0;
};

// Writes "caption: text" to standard error and answers kIdOk.
class StderrMessagePresenter : public MessagePresenter {
 public:
  int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
};

// Records every box and answers with the queued answers, then with kIdOk.
class RecordingMessagePresenter : public MessagePresenter {
 public:
  struct Box {
    std::string text;
    std::string caption;
    uint32_t flags = 0;
  };
  int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
  void SetNextAnswer(int answer) { m_answers.push_back(answer); }
  const std::vector<Box>& Boxes() const { return m_boxes; }

 private:
  std::vector<Box> m_boxes;
  std::vector<int> m_answers;  // answered front first
};

// The process-wide presenter. It is not owned: it must stay alive until it is
// replaced; nullptr brings back the standard-error presenter.
void SetMessagePresenter(MessagePresenter* presenter);
MessagePresenter& CurrentMessagePresenter();

// Installs a presenter for the lifetime of the object and then puts the
// previous one back (for tests).
class ScopedMessagePresenter {
 public:
  explicit ScopedMessagePresenter(MessagePresenter& presenter);
  ~ScopedMessagePresenter();
  ScopedMessagePresenter(const ScopedMessagePresenter&) = delete;
  ScopedMessagePresenter& operator=(const ScopedMessagePresenter&) = delete;

 private:
  MessagePresenter* m_previous;
};

// The application title used in captions. Until it is set it is the running
// executable's file name without folder and extension (empty if unknown).
void SetApplicationTitle(const std::string& title);
std::string ApplicationTitle();
// Back to the executable's name (for tests).
void ResetApplicationTitle();

// Shows a box with exactly this text, caption and style word and returns the
// presenter's answer unchanged. Never throws.
int ShowMessageBox(std::string text, std::string caption, uint32_t flags);
// Error box: caption = application title + " - Errore", flags kMbIconError (16).
int ShowErrorMessage(std::string text);

// The default error display, for an exception that escapes an event handler:
// a box with the error icon and one OK button, captioned with the application
// title, whose text is ExceptionDisplayText(message). Never throws.
int ShowException(std::string message);
// The message with a full stop appended when its last character's code is
// above that of the full stop: "...a" and "...?" get one, "...'" and "..." none.
std::string ExceptionDisplayText(std::string message);

}  // namespace rv
