// The Windows platform layer against the real system (Wine in CI): wide names,
// the copy's rules, file identity, the lock, the special folders and version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/CopyPieces.h"
#include "platform/File.h"
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

// After <windows.h>: the junction's control code.
#include <winioctl.h>

namespace rv::platform {
namespace {

using test::CopyAt;
using test::CopyBetween;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

// Every test reaches the platform through this accessor, so each call below is made on the object
// `Platform::Default` returns and not on a separately built one.
Platform& Os() { return Platform::Default(); }

// UTF-8 text of a path, as the program holds it.
std::string Utf8(const fs::path& path) {
  // The bytes of the `u8string` are copied one for one into a plain `std::string`. The text stays
  // UTF-8 and never passes through the ANSI code page.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
// Building the path from a `u8string` makes `std::filesystem` read the text as UTF-8. A plain
// `std::string` would be read in the native narrow encoding, which would mangle `kWideName`.
fs::path FromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// Names no single ANSI code page holds together: Italian, Greek, Japanese.
const std::string kWideName =
    "Citt\xC3\xA0 \xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 \xE6\x97\xA5";

// The wide name goes through every layer in turn: the platform makes the folder, `WriteFile` fills
// a file, the listing finds the name, `CopyBetween` copies it, `File` reads it back, and
// `ReplacementFile` rewrites it in place.
TEST(Win32Platform, FoldersAndFilesWithNamesOutsideTheCodePageListCopyAndOpen) {
  TempDir dir;
  // The folder path is joined as UTF-8 text with a backslash, so `CreateFolder` itself must turn
  // the program's UTF-8 into the wide name.
  const std::string folder = Utf8(dir.path()) + "\\" + kWideName;
  int error = 0;
  ASSERT_TRUE(Os().CreateFolder(folder, error));
  EXPECT_EQ(Os().GetEntryKind(folder), EntryKind::kDirectory);
  // `WriteFile` takes a `fs::path`, so the UTF-8 text is converted with `FromUtf8` rather than
  // handed over as a narrow string.
  WriteFile(FromUtf8(folder + "\\" + kWideName + ".dat"), "contenuto");

  std::vector<DirEntry> entries;
  ASSERT_TRUE(Os().ListDirectory(Utf8(dir.path()), entries));
  bool found = false;
  // `|=` keeps `found` true once any entry matches. Later entries cannot clear it.
  for (const DirEntry& entry : entries) found |= entry.name == kWideName;
  EXPECT_TRUE(found);

  const std::string target = folder + "\\copia " + kWideName + ".dat";
  std::uint64_t bytes = 0;
  // `CopyBetween` answers 0 on success and reports the bytes copied through its last argument.
  // "contenuto" is 9 bytes, so 9 is expected.
  ASSERT_EQ(CopyBetween(FromUtf8(folder + "\\" + kWideName + ".dat"), FromUtf8(target), &bytes), 0);
  EXPECT_EQ(bytes, 9u);
  File file(target, File::Mode::kRead);
  ASSERT_TRUE(file.IsOpen());
  // The buffer holds exactly the 9 bytes and no terminator, so the string is built with an
  // explicit count.
  char text[9] = {};
  EXPECT_EQ(file.Read(text, sizeof text), 9u);
  EXPECT_EQ(std::string(text, 9), "contenuto");
  file.Close();

  // A table file with such a name is replaced beside itself, under its own name.
  {
    // The block ends `replacement` after `Commit`. The listing below shows that its end leaves no
    // temporary file beside the target.
    ReplacementFile replacement(target);
    ASSERT_TRUE(replacement.IsCreated());
    File next = replacement.TakeFile();
    EXPECT_TRUE(next.Write("nuovo", 5));
    EXPECT_TRUE(next.Close());
    EXPECT_TRUE(replacement.Commit());
  }
  EXPECT_EQ(ReadFile(FromUtf8(target)), "nuovo");
  entries.clear();
  // The sorted listing must hold just the dot entries and the two files. Any helper file left by
  // the replacement would break the equality.
  ASSERT_TRUE(Os().ListDirectory(folder, entries));
  std::vector<std::string> names;
  for (const DirEntry& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", kWideName + ".dat",
                                             "copia " + kWideName + ".dat"}));
}

// Listing is asked with a trailing separator. The dot entries must come back as folders, the same
// as the real subfolder.
TEST(Win32Platform, ListsDotEntriesAndTellsFilesFromFolders) {
  TempDir dir;
  WriteFile(dir / "a.dat", "x");
  fs::create_directories(dir / "Sub");
  std::vector<DirEntry> entries;
  ASSERT_TRUE(Os().ListDirectory(Utf8(dir.path()) + "\\", entries));  // trailing separator
  std::map<std::string, EntryKind> kinds;
  // `operator[]` inserts a value-initialised `EntryKind` for any name missing from the listing, so
  // an absent name fails only by comparing unequal, not by a lookup error.
  for (const DirEntry& entry : entries) kinds[entry.name] = entry.kind;
  EXPECT_EQ(kinds["."], EntryKind::kDirectory);
  EXPECT_EQ(kinds[".."], EntryKind::kDirectory);
  EXPECT_EQ(kinds["a.dat"], EntryKind::kFile);
  EXPECT_EQ(kinds["Sub"], EntryKind::kDirectory);
  // A folder that does not exist makes `ListDirectory` answer false rather than an empty success.
  EXPECT_FALSE(Os().ListDirectory(Utf8(dir / "missing"), entries));
}

// The copy's pieces keep the time, and refuse what they may not open; what
// the run decides from them (keep, replace, the same file) is TreeCopy's.
TEST(Win32Platform, CopyPiecesKeepTheTimeAndRefuseWhatTheyMayNotOpen) {
  // The source's time is set 48 hours back, so a copy that merely stamped the current time would
  // differ from `when`.
  TempDir dir;
  const fs::path source = dir / "source.dat";
  WriteFile(source, "new content");
  const auto when = fs::last_write_time(source) - std::chrono::hours(48);
  fs::last_write_time(source, when);

  // Without a byte counter, `CopyBetween` still answers 0 on success; the content and the kept
  // write time are checked next.
  ASSERT_EQ(CopyBetween(source, dir / "target.dat"), 0);
  EXPECT_EQ(ReadFile(dir / "target.dat"), "new content");
  EXPECT_EQ(fs::last_write_time(dir / "target.dat"), when);

  // A folder is no source, a missing source fails, and neither leaves a target.
  fs::create_directories(dir / "folder");
  // A nonzero result is a failure. Each refused copy is followed by a check that no target name
  // was made.
  EXPECT_NE(CopyBetween(dir / "folder", dir / "t1"), 0);
  EXPECT_FALSE(fs::exists(dir / "t1"));
  EXPECT_NE(CopyBetween(dir / "missing", dir / "t2"), 0);
  EXPECT_FALSE(fs::exists(dir / "t2"));

  // A folder in the target's place is not replaced.
  EXPECT_NE(CopyBetween(source, dir / "folder"), 0);
  // The refused copy leaves the folder standing at the target name; it is neither emptied nor
  // turned into a file.
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

// The ids are compared for one file reached through different spellings: separators, letter case,
// a `..` step, a trailing separator.
TEST(Win32Platform, OneFileHasOneIdentityUnderEverySpelling) {
  TempDir dir;
  WriteFile(dir / "Sub" / "x.dat", "x");
  const std::string base = Utf8(dir.path());
  const auto id = Os().GetFileId(base + "\\Sub\\x.dat");
  ASSERT_TRUE(id);
  // The upper-case spelling matches only because the file system compares names without case. The
  // `..` spelling must be resolved before the identity is taken.
  for (const std::string& other :
       {base + "/Sub/x.dat", base + "\\SUB\\X.DAT", base + "\\Sub\\..\\Sub\\x.dat"}) {
    EXPECT_EQ(Os().GetFileId(other), id) << other;
  }
  EXPECT_NE(Os().GetFileId(base + "\\Sub"), id);
  // A trailing separator after a folder name still names the same folder, so both ids must be
  // equal.
  EXPECT_EQ(Os().GetFileId(base + "\\Sub\\"), Os().GetFileId(base + "\\Sub"));
  // A missing path yields an empty id that tests false, not an error value that could equal a real
  // id.
  EXPECT_FALSE(Os().GetFileId(base + "\\missing"));
  File file(base + "\\Sub\\x.dat", File::Mode::kRead);
  // `File::Id` of an open file must match the id found by path, so identities from both routes
  // compare.
  EXPECT_EQ(file.Id(), id);
  EXPECT_EQ(Os().GetFileSize(base + "\\Sub\\x.dat"), 1u);
  // A folder has no file size here; `GetFileSize` answers empty for it rather than zero.
  EXPECT_FALSE(Os().GetFileSize(base + "\\Sub"));
}

// The table covers a drive root, both separator styles, a trailing separator after a file
// (missing), a device name (`kOther`) and the empty string (missing).
TEST(Win32Platform, KindsOfDrivesDevicesAndMissingPaths) {
  struct Case {
    std::string path;
    EntryKind kind;
  };
  // Only the system folder and `kernel32.dll` are assumed present; every case is a standard part
  // of the Windows or Wine install this test runs on.
  const Case cases[] = {
      {"C:\\", EntryKind::kDirectory},
      {"C:\\windows", EntryKind::kDirectory},
      {"C:\\windows\\", EntryKind::kDirectory},
      {"C:/windows/", EntryKind::kDirectory},
      {"C:\\windows\\system32\\kernel32.dll", EntryKind::kFile},
      {"C:\\windows\\system32\\kernel32.dll\\", EntryKind::kMissing},
      {"C:\\no such folder", EntryKind::kMissing},
      {"NUL", EntryKind::kOther},
      {"", EntryKind::kMissing},
  };
  // Each case prints its path on failure, so a wrong kind names the input that produced it.
  for (const Case& c : cases) EXPECT_EQ(Os().GetEntryKind(c.path), c.kind) << c.path;
  // A device is never opened as a regular file.
  EXPECT_EQ(Os().OpenRegularFileForReading("NUL"), nullptr);
  // The same device name must be refused by `File` as well as by the platform's open.
  EXPECT_FALSE(File("NUL", File::Mode::kRead).IsOpen());
}

// A current directory reads like "C:\" or "C:\work". Only the bare drive root keeps its trailing
// separator.
TEST(Win32Platform, CurrentDirectoryIsADriveAndFolderWithoutTrailingSeparator) {
  const std::string current = Os().CurrentDirectory();
  ASSERT_GE(current.size(), 3u);
  EXPECT_EQ(current[1], ':');
  EXPECT_EQ(current[2], '\\');
  // A path of exactly three characters is the drive root itself, where the separator is required.
  if (current.size() > 3) {
    EXPECT_NE(current.back(), '\\');
  }
  EXPECT_EQ(Os().GetEntryKind(current), EntryKind::kDirectory);
}

// Both shell folders must be drive paths without a trailing separator that already exist as
// folders.
TEST(Win32Platform, SpecialFoldersComeFromTheShell) {
  const std::string appData = Os().SpecialFolderPath(kCsidlAppData);
  const std::string common = Os().SpecialFolderPath(kCsidlCommonAppData);
  for (const std::string& folder : {appData, common}) {
    ASSERT_GE(folder.size(), 3u) << folder;
    EXPECT_EQ(folder.substr(1, 2), ":\\") << folder;
    EXPECT_NE(folder.back(), '\\') << folder;
    EXPECT_EQ(Os().GetEntryKind(folder), EntryKind::kDirectory) << folder;
  }
  // The per-user folder and the all-users folder must be two different places.
  EXPECT_NE(appData, common);
  // For this id the platform answers an empty string rather than failing in any other way.
  EXPECT_EQ(Os().SpecialFolderPath(0x7FFF), "");
}

TEST(Win32Platform, VersionRecordIsTheSystemsNtRecord) {
  const OSRelease release = Os().GetOSRelease();
  EXPECT_EQ(release.windowsPlatformId, 2u);  // VER_PLATFORM_WIN32_NT
  // Any NT record has a major version of at least 5, so the check holds on any system the platform
  // supports.
  EXPECT_GE(release.windowsMajor, 5u);
}

TEST(Win32Platform, ExecutablePathAndModuleOfAnAddressNameThisProgram) {
  const std::string exe = Os().ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(Os().GetEntryKind(exe), EntryKind::kFile);
  EXPECT_EQ(exe.substr(exe.size() - 4), ".exe");
  // `Os` is a function of this test program, so the module holding its address must be the
  // executable itself, with the same path as `ExecutablePath`.
  const auto module = Os().ModuleOfAddress(reinterpret_cast<const void*>(&Os));
  ASSERT_TRUE(module);
  EXPECT_EQ(module->path, exe);
  EXPECT_NE(module->base, 0u);
  // A low address lies in no module, so `ModuleOfAddress` answers empty.
  EXPECT_FALSE(Os().ModuleOfAddress(reinterpret_cast<const void*>(std::uintptr_t{0x10})));
}

// Every name of the folder: case, separators, a trailing one.
TEST(Win32Platform, FolderLockIsExclusiveUntilItsHolderGoesAndLeavesNothing) {
  TempDir dir;
  // The folder name carries `kWideName`, so the lock is taken through the wide-name path too.
  const std::string root = Utf8(dir.path()) + "\\Dati " + kWideName;
  ASSERT_TRUE(fs::create_directories(FromUtf8(root + "\\Shared")));
  LockAttempt first = test::LockFolderAt(root);
  ASSERT_TRUE(first.lock) << first.message;
  std::string upper = root;
  // Only ASCII letters are raised. Every byte of the UTF-8 multibyte sequences is 0x80 or above,
  // so the wide part is left intact.
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  std::string slashes = root;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  // Every spelling must be refused as busy with error 0. "Busy" means held by another holder,
  // unlike the failures further down, which carry an error.
  for (const std::string& path : {root, root + "\\", upper, slashes, root + "\\Shared\\.."}) {
    const LockAttempt second = test::LockFolderAt(path);
    EXPECT_FALSE(second.lock) << path;
    EXPECT_TRUE(second.busy) << path;
    EXPECT_EQ(second.error, 0) << path;
  }
  EXPECT_TRUE(test::LockFolderAt(root + "\\Shared").lock) << "another folder, another lock";
  // Resetting the pointer releases the lock, so the next attempt on the same folder succeeds at
  // once.
  first.lock.reset();
  first = test::LockFolderAt(root);
  EXPECT_TRUE(first.lock);

  // The lambda lists the root afresh on each call, so the two calls below see the folder before
  // and after the release.
  const auto names = [&root] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(FromUtf8(root)))
      found.push_back(Utf8(entry.path().filename()));
    std::sort(found.begin(), found.end());
    return found;
  };
  // While the lock is held, its file `kFolderLockFile` stands beside `Shared`. After release it
  // must be gone.
  EXPECT_EQ(names(), (std::vector<std::string>{kFolderLockFile, "Shared"}));
  first.lock.reset();
  EXPECT_EQ(names(), std::vector<std::string>{"Shared"}) << "nothing is left for the lock";

