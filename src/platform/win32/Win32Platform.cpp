// Windows implementation of the platform layer.
//
// Paths are UTF-8 in the interface and UTF-16 at the calls: every call is the
// wide (W) one, so a folder whose name the ANSI code page cannot write still
// lists and copies. The version record is the exception: GetVersionExA, as the
// Windows name table expects it.
//
// Links: a reparse point that is a symbolic link or a junction is what a
// symbolic link is on POSIX; its kind is that of its target, and a copy never
// writes through one. Other reparse points (cloud and deduplicated files) are
// the files or folders their attributes say.
//
// Held folders: a name below a held folder is opened relative to the folder's
// handle (NtCreateFile with the folder as root directory), so no path is
// parsed again and a long path is no longer than its last name. The folders
// are held without FILE_SHARE_DELETE, each with its parent: none of the chain
// can be renamed, removed or replaced while it is used.
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/win32/Win32Support.h"

// After <windows.h>, which they need.
#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

namespace rv::platform {

namespace win32 {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::string Narrow(const wchar_t* text) { return text ? Narrow(std::wstring(text)) : ""; }

std::string ErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length ? Narrow(std::wstring(buffer, length)) : "";
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text.empty() ? "error " + std::to_string(error) : text;
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;  // another program holds the file
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_STOPPED_ON_SYMLINK:
      return ELOOP;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

std::optional<FileId> IdOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace win32

std::string SystemErrorText(int error) { return win32::ErrorText(static_cast<DWORD>(error)); }

ErrorCause ErrorCauseOf(int error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_NETWORK_ACCESS_DENIED:
      return ErrorCause::kAccessDenied;
    case ERROR_WRITE_PROTECT:
      return ErrorCause::kReadOnly;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrorCause::kDiskFull;
    case ERROR_DISK_QUOTA_EXCEEDED:
      return ErrorCause::kQuota;
    case ERROR_DIRECTORY:
      return ErrorCause::kNotAFolder;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return ErrorCause::kExists;
    case ERROR_DIRECTORY_NOT_SUPPORTED:
      return ErrorCause::kIsAFolder;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ErrorCause::kNameTooLong;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_UNIT:
      return ErrorCause::kNotFound;
    case ERROR_NOT_READY:
      return ErrorCause::kNotReady;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ErrorCause::kInvalidName;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return ErrorCause::kInUse;
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
      return ErrorCause::kDeviceError;
    case ERROR_STOPPED_ON_SYMLINK:
      return ErrorCause::kLink;
    default:
      return ErrorCause::kOther;
  }
}

UserDateTime UserDateTimeText(const std::tm& local) {
  SYSTEMTIME when{};
  when.wYear = static_cast<WORD>(local.tm_year + 1900);
  when.wMonth = static_cast<WORD>(local.tm_mon + 1);
  when.wDayOfWeek = static_cast<WORD>(local.tm_wday);
  when.wDay = static_cast<WORD>(local.tm_mday);
  when.wHour = static_cast<WORD>(local.tm_hour);
  when.wMinute = static_cast<WORD>(local.tm_min);
  when.wSecond = static_cast<WORD>(local.tm_sec);
  wchar_t date[128] = {}, time[128] = {};
  ::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &when, nullptr, date, 128, nullptr);
  ::GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &when, nullptr, time, 128);
  return {win32::Narrow(date), win32::Narrow(time)};
}

int FileErrorOf(int error) { return win32::ErrnoOf(static_cast<DWORD>(error)); }

ErrorCause FileErrorCause(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return ErrorCause::kAccessDenied;
    case EROFS:
      return ErrorCause::kReadOnly;
    case ENOSPC:
      return ErrorCause::kDiskFull;
    case EEXIST:
      return ErrorCause::kExists;
    case ENAMETOOLONG:
      return ErrorCause::kNameTooLong;
    case ENOENT:
      return ErrorCause::kNotFound;
    case EBUSY:
      return ErrorCause::kInUse;
    case EIO:
      return ErrorCause::kDeviceError;
    default:
      return ErrorCause::kOther;
  }
}

namespace {

using win32::ErrorText;
using win32::Handle;
using win32::IdOfHandle;
using win32::Narrow;
using win32::Widen;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `path` for its attributes only, following links; folders included.
HANDLE OpenForQuery(const std::string& path) {
  return ::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

EntryKind KindOfHandle(HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) return EntryKind::kOther;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return EntryKind::kOther;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::kDirectory
                                                            : EntryKind::kFile;
}

// Whether a reparse tag makes a name a link: symbolic links and junctions.
bool IsLinkTag(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (IsSeparator(folder.back()) || folder.back() == ':') return folder + name;
  return folder + '\\' + name;
}

// Where the system says the object of `handle` is now, as it gives it (the
// \\?\ prefix included); "" when it cannot tell.
std::wstring SystemPathOf(HANDLE handle) {
  std::wstring text(MAX_PATH, L'\0');
  DWORD length =
      ::GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()), 0);
  if (length >= text.size()) {
    text.resize(length + 1);
    length = ::GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()), 0);
  }
  if (length == 0 || length >= text.size()) return {};
  text.resize(length);
  return text;
}

// The full form of `path` (GetFullPathNameW); "" when the system cannot make it.
std::wstring FullPath(const std::wstring& path) {
  std::wstring text(MAX_PATH, L'\0');
  DWORD length =
      ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(text.size()), text.data(), nullptr);
  if (length >= text.size()) {
    text.resize(length + 1);
    length =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(text.size()), text.data(), nullptr);
  }
  if (length == 0 || length >= text.size()) return {};
  text.resize(length);
  return text;
}

// The lock of one machine is the named mutex's existence: it lives while a
// handle to it is open, so the holder's handle alone keeps it (whatever thread
// runs the preparation), and a second CreateMutexW, in this process or
// another, finds it there. No ownership is taken: a mutex's owner is a thread,
// and the lock belongs to a run. The lock file (LockFileIn) is held beside it.
class Win32FolderLock final : public FolderLock {
 public:
  Win32FolderLock(HANDLE mutex, HANDLE file) : m_mutex(mutex), m_file(file) {}

 private:
  Handle m_mutex;
  Handle m_file;  // closed first; invalid for a lock that only looked
};

