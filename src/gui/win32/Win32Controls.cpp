/*
 * Builds Win32 child controls and the folder field. MakeControl creates a child of zero size at
 * (0, 0), to be placed later. FolderEdit pairs an edit with a push button on the same parent and
 * sizes the two together in Place. It opens the folder dialog when the parent routes the button's
 * WM_COMMAND through OnCommand, or on F4 or Alt+Down in the edit, which a subclass procedure
 * holding `this` catches. Browse writes the chosen folder into the edit.
 */
#include "gui/win32/Win32Controls.h"

#include <algorithm>
#include <utility>

#include "gui/RunHandler.h"
#include "gui/Texts.h"

namespace rv::win32 {

HWND MakeControl(HWND parent, const wchar_t* windowClass, const std::string& text, DWORD style,
                 int id, DWORD exStyle) {
  // WS_CHILD is always added. The id is passed as the menu handle, which for a child window is its
  // control identifier.
  return ::CreateWindowExW(exStyle, windowClass, Widen(text).c_str(), WS_CHILD | style, 0, 0, 0, 0,
                           parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           ::GetModuleHandleW(nullptr), nullptr);
}

FolderEdit::FolderEdit(HWND parent, int id, int buttonId, std::string caption,
                       FolderDialogKind kind)
    : m_parent(parent), m_buttonId(buttonId), m_caption(std::move(caption)), m_kind(kind) {
  // WS_GROUP starts a new group at the edit, so arrow keys from a radio group placed before it
  // stop there.
  m_edit = MakeControl(parent, WC_EDITW, "", WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL,
                       id, WS_EX_CLIENTEDGE);
  // After the edit in the tab order. A group of its own, so that the arrow
  // keys of a radio group before it never land on it.
  m_button = MakeControl(parent, WC_BUTTONW, texts::kBrowseButton,
                         WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, buttonId);
  ::SetWindowSubclass(m_edit, &EditProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

void FolderEdit::Place(const layout::Rect& rect, int dpi) {
  // The field's place: the edit, then the button at its right, as high as it.
  const layout::Rect field = Scale(rect, dpi);
  // The button's width is capped at the field's width, so the edit's width never goes negative: a
  // 30-pixel field with a 40-pixel button gives a 30-pixel button and a 0-pixel edit.
  const int width = std::min(Scale(layout::kBrowseButtonWidth, dpi), field.width);
  ::SetWindowPos(m_edit, nullptr, field.x, field.y, field.width - width, field.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowPos(m_button, nullptr, field.Right() - width, field.y, width, field.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void FolderEdit::SetFont(HFONT font) {
  win32::SetFont(m_edit, font);
  win32::SetFont(m_button, font);
}

void FolderEdit::SetEnabled(bool enabled) {
  ::EnableWindow(m_edit, enabled);
  ::EnableWindow(m_button, enabled);
}

void FolderEdit::Browse() {
  // A disabled field ignores the button and the keys alike.
  if (!::IsWindowEnabled(m_edit)) return;
  FolderRequest request;
  request.caption = m_caption;
  request.start = GetText(m_edit);
  request.kind = m_kind;
  const std::string folder = CurrentDialogs().AskForFolder(request);
  // The focus comes back to the field, its text selected.
  ::SendMessageW(m_parent, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_edit), TRUE);
  // An empty answer leaves the field's text as it was.
  if (folder.empty()) return;
  SetText(m_edit, folder);
  ::SendMessageW(m_edit, EM_SETSEL, 0, -1);
}

bool FolderEdit::OnCommand(WPARAM wParam) {
  if (LOWORD(wParam) != m_buttonId || HIWORD(wParam) != BN_CLICKED) return false;
  RunHandler([this] { Browse(); });
  return true;
}

LRESULT CALLBACK FolderEdit::EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR /*subclass*/, DWORD_PTR data) {
  // `data` is the `this` registered in the constructor, so the FolderEdit must outlive its edit
  // window.
  auto* self = reinterpret_cast<FolderEdit*>(data);
  switch (message) {
    case WM_SYSKEYDOWN:
      if (wParam == VK_DOWN) {
        RunHandler([self] { self->Browse(); });
        // Returning 0 keeps the key from the edit's own handling.
        return 0;
      }
      break;
    case WM_KEYDOWN:
      if (wParam == VK_F4) {
        RunHandler([self] { self->Browse(); });
        return 0;
      }
      break;
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(window, &EditProc, 0);
      break;
  }
  return ::DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace rv::win32
