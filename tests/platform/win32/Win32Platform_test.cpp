// The Windows platform layer against the real system (Wine in CI): wide names,
// the copy's rules, file identity, the lock, the special folders and version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/File.h"
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

namespace rv::platform {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

Platform& Os() { return Platform::Default(); }

// UTF-8 text of a path, as the program holds it.
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
fs::path FromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// Names no single ANSI code page holds together: Italian, Greek, Japanese.
const std::string kWideName =
    "Citt\xC3\xA0 \xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 \xE6\x97\xA5";

TEST(Win32Platform, FoldersAndFilesWithNamesOutsideTheCodePageListCopyAndOpen) {
  TempDir dir;
  const std::string folder = Utf8(dir.path()) + "\\" + kWideName;
  int error = 0;
  ASSERT_TRUE(Os().CreateFolder(folder, error));
  EXPECT_EQ(Os().GetEntryKind(folder), EntryKind::kDirectory);
  WriteFile(FromUtf8(folder + "\\" + kWideName + ".dat"), "contenuto");

  std::vector<DirEntry> entries;
  ASSERT_TRUE(Os().ListDirectory(Utf8(dir.path()), entries));
  bool found = false;
  for (const DirEntry& entry : entries) found |= entry.name == kWideName;
  EXPECT_TRUE(found);

  const std::string target = folder + "\\copia " + kWideName + ".dat";
  const CopyResult copy = Os().CopyRegularFile(folder + "\\" + kWideName + ".dat", target, false);
  ASSERT_TRUE(copy.ok) << copy.message;
  EXPECT_EQ(copy.bytes, 9u);
  File file(target, File::Mode::kRead);
  ASSERT_TRUE(file.IsOpen());
  char text[9] = {};
  EXPECT_EQ(file.Read(text, sizeof text), 9u);
  EXPECT_EQ(std::string(text, 9), "contenuto");
  file.Close();

  // A table file with such a name is replaced beside itself, under its own name.
  {
    ReplacementFile replacement(target);
    ASSERT_TRUE(replacement.IsCreated());
    File next = replacement.TakeFile();
    EXPECT_TRUE(next.Write("nuovo", 5));
    EXPECT_TRUE(next.Close());
    EXPECT_TRUE(replacement.Commit());
  }
  EXPECT_EQ(ReadFile(FromUtf8(target)), "nuovo");
  entries.clear();
  ASSERT_TRUE(Os().ListDirectory(folder, entries));
  std::vector<std::string> names;
  for (const DirEntry& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", kWideName + ".dat",
                                             "copia " + kWideName + ".dat"}));
}

TEST(Win32Platform, ListsDotEntriesAndTellsFilesFromFolders) {
  TempDir dir;
  WriteFile(dir / "a.dat", "x");
  fs::create_directories(dir / "Sub");
  std::vector<DirEntry> entries;
  ASSERT_TRUE(Os().ListDirectory(Utf8(dir.path()) + "\\", entries));  // trailing separator
  std::map<std::string, EntryKind> kinds;
  for (const DirEntry& entry : entries) kinds[entry.name] = entry.kind;
  EXPECT_EQ(kinds["."], EntryKind::kDirectory);
  EXPECT_EQ(kinds[".."], EntryKind::kDirectory);
  EXPECT_EQ(kinds["a.dat"], EntryKind::kFile);
  EXPECT_EQ(kinds["Sub"], EntryKind::kDirectory);
  EXPECT_FALSE(Os().ListDirectory(Utf8(dir / "missing"), entries));
}

