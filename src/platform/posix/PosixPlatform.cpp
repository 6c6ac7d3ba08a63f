// POSIX (Linux) implementation of the platform layer.
//
// Special folders follow the XDG base directories: application data is
// $XDG_DATA_HOME (else $HOME/.local/share), the data shared by all users the
// first entry of $XDG_DATA_DIRS (else /usr/local/share). Relative values are
// ignored, as the XDG rules ask.
//
// The file copy is the one cp uses: a reflink clone where the file system can
// share blocks, else copy_file_range (the kernel copies without going through
// user space), else read/write.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>
#include <type_traits>
#include <vector>

#include "platform/Path.h"
#include "platform/Platform.h"

#if defined(__linux__)
#include <linux/fs.h>
#endif
#if defined(__GLIBC__)
#include <link.h>
#endif

namespace rv::platform {

std::string SystemErrorText(int error) {
  char buffer[256];
  // GNU strerror_r returns the text, XSI fills the buffer: handle both.
  auto result = strerror_r(error, buffer, sizeof buffer);
  if constexpr (std::is_same_v<decltype(result), char*>) {
    return result;
  } else {
    return result == 0 ? buffer : "error " + std::to_string(error);
  }
}

ErrorCause FileErrorCause(int error) { return ErrorCauseOf(error); }

int FileErrorOf(int error) { return error; }

UserDateTime UserDateTimeText(const std::tm& local) {
  const auto text = [&](const char* format) {
    std::ostringstream out;
    try {
      out.imbue(std::locale(""));
    } catch (const std::exception&) {
      // An environment naming a locale the system lacks: the classic one.
    }
    out << std::put_time(&local, format);
    return out.str();
  };
  return {text("%x"), text("%X")};
}

ErrorCause ErrorCauseOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return ErrorCause::kAccessDenied;
    case EROFS:
      return ErrorCause::kReadOnly;
    case ENOSPC:
      return ErrorCause::kDiskFull;
    case EDQUOT:
      return ErrorCause::kQuota;
    case ENOTDIR:
      return ErrorCause::kNotAFolder;
    case EEXIST:
      return ErrorCause::kExists;
    case EISDIR:
      return ErrorCause::kIsAFolder;
    case ENAMETOOLONG:
      return ErrorCause::kNameTooLong;
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return ErrorCause::kNotFound;
#ifdef ENOMEDIUM
    case ENOMEDIUM:
      return ErrorCause::kNotReady;
#endif
    case EILSEQ:
      return ErrorCause::kInvalidName;
    case EBUSY:
    case ETXTBSY:
      return ErrorCause::kInUse;
    case EIO:
      return ErrorCause::kDeviceError;
    case ELOOP:
      return ErrorCause::kLink;
    default:
      return ErrorCause::kOther;
  }
}

namespace {

std::string ErrorText(int error) { return SystemErrorText(error); }

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (IsAbsolute(home)) return WithoutTrailingSlashes(home);
  // No usable $HOME: the account's home from the user database.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      IsAbsolute(found->pw_dir ? found->pw_dir : "")) {
    return WithoutTrailingSlashes(found->pw_dir);
  }
  return "";
}

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  // Gives up ownership (the descriptor now belongs to someone else).
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void Reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  // Closes now and reports the close's own error (a late write error on some
  // file systems).
  int Close() {
    const int result = ::close(m_fd);
    m_fd = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int m_fd;
};

// The lock is the descriptor's: flock belongs to the open file description, so
// a second open of the same folder, even in this process, finds it busy.
class PosixFolderLock final : public FolderLock {
 public:
  explicit PosixFolderLock(int fd) : m_fd(fd) {}

 private:
  Fd m_fd;
};

// The device (plus one; 0 for none) whose file system said it cannot share
// blocks between files: its copies are not asked to again. ext4 says so for
// every file, and a run copies thousands.
std::atomic<std::uint64_t> g_noCloneDevice{0};

