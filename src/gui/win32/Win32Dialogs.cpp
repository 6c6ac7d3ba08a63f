#include "gui/win32/Win32Dialogs.h"

#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "gui/Texts.h"
#include "platform/Path.h"

namespace rv::win32 {

namespace {

// COM for the calls of one dialog, on a thread that may not have it yet.
class ComScope {
 public:
  ComScope()
      : m_initialized(SUCCEEDED(
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComScope() {
    if (m_initialized) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool m_initialized;
};

// A COM interface pointer released when the owner goes.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (m_pointer) m_pointer->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* operator->() const { return m_pointer; }
  T* get() const { return m_pointer; }
  T** put() { return &m_pointer; }
  void** put_void() { return reinterpret_cast<void**>(&m_pointer); }
  explicit operator bool() const { return m_pointer != nullptr; }

 private:
  T* m_pointer = nullptr;
};

std::string PathOf(IShellItem* item) {
  wchar_t* path = nullptr;
  if (!item || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return {};
  std::string text = Narrow(path);
  ::CoTaskMemFree(path);
  return text;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Shows a file dialog owned by the active window; the chosen item's path, or
// "" when cancelled.
std::string ShowFileDialog(IFileDialog* dialog) {
  if (FAILED(dialog->Show(::GetActiveWindow()))) return {};
  ComRef<IShellItem> result;
  if (FAILED(dialog->GetResult(result.put()))) return {};
  return PathOf(result.get());
}

using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// TaskDialogIndirect is in comctl32 6 only, which the manifest asks for.
TaskDialogFunction TaskDialogIndirectFunction() {
  HMODULE comctl = ::GetModuleHandleW(L"comctl32.dll");
  if (!comctl) comctl = ::LoadLibraryW(L"comctl32.dll");
  if (!comctl) return nullptr;
  return reinterpret_cast<TaskDialogFunction>(
      reinterpret_cast<void*>(::GetProcAddress(comctl, "TaskDialogIndirect")));
}

// What the box's callback needs: the dialogs (for onBoxShown) and the answer
// of Escape.
struct BoxState {
  const Win32Dialogs* dialogs;
  int escape;
};

// Over the middle of its owner, inside the work area (Wine puts a task dialog
// at its owner's top-left corner).
void CentreOverOwner(HWND box) {
  HWND owner = ::GetWindow(box, GW_OWNER);
  const RECT area = WorkAreaOf(owner ? owner : box);
  RECT over = area;
  if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &over);
  RECT frame;
  ::GetWindowRect(box, &frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  const int x = std::clamp<int>((over.left + over.right - width) / 2, area.left,
                                std::max<int>(area.left, area.right - width));
  const int y = std::clamp<int>((over.top + over.bottom - height) / 2, area.top,
                                std::max<int>(area.top, area.bottom - height));
  ::SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Wine sizes the details' owner-drawn button for its text alone and then draws
// its arrow before the text, so "Mostra dettagli..." shows as "Mostra": the
// button is widened to hold both. (Windows draws its task dialogs without
// child buttons, so nothing is found there.)
BOOL CALLBACK WidenDetailsButton(HWND child, LPARAM) {
  wchar_t kind[16] = {};
  ::GetClassNameW(child, kind, 16);
  if (_wcsicmp(kind, L"Button") != 0 ||
      (::GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) != BS_OWNERDRAW)
    return TRUE;
  HDC dc = ::GetDC(child);
  if (!dc) return TRUE;
  int text = 0;
  {
    const Selected selected(dc, reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0)));
    for (const char* caption : {texts::kShowDetails, texts::kHideDetails}) {
      const std::wstring wide = Widen(caption);
      SIZE size{};
      ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
      text = std::max<int>(text, size.cx);
    }
  }
  ::ReleaseDC(child, dc);
  RECT rect{};
  ::GetWindowRect(child, &rect);
  const int height = rect.bottom - rect.top;
  const int width = text + 2 * height;  // the arrow, a space, the text
  if (rect.right - rect.left < width)
    ::SetWindowPos(child, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

// Escape answers as the close box does, also where no button is "Annulla"
// (Wine's task dialog ignores it there): the dialog manager turns it into
// IDCANCEL, which becomes a click of the style's cancel answer.
LRESULT CALLBACK BoxKeys(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                         DWORD_PTR data) {
  const int escape = static_cast<int>(data);
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && escape != IDCANCEL) {
    ::PostMessageW(box, TDM_CLICK_BUTTON, static_cast<WPARAM>(escape), 0);
    return 0;
  }
  if (message == WM_NCDESTROY) ::RemoveWindowSubclass(box, &BoxKeys, 0);
  return ::DefSubclassProc(box, message, wParam, lParam);
}

HRESULT CALLBACK BoxCallback(HWND box, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  if (notification == TDN_CREATED) {
    const auto* state = reinterpret_cast<const BoxState*>(data);
    CentreOverOwner(box);
    ::EnumChildWindows(box, &WidenDetailsButton, 0);
    ::SetWindowSubclass(box, &BoxKeys, 0, static_cast<DWORD_PTR>(state->escape));
    if (state->dialogs->onBoxShown) state->dialogs->onBoxShown(box);
  }
  return S_OK;
}

}  // namespace

int Win32Dialogs::ShowBox(const MessageBoxContent& content) {
  const std::wstring text = Widen(content.text);
  const std::wstring caption = Widen(content.caption);
  const std::wstring details = Widen(content.details);
  HWND owner = ::GetActiveWindow();

  const TaskDialogFunction taskDialog = TaskDialogIndirectFunction();
  if (!taskDialog) {
    // Without comctl32 6 the system's box, with the system's button captions.
    std::wstring all = text;
    if (!details.empty()) all += L"\r\n\r\n" + details;
    const int answer = ::MessageBoxW(owner, all.c_str(), caption.c_str(),
                                     content.flags & (kMbButtonMask | kMbIconMask));
    return answer ? answer : CancelAnswer(content.flags);
  }

  const BoxButtons standard = ButtonsOf(content.flags);
  std::vector<std::wstring> captions;
  std::vector<TASKDIALOG_BUTTON> buttons;
  captions.reserve(content.extraButtons.size() + standard.buttons.size());
  for (const ExtraButton& extra : content.extraButtons) {
    captions.push_back(Widen(extra.caption));
    buttons.push_back({extra.id, nullptr});
  }
  for (const BoxButton& button : standard.buttons) {
    captions.push_back(Widen(button.caption));
    buttons.push_back({button.id, nullptr});
  }
  for (size_t i = 0; i < buttons.size(); ++i) buttons[i].pszButtonText = captions[i].c_str();
  const std::wstring showDetails = Widen(texts::kShowDetails);
  const std::wstring hideDetails = Widen(texts::kHideDetails);

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.hInstance = ::GetModuleHandleW(nullptr);
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;  // placed over the owner's middle when made
  config.pszWindowTitle = caption.c_str();
  switch (content.flags & kMbIconMask) {
    case kMbIconError:
      config.pszMainIcon = TD_ERROR_ICON;
      break;
    case kMbIconWarning:
      config.pszMainIcon = TD_WARNING_ICON;
      break;
    case kMbIconInformation:
      config.pszMainIcon = TD_INFORMATION_ICON;
      break;
    case kMbIconQuestion:
      // Task dialogs have no question icon of their own: the message box's.
      config.dwFlags |= TDF_USE_HICON_MAIN;
      config.hMainIcon = ::LoadIconW(nullptr, IDI_QUESTION);
      break;
    default:
      break;
  }
  config.pszContent = text.c_str();
  // A box with details and a button of ours is wide enough for both on one
  // row ("Mostra dettagli..." beside "Crea rapporto per l'assistenza"), in
  // dialog units; the others take the width the system picks.
  if (!details.empty() && !content.extraButtons.empty()) config.cxWidth = 300;
  config.cButtons = static_cast<UINT>(buttons.size());
  config.pButtons = buttons.data();
  // The first standard button, as a message box has it, unless the box names another.
  config.nDefaultButton = DefaultAnswer(content);
  if (!details.empty()) {
    config.pszExpandedInformation = details.c_str();
    config.pszCollapsedControlText = showDetails.c_str();
    config.pszExpandedControlText = hideDetails.c_str();
  }
  const BoxState state{this, CancelAnswer(content.flags)};
  config.pfCallback = &BoxCallback;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&state);

  int answer = 0;
  if (FAILED(taskDialog(&config, &answer, nullptr, nullptr))) return 0;
  // Escape and the close box answer IDCANCEL, a button or not.
  if (answer == IDCANCEL) {
    for (const TASKDIALOG_BUTTON& button : buttons) {
      if (button.nButtonID == IDCANCEL) return IDCANCEL;
    }
    return CancelAnswer(content.flags);
  }
  return answer;
}

std::string Win32Dialogs::AskForFolder(const FolderRequest& request) {
  const ComScope com;
  ComRef<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, dialog.put_void()))) {
    return {};
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  if (!request.caption.empty()) dialog->SetTitle(Widen(request.caption).c_str());
  const std::wstring start = Widen(request.start);
  if (!start.empty() && IsFolder(start)) {
    ComRef<IShellItem> folder;
    if (SUCCEEDED(::SHCreateItemFromParsingName(start.c_str(), nullptr, IID_IShellItem,
                                                folder.put_void()))) {
      dialog->SetFolder(folder.get());
    }
  }
  return ShowFileDialog(dialog.get());
}

std::string Win32Dialogs::AskForSaveFileName(const SaveFileRequest& request) {
  const ComScope com;
  ComRef<IFileSaveDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileSaveDialog, dialog.put_void()))) {
    return {};
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_FORCEFILESYSTEM);
  if (!request.caption.empty()) dialog->SetTitle(Widen(request.caption).c_str());
  const std::wstring filterName = Widen(request.filterName);
  const std::wstring filterPattern = Widen(request.filterPattern);
  if (!filterName.empty()) {
    const COMDLG_FILTERSPEC filter{filterName.c_str(), filterPattern.c_str()};
    dialog->SetFileTypes(1, &filter);
  }
  if (!request.initialName.empty()) dialog->SetFileName(Widen(request.initialName).c_str());
  if (!request.defaultExtension.empty()) {
    dialog->SetDefaultExtension(Widen(request.defaultExtension).c_str());
  }
  return ShowFileDialog(dialog.get());
}

