// Helpers of the Windows implementation only: UTF-8 <-> UTF-16 at the Win32
// boundary, the system's error texts, and handles closed by their owner.
// Included by the Windows implementation alone (platform/win32/ and the
// Win32 front end gui/win32/), so <windows.h> reaches no other part of the
// program.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The Windows SDK's code of a full disk quota; Debian's MinGW-w64 headers lack it.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif
// The codes of a link met where none is followed and of an operation a folder
// does not take; missing from the same headers.
#ifndef ERROR_STOPPED_ON_SYMLINK
#define ERROR_STOPPED_ON_SYMLINK 681L
#endif
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

#include <optional>
#include <string>

#include "platform/Platform.h"

namespace rv::platform::win32 {

// Paths are UTF-8 inside the program and UTF-16 for the W calls.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);
std::string Narrow(const wchar_t* text);

// The system's text for a Win32 error code, in UTF-8, without the final line
// break; "error N" when the system has none.
std::string ErrorText(DWORD error);

// The errno value closest to a Win32 error code: File reports open errors as
// errno values on every system (EEXIST tells a taken name apart).
int ErrnoOf(DWORD error);

// A Win32 handle closed when the object goes.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
  HANDLE get() const { return m_handle; }
  // Gives up ownership (the handle now belongs to someone else).
  HANDLE release() {
    const HANDLE handle = m_handle;
    m_handle = INVALID_HANDLE_VALUE;
    return handle;
  }
  void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (IsValid()) ::CloseHandle(m_handle);
    m_handle = handle;
  }
  // Closes now; the system's error code of the close, or 0.
  DWORD Close() {
    const BOOL ok = IsValid() ? ::CloseHandle(m_handle) : TRUE;
    m_handle = INVALID_HANDLE_VALUE;
    return ok ? 0 : ::GetLastError();
  }

 private:
  HANDLE m_handle;
};

// Volume serial number and file index of an open handle: the identity
// GetFileId and File::Id give.
std::optional<FileId> IdOfHandle(HANDLE handle);

}  // namespace rv::platform::win32