// Copies the whole of `in` to `out` (both at offset 0). Returns 0 or the error.
int CopyContent(int in, int out, const struct stat& source, std::uint64_t& bytes) {
#if defined(FICLONE)
  // Share the blocks where the file system can (btrfs, XFS): no data is moved.
  // A file system without the call answers EOPNOTSUPP only for two files of
  // its own (another pair is EXDEV), so the source's device names it.
  const auto device = static_cast<std::uint64_t>(source.st_dev) + 1;
  if (source.st_size > 0 && g_noCloneDevice.load(std::memory_order_relaxed) != device) {
    if (::ioctl(out, FICLONE, in) == 0) {
      bytes = static_cast<std::uint64_t>(source.st_size);
      return 0;
    }
    if (errno == EOPNOTSUPP) g_noCloneDevice.store(device, std::memory_order_relaxed);
  }
#endif

  // Once the size the source had when opened is copied, the copy is done: the
  // call that would only find the end is saved (one in two for small files).
  // A pseudo-file whose size says 0 is read to its end.
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(source.st_size, 0));
  bool fallback = false;
#if defined(__linux__)
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n > 0) {
      bytes += static_cast<std::uint64_t>(n);
      if (bytes == size) return 0;
      continue;
    }
    if (n == 0) {
      // Nothing at all: an empty file, or a pseudo-file (/proc, /sys) whose size
      // says 0 or whose file system the kernel cannot copy this way. Reading
      // tells them apart.
      if (bytes == 0) fallback = true;
      break;
    }
    if (errno == EINTR) continue;
    if (bytes == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                       errno == EINVAL || errno == EBADF || errno == EPERM || errno == ETXTBSY)) {
      fallback = true;
      break;
    }
    return errno;
  }
#else
  fallback = true;
#endif
  if (!fallback) return 0;

  constexpr size_t kBufferSize = 128 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  for (;;) {
    const ssize_t got = ::read(in, buffer.get(), kBufferSize);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    ssize_t done = 0;
    while (done < got) {
      const ssize_t put = ::write(out, buffer.get() + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += put;
      bytes += static_cast<std::uint64_t>(put);
    }
    if (bytes == size) return 0;
  }
}

// Takes the value of KEY=VALUE from an os-release file, undoing shell quoting.
std::string OsReleaseValue(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string raw = line.substr(key.size() + 1);
    std::string value;
    char quote = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      } else if (quote != 0 && c == quote) {
        quote = 0;
      } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
        value += raw[++i];
      } else {
        value += c;
      }
    }
    return value;
  }
  return "";
}

// Where the system says the object of `fd` is now; "" when it cannot tell
// (no /proc, or an object without a path).
std::string FdPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return "";
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(n));
      // A removed object, or one of another kind (a pipe): no path to give.
      if (path.empty() || path.front() != '/' || path.ends_with(" (deleted)")) return "";
      return path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

FileId IdOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The process's effective user and group, asked once: it never changes them,
// and a copy looks at them for every file.
uid_t EffectiveUser() {
  static const uid_t user = ::geteuid();
  return user;
}
gid_t EffectiveGroup() {
  static const gid_t group = ::getegid();
  return group;
}

// Opened with O_NONBLOCK (so that opening a pipe does not wait for a writer)
// and found to be a regular file: blocking again. O_NONBLOCK is the only
// status flag these opens set, so no F_GETFL is needed to keep the others.
bool MakeBlocking(int fd) { return ::fcntl(fd, F_SETFL, 0) == 0; }

// Whether this process may read the regular file `st` describes: one look at
// its permission bits where they decide, the kernel's check (`ask`) where they
// do not (a capability or a supplementary group may still grant it).
template <class Ask>
bool MayRead(const struct stat& st, Ask&& ask) {
  constexpr mode_t kEveryone = S_IRUSR | S_IRGRP | S_IROTH;
  if ((st.st_mode & kEveryone) == kEveryone) return true;
  const bool granted = st.st_uid == EffectiveUser()    ? (st.st_mode & S_IRUSR) != 0
                       : st.st_gid == EffectiveGroup() ? (st.st_mode & S_IRGRP) != 0
                                                       : (st.st_mode & S_IROTH) != 0;
  return granted || ask();
}

NodeInfo InfoOf(const struct stat& st) {
  NodeInfo info;
  info.isLink = S_ISLNK(st.st_mode);
  info.kind = info.isLink ? EntryKind::kOther : KindOf(st.st_mode);
  info.id = IdOf(st);
  info.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info.attributes = static_cast<std::uint32_t>(st.st_mode & 07777);
  info.trustedOwner = st.st_uid == EffectiveUser() || st.st_uid == 0;
  return info;
}