// The name of the mutex that stands for the folder open as `folder`, reached
// by `path`: the folder's final path (links and short names resolved), upper
// case, hashed (FNV-1a, 64 bits), so every way of writing the same folder
// gives one name. Global\: two users of the all-users data root, or two
// sessions, must see each other's runs. "" with `error` set when it cannot be
// made.
std::wstring LockName(HANDLE folder, const std::string& path, DWORD& error) {
  std::wstring text = SystemPathOf(folder);
  if (text.empty()) {
    // No text path from this file system: the full path as written.
    text = FullPath(Widen(path));
    if (text.empty()) {
      error = ::GetLastError();
      return {};
    }
  }
  while (text.size() > 1 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const wchar_t unit : text) {
    hash ^= static_cast<std::uint16_t>(unit);
    hash *= 0x100000001b3ull;
  }
  wchar_t hex[17];
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[i] = L"0123456789ABCDEF"[hash & 0xF];
  hex[16] = L'\0';
  return std::wstring(L"Global\\RuViziziv-") + hex;
}

// Writes all `size` bytes of `data` at the position of `out`. 0 or the error.
DWORD WriteWhole(HANDLE out, const char* data, size_t size) {
  while (size > 0) {
    DWORD put = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!::WriteFile(out, data, ask, &put, nullptr)) return ::GetLastError();
    if (put == 0) return ERROR_WRITE_FAULT;
    data += put;
    size -= put;
  }
  return 0;
}

// Copies `in` to `out` (both at offset 0), adding to `bytes` what was written.
// Once the `size` the source had when opened is copied, the copy is done: the
// read that would only find the end is saved. A size of 0 is read to the end.
// Returns 0 or the error.
DWORD CopyContent(HANDLE in, HANDLE out, std::uint64_t size, std::uint64_t& bytes) {
  // A buffer as large as the file up to 256 KB: the system reads ahead by
  // itself, and a small file takes a small buffer.
  constexpr std::uint64_t kMaxBuffer = 256 * 1024;
  constexpr std::uint64_t kPage = 4096;
  const DWORD bufferSize = static_cast<DWORD>(
      size == 0 ? 16 * kPage : std::min(kMaxBuffer, (size + kPage - 1) / kPage * kPage));
  std::unique_ptr<char[]> buffer(new char[bufferSize]);
  std::uint64_t copied = 0;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in, buffer.get(), bufferSize, &got, nullptr)) return ::GetLastError();
    if (got == 0) return 0;
    if (const DWORD error = WriteWhole(out, buffer.get(), got)) return error;
    bytes += got;
    copied += got;
    if (copied == size) return 0;
  }
}

// --- Held folders -----------------------------------------------------------

// The native calls below the Win32 ones that a relative open and a rename in a
// folder need. ntdll is mapped in every process; its entry points are looked
// up once.
struct NativeCalls {
  using CreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                          PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                          ULONG, PVOID, ULONG);
  using SetInformationCall = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                              FILE_INFORMATION_CLASS);
  using ErrorOfStatusCall = ULONG(NTAPI*)(NTSTATUS);
  CreateFileCall createFile = nullptr;
  SetInformationCall setInformation = nullptr;
  ErrorOfStatusCall errorOfStatus = nullptr;
};

template <class Call>
Call NativeCall(HMODULE module, const char* name) {
  // Through the generic function type: a FARPROC is no function of this type.
  return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

const NativeCalls& Native() {
  static const NativeCalls calls = [] {
    NativeCalls found;
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    found.createFile = NativeCall<NativeCalls::CreateFileCall>(ntdll, "NtCreateFile");
    found.setInformation =
        NativeCall<NativeCalls::SetInformationCall>(ntdll, "NtSetInformationFile");
    found.errorOfStatus =
        NativeCall<NativeCalls::ErrorOfStatusCall>(ntdll, "RtlNtStatusToDosError");
    return found;
  }();
  return calls;
}

// The NT status codes answered here (<ntstatus.h> does not mix with <windows.h>).
constexpr NTSTATUS kStatusNotImplemented = static_cast<NTSTATUS>(0xC0000002L);
constexpr NTSTATUS kStatusInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003L);
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
constexpr NTSTATUS kStatusNotSupported = static_cast<NTSTATUS>(0xC00000BBL);
constexpr NTSTATUS kStatusCannotDelete = static_cast<NTSTATUS>(0xC0000121L);
constexpr NTSTATUS kStatusDeletePending = static_cast<NTSTATUS>(0xC0000056L);

bool Succeeded(NTSTATUS status) { return status >= 0; }

// Whether a newer information class is missing from this system or file
// system (older Windows, FAT, Wine): the older class does the work then.
bool IsUnsupportedClass(NTSTATUS status) {
  return status == kStatusNotImplemented || status == kStatusInvalidInfoClass ||
         status == kStatusInvalidParameter || status == kStatusNotSupported;
}

DWORD ErrorOfStatus(NTSTATUS status) {
  const NativeCalls& native = Native();
  return native.errorOfStatus ? native.errorOfStatus(status) : ERROR_GEN_FAILURE;
}

// The information classes of NtSetInformationFile used beyond winternl.h's.
constexpr auto kRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);
constexpr auto kDispositionInformation = static_cast<FILE_INFORMATION_CLASS>(13);
constexpr auto kDispositionInformationEx = static_cast<FILE_INFORMATION_CLASS>(64);
constexpr auto kRenameInformationEx = static_cast<FILE_INFORMATION_CLASS>(65);
// Their flags (FILE_RENAME_FLAG_*, FILE_DISPOSITION_FLAG_*).
constexpr ULONG kRenameReplace = 0x1;
constexpr ULONG kRenamePosix = 0x2;
constexpr ULONG kRenameIgnoreReadOnly = 0x40;
constexpr ULONG kDisposeDelete = 0x1;
constexpr ULONG kDisposePosix = 0x2;
constexpr ULONG kDisposeIgnoreReadOnly = 0x10;

// A held folder is listed and has names opened beneath it; others may read
// and write in it, but none may rename or remove it while it is held.
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kShareHeld = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The code of a link met where none is followed (ErrorCauseOf: kLink).
constexpr DWORD kLinkError = ERROR_STOPPED_ON_SYMLINK;

// One element of a path below a held folder: a separator, "." or "..", a
// stream name (':') or nothing would reach past the one name asked for. The
// wide form of a good name in `wide`; false with `error` set otherwise.
bool OneName(const std::string& name, std::wstring& wide, int& error) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string("\\/:\0", 4)) != std::string::npos) {
    error = ERROR_INVALID_NAME;
    return false;
  }
  wide = Widen(name);
  if (wide.size() > 32767) {  // a UNICODE_STRING counts bytes in 16 bits
    error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  return true;
}