  WriteFile(dir / "file", "x");
  // A missing path and a plain file are failures, not busy locks: each carries a nonzero error and
  // a message.
  for (const std::string& path : {Utf8(dir / "missing"), Utf8(dir / "file")}) {
    const LockAttempt attempt = test::LockFolderAt(path);
    EXPECT_FALSE(attempt.lock) << path;
    EXPECT_FALSE(attempt.busy) << path;
    EXPECT_NE(attempt.error, 0) << path;
    EXPECT_FALSE(attempt.message.empty()) << path;
  }
}

TEST(Win32Platform, ReadableFileSizeOfFilesOnly) {
  TempDir dir;
  WriteFile(dir / "file", "12345");
  fs::create_directory(dir / "folder");
  // Only a regular file has a readable size; a folder and a missing name both give `nullopt`.
  EXPECT_EQ(Os().ReadableFileSize(Utf8(dir / "file")), std::optional<std::uint64_t>(5));
  EXPECT_EQ(Os().ReadableFileSize(Utf8(dir / "folder")), std::nullopt);
  EXPECT_EQ(Os().ReadableFileSize(Utf8(dir / "missing")), std::nullopt);
}

// Each system code maps to one cause, and `DescribeError` gives that cause's text.
// `ERROR_DISK_FULL` and `ERROR_HANDLE_DISK_FULL` share a cause, and so do the two in-use codes.
TEST(Win32Platform, ErrorCodesHaveTheirCausesInItalian) {
  const struct {
    DWORD error;
    ErrorCause cause;
  } cases[] = {
      {ERROR_ACCESS_DENIED, ErrorCause::kAccessDenied},
      {ERROR_WRITE_PROTECT, ErrorCause::kReadOnly},
      {ERROR_DISK_FULL, ErrorCause::kDiskFull},
      {ERROR_HANDLE_DISK_FULL, ErrorCause::kDiskFull},
      {ERROR_DISK_QUOTA_EXCEEDED, ErrorCause::kQuota},
      {ERROR_DIRECTORY, ErrorCause::kNotAFolder},
      {ERROR_ALREADY_EXISTS, ErrorCause::kExists},
      {ERROR_FILENAME_EXCED_RANGE, ErrorCause::kNameTooLong},
      {ERROR_PATH_NOT_FOUND, ErrorCause::kNotFound},
      {ERROR_INVALID_DRIVE, ErrorCause::kNotFound},
      {ERROR_NOT_READY, ErrorCause::kNotReady},
      {ERROR_INVALID_NAME, ErrorCause::kInvalidName},
      {ERROR_SHARING_VIOLATION, ErrorCause::kInUse},
      {ERROR_LOCK_VIOLATION, ErrorCause::kInUse},
      {ERROR_CRC, ErrorCause::kDeviceError},
  };
  // The codes are handed over as `int`, the form in which the platform's calls report errors.
  for (const auto& c : cases) {
    const int code = static_cast<int>(c.error);
    EXPECT_EQ(ErrorCauseOf(code), c.cause) << c.error;
    // `DescribeError` must agree with `ErrorCauseText` of the mapped cause, so the two paths to
    // the text cannot drift apart.
    EXPECT_EQ(DescribeError(code), ErrorCauseText(c.cause)) << c.error;
  }
  EXPECT_STREQ(ErrorCauseText(ErrorCauseOf(ERROR_ACCESS_DENIED)), "permesso negato");
  EXPECT_STREQ(ErrorCauseText(ErrorCauseOf(ERROR_DISK_FULL)), "disco pieno");
  // Any other code: the system's own text.
  const int other = ERROR_NOT_SAME_DEVICE;
  // A code outside the table maps to `kOther`. Its description is then the system's own message,
  // which must not be empty.
  EXPECT_EQ(ErrorCauseOf(other), ErrorCause::kOther);
  EXPECT_EQ(DescribeError(other), SystemErrorText(other));
  EXPECT_FALSE(SystemErrorText(other).empty());
}