// One element of a path below a held folder: anything else (a separator, "."
// or "..", nothing) would reach past the one name asked for.
bool IsOneName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string JoinedPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

class PosixFolder final : public Folder {
 public:
  PosixFolder(std::string path, FileId id, int fd) : Folder(std::move(path), id), m_fd(fd) {}
  int fd() const { return m_fd.get(); }
  std::string FinalPath() const override { return FdPath(m_fd.get()); }

 private:
  Fd m_fd;
};

int FdOf(const Folder& folder) { return static_cast<const PosixFolder&>(folder).fd(); }

class PosixOpenFile final : public OpenFile {
 public:
  PosixOpenFile(std::string path, int fd) : OpenFile(std::move(path)), m_fd(fd) {}
  std::string FinalPath() const override { return FdPath(m_fd.get()); }
  Fd& fd() { return m_fd; }

 private:
  Fd m_fd;
};

// Lists the folder open as `dirFd` (taken over and closed).
bool ListOpenFolder(int dirFd, std::vector<DirEntry>& entries) {
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return false;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  while (const dirent* entry = ::readdir(dir)) {
    DirEntry item;
    item.name = entry->d_name;
    switch (entry->d_type) {
      case DT_REG:
        item.kind = EntryKind::kFile;
        break;
      case DT_DIR:
        item.kind = EntryKind::kDirectory;
        break;
      case DT_LNK:
      case DT_UNKNOWN: {
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          item.kind = EntryKind::kMissing;
          break;
        }
        item.isLink = S_ISLNK(st.st_mode);
        if (item.isLink && ::fstatat(dirFd, entry->d_name, &st, 0) != 0) {
          item.kind = EntryKind::kMissing;  // a link that leads nowhere
          break;
        }
        item.kind = KindOf(st.st_mode);
        break;
      }
      default:
        item.kind = EntryKind::kOther;
        break;
    }
    entries.push_back(std::move(item));
  }
  return true;
}