TEST(Win32Platform, CopyFollowsTheRulesOfThePosixCopy) {
  TempDir dir;
  const std::string source = Utf8(dir / "source.dat");
  const std::string target = Utf8(dir / "target.dat");
  WriteFile(source, "new content");
  const auto when = fs::last_write_time(source) - std::chrono::hours(48);
  fs::last_write_time(source, when);

  // New target: the bytes and the modification time.
  CopyResult result = Os().CopyRegularFile(source, target, false);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(ReadFile(target), "new content");
  EXPECT_EQ(fs::last_write_time(target), when);

  // Existing target: kept without replace, replaced (and shortened) with it.
  WriteFile(target, "an older and longer content");
  result = Os().CopyRegularFile(source, target, false);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.targetKept);
  EXPECT_EQ(ReadFile(target), "an older and longer content");
  result = Os().CopyRegularFile(source, target, true);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(ReadFile(target), "new content");

  // The same file under another spelling: nothing written.
  result = Os().CopyRegularFile(source, Utf8(dir.path()) + "/./source.dat", true);
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.sameFile);
  EXPECT_EQ(ReadFile(source), "new content");

  // A folder is no source, a missing source fails, and neither leaves a target.
  fs::create_directories(dir / "folder");
  result = Os().CopyRegularFile(Utf8(dir / "folder"), Utf8(dir / "t1"), true);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(fs::exists(dir / "t1"));
  result = Os().CopyRegularFile(Utf8(dir / "missing"), Utf8(dir / "t2"), true);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error, 0);
  EXPECT_FALSE(result.message.empty());
  EXPECT_FALSE(fs::exists(dir / "t2"));

  // A folder in the target's place is not replaced.
  result = Os().CopyRegularFile(source, Utf8(dir / "folder"), true);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(Win32Platform, OneFileHasOneIdentityUnderEverySpelling) {
  TempDir dir;
  WriteFile(dir / "Sub" / "x.dat", "x");
  const std::string base = Utf8(dir.path());
  const auto id = Os().GetFileId(base + "\\Sub\\x.dat");
  ASSERT_TRUE(id);
  for (const std::string& other :
       {base + "/Sub/x.dat", base + "\\SUB\\X.DAT", base + "\\Sub\\..\\Sub\\x.dat"}) {
    EXPECT_EQ(Os().GetFileId(other), id) << other;
  }
  EXPECT_NE(Os().GetFileId(base + "\\Sub"), id);
  EXPECT_EQ(Os().GetFileId(base + "\\Sub\\"), Os().GetFileId(base + "\\Sub"));
  EXPECT_FALSE(Os().GetFileId(base + "\\missing"));
  File file(base + "\\Sub\\x.dat", File::Mode::kRead);
  EXPECT_EQ(file.Id(), id);
  EXPECT_EQ(Os().GetFileSize(base + "\\Sub\\x.dat"), 1u);
  EXPECT_FALSE(Os().GetFileSize(base + "\\Sub"));
}

TEST(Win32Platform, KindsOfDrivesDevicesAndMissingPaths) {
  struct Case {
    std::string path;
    EntryKind kind;
  };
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
  for (const Case& c : cases) EXPECT_EQ(Os().GetEntryKind(c.path), c.kind) << c.path;
  // A device is never opened as a regular file.
  EXPECT_EQ(Os().OpenRegularFileForReading("NUL"), nullptr);
  EXPECT_FALSE(File("NUL", File::Mode::kRead).IsOpen());
}

TEST(Win32Platform, CurrentDirectoryIsADriveAndFolderWithoutTrailingSeparator) {
  const std::string current = Os().CurrentDirectory();
  ASSERT_GE(current.size(), 3u);
  EXPECT_EQ(current[1], ':');
  EXPECT_EQ(current[2], '\\');
  if (current.size() > 3) {
    EXPECT_NE(current.back(), '\\');
  }
  EXPECT_EQ(Os().GetEntryKind(current), EntryKind::kDirectory);
}

TEST(Win32Platform, SpecialFoldersComeFromTheShell) {
  const std::string appData = Os().SpecialFolderPath(kCsidlAppData);
  const std::string common = Os().SpecialFolderPath(kCsidlCommonAppData);
  for (const std::string& folder : {appData, common}) {
    ASSERT_GE(folder.size(), 3u) << folder;
    EXPECT_EQ(folder.substr(1, 2), ":\\") << folder;
    EXPECT_NE(folder.back(), '\\') << folder;
    EXPECT_EQ(Os().GetEntryKind(folder), EntryKind::kDirectory) << folder;
  }
  EXPECT_NE(appData, common);
  EXPECT_EQ(Os().SpecialFolderPath(0x7FFF), "");
}

TEST(Win32Platform, VersionRecordIsTheSystemsNtRecord) {
  const OSRelease release = Os().GetOSRelease();
  EXPECT_EQ(release.windowsPlatformId, 2u);  // VER_PLATFORM_WIN32_NT
  EXPECT_GE(release.windowsMajor, 5u);
}

TEST(Win32Platform, ExecutablePathAndModuleOfAnAddressNameThisProgram) {
  const std::string exe = Os().ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(Os().GetEntryKind(exe), EntryKind::kFile);
  EXPECT_EQ(exe.substr(exe.size() - 4), ".exe");
  const auto module = Os().ModuleOfAddress(reinterpret_cast<const void*>(&Os));
  ASSERT_TRUE(module);
  EXPECT_EQ(module->path, exe);
  EXPECT_NE(module->base, 0u);
  EXPECT_FALSE(Os().ModuleOfAddress(reinterpret_cast<const void*>(std::uintptr_t{0x10})));
}

