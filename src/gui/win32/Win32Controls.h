// The controls both windows build from: a child control made in one call, and
// the folder field (an edit with a "..." button inside its right edge that
// opens the folder dialog, as the forms' directory edits do).
#pragma once

#include <functional>
#include <string>

#include "gui/Dialogs.h"
#include "gui/win32/Win32Window.h"

namespace rv::win32 {

// A child control of `parent` with identifier `id`, at (0, 0) until placed.
HWND MakeControl(HWND parent, const wchar_t* windowClass, const std::string& text, DWORD style,
                 int id, DWORD exStyle = 0);

// An EDIT with a "..." button at its right, both children of the window,
// sharing the field's place (a button inside an edit is not painted by Wine's
// themed controls). Tab goes from the edit to the button; F4 or Alt+Down in
// the field opens the dialog too, as they open a combo box's list.
class FolderEdit {
 public:
  // `caption` and `kind` are the folder dialog's; the chosen folder replaces
  // the field's text. The button's identifier is `buttonId`.
  FolderEdit(HWND parent, int id, int buttonId, std::string caption, FolderDialogKind kind);
  FolderEdit(const FolderEdit&) = delete;
  FolderEdit& operator=(const FolderEdit&) = delete;

  HWND Edit() const { return m_edit; }
  HWND Button() const { return m_button; }
  // Places the field at `rect` (96-dpi parent coordinates) for `dpi`.
  void Place(const layout::Rect& rect, int dpi);
  void SetFont(HFONT font);
  void SetEnabled(bool enabled);
  // Asks for a folder, starting from the field's text.
  void Browse();
  // The parent's WM_COMMAND: true when it was the button's click.
  bool OnCommand(WPARAM wParam);

 private:
  static LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR subclass, DWORD_PTR data);

  HWND m_parent;
  HWND m_edit = nullptr;
  HWND m_button = nullptr;
  int m_buttonId;
  std::string m_caption;
  FolderDialogKind m_kind;
};

}  // namespace rv::win32
