// Modal message boxes for the layers below the windows. They ask; a presenter
// shows: both windows put one in place that goes through their dialogs
// (DialogsMessagePresenter, gui/Dialogs.h: QMessageBox, TaskDialogIndirect),
// the batch command one that writes to its streams, tests a recording one, and
// without any the box is written to standard error.
//
// Thread rule: a box may be asked for from any thread; the windows' presenter
// shows it on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Seam.h"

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

// Where the boxes of the toolkit-free layers go (platform/Seam.h): the windows
// put a presenter on their dialogs in place, tests a recording one; without
// one, boxes go to standard error. Not the windows' own Dialogs (gui/): see
// platform/Seam.h for the two.
extern Seam<MessagePresenter> MessageBoxSeam;
MessagePresenter& CurrentMessagePresenter();

// The application title used in captions (platform/Seam.h). Until one is put
// in place it is the running executable's file name without folder and
// extension (empty if unknown).
extern Seam<const std::string> ApplicationTitleSeam;
std::string ApplicationTitle();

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