// Every name of the folder: case, separators, a trailing one.
TEST(Win32Platform, FolderLockIsExclusiveUntilItsHolderGoesAndLeavesNothing) {
  TempDir dir;
  const std::string root = Utf8(dir.path()) + "\\Dati " + kWideName;
  ASSERT_TRUE(fs::create_directories(FromUtf8(root + "\\Shared")));
  LockAttempt first = Os().TryLockFolder(root);
  ASSERT_TRUE(first.lock) << first.message;
  std::string upper = root;
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  std::string slashes = root;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  for (const std::string& path : {root, root + "\\", upper, slashes, root + "\\Shared\\.."}) {
    const LockAttempt second = Os().TryLockFolder(path);
    EXPECT_FALSE(second.lock) << path;
    EXPECT_TRUE(second.busy) << path;
    EXPECT_EQ(second.error, 0) << path;
  }
  EXPECT_TRUE(Os().TryLockFolder(root + "\\Shared").lock) << "another folder, another lock";
  first.lock.reset();
  EXPECT_TRUE(Os().TryLockFolder(root).lock);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FromUtf8(root)))
    names.push_back(Utf8(entry.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"Shared"}) << "nothing is written for the lock";

  WriteFile(dir / "file", "x");
  for (const std::string& path : {Utf8(dir / "missing"), Utf8(dir / "file")}) {
    const LockAttempt attempt = Os().TryLockFolder(path);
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
  EXPECT_EQ(Os().ReadableFileSize(Utf8(dir / "file")), std::optional<std::uint64_t>(5));
  EXPECT_EQ(Os().ReadableFileSize(Utf8(dir / "folder")), std::nullopt);
  EXPECT_EQ(Os().ReadableFileSize(Utf8(dir / "missing")), std::nullopt);
}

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
      {ERROR_CRC, ErrorCause::kDeviceError},
  };
  for (const auto& c : cases) {
    const int code = static_cast<int>(c.error);
    EXPECT_EQ(ErrorCauseOf(code), c.cause) << c.error;
    EXPECT_EQ(DescribeError(code), ErrorCauseText(c.cause)) << c.error;
  }
  EXPECT_STREQ(ErrorCauseText(ErrorCauseOf(ERROR_ACCESS_DENIED)), "permesso negato");
  EXPECT_STREQ(ErrorCauseText(ErrorCauseOf(ERROR_DISK_FULL)), "disco pieno");
  // Any other code: the system's own text.
  const int other = ERROR_NOT_SAME_DEVICE;
  EXPECT_EQ(ErrorCauseOf(other), ErrorCause::kOther);
  EXPECT_EQ(DescribeError(other), SystemErrorText(other));
  EXPECT_FALSE(SystemErrorText(other).empty());
}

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
  for (const auto& c : cases) {
    int error = 0;
    EXPECT_FALSE(Os().CreateFolder(c.path, error)) << c.path;
    EXPECT_EQ(ErrorCauseOf(error), c.cause) << c.path << ": " << SystemErrorText(error);
  }
}

TEST(Win32File, OpensByModeAndReplacesAtomically) {
  TempDir dir;
  const std::string path = Utf8(dir / "table.dat");
  {
    File created(path, File::Mode::kCreateNew);
    ASSERT_TRUE(created.IsOpen());
    EXPECT_TRUE(created.Write("0123456789", 10));
    EXPECT_TRUE(created.Truncate(4));
    EXPECT_EQ(created.Size(), 4u);
    EXPECT_TRUE(created.Sync());
  }
  File again(path, File::Mode::kCreateNew);
  EXPECT_FALSE(again.IsOpen());
  EXPECT_EQ(again.OpenError(), EEXIST);
  {
    File append(path, File::Mode::kAppend);
    ASSERT_TRUE(append.IsOpen());
    EXPECT_TRUE(append.Write("ab", 2));
  }
  EXPECT_EQ(ReadFile(path), "0123ab");

  {
    ReplacementFile replacement(path);
    ASSERT_TRUE(replacement.IsCreated());
    File file = replacement.TakeFile();
    EXPECT_TRUE(file.Write("new", 3));
    EXPECT_TRUE(file.Sync());
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(path), "0123ab");  // untouched until the commit
    EXPECT_TRUE(replacement.Commit());
  }
  EXPECT_EQ(ReadFile(path), "new");
  {
    ReplacementFile abandoned(path);
    File file = abandoned.TakeFile();
    EXPECT_TRUE(file.Write("lost", 4));
  }
  EXPECT_EQ(ReadFile(path), "new");
  // Nothing but the table is left in the folder.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"table.dat"});
}

}  // namespace
}  // namespace rv::platform