// Each failed `CreateFolder` must report a cause: a file in the way, a missing parent, or a
// character Windows forbids in names (`<`).
TEST(Win32Platform, AFolderThatCannotBeMadeSaysWhy) {
  TempDir dir;
  WriteFile(dir / "file", "in the way");
  const struct {
    std::string path;
    ErrorCause cause;
  } cases[] = {
      {Utf8(dir / "file"), ErrorCause::kExists},
      {Utf8(dir / "missing" / "new"), ErrorCause::kNotFound},
      {Utf8(dir / "bad<name"), ErrorCause::kInvalidName},
  };
  // `error` starts at 0 for each case, so a cause read after a failure came from that call.
  for (const auto& c : cases) {
    int error = 0;
    EXPECT_FALSE(Os().CreateFolder(c.path, error)) << c.path;
    EXPECT_EQ(ErrorCauseOf(error), c.cause) << c.path << ": " << SystemErrorText(error);
  }
}

// --- Held folders: every name reached from a folder's handle. ---

FolderRef Held(const fs::path& path) {
  // `EXPECT_TRUE` is used rather than `ASSERT_TRUE` because gtest's fatal assertions need a
  // function returning `void`. Callers `ASSERT` on the result themselves.
  int error = 0;
  FolderRef folder = Os().OpenFolder(Utf8(path), error);
  // The system's text for the error is printed with the path, so a failed open says why.
  EXPECT_TRUE(folder) << Utf8(path) << ": " << SystemErrorText(error);
  return folder;
}

// Links are not followed unless the caller asks; the default is false.
FolderRef HeldAt(const FolderRef& parent, const std::string& name, bool followLink = false) {
  int error = 0;
  FolderRef folder = Os().OpenFolderAt(parent, name, followLink, error);
  EXPECT_TRUE(folder) << name << ": " << SystemErrorText(error);
  return folder;
}

// The last write time of `path` as the system counts it (FILETIME).
std::int64_t WriteTime(const fs::path& path) {
  // The structure is value-initialised, so the result is -1 when attributes cannot be read, not a
  // time built from stray fields.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  // The two 32-bit halves form one 64-bit count. High 1 and low 0, for example, give 4294967296.
  // It must equal `NodeInfo::modified`.
  return static_cast<std::int64_t>((std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                   data.ftLastWriteTime.dwLowDateTime);
}

// On failure this answers `INVALID_FILE_ATTRIBUTES`, whose bits are all set.
DWORD Attributes(const fs::path& path) { return ::GetFileAttributesW(path.c_str()); }

// The names are listed through the held folder's handle, not its path. Dot entries are dropped and
// the rest sorted so whole lists compare.
std::vector<std::string> Names(const Folder& folder) {
  std::vector<DirEntry> entries;
  int error = 0;
  EXPECT_TRUE(Os().ListFolder(folder, entries, error)) << SystemErrorText(error);
  std::vector<std::string> names;
  for (const DirEntry& entry : entries)
    if (entry.name != "." && entry.name != "..") names.push_back(entry.name);
  // Sorting makes the comparison independent of the order in which the system lists entries.
  std::sort(names.begin(), names.end());
  return names;
}

// The lock file, which other computers meet where the mutex of this one is not
// seen; here a handle of this process, with no mutex held, stands for such a
// holder. One wineserver checks every share mode, so the byte-range lock that
// refuses a run where share modes are not seen is shown end to end, with two
// Wine prefixes, in tests/wine/batch-e2e.sh.
TEST(Win32HeldFolders, TheLockFileRefusesAnotherHolderAndGoesWithItsOwn) {
  // The lock file is followed from creation to removal. It meets a foreign holder (played by a
  // handle of this process), a leftover file, and a folder at its name.
  TempDir dir;
  int error = 0;
  const FolderRef folder = Os().OpenFolder(Utf8(dir.path()), error);
  ASSERT_TRUE(folder) << SystemErrorText(error);
  const fs::path file = dir / kFolderLockFile;
  {
    // `kHold` creates the lock file in the folder, and it is the only name there while held.
    LockAttempt held = Os().TryLockFolder(*folder, LockUse::kHold);
    ASSERT_TRUE(held.lock) << held.message;
    EXPECT_EQ(Names(*folder), std::vector<std::string>{kFolderLockFile});
    // What a run of another machine meets first on a Windows server: the open
    // is refused, for reading too.
    const win32::Handle reader(::CreateFileW(file.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
    // The open is refused although it offers to share reading, writing and deletion. Even a reader
    // cannot get in while the lock is held.
    EXPECT_FALSE(reader.IsValid());
  }
  // Once `held` is gone with its block, the lock file is gone too.
  EXPECT_TRUE(Names(*folder).empty()) << "the lock file goes with its lock";

  // Another machine's run, on a server that checks share modes, holds it open
  // sharing nothing; a plan is refused too, and neither removes the file.
  WriteFile(file, "");
  // The foreign handle opens the file for reading and writing with share mode 0, sharing nothing.
  win32::Handle other(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(other.IsValid());
  // Both uses meet the held file as busy with error 0, neither takes a lock, and neither removes
  // the file.
  for (const LockUse use : {LockUse::kHold, LockUse::kLook}) {
    const LockAttempt attempt = Os().TryLockFolder(*folder, use);
    EXPECT_TRUE(attempt.busy);
    EXPECT_FALSE(attempt.lock);
    EXPECT_EQ(attempt.error, 0) << attempt.message;
  }
  other.Reset();
  // After the foreign handle closes, the file is still there. Only a lock this process held
  // removes the file.
  EXPECT_EQ(Names(*folder), std::vector<std::string>{kFolderLockFile});
  fs::remove(file);

  // A file an older version left, held by nobody: a plan leaves it as it is,
  // a run takes it over and it goes with the run.
  WriteFile(file, "");
  // A look at a file held by nobody succeeds and leaves the file in place.
  EXPECT_TRUE(Os().TryLockFolder(*folder, LockUse::kLook).lock);
  EXPECT_EQ(Names(*folder), std::vector<std::string>{kFolderLockFile});
  // A hold takes over the leftover file. A look made while it is held is then busy.
  LockAttempt reused = Os().TryLockFolder(*folder, LockUse::kHold);
  ASSERT_TRUE(reused.lock) << reused.message;
  EXPECT_TRUE(Os().TryLockFolder(*folder, LockUse::kLook).busy);
  reused.lock.reset();
  // Releasing the taken-over lock removes the file, just as for a file the hold made itself.
  EXPECT_TRUE(Names(*folder).empty());

  // A plan makes nothing; a folder at the name is an error, left as it is.
  EXPECT_TRUE(Os().TryLockFolder(*folder, LockUse::kLook).lock);
  // A look where no lock file exists creates none.
  EXPECT_TRUE(Names(*folder).empty());
  // A folder at the lock file's name is an error for a hold, not a busy lock, and the folder is
  // left in place.
  fs::create_directory(file);
  const LockAttempt refused = Os().TryLockFolder(*folder, LockUse::kHold);
  EXPECT_FALSE(refused.lock);
  EXPECT_FALSE(refused.busy);
  EXPECT_NE(refused.error, 0);
  // The refused hold must not remove or replace the folder at the lock file's name.
  EXPECT_TRUE(fs::is_directory(file));
}

// A held folder is followed down by name: its id and final path, a subfolder, a lookup, a file
// opened for reading, and the failures.
TEST(Win32HeldFolders, AHeldFolderReachesTheNamesBelowIt) {
  TempDir dir;
  WriteFile(dir / "Sub" / "x.dat", "12345");
  fs::create_directories(dir / "Sub" / "Inner");
  const FolderRef root = Held(dir.path());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Id(), Os().GetFileId(Utf8(dir.path())));
  // A drive path comes back from `FinalPath` without the extended-length prefix, so it compares
  // equal to the path the test built.
  EXPECT_EQ(root->FinalPath(), Utf8(dir.path())) << "no \\\\?\\ prefix on a drive path";

  const FolderRef sub = HeldAt(root, "Sub");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->Path(), Utf8(dir / "Sub"));
  EXPECT_EQ(sub->Id(), Os().GetFileId(Utf8(dir / "Sub")));
  EXPECT_EQ(sub->FinalPath(), Utf8(dir / "Sub"));
  EXPECT_EQ(Names(*sub), (std::vector<std::string>{"Inner", "x.dat"}));
  // An upper-case name reaches `Sub`, since the lookup is left to the file system's own name
  // comparison.
  EXPECT_TRUE(HeldAt(root, "SUB")) << "names are found as the file system compares them";

  NodeInfo info;
  int error = 0;
  // `LookUp` fills `info` from the entry without following links (false). Its fields are checked
  // against the path-based calls.
  ASSERT_TRUE(Os().LookUp(*sub, "x.dat", false, info, error)) << SystemErrorText(error);
  EXPECT_EQ(info.kind, EntryKind::kFile);
  EXPECT_FALSE(info.isLink);
  EXPECT_EQ(info.id, Os().GetFileId(Utf8(dir / "Sub" / "x.dat")));
  EXPECT_EQ(info.size, 5u);
  // `modified` is in FILETIME units, the same value `WriteTime` builds from the attribute data.
  EXPECT_EQ(info.modified, WriteTime(dir / "Sub" / "x.dat"));
  EXPECT_EQ(info.attributes, Attributes(dir / "Sub" / "x.dat"));
  EXPECT_TRUE(info.readable);
  // `trustedOwner` holds for a file the test's own user created.
  EXPECT_TRUE(info.trustedOwner) << "a file this user made";

  ASSERT_TRUE(Os().LookUp(*sub, "Inner", false, info, error));
  EXPECT_EQ(info.kind, EntryKind::kDirectory);
  EXPECT_TRUE(info.attributes & FILE_ATTRIBUTE_DIRECTORY);
  // `LookUp` answers true for a name that is not there and reports `kMissing`. Its result tells
  // whether the lookup worked, not whether the name exists.
  ASSERT_TRUE(Os().LookUp(*sub, "missing", false, info, error));
  EXPECT_EQ(info.kind, EntryKind::kMissing);

  // A file opened from its folder reads as File does.
  std::unique_ptr<OpenFile> opened = Os().OpenForReading(sub, "x.dat", false, info, error);
  // `OpenForReading` also fills `info`, so the size is known without a second lookup.
  ASSERT_TRUE(opened) << SystemErrorText(error);
  EXPECT_EQ(opened->Path(), Utf8(dir / "Sub" / "x.dat"));
  EXPECT_EQ(opened->FinalPath(), Utf8(dir / "Sub" / "x.dat"));
  EXPECT_EQ(info.size, 5u);
  // `File::Of` takes ownership of the open file, so `File`'s reads and `Id` work on it as on a
  // file opened by path.
  File file = File::Of(std::move(opened));
  char text[8] = {};
  EXPECT_EQ(file.Read(text, sizeof text), 5u);
  EXPECT_EQ(std::string(text, 5), "12345");
  EXPECT_EQ(file.Id(), Os().GetFileId(Utf8(dir / "Sub" / "x.dat")));

  // What cannot be reached says why.
  const struct {
    std::string name;
    ErrorCause cause;
  } failures[] = {{"missing", ErrorCause::kNotFound}, {"x.dat", ErrorCause::kNotAFolder}};
  // Opening a missing name as a folder gives `kNotFound`. Opening a file as a folder gives
  // `kNotAFolder`.
  for (const auto& c : failures) {
    EXPECT_FALSE(Os().OpenFolderAt(sub, c.name, false, error)) << c.name;
    EXPECT_EQ(ErrorCauseOf(error), c.cause) << c.name << ": " << SystemErrorText(error);
  }
  // Opening a folder for reading fails, yet `info` still reports its kind as a directory.
  EXPECT_FALSE(Os().OpenForReading(sub, "Inner", false, info, error)) << "a folder is no file";
  EXPECT_EQ(info.kind, EntryKind::kDirectory);
  EXPECT_FALSE(Os().OpenForReading(sub, "missing", false, info, error));
  EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kNotFound);
  int folderError = 0;
  // A file opened by full path as a folder is refused with the same cause as through a held
  // folder.
  EXPECT_FALSE(Os().OpenFolder(Utf8(dir / "Sub" / "x.dat"), folderError));
  EXPECT_EQ(ErrorCauseOf(folderError), ErrorCause::kNotAFolder);
}

// Each operation taking a name below a held folder must refuse a name that is empty, is a dot
// entry, holds a separator or a drive, or holds a colon.
TEST(Win32HeldFolders, OnlyOneNameIsTakenBelowAHeldFolder) {
  TempDir dir;
  WriteFile(dir / "a", "a");
  WriteFile(dir / "Sub" / "b", "b");
  // Only `Sub` is held. A name that climbed to its parent could reach `a`, which must be left
  // unread and unchanged.
  const FolderRef sub = Held(dir / "Sub");
  ASSERT_TRUE(sub);
  // ':' would name a stream of a file, the others another folder.
  for (const std::string name : {"", ".", "..", "..\\a", "../a", "C:\\x", "a:b", "b:stream"}) {
    // `error` and `info` are fresh for each name, so one name's failure cannot carry into the
    // next.
    int error = 0;
    NodeInfo info;
    // Links are followed here (true), so each refusal comes from the name itself, not from a link
    // check.
    EXPECT_FALSE(Os().OpenFolderAt(sub, name, true, error)) << name;
    EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kInvalidName) << name;
    EXPECT_FALSE(Os().LookUp(*sub, name, true, info, error)) << name;
    EXPECT_FALSE(Os().OpenForReading(sub, name, true, info, error)) << name;
    EXPECT_FALSE(Os().MakeFolder(*sub, name, error)) << name;
    EXPECT_FALSE(Os().CreateExclusive(sub, name, 0, false, error)) << name;
    EXPECT_FALSE(Os().RenameAt(*sub, "b", name, error)) << name;
    EXPECT_FALSE(Os().RemoveAt(*sub, name, error)) << name;
    EXPECT_EQ(Os().OpenStreamAt(*sub, name, File::Mode::kCreate, error), nullptr) << name;
  }
  // After every refused call, both files keep their content and `Sub` holds only `b`. No rename,
  // removal or creation took place.
  EXPECT_EQ(ReadFile(dir / "a"), "a");
  EXPECT_EQ(ReadFile(dir / "Sub" / "b"), "b");
  EXPECT_EQ(Names(*sub), std::vector<std::string>{"b"});
}

