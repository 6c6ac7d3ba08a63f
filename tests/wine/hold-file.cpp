// rv-hold-file: another program holding a file open and sharing nothing, as
// the old program does with its tables while it runs, for tests/wine/batch-e2e.sh.
//
//   rv-hold-file.exe FILE READY RELEASE [SECONDS]
//
// Opens FILE for reading and writing with share mode 0, then creates the file
// READY and keeps FILE open until the file RELEASE appears or SECONDS (30 by
// default) have passed. Exit status 1 when FILE cannot be opened or READY
// made; 2 for wrong usage.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fputs("usage: rv-hold-file FILE READY RELEASE [SECONDS]\n", stderr);
    return 2;
  }
  const double seconds = argc > 4 ? std::wcstod(argv[4], nullptr) : 30.0;
  const HANDLE held = ::CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "rv-hold-file: cannot open the file (error %lu)\n", ::GetLastError());
    return 1;
  }
  const HANDLE ready = ::CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "rv-hold-file: cannot make the ready file (error %lu)\n",
                 ::GetLastError());
    ::CloseHandle(held);
    return 1;
  }
  ::CloseHandle(ready);
  const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0);
  while (::GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES && ::GetTickCount64() < until) {
    ::Sleep(20);
  }
  ::CloseHandle(held);
  return 0;
}
