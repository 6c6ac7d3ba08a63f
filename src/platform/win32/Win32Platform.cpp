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
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/win32/Win32Support.h"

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

// Whether the name `path` itself is a link (not followed).
bool IsLinkPath(const std::string& path) {
  WIN32_FIND_DATAW data{};
  const HANDLE find = ::FindFirstFileW(Widen(path).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  return IsLinkTag(data.dwFileAttributes, data.dwReserved0);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (IsSeparator(folder.back()) || folder.back() == ':') return folder + name;
  return folder + '\\' + name;
}

// The lock is the named mutex's existence: it lives while a handle to it is
// open, so the holder's handle alone keeps it (whatever thread runs the
// preparation), and a second CreateMutexW, in this process or another, finds
// it there. No ownership is taken: a mutex's owner is a thread, and the lock
// belongs to a run.
class Win32FolderLock final : public FolderLock {
 public:
  explicit Win32FolderLock(HANDLE handle) : m_handle(handle) {}

 private:
  Handle m_handle;
};

// The name of the mutex that stands for the folder `path`: the folder's final
// path (links and short names resolved), upper case, hashed (FNV-1a, 64 bits),
// so every way of writing the same folder gives one name. Global\: two users
// of the all-users data root, or two sessions, must see each other's runs.
// "" with `error` set when the folder cannot be opened.
std::wstring LockName(const std::string& path, DWORD& error) {
  Handle folder(::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder.IsValid()) {
    error = ::GetLastError();
    return {};
  }
  if (KindOfHandle(folder.get()) != EntryKind::kDirectory) {
    error = ERROR_DIRECTORY;
    return {};
  }
  std::wstring text(MAX_PATH, L'\0');
  DWORD length =
      ::GetFinalPathNameByHandleW(folder.get(), text.data(), static_cast<DWORD>(text.size()), 0);
  if (length >= text.size()) {
    text.resize(length + 1);
    length =
        ::GetFinalPathNameByHandleW(folder.get(), text.data(), static_cast<DWORD>(text.size()), 0);
  }
  if (length == 0 || length >= text.size()) {
    // No text path from this file system: the full path as written.
    length = ::GetFullPathNameW(Widen(path).c_str(), static_cast<DWORD>(text.size()), text.data(),
                                nullptr);
    if (length >= text.size()) {
      text.resize(length + 1);
      length = ::GetFullPathNameW(Widen(path).c_str(), static_cast<DWORD>(text.size()), text.data(),
                                  nullptr);
    }
    if (length == 0 || length >= text.size()) {
      error = ::GetLastError();
      return {};
    }
  }
  text.resize(length);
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

// Copies the whole of `in` to `out` (both at offset 0). Returns 0 or the error.
DWORD CopyContent(HANDLE in, HANDLE out, std::uint64_t& bytes) {
  constexpr DWORD kBufferSize = 1024 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in, buffer.get(), kBufferSize, &got, nullptr)) return ::GetLastError();
    if (got == 0) return 0;
    DWORD done = 0;
    while (done < got) {
      DWORD put = 0;
      if (!::WriteFile(out, buffer.get() + done, got - done, &put, nullptr))
        return ::GetLastError();
      if (put == 0) return ERROR_WRITE_FAULT;
      done += put;
      bytes += put;
    }
  }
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

  bool WriteStream(std::FILE* stream, const void* data, size_t size) override {
    return std::fwrite(data, 1, size, stream) == size;
  }

  bool SyncStream(std::FILE* stream) override {
    return std::fflush(stream) == 0 && ::_commit(::_fileno(stream)) == 0;
  }

  bool CloseStream(std::FILE* stream) override { return std::fclose(stream) == 0; }

  bool RenameFile(const std::string& from, const std::string& to) override {
    if (::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    errno = win32::ErrnoOf(::GetLastError());  // as the other file operations report
    return false;
  }

  LockAttempt TryLockFolder(const std::string& path) override {
    LockAttempt attempt;
    DWORD error = 0;
    const std::wstring name = LockName(path, error);
    if (name.empty()) {
      attempt.error = static_cast<int>(error);
      attempt.message = ErrorText(error);
      return attempt;
    }
    Handle mutex(::CreateMutexW(nullptr, FALSE, name.c_str()));
    error = ::GetLastError();
    if (mutex.IsValid() && error != ERROR_ALREADY_EXISTS) {
      attempt.lock = std::make_unique<Win32FolderLock>(mutex.release());
    } else if (mutex.IsValid() || error == ERROR_ACCESS_DENIED) {
      // It exists, so someone holds it; denied: another user's run holds it.
      attempt.busy = true;
    } else {
      attempt.error = static_cast<int>(error);
      attempt.message = ErrorText(error);
    }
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

  CopyResult CopyRegularFile(const std::string& from, const std::string& to,
                             bool replace) override {
    CopyResult result;
    auto fail = [&result](DWORD error, const char* what) {
      result.ok = false;
      result.replaced = false;
      result.replacedBytes = 0;
      result.error = static_cast<int>(error);
      result.message = std::string(what) + ": " + ErrorText(error);
      return result;
    };
    auto refuse = [&result](const char* what) {
      result.ok = false;
      result.error = ERROR_INVALID_PARAMETER;
      result.message = what;
      return result;
    };

    Handle in(::CreateFileW(Widen(from).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!in.IsValid()) return fail(::GetLastError(), "cannot open source");
    BY_HANDLE_FILE_INFORMATION source{};
    if (::GetFileType(in.get()) != FILE_TYPE_DISK) return refuse("source is not a regular file");
    if (!::GetFileInformationByHandle(in.get(), &source))
      return fail(::GetLastError(), "cannot read source");
    if (source.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      return refuse("source is not a regular file");
    const FileId sourceId{source.dwVolumeSerialNumber,
                          (std::uint64_t{source.nFileIndexHigh} << 32) | source.nFileIndexLow};

    // A new target is created exclusively, so a failure can remove exactly what
    // this copy made; an existing one is opened only when it may be replaced.
    // FILE_FLAG_OPEN_REPARSE_POINT: a link at the target is never followed.
    const std::wstring target = Widen(to);
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    bool created = true;
    Handle out(::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                             CREATE_NEW, flags, nullptr));
    if (!out.IsValid()) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
        return fail(error, "cannot create target");
      created = false;
      if (IsLinkPath(to))
        return fail(ERROR_CANT_ACCESS_FILE, "target is a symbolic link, not followed");
      if (GetFileId(to) == sourceId) {
        result.ok = true;
        result.sameFile = true;
        return result;
      }
      if (!replace) {
        result.targetKept = true;
        result.message = "target exists, kept";
        return result;
      }
      out.Reset(::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_EXISTING, flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (!out.IsValid()) return fail(::GetLastError(), "cannot open target");
      if (IdOfHandle(out.get()) == sourceId) {
        result.ok = true;
        result.sameFile = true;
        return result;
      }
      if (KindOfHandle(out.get()) != EntryKind::kFile)
        return refuse("target is not a regular file");
      LARGE_INTEGER size{};
      const bool sized = ::GetFileSizeEx(out.get(), &size) != 0;
      if (!::SetEndOfFile(out.get())) return fail(::GetLastError(), "cannot empty target");
      result.replaced = true;
      result.replacedBytes = sized ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    }

    // From here a failure leaves a partial target: remove it.
    auto failWritten = [&](DWORD error, const char* what) {
      out.Close();
      ::DeleteFileW(target.c_str());
      return fail(error, what);
    };
    if (const DWORD error = CopyContent(in.get(), out.get(), result.bytes))
      return failWritten(error, "copy failed");
    ::SetFileTime(out.get(), nullptr, nullptr, &source.ftLastWriteTime);  // a date that
    // cannot be kept does not undo the copy
    if (const DWORD error = out.Close()) return failWritten(error, "copy failed");
    // A new file takes the source's read-only, hidden and system marks, as a new
    // POSIX file takes the source's mode.
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (created && (source.dwFileAttributes & kKept))
      ::SetFileAttributesW(target.c_str(),
                           source.dwFileAttributes & (kKept | FILE_ATTRIBUTE_ARCHIVE));
    result.ok = true;
    return result;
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
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    int flags = _O_BINARY;
    const char* text = "r+b";
    switch (mode) {
      case FileMode::kRead:
        access = GENERIC_READ;
        flags |= _O_RDONLY;
        text = "rb";
        break;
      case FileMode::kReadWrite:
        flags |= _O_RDWR;
        break;
      case FileMode::kCreate:
        disposition = CREATE_ALWAYS;
        flags |= _O_RDWR;
        text = "w+b";
        break;
      case FileMode::kCreateNew:
        disposition = CREATE_NEW;
        flags |= _O_RDWR;
        text = "w+b";
        break;
      case FileMode::kAppend:
        access = FILE_APPEND_DATA | GENERIC_READ;
        disposition = OPEN_ALWAYS;
        flags |= _O_WRONLY | _O_APPEND;
        text = "ab";
        break;
    }
    Handle handle(::CreateFileW(Widen(path).c_str(), access, kShareAll, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.IsValid()) {
      error = win32::ErrnoOf(::GetLastError());
      return nullptr;
    }
    // A pipe or device is refused without reading from it.
    if (mode == FileMode::kRead && KindOfHandle(handle.get()) != EntryKind::kFile) {
      error = EINVAL;
      return nullptr;
    }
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
};

}  // namespace

Platform& Platform::System() {
  // Never destroyed: a file closed during the program's exit still needs it.
  static Win32Platform* const instance = new Win32Platform;
  return *instance;
}

}  // namespace rv::platform
