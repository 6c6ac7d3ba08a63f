// The operating system behind one interface: the few services the program takes
// from Windows (special folders, directory listing, file copy, executable path,
// version) in the form a POSIX system and Windows can both give. One
// implementation is compiled per platform (posix/, win32/); no OS header leaks
// into this file, and no name here is one that <windows.h> defines as a macro
// (CreateFolder, RenameFile rather than CreateDirectory, MoveFile).
//
// Everything goes through Platform::Default(), which a test can replace
// (a Scoped on PlatformSeam, platform/Seam.h) with a platform that fails on
// purpose: a full disk, a file that vanishes, a rename that is refused.
//
// Thread rules: every operation may be called from any thread; none of them
// changes process-wide state (the current directory in particular).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Seam.h"

namespace rv::platform {

// Shell special folders the program asks for (Windows CSIDL values).
inline constexpr int kCsidlAppData = 26;
inline constexpr int kCsidlCommonAppData = 35;

// What a path names, after following symbolic links.
enum class EntryKind : std::uint8_t {
  kMissing,    // nothing there, or a link that leads nowhere
  kFile,       // a regular file
  kDirectory,  // a folder
  kOther,      // a device, pipe or socket: never opened by the copy
};

// Why an object of `kind` cannot be opened as a file, in a few words for
// messages; "" for a regular file.
inline const char* NotAFileReason(EntryKind kind) {
  switch (kind) {
    case EntryKind::kMissing:
      return "no such file";
    case EntryKind::kDirectory:
      return "a folder, not a file";
    case EntryKind::kOther:
      return "a device, pipe or socket, not a regular file";
    case EntryKind::kFile:
      break;
  }
  return "";
}

struct DirEntry {
  std::string name;  // as the file system returns it; "." and ".." included
  EntryKind kind = EntryKind::kMissing;
  bool isLink = false;  // the entry itself is a symbolic link (kind is its target's)
};

// How File (platform/File.h) opens a file.
enum class FileMode : std::uint8_t {
  kRead,       // an existing regular file, read only; a pipe or device is refused
               // without blocking
  kReadWrite,  // an existing file, read and write
  kCreate,     // a new or emptied file, read and write
  kCreateNew,  // a new file, read and write; fails when the name exists
  kAppend,     // appended to; created when missing
};

// Identity of a file or folder: two paths with the same identity are one object.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// A loaded module (the program or a shared library) as the system's loader
// knows it.
struct ModuleInfo {
  std::string path;         // the module's file
  std::uintptr_t base = 0;  // where the loader placed its first byte
};

struct OSRelease {
  std::string name;     // e.g. "Debian GNU/Linux 12 (bookworm)"; empty when unknown
  std::string release;  // kernel release (POSIX) or service-pack text (Windows)
  // The Windows version record's numbers, for the Windows name table; all 0
  // elsewhere and when the record cannot be read.
  std::uint32_t windowsPlatformId = 0;
  std::uint32_t windowsMajor = 0;
  std::uint32_t windowsMinor = 0;
  std::uint32_t windowsBuild = 0;
};

// A folder held open. The run reaches every file and folder below the two
// folders the user chose from handles like this one, one name at a time,
// never by reading a path again: a folder renamed, or replaced by a link,
// while it is held cannot carry a name to another place. On Windows the
// handle is held without FILE_SHARE_DELETE, and each folder keeps its parent
// open, so no folder of the chain can be renamed or replaced while it is used.
// Made by Platform::OpenFolder and OpenFolderAt; closed when the last
// reference goes. Thread rules: may be used by several threads at once.
class Folder {
 public:
  virtual ~Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // The path it was reached by (for messages, and for the calls of systems
  // that open by path).
  const std::string& Path() const { return m_path; }
  const FileId& Id() const { return m_id; }
  // Where the system says the folder is now, links resolved; "" when it
  // cannot tell.
  virtual std::string FinalPath() const = 0;

 protected:
  Folder(std::string path, FileId id) : m_path(std::move(path)), m_id(id) {}

 private:
  std::string m_path;
  FileId m_id;
};
using FolderRef = std::shared_ptr<const Folder>;

// A file opened by the copy: a source read from, or a target written and then
// finished (Platform::FinishFile). Closed, unfinished, when it goes.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // The path it was reached by, for messages.
  const std::string& Path() const { return m_path; }
  // Where the system says the file is now, links resolved; "" when unknown.
  virtual std::string FinalPath() const = 0;

 protected:
  explicit OpenFile(std::string path) : m_path(std::move(path)) {}

 private:
  std::string m_path;
};