TEST(Win32HeldFolders, AHeldFolderAndItsChainCannotBeRenamedOrRemoved) {
  TempDir dir;
  WriteFile(dir / "Root" / "A" / "B" / "f.txt", "f");
  FolderRef root = Held(dir / "Root");
  // The inner call's result is a temporary, so `A` stays open after this line only through `B`.
  FolderRef b = HeldAt(HeldAt(root, "A"), "B");  // A is held by B alone
  ASSERT_TRUE(b);
  root.reset();  // and Root by A
  // `Root`, `A` and `B` each refuse a move with a sharing violation, so every folder of the chain
  // is still open while the test keeps only `B`.
  for (const fs::path& folder : {dir / "Root", dir / "Root" / "A", dir / "Root" / "A" / "B"}) {
    const fs::path moved = folder.parent_path() / "moved";
    EXPECT_FALSE(::MoveFileExW(folder.c_str(), moved.c_str(), 0)) << Utf8(folder);
    // `GetLastError` is read in the statement right after `MoveFileExW`, while it still holds that
    // call's code.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << Utf8(folder);
  }
  // The held innermost folder cannot be removed, though it is not empty either.
  EXPECT_FALSE(::RemoveDirectoryW((dir / "Root" / "A" / "B").c_str()));
  // Its names may still be read, written and renamed by others.
  EXPECT_EQ(ReadFile(dir / "Root" / "A" / "B" / "f.txt"), "f");
  // The files inside a held folder are not held: another caller renames one, and the held handle's
  // listing sees the new name.
  EXPECT_TRUE(::MoveFileExW((dir / "Root" / "A" / "B" / "f.txt").c_str(),
                            (dir / "Root" / "A" / "B" / "g.txt").c_str(), 0));
  EXPECT_EQ(Names(*b), std::vector<std::string>{"g.txt"});
  b.reset();
  // Once `b` is reset, nothing keeps the chain open, and the whole tree moves.
  EXPECT_TRUE(::MoveFileExW((dir / "Root").c_str(), (dir / "Moved").c_str(), 0))
      << "free once nothing holds it";
}