// Opens `name`, one element, in the folder open as `folder`: the name is
// looked up in that folder and nowhere else. `options` are NtCreateFile's
// (FILE_OPEN_REPARSE_POINT: a link is opened itself); synchronous I/O, folders
// opened as CreateFileW's FILE_FLAG_BACKUP_SEMANTICS opens them. The handle, or
// INVALID_HANDLE_VALUE with `error` set to the Win32 code (and `failure`, when
// given, to the NT status, which some codes stand for several of).
HANDLE OpenBeneath(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                   ULONG disposition, ULONG options, DWORD& error, NTSTATUS* failure = nullptr) {
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NativeCalls& native = Native();
  if (!native.createFile) {
    error = ERROR_CALL_NOT_IMPLEMENTED;
    return INVALID_HANDLE_VALUE;
  }
  const NTSTATUS status = native.createFile(
      &handle, access | SYNCHRONIZE, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
      disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr,
      0);
  if (!Succeeded(status)) {
    error = ErrorOfStatus(status);
    if (failure) *failure = status;
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The attributes and reparse tag of an open object; false when they cannot
// be read.
bool AttributesOf(HANDLE handle, DWORD& attributes, DWORD& tag) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
    return false;
  attributes = info.FileAttributes;
  tag = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info.ReparseTag : 0;
  return true;
}

// Whether the object open as `handle` (opened as itself) is a link.
bool IsLinkHandle(HANDLE handle) {
  DWORD attributes = 0;
  DWORD tag = 0;
  return AttributesOf(handle, attributes, tag) && IsLinkTag(attributes, tag);
}

// The lock file of the folder open as `folder` (kFolderLockFile), for the
// machines that reach the folder on a file server, where the named mutex of
// each machine is not seen. The file is opened sharing nothing, so the server
// refuses every other open while it is held, and its first byte is locked, for
// servers that do not check share modes across clients (two Wine prefixes do
// not: there the byte-range lock alone, which reaches the host file, refuses
// the second run). Only once both are held is it marked for deletion, so that
// the system removes it when its handle closes, the process killed included:
// marked at its opening (FILE_FLAG_DELETE_ON_CLOSE), a second run refused by
// the byte-range lock would remove the first run's file when it lets go. A
// file nobody holds, one an older version left, is taken over the same way.
// With kLook it is only opened, if there, and let go. 0 with `held` set
// (kHold) or `busy` set, or the error; a link at the name is opened as itself
// and refused (kLinkError), so nothing is written through it.
DWORD LockFileIn(HANDLE folder, LockUse use, Handle& held, bool& busy) {
  busy = false;
  const bool look = use == LockUse::kLook;
  DWORD error = 0;
  NTSTATUS status = 0;
  Handle file(OpenBeneath(folder, Widen(kFolderLockFile),
                          look ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE | DELETE,
                          look ? kShareAll : 0, look ? FILE_OPEN : FILE_OPEN_IF,
                          FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, error, &status));
  if (!file.IsValid()) {
    if (look && IsMissing(error)) return 0;
    // Held by another run, or by one that is ending (its removal pending).
    busy = error == ERROR_SHARING_VIOLATION || status == kStatusDeletePending;
    return busy ? 0 : error;
  }
  DWORD attributes = 0;
  DWORD tag = 0;
  if (!AttributesOf(file.get(), attributes, tag)) return ::GetLastError();
  if (IsLinkTag(attributes, tag)) return kLinkError;
  OVERLAPPED first{};
  if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &first)) {
    error = ::GetLastError();
    busy = error == ERROR_LOCK_VIOLATION;
    // A file system without byte-range locks: the share mode alone holds it.
    if (!busy && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) return error;
    if (busy) return 0;
  }
  if (look) return 0;
  // A file that cannot be marked (left read-only) stays as it was found.
  FILE_DISPOSITION_INFO dispose{TRUE};
  ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose);
  held.Reset(file.release());
  return 0;
}