// What a name in a folder is. A link is described as itself (isLink, kind
// kOther) unless it was followed.
struct NodeInfo {
  EntryKind kind = EntryKind::kMissing;
  bool isLink = false;
  FileId id;
  std::uint64_t size = 0;        // regular files
  std::int64_t modified = 0;     // the system's own count (ns since 1970; FILETIME)
  std::uint32_t attributes = 0;  // permission bits (POSIX), attributes (Windows)
  bool readable = false;         // this process may open it for reading (regular files)
  int readError = 0;             // when not readable: why (the system's code; 0 when unknown)
  bool trustedOwner = false;     // owned by this user or by the administrator
};

// The room on the volume that holds a folder.
struct VolumeSpace {
  std::string volume;       // the volume as the user knows it ("C:\\", a mount point)
  std::uint64_t free = 0;   // bytes this user may still write there
  std::uint64_t total = 0;  // the volume's size
};

// A file named in a held folder: where the run reads and writes a file it
// must not reach through a link (platform/File.h opens it).
struct FilePlace {
  FolderRef folder;
  std::string name;
  std::string path;  // folder and name, for messages
};

// An exclusive lock on a folder, held until the object goes; the system drops
// it when the process ends in any way (killed included), and nothing is left
// in the folder after it.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

// How a folder lock is asked for.
enum class LockUse : std::uint8_t {
  kHold,  // taken, for a run: held until the lock object goes
  kLook,  // whether another holds it, for a plan: nothing is made in the folder
};

// The file a Windows folder lock keeps open in the folder while it is held
// (see TryLockFolder); an older version left it behind, empty, after its runs.
inline constexpr char kFolderLockFile[] = "RuViziziv.lock";

struct LockAttempt {
  std::unique_ptr<FolderLock> lock;  // set when the lock was taken
  bool busy = false;                 // another process or handle holds it
  int error = 0;                     // the system's error code otherwise
  std::string message;               // the system's text for `error`
};

// The held-folder operations' one form of result: true, or false with
// `error` set to the system's code. For implementations whose system call
// gives a code (0: none).
inline bool CodeToResult(int code, int& error) {
  if (code == 0) return true;
  error = code;
  return false;
}
// A failure: `error` set to `code` (0 when the system gave none), false.
inline bool FailWith(int code, int& error) {
  error = code;
  return false;
}

class Platform {
 public:
  virtual ~Platform() = default;

  // The platform in use: System(), or the one a Scoped put in PlatformSeam.
  static Platform& Default();
  // The implementation of the running system; lives for the whole process.
  // Each system's folder (posix/, win32/) defines it.
  static Platform& System();

  // Path of a special folder without a trailing separator; "" when the system
  // cannot give it (an unknown id included).
  virtual std::string SpecialFolderPath(int csidl) = 0;

  // Full path of the running executable; "" when unknown.
  virtual std::string ExecutablePath() = 0;

  // The process's current directory, without a trailing separator except for
  // the file system's root; "" when it cannot be read.
  virtual std::string CurrentDirectory() = 0;

