// The Win32 front end's boxes and dialogs (gui/Dialogs.h): task dialogs with
// Italian buttons whatever the language of Windows, the shell's folder and
// save dialogs (IFileDialog), and ShellExecute for "open".
#pragma once

#include <functional>

#include "gui/Dialogs.h"
#include "gui/win32/Win32Window.h"

namespace rv::win32 {

class Win32Dialogs : public Dialogs {
 public:
  // A task dialog (comctl32 6): the standard buttons of the style word with the
  // captions of texts.h, the extra buttons before them, the details behind
  // "Mostra dettagli...". Escape and the close box give CancelAnswer(flags).
  // Owned by the thread's active window.
  int ShowBox(const MessageBoxContent& content) override;
  // The shell's folder picker, starting in `start` when that folder exists.
  std::string AskForFolder(const FolderRequest& request) override;
  std::string AskForSaveFileName(const SaveFileRequest& request) override;
  bool OpenDocument(const std::string& path) override;

  // Called with every box once it is on the screen (its window), e.g. for a
  // test that reads the real box and presses one of its buttons. Must not throw.
  std::function<void(HWND box)> onBoxShown;
};

}  // namespace rv::win32