// Opens the name `name` of the folder `folder` as itself and, where it is a
// link that `followLink` lets be followed, or a reparse point of another kind
// (a cloud or deduplicated file, which its filter serves), again as what it
// leads to. A link not followed fails with kLinkError. `options` may ask for a
// folder (FILE_DIRECTORY_FILE): a link to a file is still met as a link.
HANDLE OpenName(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                ULONG options, bool followLink, DWORD& error) {
  Handle handle(OpenBeneath(folder, name, access, share, FILE_OPEN,
                            options | FILE_OPEN_REPARSE_POINT, error));
  if (!handle.IsValid()) {
    if (error != ERROR_DIRECTORY) return INVALID_HANDLE_VALUE;
    // No folder: a link to a file, or to a folder made as a file link?
    DWORD ignored = 0;
    Handle self(OpenBeneath(folder, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                            FILE_OPEN_REPARSE_POINT, ignored));
    if (!self.IsValid() || !IsLinkHandle(self.get())) return INVALID_HANDLE_VALUE;
    if (!followLink) {
      error = kLinkError;
      return INVALID_HANDLE_VALUE;
    }
    return OpenBeneath(folder, name, access, share, FILE_OPEN, options, error);
  }
  DWORD attributes = 0;
  DWORD tag = 0;
  if (!AttributesOf(handle.get(), attributes, tag)) {
    error = ::GetLastError();
    return INVALID_HANDLE_VALUE;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return handle.release();
  const bool link = IsLinkTag(attributes, tag);
  if (link && !followLink) {
    error = kLinkError;
    return INVALID_HANDLE_VALUE;
  }
  Handle followed(OpenBeneath(folder, name, access, share, FILE_OPEN, options, error));
  if (!followed.IsValid()) return INVALID_HANDLE_VALUE;
  // Served by its filter, the other kind is the same object; another one
  // means the name was changed in between (a link put in its place).
  if (!link && IdOfHandle(followed.get()) != IdOfHandle(handle.get())) {
    error = kLinkError;
    return INVALID_HANDLE_VALUE;
  }
  return followed.release();
}

// What the object open as `handle` is; a link opened as itself is described
// as a link. False with `error` set when the system cannot tell.
bool DescribeHandle(HANDLE handle, NodeInfo& info, DWORD& error) {
  info = NodeInfo{};
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    info.kind = EntryKind::kOther;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION data{};
  DWORD attributes = 0;
  DWORD tag = 0;
  if (!::GetFileInformationByHandle(handle, &data) || !AttributesOf(handle, attributes, tag)) {
    error = ::GetLastError();
    return false;
  }
  info.id = FileId{data.dwVolumeSerialNumber,
                   (std::uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow};
  info.modified =
      static_cast<std::int64_t>((std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                data.ftLastWriteTime.dwLowDateTime);
  info.attributes = data.dwFileAttributes;
  info.isLink = IsLinkTag(attributes, tag);
  if (info.isLink) {
    info.kind = EntryKind::kOther;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = EntryKind::kDirectory;
  } else {
    info.kind = EntryKind::kFile;
    info.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  }
  return true;
}

// The owners whose files and links this user may trust: the user, the
// administrators, the system and the installer service.
class TrustedOwners {
 public:
  TrustedOwners() {
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      DWORD size = 0;
      ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
      std::vector<BYTE> buffer(size);
      if (size && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        Add(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
      ::CloseHandle(token);
    }
    for (const WELL_KNOWN_SID_TYPE type : {WinBuiltinAdministratorsSid, WinLocalSystemSid}) {
      BYTE sid[SECURITY_MAX_SID_SIZE];
      DWORD size = sizeof sid;
      if (::CreateWellKnownSid(type, nullptr, sid, &size)) Add(sid);
    }
    PSID installer = nullptr;
    if (::ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                                 &installer)) {
      Add(installer);
      ::LocalFree(installer);
    }
  }

  bool Has(PSID sid) const {
    return std::any_of(m_sids.begin(), m_sids.end(), [sid](const std::vector<BYTE>& known) {
      return ::EqualSid(const_cast<BYTE*>(known.data()), sid);
    });
  }

 private:
  void Add(PSID sid) {
    if (!sid || !::IsValidSid(sid)) return;
    const auto* bytes = static_cast<const BYTE*>(sid);
    m_sids.emplace_back(bytes, bytes + ::GetLengthSid(sid));
  }

  std::vector<std::vector<BYTE>> m_sids;
};

// Whether the object open as `handle` (with READ_CONTROL) belongs to an owner
// this user may trust.
bool OwnedByTrusted(HANDLE handle) {
  static const TrustedOwners trusted;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const bool result = owner && trusted.Has(owner);
  ::LocalFree(descriptor);
  return result;
}

// A path the system gives as a person writes it: without the \\?\ prefix of a
// drive path, a share as \\server\share.
std::string AsWritten(std::wstring text) {
  if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    text.replace(0, 8, L"\\\\");
  } else if (text.rfind(L"\\\\?\\", 0) == 0 && text.size() >= 6 && text[5] == L':') {
    text.erase(0, 4);
  }
  return Narrow(text);
}

std::string FinalPathOf(HANDLE handle) { return AsWritten(SystemPathOf(handle)); }

// `path` as a W call takes it: past MAX_PATH, an absolute path gets the
// prefix \\?\ (made full first, as the prefix turns the system's
// normalisation off), so that it works where the long-path setting is off.
std::wstring CallPath(const std::string& path) {
  std::wstring wide = Widen(path);
  if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0 ||
      wide.rfind(L"\\\\.\\", 0) == 0)
    return wide;
  const std::wstring full = FullPath(wide);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return wide;
}

class Win32Folder final : public Folder {
 public:
  Win32Folder(std::string path, FileId id, HANDLE handle, FolderRef parent)
      : Folder(std::move(path), id), m_handle(handle), m_parent(std::move(parent)) {}
  HANDLE handle() const { return m_handle.get(); }
  std::string FinalPath() const override { return FinalPathOf(m_handle.get()); }

 private:
  Handle m_handle;
  FolderRef m_parent;  // held with it: no folder of the chain can be renamed meanwhile
};

HANDLE HandleOf(const Folder& folder) { return static_cast<const Win32Folder&>(folder).handle(); }

class Win32OpenFile final : public OpenFile {
 public:
  Win32OpenFile(std::string path, HANDLE handle, DWORD marks = 0)
      : OpenFile(std::move(path)), m_handle(handle), m_marks(marks) {}
  std::string FinalPath() const override { return FinalPathOf(m_handle.get()); }
  Handle& handle() { return m_handle; }
  // Gives the file the attributes it was created for, once: its handle keeps
  // the access it was opened with, a read-only mark included.
  void ApplyMarks() {
    if (m_marks == 0) return;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = m_marks;
    ::SetFileInformationByHandle(m_handle.get(), FileBasicInfo, &basic, sizeof basic);
    m_marks = 0;
  }

 private:
  Handle m_handle;
  DWORD m_marks;  // attributes still to set; 0: none
};

HANDLE HandleOf(OpenFile& file) { return static_cast<Win32OpenFile&>(file).handle().get(); }

// How a stdio stream opens a file for each FileMode: the access, the Win32
// and NT dispositions, the C runtime's flags and mode text.
struct StreamMode {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  ULONG nativeDisposition = FILE_OPEN;
  int flags = _O_BINARY;
  const char* text = "r+b";
};

StreamMode StreamModeOf(FileMode mode) {
  StreamMode stream;
  switch (mode) {
    case FileMode::kRead:
      stream.access = GENERIC_READ;
      stream.flags |= _O_RDONLY;
      stream.text = "rb";
      break;
    case FileMode::kReadWrite:
      stream.flags |= _O_RDWR;
      break;
    case FileMode::kCreate:
      stream.disposition = CREATE_ALWAYS;
      stream.nativeDisposition = FILE_OVERWRITE_IF;
      stream.flags |= _O_RDWR;
      stream.text = "w+b";
      break;
    case FileMode::kCreateNew:
      stream.disposition = CREATE_NEW;
      stream.nativeDisposition = FILE_CREATE;
      stream.flags |= _O_RDWR;
      stream.text = "w+b";
      break;
    case FileMode::kAppend:
      stream.access = FILE_APPEND_DATA | GENERIC_READ;
      stream.disposition = OPEN_ALWAYS;
      stream.nativeDisposition = FILE_OPEN_IF;
      stream.flags |= _O_WRONLY | _O_APPEND;
      stream.text = "ab";
      break;
  }
  return stream;
}

// The stdio stream of the file open as `handle`, which it takes over when it
// succeeds; nullptr with `error` (an errno value) otherwise.
std::FILE* StreamOfHandle(Handle& handle, int flags, const char* text, int& error) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags);
  if (fd < 0) {
    error = EMFILE;
    return nullptr;
  }
  handle.release();  // the descriptor owns it now
  std::FILE* file = ::_fdopen(fd, text);
  if (!file) {
    error = errno ? errno : EMFILE;
    ::_close(fd);
  }
  return file;
}

// The kind of what the link `name` of `folder` leads to; kMissing when it
// leads nowhere.
EntryKind KindBehindLink(HANDLE folder, const std::wstring& name) {
  DWORD error = 0;
  Handle target(OpenBeneath(folder, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0, error));
  if (!target.IsValid()) return EntryKind::kMissing;
  return KindOfHandle(target.get());
}