  // Appends the entries of `folder` to `entries`, in the file system's order.
  // Returns false (and appends nothing) when the folder cannot be opened.
  // Memory: the one listing, nothing else.
  virtual bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries) = 0;

  // Kind of the object at `path`, following links.
  virtual EntryKind GetEntryKind(const std::string& path) = 0;

  // Identity of the object at `path`, following links; nullopt when missing.
  virtual std::optional<FileId> GetFileId(const std::string& path) = 0;

  // Size of the regular file at `path`; nullopt when it is not one.
  virtual std::optional<std::uint64_t> GetFileSize(const std::string& path) = 0;

  // Whether the file at `path` can be opened for reading now.
  virtual bool CanRead(const std::string& path) = 0;

  // The size of the regular file at `path` when this process may read it;
  // nullopt when it is no regular file or may not be read. For a plan that
  // asks it of every file: one look at the file where its permission bits
  // grant reading (access control lists and security modules aside), the
  // system's own check where they do not.
  virtual std::optional<std::uint64_t> ReadableFileSize(const std::string& path) = 0;

  // Creates one folder (its parent must exist). False when it could not, with
  // `error` set to the system's error code (see ErrorCauseOf).
  virtual bool CreateFolder(const std::string& path, int& error) = 0;

  // Opens the regular file at `path` for reading in binary mode; nullptr when it
  // cannot be opened or is not a regular file (a pipe or device is refused
  // without blocking). The caller closes the stream.
  virtual std::FILE* OpenRegularFileForReading(const std::string& path) = 0;

  // The file operations of File and ReplacementFile (platform/File.h): the
  // ones a full or failing disk makes fail. Streams are stdio streams without
  // a buffer of their own. A failure returns false (or null) with `error` set:
  // an errno value on every system, as File reports it.

  // Opens `path` as `mode` says; nullptr, with `error` set to the system's
  // error code, when it cannot. kRead is OpenRegularFileForReading.
  virtual std::FILE* OpenStream(const std::string& path, FileMode mode, int& error) = 0;

  // Writes all `size` bytes at the stream's position; false when not all of
  // them could be written.
  virtual bool WriteStream(std::FILE* stream, const void* data, size_t size, int& error) = 0;

  // Pushes what was written to `stream` to the disk and waits for it.
  virtual bool SyncStream(std::FILE* stream, int& error) = 0;

  // Closes `stream` (it is gone either way); false when the system reported an
  // error (a late write error).
  virtual bool CloseStream(std::FILE* stream, int& error) = 0;

  // Renames the file `from` to `to`, replacing an existing `to` in one step: a
  // reader finds the old file or the new one, never neither. False when it
  // could not (both are as they were).
  virtual bool RenameFile(const std::string& from, const std::string& to, int& error) = 0;

  // Takes the lock on the held `folder` as `use` says; never blocks. Busy
  // while another process, or another lock object of this one, holds it.
  // POSIX: flock() on a read-only descriptor of the folder itself; nothing is
  // written. Windows, two locks: a named mutex whose name is derived from the
  // folder's final path, case folded, in the Global\ namespace so that every
  // session of the machine sees it (it exists exactly as long as a holder
  // keeps it open); and, for other machines that reach the folder on a file
  // server, the file kFolderLockFile in the folder, opened through `folder`
  // (never through a link), sharing nothing, its first byte locked
  // (LockFileEx), and marked for deletion once held, so that the system
  // removes it when the lock goes, the process killed included. A file found
  // there that nobody holds is taken over. kLook creates nothing.
  virtual LockAttempt TryLockFolder(const Folder& folder, LockUse use) = 0;

  // --- Held folders (see Folder): one name at a time, below a folder the
  // user chose. `name` is one path element. A failure returns false (or null)
  // with `error` set to the system's code; a link met where none may be
  // followed fails with the code ErrorCauseOf() calls kLink. ---

  // The folder at `path`, links followed: a folder the user chose.
  virtual FolderRef OpenFolder(const std::string& path, int& error) = 0;
  // The folder `name` of `parent`; a link is followed only with `followLink`.
  virtual FolderRef OpenFolderAt(const FolderRef& parent, const std::string& name, bool followLink,
                                 int& error) = 0;
  // Appends the entries of `folder` (as ListDirectory). Memory: the listing.
  virtual bool ListFolder(const Folder& folder, std::vector<DirEntry>& entries, int& error) = 0;
  // What `name` in `parent` is; a link followed only with `followLink`. A name
  // that is not there is kMissing and returns true.
  virtual bool LookUp(const Folder& parent, const std::string& name, bool followLink,
                      NodeInfo& info, int& error) = 0;
  // Creates the folder `name` in `parent`.
  virtual bool MakeFolder(const Folder& parent, const std::string& name, int& error) = 0;
  // Opens the regular file `name` of `parent` for reading (a link only with
  // `followLink`; a pipe or device is refused without blocking) and describes it.
  virtual std::unique_ptr<OpenFile> OpenForReading(const FolderRef& parent, const std::string& name,
                                                   bool followLink, NodeInfo& info, int& error) = 0;
  // Creates the new file `name` in `parent` (never an existing name, never
  // through a link), for writing. It gets the permission bits (POSIX) or
  // attributes (Windows) `attributes`: with `exact` as they are (a file that
  // replaces another keeps the other's), else as a new file of the system
  // gets them (the process's mask applied).
  virtual std::unique_ptr<OpenFile> CreateExclusive(const FolderRef& parent,
                                                    const std::string& name,
                                                    std::uint32_t attributes, bool exact,
                                                    int& error) = 0;
  // Copies `source` (from its start, `size` bytes as it was opened; a
  // pseudo-file to its end) to `target`, adding to `bytes` what was written.
  virtual bool CopyData(OpenFile& source, OpenFile& target, std::uint64_t size,
                        std::uint64_t& bytes, int& error) = 0;
  // Gives the written `target` the modification time `modified` and its
  // attributes, pushes it to the disk with `sync`, and closes it (a late
  // write error of the close is a failure too).
  virtual bool FinishFile(std::unique_ptr<OpenFile> target, std::int64_t modified, bool sync,
                          int& error) = 0;
  // Renames `from` to `to` in `folder`, replacing a `to` that exists in one
  // step (a link at `to` is replaced, not followed).
  virtual bool RenameAt(const Folder& folder, const std::string& from, const std::string& to,
                        int& error) = 0;
  // Removes the file `name` of `folder` (a link itself, never its target).
  virtual bool RemoveAt(const Folder& folder, const std::string& name, int& error) = 0;
  // Opens the file `name` of `folder` as `mode` says (as OpenStream; a link is
  // never followed).
  virtual std::FILE* OpenStreamAt(const Folder& folder, const std::string& name, FileMode mode,
                                  int& error) = 0;
  // Reads up to `size` bytes of `file` at `offset` into `data`; `got` says how
  // many (fewer only at the end).
  virtual bool ReadAt(OpenFile& file, std::uint64_t offset, void* data, size_t size, size_t& got,
                      int& error) = 0;
  // Writes all `size` bytes at the end of what was written to `file`.
  virtual bool WriteAll(OpenFile& file, const void* data, size_t size, int& error) = 0;
  // What the open `file` is now (its size and modification time included).
  virtual bool Describe(OpenFile& file, NodeInfo& info, int& error) = 0;
  // The room on the volume of the existing folder `path`.
  virtual bool GetVolumeSpace(const std::string& path, VolumeSpace& space, int& error) = 0;
  // Whether the failure `error` may pass if tried again: a file another
  // program holds for a moment, a share that dropped a request.
  virtual bool MayPass(int error) = 0;

  // The stdio stream of an open file, used as `mode` says (kRead reads; the
  // others read and write a file CreateExclusive made). It takes the file
  // over; nullptr when it cannot.
  virtual std::FILE* StreamOf(std::unique_ptr<OpenFile> file, FileMode mode) = 0;

  virtual OSRelease GetOSRelease() = 0;

  // Whether `stream` is connected to a terminal (a console on Windows), so
  // that a status line redrawn in place can be shown on it.
  virtual bool IsTerminal(std::FILE* stream) = 0;

  // Calendar time of `when` in the local time zone (std::tm fields); all
  // fields zero when the system cannot convert it.
  virtual std::tm LocalTime(std::time_t when) = 0;

  // The module whose image holds `address`; nullopt when the address lies in
  // no module (not mapped, or memory no module file belongs to).
  virtual std::optional<ModuleInfo> ModuleOfAddress(const void* address) = 0;
};

