// rv-window-text: what a control of a running window shows, read as a screen
// reader reads it, for tests/wine/gui-e2e.sh (xdotool sees Wine's top-level
// windows only, not their controls).
//
//   rv-window-text.exe TITLE ID        the text of the control ID (UTF-8)
//   rv-window-text.exe TITLE ID --pos  the position of the progress bar ID
//
// TITLE is the visible top-level window's caption. Exit status 1 when there
// is no such window or control.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>.
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: rv-window-text TITLE ID [--pos]\n", stderr);
    return 2;
  }
  HWND window = ::FindWindowW(nullptr, argv[1]);
  HWND control =
      window ? ::GetDlgItem(window, static_cast<int>(std::wcstol(argv[2], nullptr, 10))) : nullptr;
  if (!control) return 1;
  DWORD_PTR answer = 0;
  if (argc > 3 && std::wcscmp(argv[3], L"--pos") == 0) {
    if (!::SendMessageTimeoutW(control, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer))
      return 1;
    std::printf("%d\n", static_cast<int>(answer));
    return 0;
  }
  wchar_t text[2048] = {};
  if (!::SendMessageTimeoutW(control, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, 2000, &answer))
    return 1;
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size > 0 ? size : 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  std::printf("%s\n", utf8.c_str());
  return 0;
}
