// The POSIX platform layer against real folders: special folders from the XDG
// variables, listing kinds, and the file copy with its failure cases.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "TestSupport.h"
#include "platform/Platform.h"
#include "prepare/TreeTestSupport.h"

namespace rv::platform {
namespace posix_platform_test {

using rv::test::ReadFile;
using rv::test::TempDir;
using rv::test::WriteFile;
namespace fs = std::filesystem;

Platform& Os() { return Platform::Default(); }

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(PosixPlatform, SpecialFoldersFollowTheXdgVariables) {
  struct Case {
    const char* dataHome;
    const char* home;
    const char* dataDirs;
    std::string appData;
    std::string common;
  } cases[] = {
      {"/x/data", "/h", "/s1:/s2", "/x/data", "/s1"},
      {"/x/data/", "/h", "/s1/:/s2", "/x/data", "/s1"},
      {nullptr, "/h", nullptr, "/h/.local/share", "/usr/local/share"},
      {"", "/h", "", "/h/.local/share", "/usr/local/share"},
      // Relative values do not count.
      {"rel/data", "/h", "rel:/s2", "/h/.local/share", "/s2"},
      {nullptr, "/h/", "rel", "/h/.local/share", "/usr/local/share"},
  };
  for (const Case& c : cases) {
    ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
    ScopedEnv home("HOME", c.home);
    ScopedEnv dataDirs("XDG_DATA_DIRS", c.dataDirs);
    EXPECT_EQ(Os().SpecialFolderPath(kCsidlAppData), c.appData);
    EXPECT_EQ(Os().SpecialFolderPath(kCsidlCommonAppData), c.common);
  }
  EXPECT_EQ(Os().SpecialFolderPath(5), "");
}

TEST(PosixPlatform, WithoutHomeTheAccountsHomeIsUsed) {
  ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  const std::string path = Os().SpecialFolderPath(kCsidlAppData);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(path.ends_with("/.local/share")) << path;
}

TEST(PosixPlatform, ExecutableAndCurrentDirectory) {
  EXPECT_TRUE(Os().ExecutablePath().ends_with("/test_platform")) << Os().ExecutablePath();
  char buffer[4096];
  ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
  EXPECT_EQ(Os().CurrentDirectory(), buffer);
}

TEST(PosixPlatform, ListingGivesKindsAndFollowsLinks) {
  TempDir dir;
  WriteFile(dir / "file.dat", "x");
  fs::create_directory(dir / "folder");
  fs::create_symlink("folder", dir / "toFolder");
  fs::create_symlink("file.dat", dir / "toFile");
  fs::create_symlink("nowhere", dir / "broken");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  std::vector<DirEntry> entries;
  ASSERT_TRUE(Os().ListDirectory(dir.Folder(), entries));
  std::map<std::string, std::pair<EntryKind, bool>> seen;
  for (const auto& e : entries) seen[e.name] = {e.kind, e.isLink};
  const std::map<std::string, std::pair<EntryKind, bool>> expected = {
      {".", {EntryKind::kDirectory, false}},       {"..", {EntryKind::kDirectory, false}},
      {"file.dat", {EntryKind::kFile, false}},     {"folder", {EntryKind::kDirectory, false}},
      {"toFolder", {EntryKind::kDirectory, true}}, {"toFile", {EntryKind::kFile, true}},
      {"broken", {EntryKind::kMissing, true}},     {"pipe", {EntryKind::kOther, false}},
  };
  EXPECT_EQ(seen, expected);

  std::vector<DirEntry> none;
  EXPECT_FALSE(Os().ListDirectory((dir / "missing").string(), none));
  EXPECT_FALSE(Os().ListDirectory((dir / "file.dat").string(), none));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(Os().GetEntryKind((dir / "toFolder").string()), EntryKind::kDirectory);
  EXPECT_EQ(Os().GetFileId((dir / "toFolder").string()), Os().GetFileId((dir / "folder").string()));
  EXPECT_EQ(Os().GetFileId((dir / "broken").string()), std::nullopt);
}

TEST(PosixPlatform, CopyKeepsContentModeAndModificationTime) {
  TempDir dir;
  std::mt19937 random(20240601);
  std::string content(3 * 1024 * 1024 + 17, '\0');
  for (char& c : content) c = static_cast<char>(random());
  WriteFile(dir / "big.bin", content);
  fs::permissions(dir / "big.bin", fs::perms(0640));
  fs::last_write_time(dir / "big.bin", fs::file_time_type(std::chrono::seconds(1500000000)));
  WriteFile(dir / "empty.bin", "");

  const CopyResult big =
      Os().CopyRegularFile((dir / "big.bin").string(), (dir / "copy.bin").string(), true);
  ASSERT_TRUE(big.ok) << big.message;
  EXPECT_EQ(big.bytes, content.size());
  EXPECT_EQ(ReadFile(dir / "copy.bin"), content);
  EXPECT_EQ(fs::status(dir / "copy.bin").permissions(), fs::perms(0640));
  EXPECT_EQ(fs::last_write_time(dir / "copy.bin"), fs::last_write_time(dir / "big.bin"));

  const CopyResult empty =
      Os().CopyRegularFile((dir / "empty.bin").string(), (dir / "empty2.bin").string(), true);
  ASSERT_TRUE(empty.ok) << empty.message;
  EXPECT_EQ(ReadFile(dir / "empty2.bin"), "");
}

TEST(PosixPlatform, PseudoFilesAreReadWhenTheKernelCannotCopyThem) {
  TempDir dir;
  const CopyResult result =
      Os().CopyRegularFile("/proc/self/status", (dir / "status").string(), true);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(ReadFile(dir / "status").starts_with("Name:"));
  EXPECT_EQ(result.bytes, ReadFile(dir / "status").size());
}

TEST(PosixPlatform, CopyReplacesOrKeepsAnExistingTarget) {
  TempDir dir;
  WriteFile(dir / "a", "new content");
  WriteFile(dir / "b", "old, longer content that must not survive");
  const CopyResult kept = Os().CopyRegularFile((dir / "a").string(), (dir / "b").string(), false);
  EXPECT_FALSE(kept.ok);
  EXPECT_TRUE(kept.targetKept);
  EXPECT_EQ(ReadFile(dir / "b"), "old, longer content that must not survive");

  EXPECT_FALSE(kept.replaced);

  const CopyResult replaced =
      Os().CopyRegularFile((dir / "a").string(), (dir / "b").string(), true);
  EXPECT_TRUE(replaced.ok) << replaced.message;
  EXPECT_EQ(ReadFile(dir / "b"), "new content");
  EXPECT_TRUE(replaced.replaced);
  EXPECT_EQ(replaced.replacedBytes, 41u);  // what was there before

  const CopyResult fresh = Os().CopyRegularFile((dir / "a").string(), (dir / "c").string(), true);
  EXPECT_TRUE(fresh.ok);
  EXPECT_FALSE(fresh.replaced);
  EXPECT_EQ(fresh.replacedBytes, 0u);
}

TEST(PosixPlatform, CopyOntoItselfWritesNothing) {
  TempDir dir;
  WriteFile(dir / "a", "keep me");
  fs::create_directory(dir / "sub");
  fs::create_symlink("..", dir / "sub" / "up");
  for (const fs::path& same : {dir / "a", dir / "sub" / "up" / "a", dir / "." / "a"}) {
    const CopyResult result = Os().CopyRegularFile((dir / "a").string(), same.string(), true);
    EXPECT_TRUE(result.ok) << same;
    EXPECT_TRUE(result.sameFile) << same;
    EXPECT_EQ(ReadFile(dir / "a"), "keep me");
  }
}

TEST(PosixPlatform, CopyFailuresAreReportedAndLeaveNoPartialTarget) {
  TempDir dir;
  WriteFile(dir / "a", "data");
  WriteFile(dir / "elsewhere", "not to be written through a link");
  fs::create_symlink(dir / "elsewhere", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  struct Case {
    fs::path from, to;
  } cases[] = {
      {dir / "missing", dir / "t1"},   // no source
      {dir / "a", dir / "no" / "t2"},  // no target folder
      {dir / "a", dir / "link"},       // target is a link: not followed
      {dir / "pipe", dir / "t3"},      // not a regular file (and no wait for a writer)
      {dir.path(), dir / "t4"},        // a folder
  };
  for (const Case& c : cases) {
    const CopyResult result = Os().CopyRegularFile(c.from.string(), c.to.string(), true);
    EXPECT_FALSE(result.ok) << c.from << " -> " << c.to;
    EXPECT_FALSE(result.message.empty());
  }
  EXPECT_EQ(ReadFile(dir / "elsewhere"), "not to be written through a link");
  for (const char* name : {"t1", "t3", "t4"}) EXPECT_FALSE(fs::exists(dir / name)) << name;
}

TEST(PosixPlatform, CopyFailsOnUnreadableSourceAndUnwritableFolder) {
  TempDir dir;
  WriteFile(dir / "secret", "x");
  fs::permissions(dir / "secret", fs::perms::none);
  fs::create_directory(dir / "locked");
  fs::permissions(dir / "locked", fs::perms(0555));
  WriteFile(dir / "a", "x");
  rv::test::ObeyFilePermissions obey;
  ASSERT_TRUE(obey.Active());
  const CopyResult unreadable =
      Os().CopyRegularFile((dir / "secret").string(), (dir / "t").string(), true);
  EXPECT_FALSE(unreadable.ok);
  EXPECT_EQ(unreadable.error, EACCES);
  EXPECT_NE(unreadable.message.find("source"), std::string::npos) << unreadable.message;
  EXPECT_FALSE(Os().CanRead((dir / "secret").string()));

  const CopyResult unwritable =
      Os().CopyRegularFile((dir / "a").string(), (dir / "locked" / "t").string(), true);
  EXPECT_FALSE(unwritable.ok);
  EXPECT_EQ(unwritable.error, EACCES);
  EXPECT_NE(unwritable.message.find("target"), std::string::npos) << unwritable.message;
}

// What a plan asks of every file: its size when it can be read, as opening it
// would find; never blocking on what is no regular file.
TEST(PosixPlatform, ReadableFileSizeAnswersAsOpeningWould) {
  TempDir dir;
  WriteFile(dir / "open", "12345");
  WriteFile(dir / "secret", "123");
  fs::permissions(dir / "secret", fs::perms::none);
  WriteFile(dir / "owner", "1234");
  fs::permissions(dir / "owner", fs::perms(0400));
  WriteFile(dir / "others", "12");
  fs::permissions(dir / "others", fs::perms(0004));  // everyone but the owner
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_directory(dir / "folder");
  // Root's capabilities read what the bits refuse.
  EXPECT_EQ(Os().ReadableFileSize((dir / "secret").string()), std::optional<std::uint64_t>(3));
  {
    rv::test::ObeyFilePermissions obey;
    ASSERT_TRUE(obey.Active());
    const struct {
      const char* name;
      std::optional<std::uint64_t> size;
    } cases[] = {{"open", 5},
                 {"owner", 4},
                 {"secret", std::nullopt},
                 {"others", std::nullopt},
                 {"fifo", std::nullopt},
                 {"folder", std::nullopt},
                 {"missing", std::nullopt}};
    for (const auto& c : cases) {
      const std::string path = (dir / c.name).string();
      EXPECT_EQ(Os().ReadableFileSize(path), c.size) << c.name;
      EXPECT_EQ(Os().ReadableFileSize(path).has_value(),
                Os().CanRead(path) && Os().GetEntryKind(path) == EntryKind::kFile)
          << c.name;
    }
  }
}

TEST(PosixPlatform, ACopyCutShortByAFullDiskLeavesNoTarget) {
  TempDir dir;
  WriteFile(dir / "big", std::string(512 * 1024, 'z'));
  WriteFile(dir / "old", "previous content");
  CopyResult fresh, replacing;
  {
    rv::test::FileSizeLimit limit(64 * 1024);
    fresh = Os().CopyRegularFile((dir / "big").string(), (dir / "fresh").string(), true);
    replacing = Os().CopyRegularFile((dir / "big").string(), (dir / "old").string(), true);
  }
  EXPECT_FALSE(fresh.ok);
  EXPECT_EQ(fresh.error, EFBIG);
  EXPECT_FALSE(fs::exists(dir / "fresh"));
  EXPECT_FALSE(replacing.ok);
  EXPECT_FALSE(fs::exists(dir / "old"));  // half a file would pass for the whole one
}

TEST(PosixPlatform, ErrorCodesHaveTheirCausesInItalian) {
  const struct {
    int error;
    ErrorCause cause;
    const char* text;
  } cases[] = {
      {EACCES, ErrorCause::kAccessDenied, "permesso negato"},
      {EPERM, ErrorCause::kAccessDenied, "permesso negato"},
      {EROFS, ErrorCause::kReadOnly, "il disco è di sola lettura"},
      {ENOSPC, ErrorCause::kDiskFull, "disco pieno"},
      {EDQUOT, ErrorCause::kQuota, "spazio a disposizione dell'utente esaurito"},
      {ENOTDIR, ErrorCause::kNotAFolder, "una parte del percorso è un file, non una cartella"},
      {EEXIST, ErrorCause::kExists, "c'è già un file con questo nome"},
      {EISDIR, ErrorCause::kIsAFolder, "al posto del file c'è una cartella"},
      {ENAMETOOLONG, ErrorCause::kNameTooLong, "percorso troppo lungo"},
      {ENOENT, ErrorCause::kNotFound, "cartella o unità inesistente"},
      {ENOMEDIUM, ErrorCause::kNotReady, "l'unità non è pronta"},
      {EBUSY, ErrorCause::kInUse, "il file è in uso da un altro programma"},
      {EIO, ErrorCause::kDeviceError, "errore di lettura o scrittura del disco"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorCauseOf(c.error), c.cause) << c.error;
    EXPECT_STREQ(ErrorCauseText(c.cause), c.text);
    EXPECT_EQ(DescribeError(c.error), c.text);
  }
  // Any other code: the system's own text.
  EXPECT_EQ(ErrorCauseOf(EXDEV), ErrorCause::kOther);
  EXPECT_STREQ(ErrorCauseText(ErrorCause::kOther), "");
  EXPECT_EQ(DescribeError(EXDEV), std::strerror(EXDEV));
  EXPECT_EQ(SystemErrorText(EACCES), std::strerror(EACCES));
}

// The codes a folder that cannot be made gives, and so the causes a user reads.
TEST(PosixPlatform, AFolderThatCannotBeMadeSaysWhy) {
  TempDir dir;
  WriteFile(dir / "file", "in the way");
  fs::create_directory(dir / "locked");
  fs::permissions(dir / "locked", fs::perms(0555));
  const struct {
    std::string path;
    ErrorCause cause;
  } cases[] = {
      {(dir / "locked/new").string(), ErrorCause::kAccessDenied},
      {(dir / "file").string(), ErrorCause::kExists},
      {(dir / "file/new").string(), ErrorCause::kNotAFolder},
      {(dir / "missing/new").string(), ErrorCause::kNotFound},
      {(dir / std::string(300, 'n')).string(), ErrorCause::kNameTooLong},
  };
  rv::test::ObeyFilePermissions obey;
  ASSERT_TRUE(obey.Active());
  for (const auto& c : cases) {
    int error = 0;
    EXPECT_FALSE(Os().CreateFolder(c.path, error)) << c.path;
    EXPECT_EQ(ErrorCauseOf(error), c.cause) << c.path << ": " << SystemErrorText(error);
  }
  int error = 0;
  EXPECT_TRUE(Os().CreateFolder((dir / "new").string(), error));
  EXPECT_TRUE(fs::is_directory(dir / "new"));
}

TEST(PosixPlatform, OsReleaseIsPrettyNameAndKernelRelease) {
  const OSRelease release = Os().GetOSRelease();
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ(release.release, names.release);
  const std::string osRelease = rv::test::ReadFile("/etc/os-release");
  if (osRelease.find("PRETTY_NAME=") != std::string::npos) {
    EXPECT_NE(osRelease.find(release.name), std::string::npos) << release.name;
    EXPECT_EQ(release.name.find('"'), std::string::npos);
  }
  EXPECT_FALSE(release.name.empty());
}

}  // namespace posix_platform_test
}  // namespace rv::platform