// Five levels of 200-character names make a path well past `MAX_PATH`. Each step is taken from the
// folder held before it, never from the full path.
TEST(Win32HeldFolders, PathsLongerThanMaxPathAreReachedOneNameAtATime) {
  TempDir dir;
  FolderRef folder = Held(dir.path());
  ASSERT_TRUE(folder);
  fs::path deep = dir.path();
  for (int level = 0; level < 5; ++level) {
    // Each level uses one repeated letter ('a' through 'e'), so every name differs from its
    // parent's.
    const std::string name(200, static_cast<char>('a' + level));
    int error = 0;
    // The second `MakeFolder` of the same name must fail with `kExists` rather than succeed
    // quietly.
    ASSERT_TRUE(Os().MakeFolder(*folder, name, error)) << SystemErrorText(error);
    EXPECT_FALSE(Os().MakeFolder(*folder, name, error));
    EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kExists);
    // Assigning the child replaces the test's only reference to the parent. The next level is made
    // inside the new folder.
    folder = HeldAt(folder, name);
    ASSERT_TRUE(folder);
    deep /= name;
  }
  // 5 × 200 = 1000 characters of names alone, plus the temporary folder's path and the separators,
  // so the length is above 1000.
  ASSERT_GT(Utf8(deep).size(), 1000u);
  int error = 0;
  // The file is created below the deep folder through its handle. No path over `MAX_PATH` is
  // handed to the system.
  std::unique_ptr<OpenFile> out = Os().CreateExclusive(folder, "deep.txt", 0, false, error);
  ASSERT_TRUE(out) << SystemErrorText(error);
  // `File::Of` wraps the created file in mode `kCreateNew`, so writing and closing go through
  // `File` as for any new file.
  File written = File::Of(std::move(out), File::Mode::kCreateNew);
  EXPECT_TRUE(written.Write("deep", 4));
  EXPECT_TRUE(written.Close());
  NodeInfo info;
  ASSERT_TRUE(Os().LookUp(*folder, "deep.txt", false, info, error));
  EXPECT_EQ(info.kind, EntryKind::kFile);
  EXPECT_EQ(info.size, 4u);
  // Wine 8 gives no final path past MAX_PATH (GetFinalPathNameByHandleW answers
  // ERROR_MORE_DATA whatever the buffer); Windows does.
  const std::string final = folder->FinalPath();
  // The final path is accepted when empty or exactly equal to the deep path, so both systems pass.
  EXPECT_TRUE(final.empty() || final == Utf8(deep)) << final;
  // The chosen folder itself may be that long too.
  const FolderRef chosen = Held(deep);
  // The full long path also opens as a held folder, with the same id as the one reached step by
  // step.
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->Id(), folder->Id());
  EXPECT_EQ(Names(*chosen), std::vector<std::string>{"deep.txt"});
  EXPECT_TRUE(Os().RemoveAt(*chosen, "deep.txt", error)) << SystemErrorText(error);
}

