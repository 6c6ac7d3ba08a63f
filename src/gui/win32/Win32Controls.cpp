#include "gui/win32/Win32Controls.h"

#include <utility>

#include "gui/RunHandler.h"
#include "gui/Texts.h"

namespace rv::win32 {

HWND MakeControl(HWND parent, const wchar_t* windowClass, const std::string& text, DWORD style,
                 int id, DWORD exStyle) {
  return ::CreateWindowExW(exStyle, windowClass, Wide(text).c_str(), WS_CHILD | style, 0, 0, 0, 0,
                           parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           ::GetModuleHandleW(nullptr), nullptr);
}

FolderEdit::FolderEdit(HWND parent, int id, std::string caption, FolderDialogKind kind)
    : m_caption(std::move(caption)), m_kind(kind) {
  // WS_CLIPCHILDREN: the edit never paints over its button.
  m_edit = MakeControl(parent, WC_EDITW, "",
                       WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_CLIPCHILDREN | ES_AUTOHSCROLL, id,
                       WS_EX_CLIENTEDGE);
  m_button = MakeControl(m_edit, WC_BUTTONW, texts::kBrowseButton,
                         WS_VISIBLE | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER, kButtonId);
  ::SetWindowSubclass(m_edit, &EditProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

void FolderEdit::Place(const layout::Rect& rect, int dpi) {
  m_dpi = dpi;
  win32::Place(m_edit, rect, dpi);
  PlaceButton();
}

void FolderEdit::PlaceButton() {
  RECT client;
  ::GetClientRect(m_edit, &client);
  const int width = Scale(layout::kBrowseButtonWidth, m_dpi);
  ::SetWindowPos(m_button, nullptr, client.right - width, 0, width, client.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // The text stops before the button.
  ::SendMessageW(m_edit, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, width + 2));
}

void FolderEdit::SetFont(HFONT font) {
  win32::SetFont(m_edit, font);
  win32::SetFont(m_button, font);
  PlaceButton();  // a new font resets the margins
}

void FolderEdit::SetEnabled(bool enabled) {
  ::EnableWindow(m_edit, enabled);
  ::EnableWindow(m_button, enabled);
}

void FolderEdit::Browse() {
  if (!::IsWindowEnabled(m_edit)) return;
  FolderRequest request;
  request.caption = m_caption;
  request.start = GetText(m_edit);
  request.kind = m_kind;
  const std::string folder = CurrentDialogs().AskForFolder(request);
  if (folder.empty()) return;
  SetText(m_edit, folder);
  ::SendMessageW(m_edit, EM_SETSEL, 0, -1);
}

LRESULT CALLBACK FolderEdit::EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR /*subclass*/, DWORD_PTR data) {
  auto* self = reinterpret_cast<FolderEdit*>(data);
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED) {
        RunHandler([self] { self->Browse(); });
        return 0;
      }
      break;
    case WM_SYSKEYDOWN:
      if (wParam == VK_DOWN) {
        RunHandler([self] { self->Browse(); });
        return 0;
      }
      break;
    case WM_KEYDOWN:
      if (wParam == VK_F4) {
        RunHandler([self] { self->Browse(); });
        return 0;
      }
      break;
    case WM_SIZE: {
      const LRESULT result = ::DefSubclassProc(window, message, wParam, lParam);
      self->PlaceButton();
      return result;
    }
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(window, &EditProc, 0);
      break;
  }
  return ::DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace rv::win32