class PosixPlatform final : public Platform {
 public:
  std::string SpecialFolderPath(int csidl) override {
    if (csidl == kCsidlAppData) {
      const std::string dataHome = Env("XDG_DATA_HOME");
      if (IsAbsolute(dataHome)) return WithoutTrailingSlashes(dataHome);
      const std::string home = HomeFolder();
      return home.empty() ? "" : (home == "/" ? "" : home) + "/.local/share";
    }
    if (csidl == kCsidlCommonAppData) {
      const std::string dirs = Env("XDG_DATA_DIRS");
      size_t start = 0;
      while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string entry = dirs.substr(start, end - start);
        if (IsAbsolute(entry)) return WithoutTrailingSlashes(entry);
        start = end + 1;
      }
      return "/usr/local/share";
    }
    return "";
  }

  std::string ExecutablePath() override {
    std::vector<char> buffer(4096);
    for (;;) {
      const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
      if (n < 0) return "";
      if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
      buffer.resize(buffer.size() * 2);
    }
  }

  std::string CurrentDirectory() override {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) return "";
      buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
  }

  bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries) override {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    return fd >= 0 && ListOpenFolder(fd, entries);
  }

  EntryKind GetEntryKind(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return EntryKind::kMissing;
    return KindOf(st.st_mode);
  }

  std::optional<FileId> GetFileId(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }

  std::optional<std::uint64_t> GetFileSize(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }

  bool CanRead(const std::string& path) override {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    return fd.get() >= 0;
  }

  std::optional<std::uint64_t> ReadableFileSize(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (!MayRead(st, [&] { return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0; }))
      return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }

  std::FILE* OpenRegularFileForReading(const std::string& path) override {
    // O_NONBLOCK: opening a pipe must not wait for a writer; dropped once the
    // descriptor is known to be a regular file.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || !MakeBlocking(fd.get()))
      return nullptr;
    std::FILE* file = ::fdopen(fd.get(), "rb");
    if (file) fd.release();
    return file;
  }

  std::FILE* OpenStream(const std::string& path, FileMode mode, int& error) override {
    errno = 0;
    std::FILE* file = nullptr;
    if (mode == FileMode::kRead) {
      file = OpenRegularFileForReading(path);
    } else {
      const char* text = mode == FileMode::kReadWrite ? "r+b"
                         : mode == FileMode::kCreate  ? "w+b"
                         : mode == FileMode::kAppend  ? "ab"
                                                      : "w+bx";
      file = std::fopen(path.c_str(), text);
    }
    if (!file) {
      error = errno ? errno : EINVAL;
      return nullptr;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
  }

  bool WriteStream(std::FILE* stream, const void* data, size_t size, int& error) override {
    errno = 0;
    return std::fwrite(data, 1, size, stream) == size || FailWith(errno, error);
  }

  bool SyncStream(std::FILE* stream, int& error) override {
    return (std::fflush(stream) == 0 && ::fsync(::fileno(stream)) == 0) || FailWith(errno, error);
  }

  bool CloseStream(std::FILE* stream, int& error) override {
    return std::fclose(stream) == 0 || FailWith(errno, error);
  }

  bool RenameFile(const std::string& from, const std::string& to, int& error) override {
    return ::rename(from.c_str(), to.c_str()) == 0 || FailWith(errno, error);
  }

  // A plan looks by taking the lock and letting it go, which writes nothing.
  LockAttempt TryLockFolder(const Folder& folder, LockUse /*use*/) override {
    LockAttempt attempt;
    // A descriptor of its own: a flock belongs to the open file description,
    // and each lock object must be one of its own.
    Fd fd(::openat(FdOf(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      attempt.busy = fd.get() >= 0 && error == EWOULDBLOCK;
      if (!attempt.busy) {
        attempt.error = error;
        attempt.message = ErrorText(error);
      }
      return attempt;
    }
    attempt.lock = std::make_unique<PosixFolderLock>(fd.release());
    return attempt;
  }

  bool CreateFolder(const std::string& path, int& error) override {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    error = errno;
    return false;
  }

  FolderRef OpenFolder(const std::string& path, int& error) override {
    const int fd = ::open(path.empty() ? "." : path.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    return HeldFolder(path, fd, error);
  }

  FolderRef OpenFolderAt(const FolderRef& parent, const std::string& name, bool followLink,
                         int& error) override {
    if (!IsOneName(name)) {
      error = EINVAL;
      return nullptr;
    }
    // Held by path only (O_PATH): every use of a held folder names something
    // in it, and a share's client then asks the server for no opening of its
    // own. A listing opens the folder for reading (ListFolder).
    const int fd = ::openat(FdOf(*parent), name.c_str(),
                            O_PATH | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    // With O_DIRECTORY a link is "not a folder" (ENOTDIR), not the ELOOP that
    // tells a link apart.
    struct stat st {};
    if (fd < 0 && errno == ENOTDIR && !followLink &&
        ::fstatat(FdOf(*parent), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      errno = ELOOP;
    }
    return HeldFolder(JoinedPath(parent->Path(), name), fd, error);
  }

  bool ListFolder(const Folder& folder, std::vector<DirEntry>& entries, int& error) override {
    // A descriptor of its own: the listing moves its position.
    const int fd = ::openat(FdOf(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || !ListOpenFolder(fd, entries)) {
      error = errno;
      return false;
    }
    return true;
  }

  bool LookUp(const Folder& parent, const std::string& name, bool followLink, NodeInfo& info,
              int& error) override {
    info = NodeInfo{};
    if (!IsOneName(name)) {
      error = EINVAL;
      return false;
    }
    const int dirFd = FdOf(parent);
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return true;  // nothing there (or a link to nothing)
      error = errno;
      return false;
    }
    info = InfoOf(st);
    if (info.kind == EntryKind::kFile) {
      info.readable = MayRead(st, [&] {
        return ::faccessat(dirFd, name.c_str(), R_OK,
                           AT_EACCESS | (followLink ? 0 : AT_SYMLINK_NOFOLLOW)) == 0;
      });
      if (!info.readable) info.readError = EACCES;
    }
    return true;
  }

  bool MakeFolder(const Folder& parent, const std::string& name, int& error) override {
    if (!IsOneName(name)) {
      error = EINVAL;
      return false;
    }
    if (::mkdirat(FdOf(parent), name.c_str(), 0777) == 0) return true;
    error = errno;
    return false;
  }

  std::unique_ptr<OpenFile> OpenForReading(const FolderRef& parent, const std::string& name,
                                           bool followLink, NodeInfo& info, int& error) override {
    info = NodeInfo{};
    if (!IsOneName(name)) {
      error = EINVAL;
      return nullptr;
    }
    // O_NONBLOCK: opening a pipe must not wait for a writer. It is left on
    // the regular file this returns, whose reads ignore it (open(2)); taking
    // it off would cost a call for every file a run copies.
    Fd fd(::openat(FdOf(*parent), name.c_str(),
                   O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW)));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
      error = errno;
      return nullptr;
    }
    info = InfoOf(st);
    info.readable = true;
    if (!S_ISREG(st.st_mode)) {
      error = EINVAL;
      return nullptr;
    }
    return std::make_unique<PosixOpenFile>(JoinedPath(parent->Path(), name), fd.release());
  }

  std::unique_ptr<OpenFile> CreateExclusive(const FolderRef& parent, const std::string& name,
                                            std::uint32_t attributes, bool exact,
                                            int& error) override {
    if (!IsOneName(name)) {
      error = EINVAL;
      return nullptr;
    }
    const mode_t mode = static_cast<mode_t>(attributes & 0777);
    const int fd = ::openat(FdOf(*parent), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
      error = errno;
      return nullptr;
    }
    // Created with the process's mask applied; a replacement takes the bits
    // of the file it replaces.
    if (exact) ::fchmod(fd, mode);
    return std::make_unique<PosixOpenFile>(JoinedPath(parent->Path(), name), fd);
  }

  bool CopyData(OpenFile& source, OpenFile& target, std::uint64_t size, std::uint64_t& bytes,
                int& error) override {
    struct stat st {};
    st.st_size = static_cast<off_t>(size);
    return CodeToResult(CopyContent(static_cast<PosixOpenFile&>(source).fd().get(),
                                    static_cast<PosixOpenFile&>(target).fd().get(), st, bytes),
                        error);
  }

  bool FinishFile(std::unique_ptr<OpenFile> target, std::int64_t modified, bool sync,
                  int& error) override {
    auto& file = static_cast<PosixOpenFile&>(*target);
    const int fd = file.fd().get();
    timespec times[2] = {{0, UTIME_OMIT}, {}};
    times[1].tv_sec = static_cast<time_t>(modified / 1000000000);
    times[1].tv_nsec = static_cast<long>(modified % 1000000000);
    ::futimens(fd, times);  // a date that cannot be kept does not undo the copy
    if (sync && ::fsync(fd) != 0) return FailWith(errno, error);
    return CodeToResult(file.fd().Close(), error);
  }

  bool RenameAt(const Folder& folder, const std::string& from, const std::string& to,
                int& error) override {
    if (!IsOneName(from) || !IsOneName(to)) {
      error = EINVAL;
      return false;
    }
    if (::renameat(FdOf(folder), from.c_str(), FdOf(folder), to.c_str()) == 0) return true;
    error = errno;
    return false;
  }

  bool RemoveAt(const Folder& folder, const std::string& name, int& error) override {
    if (!IsOneName(name)) {
      error = EINVAL;
      return false;
    }
    if (::unlinkat(FdOf(folder), name.c_str(), 0) == 0) return true;
    error = errno;
    return false;
  }

  std::FILE* OpenStreamAt(const Folder& folder, const std::string& name, FileMode mode,
                          int& error) override {
    if (!IsOneName(name)) {
      error = EINVAL;
      return nullptr;
    }
    int flags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    const char* text = "r+b";
    switch (mode) {
      case FileMode::kRead:
        flags |= O_RDONLY | O_NONBLOCK;
        text = "rb";
        break;
      case FileMode::kReadWrite:
        flags |= O_RDWR;
        break;
      case FileMode::kCreate:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        text = "w+b";
        break;
      case FileMode::kCreateNew:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        text = "w+b";
        break;
      case FileMode::kAppend:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        text = "ab";
        break;
    }
    Fd fd(::openat(FdOf(folder), name.c_str(), flags, 0666));
    if (fd.get() < 0) {
      error = errno;
      return nullptr;
    }
    if (mode == FileMode::kRead) {
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !MakeBlocking(fd.get())) {
        error = EINVAL;
        return nullptr;
      }
    }
    std::FILE* file = ::fdopen(fd.get(), text);
    if (!file) {
      error = errno;
      return nullptr;
    }
    fd.release();
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
  }

  bool ReadAt(OpenFile& file, std::uint64_t offset, void* data, size_t size, size_t& got,
              int& error) override {
    const int fd = static_cast<PosixOpenFile&>(file).fd().get();
    got = 0;
    while (got < size) {
      const ssize_t n =
          ::pread(fd, static_cast<char*>(data) + got, size - got, static_cast<off_t>(offset + got));
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return FailWith(errno, error);
      }
      got += static_cast<size_t>(n);
    }
    return true;
  }

  bool WriteAll(OpenFile& file, const void* data, size_t size, int& error) override {
    const int fd = static_cast<PosixOpenFile&>(file).fd().get();
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return FailWith(errno, error);
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }

  bool Describe(OpenFile& file, NodeInfo& info, int& error) override {
    struct stat st {};
    if (::fstat(static_cast<PosixOpenFile&>(file).fd().get(), &st) != 0) {
      error = errno;
      return false;
    }
    info = InfoOf(st);
    return true;
  }

  bool GetVolumeSpace(const std::string& path, VolumeSpace& space, int& error) override {
    struct statvfs volume {};
    struct stat st {};
    if (::statvfs(path.c_str(), &volume) != 0 || ::stat(path.c_str(), &st) != 0) {
      error = errno;
      return false;
    }
    space.free = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
    space.total = static_cast<std::uint64_t>(volume.f_blocks) * volume.f_frsize;
    // The mount point: the outermost folder above `path` on the same device.
    std::string mount = TextOf(std::filesystem::absolute(path).lexically_normal());
    while (mount.size() > 1 && mount.back() == '/') mount.pop_back();
    for (;;) {
      const size_t slash = mount.rfind('/');
      if (slash == std::string::npos || mount == "/") break;
      const std::string parent = slash == 0 ? "/" : mount.substr(0, slash);
      struct stat up {};
      if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
      mount = parent;
    }
    space.volume = mount;
    return true;
  }

  bool MayPass(int error) override {
    switch (error) {
      case EAGAIN:
      case EINTR:
      case ETIMEDOUT:
      case EBUSY:
      case ESTALE:
        return true;
      default:
        return false;
    }
  }

  std::FILE* StreamOf(std::unique_ptr<OpenFile> file, FileMode mode) override {
    Fd& fd = static_cast<PosixOpenFile&>(*file).fd();
    std::FILE* stream = ::fdopen(fd.get(), mode == FileMode::kRead ? "rb" : "r+b");
    if (!stream) return nullptr;
    fd.release();
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
  }

  OSRelease GetOSRelease() override {
    OSRelease release;
    release.name = OsReleaseValue("/etc/os-release", "PRETTY_NAME");
    if (release.name.empty()) release.name = OsReleaseValue("/usr/lib/os-release", "PRETTY_NAME");
    utsname names{};
    if (::uname(&names) == 0) {
      if (release.name.empty()) release.name = names.sysname;
      release.release = names.release;
    }
    return release;
  }

  bool IsTerminal(std::FILE* stream) override { return stream && ::isatty(::fileno(stream)) == 1; }

  std::tm LocalTime(std::time_t when) override {
    std::tm local{};
    if (!::localtime_r(&when, &local)) return std::tm{};
    return local;
  }

  std::optional<ModuleInfo> ModuleOfAddress(const void* address) override {
    Dl_info info{};
    bool mainProgram = false;
#if defined(__GLIBC__)
    link_map* map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
      return std::nullopt;
    // The program's own map has no name; dladdr would give argv[0] instead.
    mainProgram = map && map->l_name && map->l_name[0] == '\0';
#else
    if (::dladdr(address, &info) == 0) return std::nullopt;
#endif
    ModuleInfo module;
    module.path = mainProgram ? ExecutablePath() : (info.dli_fname ? info.dli_fname : "");
    if (module.path.empty()) return std::nullopt;
    module.base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    return module;
  }

 private:
  // The folder open as `fd` (taken over), reached by `path`.
  static FolderRef HeldFolder(const std::string& path, int fd, int& error) {
    Fd owned(fd);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      error = errno;
      return nullptr;
    }
    return std::make_shared<PosixFolder>(path, IdOf(st), owned.release());
  }
};

}  // namespace

Platform& Platform::System() {
  // Never destroyed: a file closed during the program's exit still needs it.
  static PosixPlatform* const instance = new PosixPlatform;
  return *instance;
}

}  // namespace rv::platform