// The common reasons a file or folder operation fails, so that the user reads
// a cause in a few words rather than the system's text in another language.
enum class ErrorCause : std::uint8_t {
  kOther,         // none of those below: the system's own text says it
  kAccessDenied,  // no permission
  kReadOnly,      // a read-only disk or file system
  kDiskFull,      // no space left
  kQuota,         // the user's disk quota is used up
  kNotAFolder,    // a part of the path is a file, not a folder
  kExists,        // a file of that name is in the way
  kIsAFolder,     // a folder is where a file should be
  kNameTooLong,   // the path or a name in it is too long
  kNotFound,      // no such folder or drive
  kNotReady,      // a drive without a medium, or not ready
  kInvalidName,   // the system refuses the name
  kInUse,         // another program holds the file
  kDeviceError,   // the disk or the network failed to read or write
  kLink,          // a link where none is followed
};

// The cause of a system error code: errno on POSIX, GetLastError() on Windows
// (each system's folder maps its own codes).
ErrorCause ErrorCauseOf(int error);
// The cause of an error code of File and ReplacementFile (platform/File.h),
// which are errno values on every system.
ErrorCause FileErrorCause(int error);
// The errno value that File and ReplacementFile report for a system error
// code (the code itself on POSIX).
int FileErrorOf(int error);
// The cause in Italian, e.g. "permesso negato"; "" for kOther.
const char* ErrorCauseText(ErrorCause cause);
// The system's own text for an error code (strerror, FormatMessage).
std::string SystemErrorText(int error);
// The short Italian cause of `error`, or the system's text when it is none of
// the common ones.
std::string DescribeError(int error);

// A calendar time as the user writes it: the short date and the time of the
// user's locale ("17/12/2026", "16:57:46" in Italy). POSIX: the environment's
// LC_TIME; Windows: the user's regional settings.
struct UserDateTime {
  std::string date;
  std::string time;
};
UserDateTime UserDateTimeText(const std::tm& local);

// The seam of the platform in use (platform/Seam.h): a test puts a platform
// that wraps the system's and fails or waits on purpose in its place.
extern Seam<Platform> PlatformSeam;

}  // namespace rv::platform
