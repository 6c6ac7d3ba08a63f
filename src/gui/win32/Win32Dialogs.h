// The Win32 front end's boxes and dialogs (gui/Dialogs.h): task dialogs with
// Italian buttons whatever the language of Windows, the shell's folder and
// save dialogs (IFileDialog), and ShellExecute for "open".
#pragma once

#include <functional>

#include "gui/Dialogs.h"
#include "gui/win32/Win32Window.h"

namespace rv::win32 {

// The wide forms of the Simple MAPI message, as the Windows SDK's mapi.h
// declares them (MinGW-w64's has only the ANSI ones).
struct MapiFileDescW {
  ULONG ulReserved;
  ULONG flFlags;
  ULONG nPosition;
  PWSTR lpszPathName;
  PWSTR lpszFileName;
  PVOID lpFileType;
};
struct MapiRecipDescW {
  ULONG ulReserved;
  ULONG ulRecipClass;
  PWSTR lpszName;
  PWSTR lpszAddress;
  ULONG ulEIDSize;
  PVOID lpEntryID;
};
struct MapiMessageW {
  ULONG ulReserved;
  PWSTR lpszSubject;
  PWSTR lpszNoteText;
  PWSTR lpszMessageType;
  PWSTR lpszDateReceived;
  PWSTR lpszConversationID;
  ULONG flFlags;
  MapiRecipDescW* lpOriginator;
  ULONG nRecipCount;
  MapiRecipDescW* lpRecips;
  ULONG nFileCount;
  MapiFileDescW* lpFiles;
};
// MAPISendMailW: session, parent window, message, flags, reserved.
using SendMailFunction = ULONG(WINAPI*)(ULONG_PTR, ULONG_PTR, MapiMessageW*, ULONG, ULONG);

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
  // A new message through Simple MAPI (MAPISendMailW), which hands it to the
  // user's default mail program with its window for the user to send it.
  bool ComposeMail(const MailMessage& message) override;

  // The mail program's entry: null for MAPISendMailW of MAPI32.dll, looked up
  // at each mail; tests put a function of their own here.
  SendMailFunction sendMail = nullptr;

  // Called with every box once it is on the screen (its window), e.g. for a
  // test that reads the real box and presses one of its buttons. Must not throw.
  std::function<void(HWND box)> onBoxShown;
};

}  // namespace rv::win32