TEST(Win32HeldFolders, TheCopysPrimitivesCreateReplaceAndKeepTheTime) {
  TempDir dir;
  WriteFile(dir / "From" / "new.dat", "new content");
  WriteFile(dir / "From" / "marked.dat", "marked");
  WriteFile(dir / "To" / "old.dat", "an older and longer content");
  // The source's time is set 48 hours back, so a copy that kept only the current time would fail
  // the comparison.
  const auto when = fs::last_write_time(dir / "From" / "new.dat") - std::chrono::hours(48);
  fs::last_write_time(dir / "From" / "new.dat", when);
  ASSERT_TRUE(::SetFileAttributesW((dir / "From" / "marked.dat").c_str(),
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  const FolderRef from = Held(dir / "From");
  const FolderRef to = Held(dir / "To");
  ASSERT_TRUE(from && to);
  // The three attribute marks a copy carries from a source to a new target.
  constexpr DWORD kMarks = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

  // A new file: the bytes, the time, and the source's marks.
  EXPECT_EQ(CopyAt(from, to, "new.dat", "new.dat", false, 0), 0);
  // `CopyAt` from one held folder to another answers 0 and gives the same bytes and the source's
  // write time.
  EXPECT_EQ(ReadFile(dir / "To" / "new.dat"), "new content");
  EXPECT_EQ(fs::last_write_time(dir / "To" / "new.dat"), when);
  // A source with no marks gives a target with none.
  EXPECT_EQ(Attributes(dir / "To" / "new.dat") & kMarks, 0u);
  EXPECT_EQ(CopyAt(from, to, "marked.dat", "marked.dat", false, 0), 0);
  // The marked source's read-only and hidden marks come across; no system mark is added.
  EXPECT_EQ(Attributes(dir / "To" / "marked.dat") & kMarks,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

  // A name that exists is never created again, whatever stands there.
  int error = 0;
  // Each existing name, read-only and hidden ones included, refuses an exclusive create with
  // `kExists`.
  for (const std::string name : {"old.dat", "marked.dat", "new.dat"}) {
    EXPECT_FALSE(Os().CreateExclusive(to, name, 0, false, error)) << name;
    EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kExists) << name;
  }
  // A folder at the name is refused the same way, so exclusive creation never takes over an entry
  // of any kind.
  ASSERT_TRUE(Os().MakeFolder(*to, "Folder", error));
  EXPECT_FALSE(Os().CreateExclusive(to, "Folder", 0, false, error));
  EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kExists);
  // None of the refused creates touched the old target's content.
  EXPECT_EQ(ReadFile(dir / "To" / "old.dat"), "an older and longer content");

  // A replacement: written beside the target with the target's attributes
  // (exact), then renamed over it in one step.
  const DWORD oldAttributes = Attributes(dir / "To" / "old.dat");
  // The new content goes to a hidden temporary name beside the target with the target's own
  // attributes. The target keeps its old content until the rename.
  EXPECT_EQ(CopyAt(from, to, "new.dat", ".old.dat.tmp", true, oldAttributes), 0);
  EXPECT_EQ(ReadFile(dir / "To" / "old.dat"), "an older and longer content");
  // `RenameAt` puts the temporary over `old.dat` in one step. The content, the source's time and
  // the old attributes then all come with it.
  ASSERT_TRUE(Os().RenameAt(*to, ".old.dat.tmp", "old.dat", error)) << SystemErrorText(error);
  EXPECT_EQ(ReadFile(dir / "To" / "old.dat"), "new content");
  EXPECT_EQ(fs::last_write_time(dir / "To" / "old.dat"), when);
  // The attributes must equal the old ones exactly, not only in the three marks.
  EXPECT_EQ(Attributes(dir / "To" / "old.dat"), oldAttributes);
  // After the rename, the temporary name no longer shows in the listing.
  EXPECT_EQ(Names(*to), (std::vector<std::string>{"Folder", "marked.dat", "new.dat", "old.dat"}));
  // A folder is not replaced by a file; a missing name is not renamed.
  EXPECT_FALSE(Os().RenameAt(*to, "new.dat", "Folder", error));
  // Renaming a file over a folder fails, and the folder stays a folder.
  EXPECT_TRUE(fs::is_directory(dir / "To" / "Folder"));
  // Renaming a missing name fails with `kNotFound` and leaves the would-be target untouched.
  EXPECT_FALSE(Os().RenameAt(*to, "missing", "old.dat", error));
  EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kNotFound);
  EXPECT_EQ(ReadFile(dir / "To" / "old.dat"), "new content");

  // Removed: a file, a read-only one too (a copy that failed after its marks
  // were set); never a folder.
  for (const std::string name : {"new.dat", "marked.dat"}) {
    // `RemoveAt` removes a read-only file too, so a copy that failed after setting its marks can
    // still be undone.
    EXPECT_TRUE(Os().RemoveAt(*to, name, error)) << name << ": " << SystemErrorText(error);
  }
  // A folder is never removed through `RemoveAt`; the cause is `kIsAFolder`.
  EXPECT_FALSE(Os().RemoveAt(*to, "Folder", error));
  EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kIsAFolder);
  EXPECT_FALSE(Os().RemoveAt(*to, "missing", error));
  EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kNotFound);
  // After the removals, only the folder and the replaced file remain.
  EXPECT_EQ(Names(*to), (std::vector<std::string>{"Folder", "old.dat"}));
  ::SetFileAttributesW((dir / "From" / "marked.dat").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32HeldFolders, FilesOpenedByPlaceAndReplacedInTheirFolder) {
  TempDir dir;
  WriteFile(dir / "table.dat", "old table");
  fs::create_directories(dir / "Folder");
  const FolderRef folder = Held(dir.path());
  ASSERT_TRUE(folder);
  // A `FilePlace` carries the held folder, the name inside it, and the full UTF-8 path of the same
  // file.
  const auto place = [&](const std::string& name) {
    return FilePlace{folder, name, Utf8(dir / name)};
  };
  {
    File read(place("table.dat"), File::Mode::kRead);
    ASSERT_TRUE(read.IsOpen());
    char text[16] = {};
    EXPECT_EQ(read.Read(text, sizeof text), 9u);
  }
  // An expected error of 0 means only that the open fails; no errno is checked for it.
  const struct {
    std::string name;
    File::Mode mode;
    int error;  // as File reports it, an errno value
  } refused[] = {
      {"table.dat", File::Mode::kCreateNew, EEXIST},
      {"missing", File::Mode::kRead, ENOENT},
      {"missing", File::Mode::kReadWrite, ENOENT},
      {"Folder", File::Mode::kRead, 0},
      {"Folder", File::Mode::kCreate, 0},
  };
  // Each refused mode must leave the `File` closed. Where an errno is listed, `OpenError` must
  // report it.
  for (const auto& c : refused) {
    File file(place(c.name), c.mode);
    EXPECT_FALSE(file.IsOpen()) << c.name;
    if (c.error) {
      EXPECT_EQ(file.OpenError(), c.error) << c.name;
    }
  }
  {
    // The first append creates `log.txt`, which did not exist.
    File append(place("log.txt"), File::Mode::kAppend);
    ASSERT_TRUE(append.IsOpen());
    EXPECT_TRUE(append.Write("one", 3));
  }
  {
    // A second open in `kAppend` writes after the existing bytes rather than over them.
    File append(place("log.txt"), File::Mode::kAppend);
    EXPECT_TRUE(append.Write("two", 3));
  }
  // The two writes must give "onetwo": the second open appended and did not truncate.
  EXPECT_EQ(ReadFile(dir / "log.txt"), "onetwo");

  // Replaced: the old one kept until the commit, a new one made without marks.
  for (const std::string name : {"table.dat", "new.dat"}) {
    // A replacement works both for an existing file and for a name not yet there.
    ReplacementFile replacement(place(name));
    ASSERT_TRUE(replacement.IsCreated()) << name;
    File file = replacement.TakeFile();
    EXPECT_TRUE(file.Write("new table", 9));
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(replacement.Commit()) << name;
    // After `Commit`, the name holds the new bytes in both cases.
    EXPECT_EQ(ReadFile(dir / name), "new table") << name;
  }
  // A replacement made where no file stood gets none of the three marks.
  EXPECT_EQ(Attributes(dir / "new.dat") &
                (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            0u);
  // A read-only table is replaced by a read-only table; one abandoned leaves
  // nothing behind, read-only or not.
  ASSERT_TRUE(::SetFileAttributesW((dir / "table.dat").c_str(), FILE_ATTRIBUTE_READONLY));
  {
    // The block ends `abandoned` without `Commit`. The table keeps its content, and the listing
    // below shows no temporary left.
    ReplacementFile abandoned(place("table.dat"));
    ASSERT_TRUE(abandoned.IsCreated());
    File file = abandoned.TakeFile();
    EXPECT_TRUE(file.Write("lost", 4));
  }
  // The abandoned write of "lost" never reached the table.
  EXPECT_EQ(ReadFile(dir / "table.dat"), "new table");
  {
    // This replacement is made over the read-only table. It must succeed and keep the read-only
    // mark.
    ReplacementFile replacement(place("table.dat"));
    File file = replacement.TakeFile();
    EXPECT_TRUE(file.Write("third", 5));
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(replacement.Commit());
  }
  EXPECT_EQ(ReadFile(dir / "table.dat"), "third");
  EXPECT_TRUE(Attributes(dir / "table.dat") & FILE_ATTRIBUTE_READONLY);
  // Only the four expected names remain: neither the abandoned nor the committed replacement left
  // a temporary.
  EXPECT_EQ(Names(*folder),
            (std::vector<std::string>{"Folder", "log.txt", "new.dat", "table.dat"}));
  ::SetFileAttributesW((dir / "table.dat").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Links and junctions, where the system can make them: Wine 8 cannot (its
// CreateSymbolicLinkW makes nothing, FSCTL_SET_REPARSE_POINT is not
// supported, and a link made on the Linux side is shown as its target).
bool MakeJunction(const fs::path& link, const fs::path& target) {
  // `create_directory` answers false when the name already exists, so an existing entry is never
  // turned into a junction.
  if (!fs::create_directory(link)) return false;
  // `FILE_FLAG_BACKUP_SEMANTICS` lets `CreateFileW` open a directory, and
  // `FILE_FLAG_OPEN_REPARSE_POINT` opens the entry itself rather than what it leads to.
  HANDLE handle = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + target.wstring();
  const std::wstring print = target.wstring();
  // REPARSE_DATA_BUFFER of a mount point: tag, length, reserved, then the
  // two names' offsets and lengths and the names themselves.
  std::vector<std::uint8_t> buffer(16 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
  // Writes a 16-bit field in little-endian order at a byte offset of the buffer.
  const auto put16 = [&](size_t at, size_t value) {
    buffer[at] = static_cast<std::uint8_t>(value);
    buffer[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  // The first four bytes hold the mount-point tag.
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, sizeof tag);
  // The data length excludes the 8-byte header of tag, length and reserved. With a target of
  // "C:\X", the buffer is 16 + (8 + 4 + 2) × 2 = 44 bytes, and the length is 36.
  put16(4, buffer.size() - 8);
  // The substitute name starts at the first byte of the name area.
  put16(8, 0);
  put16(10, substitute.size() * sizeof(wchar_t));
  // The printed name starts right after the substitute's terminator. In the example it sits at 18.
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));
  // The printed name's length, also in bytes without its terminator. In the example it is 8.
  put16(14, print.size() * sizeof(wchar_t));
  // The substitute name is copied with its terminator. The buffer size counted both terminators
  // (the +2).
  std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  // The printed name follows the substitute's terminator, matching the offset written in the
  // header.
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  // `FSCTL_SET_REPARSE_POINT` writes the buffer onto the directory, turning it into a junction.
  const BOOL made =
      ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  ::CloseHandle(handle);
  // A junction counts as made only when the call succeeds and the folder now carries the
  // reparse-point attribute as well.
  return made && (Attributes(link) & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool MakeFileLink(const fs::path& link, const fs::path& target) {
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // `INVALID_FILE_ATTRIBUTES` has every bit set, the reparse bit included, so it is ruled out
  // before the bit is tested.
  return ::CreateSymbolicLinkW(link.c_str(), target.c_str(), kUnprivileged) &&
         Attributes(link) != INVALID_FILE_ATTRIBUTES &&
         (Attributes(link) & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The test is skipped where no junction can be made. Otherwise, every operation on the junction's
// name must stop at the junction itself.
TEST(Win32HeldFolders, AJunctionIsNotFollowedUnlessAskedAndIsRemovedItself) {
  TempDir dir;
  WriteFile(dir / "Outside" / "keep.txt", "someone else's");
  fs::create_directories(dir / "Root");
  // The junction `Root\Shared` leads to `Outside`, which holds a file that must survive the test.
  if (!MakeJunction(dir / "Root" / "Shared", dir / "Outside"))
    GTEST_SKIP() << "this system makes no junctions (Wine 8 does not)";
  const FolderRef root = Held(dir / "Root");
  ASSERT_TRUE(root);
  int error = 0;
  // Without following, opening the junction as a folder fails with `kLink`.
  EXPECT_FALSE(Os().OpenFolderAt(root, "Shared", false, error));
  EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kLink) << SystemErrorText(error);
  NodeInfo info;
  // Not followed, the lookup reports a link of kind `kOther`, owned by this user.
  ASSERT_TRUE(Os().LookUp(*root, "Shared", false, info, error));
  EXPECT_TRUE(info.isLink);
  EXPECT_EQ(info.kind, EntryKind::kOther);
  EXPECT_TRUE(info.trustedOwner);
  // Followed, the lookup reports a plain folder with `Outside`'s own id.
  ASSERT_TRUE(Os().LookUp(*root, "Shared", true, info, error));
  EXPECT_FALSE(info.isLink);
  EXPECT_EQ(info.kind, EntryKind::kDirectory);
  EXPECT_EQ(info.id, Os().GetFileId(Utf8(dir / "Outside")));

  std::vector<DirEntry> entries;
  // The folder's listing marks `Shared` as a link yet gives its kind as a directory, unlike the
  // unfollowed lookup.
  ASSERT_TRUE(Os().ListFolder(*root, entries, error));
  const auto shared = std::find_if(entries.begin(), entries.end(),
                                   [](const DirEntry& e) { return e.name == "Shared"; });
  ASSERT_NE(shared, entries.end());
  EXPECT_TRUE(shared->isLink);
  // The listing's kind for the junction is a directory, while the unfollowed lookup above gave
  // `kOther`.
  EXPECT_EQ(shared->kind, EntryKind::kDirectory);

  // Followed when asked: the folder it leads to, where the system says it is.
  const FolderRef followed = HeldAt(root, "Shared", true);
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->Id(), Os().GetFileId(Utf8(dir / "Outside")));
  EXPECT_EQ(followed->FinalPath(), Utf8(dir / "Outside"));
  // `MakeFolder` at the junction's name is refused with `kExists`.
  EXPECT_FALSE(Os().MakeFolder(*root, "Shared", error));
  EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kExists);

  // Removed itself, never what it leads to.
  EXPECT_TRUE(Os().RemoveAt(*root, "Shared", error)) << SystemErrorText(error);
  // Removing the junction's name takes only the junction. The file in `Outside` still reads the
  // same.
  EXPECT_FALSE(fs::exists(dir / "Root" / "Shared"));
  EXPECT_EQ(ReadFile(dir / "Outside" / "keep.txt"), "someone else's");
}

TEST(Win32HeldFolders, AFileLinkIsNeitherReadNorWrittenThroughAndIsReplacedItself) {
  TempDir dir;
  WriteFile(dir / "Outside" / "keep.txt", "someone else's");
  WriteFile(dir / "Root" / "new.txt", "new");
  // The link `Root\link.txt` leads to `Outside\keep.txt`. The test is skipped where the system
  // cannot make one.
  if (!MakeFileLink(dir / "Root" / "link.txt", dir / "Outside" / "keep.txt"))
    GTEST_SKIP() << "this system makes no symbolic links here (Wine 8 does not)";
  const FolderRef root = Held(dir / "Root");
  ASSERT_TRUE(root);
  int error = 0;
  NodeInfo info;
  // Reading through the link is refused with `kLink` unless following is asked for; followed, the
  // open succeeds.
  EXPECT_FALSE(Os().OpenForReading(root, "link.txt", false, info, error));
  EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kLink);
  // When following is asked for, the same open succeeds.
  EXPECT_TRUE(Os().OpenForReading(root, "link.txt", true, info, error));
  EXPECT_FALSE(Os().OpenFolderAt(root, "link.txt", false, error));
  EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kLink);
  ASSERT_TRUE(Os().LookUp(*root, "link.txt", false, info, error));
  EXPECT_TRUE(info.isLink);
  // No `File` mode, reading or writing, opens the link by place.
  for (const File::Mode mode : {File::Mode::kRead, File::Mode::kReadWrite, File::Mode::kCreate,
                                File::Mode::kAppend, File::Mode::kCreateNew}) {
    File file(FilePlace{root, "link.txt", Utf8(dir / "Root" / "link.txt")}, mode);
    EXPECT_FALSE(file.IsOpen());
  }
  // An exclusive create at the link's name is refused with `kExists`, as for any existing entry.
  EXPECT_FALSE(Os().CreateExclusive(root, "link.txt", 0, false, error));
  EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kExists);
  // Renaming over the link replaces the link itself: the name now reads "new", and the file it led
  // to keeps its content.
  ASSERT_TRUE(Os().RenameAt(*root, "new.txt", "link.txt", error)) << SystemErrorText(error);
  EXPECT_EQ(ReadFile(dir / "Root" / "link.txt"), "new");
  // The file the link led to keeps its content after the link was replaced.
  EXPECT_EQ(ReadFile(dir / "Outside" / "keep.txt"), "someone else's");
}

// --- The copy's reads, writes and checks: at offsets, through held files. ---

std::string ReadBack(OpenFile& file, std::uint64_t offset, size_t size, int& error) {
  // The string is sized for the whole request, then cut to the bytes actually read.
  std::string text(size, '\0');
  size_t got = 0;
  // `error` is cleared first, so a 0 after the call means `ReadAt` set no error.
  error = 0;
  Os().ReadAt(file, offset, text.data(), size, got, error);
  // A short or empty read gives a shorter or empty string; the end of the file is not an error.
  text.resize(got);
  return text;
}

// `ReadAt` reads at a given offset without moving the file's own position, while `WriteAll` keeps
// appending after the previous write.
TEST(Win32HeldFolders, ReadAtReadsWhereAskedAndWriteAllGoesOnAtTheEnd) {
  TempDir dir;
  const FolderRef folder = Held(dir.path());
  ASSERT_TRUE(folder);
  int error = 0;
  std::unique_ptr<OpenFile> out = Os().CreateExclusive(folder, "copy.dat", 0, false, error);
  ASSERT_TRUE(out) << SystemErrorText(error);
  // Two writes of 5 bytes each leave "0123456789", 10 bytes in all.
  ASSERT_TRUE(Os().WriteAll(*out, "01234", 5, error)) << SystemErrorText(error);
  ASSERT_TRUE(Os().WriteAll(*out, "56789", 5, error)) << SystemErrorText(error);
  // Each row gives an offset, a request size and the bytes expected. Reads at or past the end give
  // an empty string with no error.
  const struct {
    std::uint64_t offset;
    size_t size;
    std::string read;
  } cases[] = {
      {0, 10, "0123456789"},            // the whole
      {3, 4, "3456"},                   // within
      {8, 10, "89"},                    // up to the end: fewer
      {10, 4, ""},                      // at the end
      {1u << 20, 4, ""},                // past it
      {std::uint64_t{1} << 33, 4, ""},  // past 4 GB: the offset's high half
  };
  // Each case must also leave `error` at 0, the end of the file included.
  for (const auto& c : cases) {
    EXPECT_EQ(ReadBack(*out, c.offset, c.size, error), c.read) << c.offset;
    EXPECT_EQ(error, 0) << c.offset << ": " << SystemErrorText(error);
  }
  // Reading moved nothing: the next write follows the last one.
  ASSERT_TRUE(Os().WriteAll(*out, "AB", 2, error)) << SystemErrorText(error);
  // `Describe` on the open file must see the 12 bytes written so far.
  NodeInfo info;
  ASSERT_TRUE(Os().Describe(*out, info, error)) << SystemErrorText(error);
  EXPECT_EQ(info.kind, EntryKind::kFile);
  // 10 bytes, then "AB", give 12. The reads in between did not shift where "AB" went.
  EXPECT_EQ(info.size, 12u);
  // A request of 64 bytes from the start returns just the 12 that exist.
  EXPECT_EQ(ReadBack(*out, 0, 64, error), "0123456789AB");
  // Large enough to take several reads of the copy's buffer.
  std::string large(600 * 1024 + 7, '\0');
  // `i * 7 % 26` is `(i * 7) % 26`, so the letters repeat with period 26 (i = 4 gives 'c'). The
  // 614407 bytes take several reads to come back.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i * 7 % 26);
  ASSERT_TRUE(Os().WriteAll(*out, large.data(), large.size(), error)) << SystemErrorText(error);
  // The request runs 100 bytes past the end, and the read must stop at exactly the written data.
  EXPECT_EQ(ReadBack(*out, 12, large.size() + 100, error), large);
  // `FinishFile` takes ownership of `out`. Only after it succeeds is the file read back by path.
  ASSERT_TRUE(Os().FinishFile(std::move(out), 0, true, error)) << SystemErrorText(error);
  EXPECT_EQ(ReadFile(dir / "copy.dat"), "0123456789AB" + large);

  // The source side: read at offsets from a file opened for reading.
  NodeInfo opened;
  // The file just written is reopened through the held folder, and `opened` receives its size.
  std::unique_ptr<OpenFile> in = Os().OpenForReading(folder, "copy.dat", false, opened, error);
  ASSERT_TRUE(in) << SystemErrorText(error);
  // Offset 10 starts at "AB", so five bytes are "AB" plus the first three of `large`.
  EXPECT_EQ(ReadBack(*in, 10, 5, error), "AB" + large.substr(0, 3));
  // Asking for five bytes at the last byte yields only that one byte.
  EXPECT_EQ(ReadBack(*in, opened.size - 1, 5, error), large.substr(large.size() - 1));
}

TEST(Win32HeldFolders, DescribeSeesASourceChangedWhileItIsOpen) {
  TempDir dir;
  WriteFile(dir / "Fatture.dat", "first version");
  // The time is set 48 hours back, so the later append is sure to give a newer write time.
  fs::last_write_time(dir / "Fatture.dat",
                      fs::last_write_time(dir / "Fatture.dat") - std::chrono::hours(48));
  const FolderRef folder = Held(dir.path());
  ASSERT_TRUE(folder);
  NodeInfo before;
  int error = 0;
  // `before` holds what the open saw. An immediate `Describe` must agree with it on size, time and
  // id.
  std::unique_ptr<OpenFile> in = Os().OpenForReading(folder, "Fatture.dat", false, before, error);
  ASSERT_TRUE(in) << SystemErrorText(error);
  NodeInfo now;
  ASSERT_TRUE(Os().Describe(*in, now, error)) << SystemErrorText(error);
  EXPECT_EQ(now.size, before.size);
  EXPECT_EQ(now.modified, before.modified);
  EXPECT_EQ(now.id, before.id);

  // Another program writes to it meanwhile (the copy's source shares writing).
  {
    // The append opens the file by path while `in` is still open, and writes 10 bytes.
    std::FILE* other = ::_wfopen((dir / "Fatture.dat").c_str(), L"ab");
    ASSERT_NE(other, nullptr);
    std::fputs(", and more", other);
    std::fclose(other);
  }
  ASSERT_TRUE(Os().Describe(*in, now, error)) << SystemErrorText(error);
  // `Describe` reads the file's state again through the same open handle; the size grew by the 10
  // appended bytes.
  EXPECT_EQ(now.size, before.size + 10);
  // The appended write moved the time forward from the value 48 hours back.
  EXPECT_GT(now.modified, before.modified);
}

TEST(Win32Platform, VolumeSpaceOfAFolderNamesItsDriveWithRealFigures) {
  TempDir dir;
  fs::create_directories(dir / "Sub");
  // The temporary folder, a subfolder and the drive root each report the same drive as their
  // volume.
  for (const fs::path& folder : {dir.path(), dir / "Sub", fs::path(dir.path().root_path())}) {
    VolumeSpace space;
    int error = 0;
    ASSERT_TRUE(Os().GetVolumeSpace(Utf8(folder), space, error))
        << Utf8(folder) << ": " << SystemErrorText(error);
    // The drive as the user writes it: "C:\".
    EXPECT_EQ(space.volume, Utf8(folder.root_path())) << Utf8(folder);
    // The figures must be nonzero, with the free space within the total.
    EXPECT_GT(space.total, 0u);
    EXPECT_LE(space.free, space.total);
    EXPECT_GT(space.free, 0u);
  }
  // With a trailing separator: the same volume; a missing folder: why not.
  VolumeSpace withSeparator;
  int error = 0;
  // `dir.Folder()` gives the folder with a trailing separator; the volume named is still its drive
  // root.
  ASSERT_TRUE(Os().GetVolumeSpace(dir.Folder(), withSeparator, error));
  EXPECT_EQ(withSeparator.volume, Utf8(dir.path().root_path()));
  VolumeSpace missing;
  // A missing folder is a failure with the cause `kNotFound`.
  EXPECT_FALSE(Os().GetVolumeSpace(Utf8(dir / "missing"), missing, error));
  EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kNotFound) << SystemErrorText(error);
}

TEST(Win32HeldFolders, AFileHeldWithoutSharingIsInUseUntilItsHolderLetsGo) {
  TempDir dir;
  WriteFile(dir / "Ditta.dat", "company table");
  const FolderRef folder = Held(dir.path());
  ASSERT_TRUE(folder);
  // The old program holds it open and shares nothing.
  win32::Handle holder(::CreateFileW((dir / "Ditta.dat").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // The holder opens the file for reading and writing with share mode 0, so no other open may
  // share it.
  ASSERT_TRUE(holder.IsValid());

  // The plan's look: there, of its size, not readable, and why.
  NodeInfo info;
  // `LookUp` still answers for the held file: it exists, with its size known without opening it.
  int error = 0;
  ASSERT_TRUE(Os().LookUp(*folder, "Ditta.dat", false, info, error)) << SystemErrorText(error);
  EXPECT_EQ(info.kind, EntryKind::kFile);
  // "company table" is 13 bytes.
  EXPECT_EQ(info.size, 13u);
  // The file is marked not readable, and `readError` keeps the sharing violation that refused the
  // read.
  EXPECT_FALSE(info.readable);
  EXPECT_EQ(info.readError, static_cast<int>(ERROR_SHARING_VIOLATION))
      << SystemErrorText(info.readError);
  EXPECT_EQ(ErrorCauseOf(info.readError), ErrorCause::kInUse);
  // `MayPass` holds for this error, which marks it as a failure that may clear by itself.
  EXPECT_TRUE(Os().MayPass(info.readError));
  // The run's open: refused for the same cause, one that may pass.
  EXPECT_FALSE(Os().OpenForReading(folder, "Ditta.dat", false, info, error));
  // The open is refused for the same cause `LookUp` reported.
  EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kInUse) << SystemErrorText(error);
  EXPECT_TRUE(Os().MayPass(error));

  // Once the holder lets go, the same lookup reports the file readable with no error, and the open
  // succeeds.
  holder.Close();
  ASSERT_TRUE(Os().LookUp(*folder, "Ditta.dat", false, info, error));
  EXPECT_TRUE(info.readable);
  EXPECT_EQ(info.readError, 0);
  std::unique_ptr<OpenFile> in = Os().OpenForReading(folder, "Ditta.dat", false, info, error);
  ASSERT_TRUE(in) << SystemErrorText(error);
  EXPECT_EQ(ReadBack(*in, 0, 64, error), "company table");
}

TEST(Win32HeldFolders, AReadOverARangeAnotherProgramLockedMayPass) {
  TempDir dir;
  WriteFile(dir / "Ditta.dat", "company table");
  const FolderRef folder = Held(dir.path());
  ASSERT_TRUE(folder);
  // A table being written by the old program: the file opens and is looked
  // at as readable, but a read over the locked range is refused.
  win32::Handle holder(::CreateFileW((dir / "Ditta.dat").c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder.IsValid());
  // The lock covers 4 bytes from offset 4, bytes 4 to 7 of "company table". Bytes 0 to 3 stay
  // free.
  OVERLAPPED range{};
  range.Offset = 4;
  // `LOCKFILE_FAIL_IMMEDIATELY` makes the lock either taken at once or refused; it never waits.
  ASSERT_TRUE(::LockFileEx(holder.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 4,
                           0, &range));
  NodeInfo info;
  int error = 0;
  ASSERT_TRUE(Os().LookUp(*folder, "Ditta.dat", false, info, error));
  // The file opens with shared reading and writing, so a lock on a range does not make it
  // unreadable to `LookUp`.
  EXPECT_TRUE(info.readable);
  std::unique_ptr<OpenFile> in = Os().OpenForReading(folder, "Ditta.dat", false, info, error);
  ASSERT_TRUE(in) << SystemErrorText(error);
  // A read of bytes 0 to 3 stays outside the locked range, so it succeeds with no error.
  EXPECT_EQ(ReadBack(*in, 0, 4, error), "comp");
  EXPECT_EQ(error, 0);
  // A read from offset 0 of up to 64 bytes crosses the locked range.
  ReadBack(*in, 0, 64, error);
  // The test is skipped when the crossing read succeeds, since that system does not refuse it.
  if (error == 0) GTEST_SKIP() << "this system does not refuse reads of a locked range (Wine 8)";
  // Where refused, the error is a lock violation. It maps to `kInUse` and may pass.
  EXPECT_EQ(error, static_cast<int>(ERROR_LOCK_VIOLATION)) << SystemErrorText(error);
  EXPECT_EQ(ErrorCauseOf(error), ErrorCause::kInUse);
  EXPECT_TRUE(Os().MayPass(error));
}

TEST(Win32Platform, OnlyFailuresThatPassByThemselvesMayPass) {
  const struct {
    DWORD error;
    bool mayPass;
  } cases[] = {
      // Another program holds the file, or a range of it, for a moment.
      {ERROR_SHARING_VIOLATION, true},
      {ERROR_LOCK_VIOLATION, true},
      // A share that dropped or timed out a request.
      {ERROR_NETNAME_DELETED, true},
      {ERROR_NETWORK_BUSY, true},
      {ERROR_UNEXP_NET_ERR, true},
      {ERROR_SEM_TIMEOUT, true},
      // What stays as it is: trying again only makes the user wait.
      {ERROR_ACCESS_DENIED, false},
      {ERROR_FILE_NOT_FOUND, false},
      {ERROR_PATH_NOT_FOUND, false},
      {ERROR_BAD_NETPATH, false},
      {ERROR_BAD_NET_NAME, false},
      {ERROR_NOT_READY, false},
      {ERROR_DISK_FULL, false},
      {ERROR_WRITE_PROTECT, false},
      {ERROR_CRC, false},
      {ERROR_SUCCESS, false},
  };
  // Each code's answer is checked against the table. `ERROR_SUCCESS` is not a failure and must not
  // pass.
  for (const auto& c : cases) {
    EXPECT_EQ(Os().MayPass(static_cast<int>(c.error)), c.mayPass) << c.error;
  }
}

TEST(Win32File, OpensByModeAndReplacesAtomically) {
  TempDir dir;
  const std::string path = Utf8(dir / "table.dat");
  {
    File created(path, File::Mode::kCreateNew);
    ASSERT_TRUE(created.IsOpen());
    EXPECT_TRUE(created.Write("0123456789", 10));
    // 10 bytes written and cut to 4 leave "0123", of size 4.
    EXPECT_TRUE(created.Truncate(4));
    EXPECT_EQ(created.Size(), 4u);
    EXPECT_TRUE(created.Sync());
  }
  // A second `kCreateNew` on the same name fails with the errno `EEXIST`.
  File again(path, File::Mode::kCreateNew);
  EXPECT_FALSE(again.IsOpen());
  // `OpenError` gives errno values, not system codes.
  EXPECT_EQ(again.OpenError(), EEXIST);
  {
    File append(path, File::Mode::kAppend);
    ASSERT_TRUE(append.IsOpen());
    EXPECT_TRUE(append.Write("ab", 2));
  }
  // The append went after the 4 kept bytes, giving "0123ab".
  EXPECT_EQ(ReadFile(path), "0123ab");

  {
    ReplacementFile replacement(path);
    ASSERT_TRUE(replacement.IsCreated());
    File file = replacement.TakeFile();
    EXPECT_TRUE(file.Write("new", 3));
    EXPECT_TRUE(file.Sync());
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(path), "0123ab");  // untouched until the commit
    // Only `Commit` puts the new bytes in place of the old.
    EXPECT_TRUE(replacement.Commit());
  }
  EXPECT_EQ(ReadFile(path), "new");
  {
    // This replacement ends without a commit, so the table must keep "new".
    ReplacementFile abandoned(path);
    File file = abandoned.TakeFile();
    EXPECT_TRUE(file.Write("lost", 4));
  }
  // The abandoned write left the table as it was.
  EXPECT_EQ(ReadFile(path), "new");
  // Nothing but the table is left in the folder.
  std::vector<std::string> names;
  // The folder is listed directly, apart from the platform. Any temporary left by either
  // replacement would appear.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  // A single name remains, so neither the committed nor the abandoned replacement left a file
  // beside the table.
  EXPECT_EQ(names, std::vector<std::string>{"table.dat"});
}

}  // namespace
}  // namespace rv::platform