// Lists the folder open as `folder` through a handle of its own (a listing
// moves its handle's position). False with `error` set when it cannot.
bool ListHeldFolder(HANDLE folder, std::vector<DirEntry>& entries, DWORD& error) {
  Handle listing(OpenBeneath(folder, std::wstring(), FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN,
                             FILE_DIRECTORY_FILE, error));
  if (!listing.IsValid()) return false;
  std::vector<DirEntry> found;
  // Aligned for the records the system writes into it.
  std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
  for (;;) {
    if (!::GetFileInformationByHandleEx(listing.get(), FileFullDirectoryInfo, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * sizeof buffer[0]))) {
      error = ::GetLastError();
      if (error == ERROR_NO_MORE_FILES) break;
      return false;
    }
    const auto* record = reinterpret_cast<const BYTE*>(buffer.data());
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(record);
      const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      DirEntry item;
      item.name = Narrow(name);
      // For a reparse point the record holds its tag where an EA size would be.
      item.isLink = IsLinkTag(info->FileAttributes, info->EaSize);
      if (item.isLink) {
        item.kind = KindBehindLink(folder, name);  // the target's, or missing
      } else if (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        item.kind = EntryKind::kDirectory;
      } else if (info->FileAttributes & FILE_ATTRIBUTE_DEVICE) {
        item.kind = EntryKind::kOther;
      } else {
        item.kind = EntryKind::kFile;
      }
      found.push_back(std::move(item));
      if (info->NextEntryOffset == 0) break;
      record += info->NextEntryOffset;
    }
  }
  entries.insert(entries.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
  return true;
}

// Marks the object open as `handle` (with DELETE) for removal: at once where
// the system can (POSIX semantics, a read-only file included), else when its
// last handle closes; a read-only mark is then taken off first, and put back
// when the removal is refused all the same.
DWORD Dispose(HANDLE handle) {
  const NativeCalls& native = Native();
  if (!native.setInformation) return ERROR_CALL_NOT_IMPLEMENTED;
  IO_STATUS_BLOCK io{};
  ULONG flags = kDisposeDelete | kDisposePosix | kDisposeIgnoreReadOnly;
  NTSTATUS status =
      native.setInformation(handle, &io, &flags, sizeof flags, kDispositionInformationEx);
  if (Succeeded(status)) return 0;
  if (!IsUnsupportedClass(status)) return ErrorOfStatus(status);
  FILE_DISPOSITION_INFO dispose{TRUE};
  status = native.setInformation(handle, &io, &dispose, sizeof dispose, kDispositionInformation);
  if (status != kStatusCannotDelete) return Succeeded(status) ? 0 : ErrorOfStatus(status);
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
    return ErrorOfStatus(status);
  const DWORD marked = basic.FileAttributes;
  basic = FILE_BASIC_INFO{};
  basic.FileAttributes = (marked & ~FILE_ATTRIBUTE_READONLY) ? marked & ~FILE_ATTRIBUTE_READONLY
                                                             : FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic))
    return ErrorOfStatus(status);
  status = native.setInformation(handle, &io, &dispose, sizeof dispose, kDispositionInformation);
  if (Succeeded(status)) return 0;
  basic.FileAttributes = marked;
  ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  return ErrorOfStatus(status);
}