namespace {

// Simple MAPI's codes (mapi.h).
constexpr ULONG kMapiTo = 1;
constexpr ULONG kMapiLogonUi = 0x1, kMapiDialog = 0x8;
constexpr ULONG kMapiSuccess = 0, kMapiUserAbort = 1;

SendMailFunction SystemSendMail() {
  HMODULE mapi = ::LoadLibraryW(L"MAPI32.dll");
  if (!mapi) return nullptr;
  return reinterpret_cast<SendMailFunction>(
      reinterpret_cast<void*>(::GetProcAddress(mapi, "MAPISendMailW")));
}

}  // namespace

bool Win32Dialogs::ComposeMail(const MailMessage& message) {
  const SendMailFunction send = sendMail ? sendMail : SystemSendMail();
  if (!send) return false;
  std::string body;
  for (const char c : message.body) body += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::wstring subject = Widen(message.subject), text = Widen(body), name = Widen(message.to),
               address = L"SMTP:" + name, path = Widen(message.attachment),
               file = platform::PathOf(message.attachment).filename().wstring();
  MapiRecipDescW recipient{};
  recipient.ulRecipClass = kMapiTo;
  recipient.lpszName = name.data();
  recipient.lpszAddress = address.data();
  MapiFileDescW attachment{};
  attachment.nPosition = static_cast<ULONG>(-1);  // not placed in the text
  attachment.lpszPathName = path.data();
  attachment.lpszFileName = file.data();
  MapiMessageW mail{};
  mail.lpszSubject = subject.data();
  mail.lpszNoteText = text.data();
  if (!name.empty()) {
    mail.nRecipCount = 1;
    mail.lpRecips = &recipient;
  }
  if (!path.empty()) {
    mail.nFileCount = 1;
    mail.lpFiles = &attachment;
  }
  const ComScope com;  // some mail programs answer through COM
  const ULONG result = send(0, reinterpret_cast<ULONG_PTR>(::GetActiveWindow()), &mail,
                            kMapiLogonUi | kMapiDialog, 0);
  // The user closing the message unsent is the user's choice, not a failure.
  return result == kMapiSuccess || result == kMapiUserAbort;
}

bool Win32Dialogs::OpenDocument(const std::string& path) {
  const ComScope com;  // the shell may hand the file to a COM server
  const std::wstring file = Widen(path);
  const HINSTANCE result =
      ::ShellExecuteW(::GetActiveWindow(), L"open", file.c_str(), nullptr, nullptr, SW_SHOW);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace rv::win32