// Renames the object open as `handle` (with DELETE) to `to` in the folder open
// as `folder`, replacing what is there (a link itself, a read-only file where
// the system can).
DWORD RenameInto(HANDLE handle, HANDLE folder, const std::wstring& to) {
  const NativeCalls& native = Native();
  if (!native.setInformation) return ERROR_CALL_NOT_IMPLEMENTED;
  // FILE_RENAME_INFORMATION; the newer class has its flags where the older
  // one has ReplaceIfExists.
  const ULONG nameBytes = static_cast<ULONG>(to.size() * sizeof(wchar_t));
  std::vector<std::uint64_t> buffer(
      (offsetof(FILE_RENAME_INFORMATION, FileName) + nameBytes + sizeof(std::uint64_t)) /
      sizeof(std::uint64_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  info->RootDirectory = folder;
  info->FileNameLength = nameBytes;
  std::memcpy(info->FileName, to.data(), nameBytes);
  const ULONG length = static_cast<ULONG>(offsetof(FILE_RENAME_INFORMATION, FileName) + nameBytes);
  const ULONG flags = kRenameReplace | kRenamePosix | kRenameIgnoreReadOnly;
  std::memcpy(buffer.data(), &flags, sizeof flags);
  IO_STATUS_BLOCK io{};
  NTSTATUS status = native.setInformation(handle, &io, info, length, kRenameInformationEx);
  if (IsUnsupportedClass(status)) {
    std::memset(buffer.data(), 0, sizeof flags);
    info->ReplaceIfExists = TRUE;
    status = native.setInformation(handle, &io, info, length, kRenameInformation);
  }
  return Succeeded(status) ? 0 : ErrorOfStatus(status);
}

class Win32Platform final : public Platform {
 public:
  std::string SpecialFolderPath(int csidl) override {
    LPITEMIDLIST list = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, csidl, &list)) || !list) return "";
    wchar_t path[MAX_PATH] = {};
    const BOOL ok = ::SHGetPathFromIDListW(list, path);
    ::CoTaskMemFree(list);
    return ok ? Narrow(path) : "";
  }

  std::string ExecutablePath() override {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD n =
          ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return "";
      if (n < buffer.size()) return Narrow(std::wstring(buffer.data(), n));
      buffer.resize(buffer.size() * 2);
    }
  }

  std::string CurrentDirectory() override {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return "";
    std::vector<wchar_t> buffer(size);
    const DWORD n = ::GetCurrentDirectoryW(size, buffer.data());
    if (n == 0 || n >= size) return "";
    return Narrow(std::wstring(buffer.data(), n));
  }

  bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries) override {
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileExW(Widen(Joined(folder, "*")).c_str(), FindExInfoBasic,
                                           &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    std::vector<DirEntry> found;
    do {
      DirEntry item;
      item.name = Narrow(data.cFileName);
      item.isLink = IsLinkTag(data.dwFileAttributes, data.dwReserved0);
      if (item.isLink) {
        item.kind = GetEntryKind(Joined(folder, item.name));  // the target's, or missing
      } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        item.kind = EntryKind::kDirectory;
      } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
        item.kind = EntryKind::kOther;
      } else {
        item.kind = EntryKind::kFile;
      }
      found.push_back(std::move(item));
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    entries.insert(entries.end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
    return true;
  }

  EntryKind GetEntryKind(const std::string& path) override {
    if (path.empty()) return EntryKind::kMissing;
    Handle handle(OpenForQuery(path));
    if (!handle.IsValid()) return EntryKind::kMissing;
    return KindOfHandle(handle.get());
  }

  std::optional<FileId> GetFileId(const std::string& path) override {
    if (path.empty()) return std::nullopt;
    Handle handle(OpenForQuery(path));
    if (!handle.IsValid()) return std::nullopt;
    return IdOfHandle(handle.get());
  }

  std::optional<std::uint64_t> GetFileSize(const std::string& path) override {
    if (path.empty()) return std::nullopt;
    Handle handle(OpenForQuery(path));
    if (!handle.IsValid() || KindOfHandle(handle.get()) != EntryKind::kFile) return std::nullopt;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle.get(), &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  bool CanRead(const std::string& path) override {
    if (path.empty()) return false;
    Handle handle(::CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle.IsValid();
  }

  std::optional<std::uint64_t> ReadableFileSize(const std::string& path) override {
    if (path.empty()) return std::nullopt;
    Handle handle(::CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.IsValid() || KindOfHandle(handle.get()) != EntryKind::kFile) return std::nullopt;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle.get(), &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  std::FILE* OpenRegularFileForReading(const std::string& path) override {
    int error = 0;
    std::FILE* file = OpenFile(path, FileMode::kRead, error);
    if (!file) errno = error;
    return file;
  }

  std::FILE* OpenStream(const std::string& path, FileMode mode, int& error) override {
    std::FILE* file = OpenFile(path, mode, error);
    if (file) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
  }

  bool WriteStream(std::FILE* stream, const void* data, size_t size, int& error) override {
    errno = 0;
    return std::fwrite(data, 1, size, stream) == size || FailWith(errno, error);
  }

  bool SyncStream(std::FILE* stream, int& error) override {
    return (std::fflush(stream) == 0 && ::_commit(::_fileno(stream)) == 0) ||
           FailWith(errno, error);
  }

  bool CloseStream(std::FILE* stream, int& error) override {
    return std::fclose(stream) == 0 || FailWith(errno, error);
  }

  bool RenameFile(const std::string& from, const std::string& to, int& error) override {
    if (::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    return FailWith(win32::ErrnoOf(::GetLastError()), error);  // as the other file operations
  }

  LockAttempt TryLockFolder(const Folder& folder, LockUse use) override {
    LockAttempt attempt;
    const auto fail = [&attempt](DWORD error) {
      attempt.error = static_cast<int>(error);
      attempt.message = ErrorText(error);
      return std::move(attempt);
    };
    DWORD error = 0;
    const std::wstring name = LockName(HandleOf(folder), folder.Path(), error);
    if (name.empty()) return fail(error);
    Handle mutex(::CreateMutexW(nullptr, FALSE, name.c_str()));
    error = ::GetLastError();
    // It exists, so someone holds it; denied: another user's run holds it.
    attempt.busy = (mutex.IsValid() && error == ERROR_ALREADY_EXISTS) ||
                   (!mutex.IsValid() && error == ERROR_ACCESS_DENIED);
    if (attempt.busy) return attempt;
    if (!mutex.IsValid()) return fail(error);
    Handle file;
    error = LockFileIn(HandleOf(folder), use, file, attempt.busy);
    if (error != 0) return fail(error);
    if (!attempt.busy)
      attempt.lock = std::make_unique<Win32FolderLock>(mutex.release(), file.release());
    return attempt;
  }

  bool CreateFolder(const std::string& path, int& error) override {
    if (path.empty()) {
      error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    if (::CreateDirectoryW(Widen(path).c_str(), nullptr)) return true;
    error = static_cast<int>(::GetLastError());
    return false;
  }

  FolderRef OpenFolder(const std::string& path, int& error) override {
    Handle handle(::CreateFileW(CallPath(path.empty() ? "." : path).c_str(), kFolderAccess,
                                kShareHeld, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr));
    if (!handle.IsValid()) {
      error = static_cast<int>(::GetLastError());
      return nullptr;
    }
    if (KindOfHandle(handle.get()) != EntryKind::kDirectory) {
      error = ERROR_DIRECTORY;
      return nullptr;
    }
    return HeldFolder(path, handle.release(), nullptr, error);
  }

  FolderRef OpenFolderAt(const FolderRef& parent, const std::string& name, bool followLink,
                         int& error) override {
    std::wstring wide;
    if (!OneName(name, wide, error)) return nullptr;
    DWORD code = 0;
    Handle handle(OpenName(HandleOf(*parent), wide, kFolderAccess, kShareHeld, FILE_DIRECTORY_FILE,
                           followLink, code));
    if (!handle.IsValid()) {
      error = static_cast<int>(code);
      return nullptr;
    }
    return HeldFolder(Joined(parent->Path(), name), handle.release(), parent, error);
  }

  bool ListFolder(const Folder& folder, std::vector<DirEntry>& entries, int& error) override {
    DWORD code = 0;
    if (ListHeldFolder(HandleOf(folder), entries, code)) return true;
    error = static_cast<int>(code);
    return false;
  }

  bool LookUp(const Folder& parent, const std::string& name, bool followLink, NodeInfo& info,
              int& error) override {
    info = NodeInfo{};
    std::wstring wide;
    if (!OneName(name, wide, error)) return false;
    const HANDLE folder = HandleOf(parent);
    const ULONG options = followLink ? 0 : FILE_OPEN_REPARSE_POINT;
    // Opened for reading if it may be read (a regular file's `readable`), else
    // for its attributes and owner, else for its attributes alone. A file
    // another program holds without sharing its reading (the old program
    // still running) is described all the same: an open that reads no data
    // is not checked against the holder's sharing.
    DWORD readError = 0;
    DWORD code = 0;
    Handle handle(OpenBeneath(folder, wide, FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL,
                              kShareAll, FILE_OPEN, options, code));
    if (!handle.IsValid() && (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION)) {
      readError = code;
      handle.Reset(OpenBeneath(folder, wide, FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll,
                               FILE_OPEN, options, code));
      if (!handle.IsValid() && code == ERROR_ACCESS_DENIED) {
        handle.Reset(
            OpenBeneath(folder, wide, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, options, code));
      }
    }
    if (!handle.IsValid()) {
      if (IsMissing(code)) return true;  // nothing there (or a link to nothing)
      error = static_cast<int>(code);
      return false;
    }
    if (!DescribeHandle(handle.get(), info, code)) {
      info = NodeInfo{};
      error = static_cast<int>(code);
      return false;
    }
    info.readable = readError == 0 && info.kind == EntryKind::kFile;
    if (info.kind == EntryKind::kFile && !info.readable)
      info.readError = static_cast<int>(readError);
    info.trustedOwner = OwnedByTrusted(handle.get());
    return true;
  }

  bool MakeFolder(const Folder& parent, const std::string& name, int& error) override {
    std::wstring wide;
    if (!OneName(name, wide, error)) return false;
    DWORD code = 0;
    Handle made(OpenBeneath(HandleOf(parent), wide, FILE_LIST_DIRECTORY, kShareHeld, FILE_CREATE,
                            FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, code));
    if (made.IsValid()) return true;
    error = static_cast<int>(code);
    return false;
  }

  std::unique_ptr<OpenFile> OpenForReading(const FolderRef& parent, const std::string& name,
                                           bool followLink, NodeInfo& info, int& error) override {
    info = NodeInfo{};
    std::wstring wide;
    if (!OneName(name, wide, error)) return nullptr;
    DWORD code = 0;
    Handle handle(OpenName(HandleOf(*parent), wide,
                           FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll,
                           FILE_SEQUENTIAL_ONLY, followLink, code));
    if (!handle.IsValid() || !DescribeHandle(handle.get(), info, code)) {
      error = static_cast<int>(code);
      return nullptr;
    }
    info.readable = true;
    info.trustedOwner = OwnedByTrusted(handle.get());
    // A folder, or a device or pipe behind a link: nothing is read from it.
    if (info.kind != EntryKind::kFile) {
      error = ERROR_INVALID_PARAMETER;
      return nullptr;
    }
    return std::make_unique<Win32OpenFile>(Joined(parent->Path(), name), handle.release());
  }

  std::unique_ptr<OpenFile> CreateExclusive(const FolderRef& parent, const std::string& name,
                                            std::uint32_t attributes, bool exact,
                                            int& error) override {
    std::wstring wide;
    if (!OneName(name, wide, error)) return nullptr;
    DWORD code = 0;
    Handle handle(OpenBeneath(HandleOf(*parent), wide, GENERIC_READ | GENERIC_WRITE, kShareAll,
                              FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT,
                              code));
    if (!handle.IsValid()) {
      error = static_cast<int>(code);
      return nullptr;
    }
    // A replacement takes the attributes of the file it replaces; a new file
    // the source's read-only, hidden and system marks, as a new POSIX file
    // takes the source's mode. Set once it is written (FinishFile) or handed
    // to a stream (StreamOf).
    constexpr DWORD kMarks =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    constexpr DWORD kSettable =
        kMarks | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD marks = 0;
    if (exact) {
      marks = (attributes & kSettable) ? attributes & kSettable : FILE_ATTRIBUTE_NORMAL;
    } else if (attributes & kMarks) {
      marks = attributes & (kMarks | FILE_ATTRIBUTE_ARCHIVE);
    }
    return std::make_unique<Win32OpenFile>(Joined(parent->Path(), name), handle.release(), marks);
  }

  bool CopyData(OpenFile& source, OpenFile& target, std::uint64_t size, std::uint64_t& bytes,
                int& error) override {
    return CodeToResult(
        static_cast<int>(CopyContent(HandleOf(source), HandleOf(target), size, bytes)), error);
  }

  bool FinishFile(std::unique_ptr<OpenFile> target, std::int64_t modified, bool sync,
                  int& error) override {
    auto& file = static_cast<Win32OpenFile&>(*target);
    const HANDLE handle = file.handle().get();
    if (modified != 0) {
      FILETIME when;
      when.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(modified));
      when.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(modified) >> 32);
      ::SetFileTime(handle, nullptr, nullptr, &when);  // a date that cannot be kept does not
                                                       // undo the copy
    }
    file.ApplyMarks();
    if (sync && !::FlushFileBuffers(handle))
      return FailWith(static_cast<int>(::GetLastError()), error);
    return CodeToResult(static_cast<int>(file.handle().Close()), error);
  }

  bool RenameAt(const Folder& folder, const std::string& from, const std::string& to,
                int& error) override {
    std::wstring source;
    std::wstring target;
    if (!OneName(from, source, error) || !OneName(to, target, error)) return false;
    const HANDLE root = HandleOf(folder);
    DWORD code = 0;
    // The name itself, a link included, is what moves.
    Handle handle(OpenBeneath(root, source, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                              FILE_OPEN_REPARSE_POINT, code));
    if (handle.IsValid()) code = RenameInto(handle.get(), root, target);
    if (code == 0) return true;
    error = static_cast<int>(code);
    return false;
  }

  bool RemoveAt(const Folder& folder, const std::string& name, int& error) override {
    std::wstring wide;
    if (!OneName(name, wide, error)) return false;
    DWORD code = 0;
    Handle handle(OpenBeneath(HandleOf(folder), wide,
                              DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                              FILE_OPEN, FILE_OPEN_REPARSE_POINT, code));
    if (!handle.IsValid() && code == ERROR_ACCESS_DENIED) {
      handle.Reset(OpenBeneath(HandleOf(folder), wide, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                               FILE_OPEN, FILE_OPEN_REPARSE_POINT, code));
    }
    if (handle.IsValid()) {
      // A file or a link (to a folder too); a folder is not removed here.
      DWORD attributes = 0;
      DWORD tag = 0;
      if (!AttributesOf(handle.get(), attributes, tag)) {
        code = ::GetLastError();
      } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLinkTag(attributes, tag)) {
        code = ERROR_DIRECTORY_NOT_SUPPORTED;
      } else {
        code = Dispose(handle.get());
      }
    }
    if (code == 0) return true;
    error = static_cast<int>(code);
    return false;
  }

  std::FILE* OpenStreamAt(const Folder& folder, const std::string& name, FileMode mode,
                          int& error) override {
    std::wstring wide;
    if (!OneName(name, wide, error)) {
      error = EINVAL;
      return nullptr;
    }
    const HANDLE root = HandleOf(folder);
    const StreamMode stream = StreamModeOf(mode);
    DWORD code = 0;
    if (mode != FileMode::kCreateNew) {
      // A link standing at the name is left as it is, its own data included.
      Handle self(OpenBeneath(root, wide, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                              FILE_OPEN_REPARSE_POINT, code));
      if (self.IsValid() && IsLinkHandle(self.get())) {
        error = ELOOP;
        return nullptr;
      }
    }
    // Opened as itself: a link put at the name meanwhile is never followed,
    // and is refused below.
    Handle handle(OpenBeneath(root, wide, stream.access, kShareAll, stream.nativeDisposition,
                              FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, code));
    if (!handle.IsValid()) {
      error = win32::ErrnoOf(code);
      return nullptr;
    }
    if (IsLinkHandle(handle.get())) {
      error = ELOOP;
      return nullptr;
    }
    // A pipe or device is refused without reading from it.
    if (mode == FileMode::kRead && KindOfHandle(handle.get()) != EntryKind::kFile) {
      error = EINVAL;
      return nullptr;
    }
    std::FILE* file = StreamOfHandle(handle, stream.flags, stream.text, error);
    if (file) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
  }

  bool ReadAt(OpenFile& file, std::uint64_t offset, void* data, size_t size, size_t& got,
              int& error) override {
    const HANDLE handle = HandleOf(file);
    got = 0;
    // A read at an offset moves the position of a synchronous handle: it is
    // put back, so that WriteAll and CopyData go on where they were, as
    // after POSIX's pread.
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT))
      return FailWith(static_cast<int>(::GetLastError()), error);
    DWORD failed = 0;
    while (got < size) {
      const std::uint64_t at = offset + got;
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD read = 0;
      const DWORD ask = static_cast<DWORD>(std::min<size_t>(size - got, 1u << 30));
      if (!::ReadFile(handle, static_cast<char*>(data) + got, ask, &read, &where)) {
        // At or past the end, a read at an offset fails with ERROR_HANDLE_EOF.
        const DWORD failure = ::GetLastError();
        if (failure != ERROR_HANDLE_EOF) failed = failure;
        break;
      }
      if (read == 0) break;
      got += read;
    }
    ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    return CodeToResult(static_cast<int>(failed), error);
  }

  bool WriteAll(OpenFile& file, const void* data, size_t size, int& error) override {
    return CodeToResult(
        static_cast<int>(WriteWhole(HandleOf(file), static_cast<const char*>(data), size)), error);
  }

  bool Describe(OpenFile& file, NodeInfo& info, int& error) override {
    DWORD code = 0;
    if (DescribeHandle(HandleOf(file), info, code)) return true;
    error = static_cast<int>(code);
    return false;
  }

  bool GetVolumeSpace(const std::string& path, VolumeSpace& space, int& error) override {
    // A share's root is named with a separator at its end.
    std::wstring folder = CallPath(path.empty() ? "." : path);
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    // What is free for this user: quotas taken into account.
    if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, &total, nullptr)) {
      error = static_cast<int>(::GetLastError());
      return false;
    }
    // The drive (C:\), the folder a volume is mounted at, or the share
    // (\\server\share\): no longer than the full path and its separator.
    std::vector<wchar_t> volume(std::max<size_t>(MAX_PATH, FullPath(folder).size() + 2));
    if (!::GetVolumePathNameW(folder.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
      error = static_cast<int>(::GetLastError());
      return false;
    }
    space.volume = AsWritten(volume.data());
    space.free = available.QuadPart;
    space.total = total.QuadPart;
    return true;
  }

  // The failures that pass by themselves: a file another program holds open
  // or locked for a moment, and a share that dropped or timed out a request
  // (its name gone, the network busy or failing). A path or name the network
  // does not know, a drive not ready, a denied access stay as they are.
  bool MayPass(int error) override {
    switch (static_cast<DWORD>(error)) {
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION:
      case ERROR_NETNAME_DELETED:
      case ERROR_NETWORK_BUSY:
      case ERROR_UNEXP_NET_ERR:
      case ERROR_SEM_TIMEOUT:
        return true;
      default:
        return false;
    }
  }

  std::FILE* StreamOf(std::unique_ptr<OpenFile> file, FileMode mode) override {
    auto& opened = static_cast<Win32OpenFile&>(*file);
    opened.ApplyMarks();
    int error = 0;
    std::FILE* stream = mode == FileMode::kRead
                            ? StreamOfHandle(opened.handle(), _O_BINARY | _O_RDONLY, "rb", error)
                            : StreamOfHandle(opened.handle(), _O_BINARY | _O_RDWR, "r+b", error);
    if (stream) std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
  }

  OSRelease GetOSRelease() override {
    // The plain record first (148 bytes); on NT 5 and later the extended one
    // (156 bytes), whose result is not needed.
    OSRelease release;
    OSVERSIONINFOEXA record{};
    record.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    if (!::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&record))) return release;
    if (record.dwPlatformId == VER_PLATFORM_WIN32_NT && record.dwMajorVersion >= 5) {
      record = OSVERSIONINFOEXA{};
      record.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
      ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&record));
    }
    release.windowsPlatformId = record.dwPlatformId;
    release.windowsMajor = record.dwMajorVersion;
    release.windowsMinor = record.dwMinorVersion;
    release.windowsBuild = record.dwBuildNumber;
    release.release =
        std::string(record.szCSDVersion, strnlen(record.szCSDVersion, sizeof record.szCSDVersion));
    return release;
  }

  bool IsTerminal(std::FILE* stream) override {
    if (!stream) return false;
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_CHAR &&
           ::GetConsoleMode(handle, &mode);
  }

  std::tm LocalTime(std::time_t when) override {
    std::tm local{};
    if (::localtime_s(&local, &when) != 0) return std::tm{};
    return local;
  }

  std::optional<ModuleInfo> ModuleOfAddress(const void* address) override {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module) ||
        !module) {
      return std::nullopt;
    }
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD n =
          ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return std::nullopt;
      if (n < buffer.size()) {
        ModuleInfo info;
        info.path = Narrow(std::wstring(buffer.data(), n));
        info.base = reinterpret_cast<std::uintptr_t>(module);
        return info;
      }
      buffer.resize(buffer.size() * 2);
    }
  }

 private:
  // The stdio stream of a file opened with CreateFileW: the wide name, share
  // modes as loose as POSIX's (a file being written can be read, renamed or
  // removed), and for kRead regular files only.
  static std::FILE* OpenFile(const std::string& path, FileMode mode, int& error) {
    const StreamMode stream = StreamModeOf(mode);
    Handle handle(::CreateFileW(Widen(path).c_str(), stream.access, kShareAll, nullptr,
                                stream.disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.IsValid()) {
      error = win32::ErrnoOf(::GetLastError());
      return nullptr;
    }
    // A pipe or device is refused without reading from it.
    if (mode == FileMode::kRead && KindOfHandle(handle.get()) != EntryKind::kFile) {
      error = EINVAL;
      return nullptr;
    }
    return StreamOfHandle(handle, stream.flags, stream.text, error);
  }

  // The folder open as `handle` (taken over), reached by `path`, holding
  // `parent` with it.
  static FolderRef HeldFolder(std::string path, HANDLE handle, FolderRef parent, int& error) {
    Handle owned(handle);
    const std::optional<FileId> id = IdOfHandle(handle);
    if (!id) {
      error = static_cast<int>(::GetLastError());
      return nullptr;
    }
    return std::make_shared<Win32Folder>(std::move(path), *id, owned.release(), std::move(parent));
  }
};

}  // namespace

Platform& Platform::System() {
  // Never destroyed: a file closed during the program's exit still needs it.
  static Win32Platform* const instance = new Win32Platform;
  return *instance;
}

}  // namespace rv::platform
