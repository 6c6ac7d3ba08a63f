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
#include "platform/CopyPieces.h"
#include "platform/Platform.h"
#include "prepare/TreeTestSupport.h"

namespace rv::platform {
namespace posix_platform_test {

using rv::test::CopyBetween;
using rv::test::ReadFile;
using rv::test::TempDir;
using rv::test::WriteFile;
namespace fs = std::filesystem;

// Looks up Platform::Default() on every call, so a replacement put in place by a scope for the
// length of a test is seen here as well.
Platform& Os() { return Platform::Default(); }

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // Saves the old value before touching the variable; a null value unsets it instead of setting it
  // empty, so the cases can tell an unset variable from an empty one.
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Puts back the saved value, or unsets the variable if it was absent at construction, so each
  // case starts from the environment the test found.
  ~ScopedEnv() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; every caller here passes a
  // string literal.
  const char* m_name;
  // Empty when the variable was unset at construction; the destructor uses this to choose between
  // setenv and unsetenv.
  std::optional<std::string> m_old;
};

// The cases pin the rules: a trailing slash is dropped, only the first entry of XDG_DATA_DIRS
// counts, an unset or empty value falls back to HOME plus /.local/share or to /usr/local/share,
// and a relative entry is skipped, so "rel:/s2" gives "/s2" while a lone "rel" falls back.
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
  // Each iteration sets all three variables and restores them at its end, in reverse order of
  // construction.
  for (const Case& c : cases) {
    ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
    ScopedEnv home("HOME", c.home);
    ScopedEnv dataDirs("XDG_DATA_DIRS", c.dataDirs);
    EXPECT_EQ(Os().SpecialFolderPath(kCsidlAppData), c.appData);
    EXPECT_EQ(Os().SpecialFolderPath(kCsidlCommonAppData), c.common);
  }
  // An id that matches neither constant gives the empty string rather than a guess.
  EXPECT_EQ(Os().SpecialFolderPath(5), "");
}

// With both variables unset, the path must still be absolute and end in /.local/share, so it
// cannot come from HOME.
TEST(PosixPlatform, WithoutHomeTheAccountsHomeIsUsed) {
  ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  const std::string path = Os().SpecialFolderPath(kCsidlAppData);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(path.ends_with("/.local/share")) << path;
}

TEST(PosixPlatform, ExecutableAndCurrentDirectory) {
  // Holds only while the test binary is named test_platform.
  EXPECT_TRUE(Os().ExecutablePath().ends_with("/test_platform")) << Os().ExecutablePath();
  char buffer[4096];
  // If the working folder does not fit the buffer, getcwd fails and the test stops here instead of
  // comparing garbage.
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
  // Keyed by name, so the order in which the folder yields its entries does not matter.
  std::map<std::string, std::pair<EntryKind, bool>> seen;
  for (const auto& e : entries) seen[e.name] = {e.kind, e.isLink};
  // "." and ".." are expected, so the listing passes them through; a link reports its target's
  // kind with isLink set, a dangling link reports kMissing and a pipe kOther.
  const std::map<std::string, std::pair<EntryKind, bool>> expected = {
      {".", {EntryKind::kDirectory, false}},       {"..", {EntryKind::kDirectory, false}},
      {"file.dat", {EntryKind::kFile, false}},     {"folder", {EntryKind::kDirectory, false}},
      {"toFolder", {EntryKind::kDirectory, true}}, {"toFile", {EntryKind::kFile, true}},
      {"broken", {EntryKind::kMissing, true}},     {"pipe", {EntryKind::kOther, false}},
  };
  EXPECT_EQ(seen, expected);

  std::vector<DirEntry> none;
  // A missing folder and a regular file both fail, and a failed listing leaves the vector empty.
  EXPECT_FALSE(Os().ListDirectory((dir / "missing").string(), none));
  EXPECT_FALSE(Os().ListDirectory((dir / "file.dat").string(), none));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(Os().GetEntryKind((dir / "toFolder").string()), EntryKind::kDirectory);
  // GetFileId follows a link to its target, so the link and the folder share one id; a dangling
  // link has none.
  EXPECT_EQ(Os().GetFileId((dir / "toFolder").string()), Os().GetFileId((dir / "folder").string()));
  EXPECT_EQ(Os().GetFileId((dir / "broken").string()), std::nullopt);
}

TEST(PosixPlatform, CopyKeepsContentModeAndModificationTime) {
  TempDir dir;
  // A fixed seed makes the random content the same on every run.
  std::mt19937 random(20240601);
  // 3 MiB plus 17 bytes, so the content does not end on a whole-megabyte boundary and a short tail
  // must be copied too.
  std::string content(3 * 1024 * 1024 + 17, '\0');
  for (char& c : content) c = static_cast<char>(random());
  WriteFile(dir / "big.bin", content);
  fs::permissions(dir / "big.bin", fs::perms(0640));
  // A whole number of seconds from the clock's epoch; the copy must report exactly the same time.
  fs::last_write_time(dir / "big.bin", fs::file_time_type(std::chrono::seconds(1500000000)));
  WriteFile(dir / "empty.bin", "");

  std::uint64_t bytes = 0;
  ASSERT_EQ(CopyBetween(dir / "big.bin", dir / "copy.bin", &bytes), 0);
  EXPECT_EQ(bytes, content.size());
  EXPECT_EQ(ReadFile(dir / "copy.bin"), content);
  EXPECT_EQ(fs::status(dir / "copy.bin").permissions(), fs::perms(0640));
  EXPECT_EQ(fs::last_write_time(dir / "copy.bin"), fs::last_write_time(dir / "big.bin"));

  // An empty source still copies to an empty file with success.
  ASSERT_EQ(CopyBetween(dir / "empty.bin", dir / "empty2.bin"), 0);
  EXPECT_EQ(ReadFile(dir / "empty2.bin"), "");
}

TEST(PosixPlatform, PseudoFilesAreReadWhenTheKernelCannotCopyThem) {
  TempDir dir;
  std::uint64_t bytes = 0;
  // Procfs files report a size of zero yet give content when read, so the copy must read until end
  // of file rather than trust the reported size.
  ASSERT_EQ(CopyBetween("/proc/self/status", dir / "status", &bytes), 0);
  EXPECT_TRUE(ReadFile(dir / "status").starts_with("Name:"));
  EXPECT_EQ(bytes, ReadFile(dir / "status").size());
}

// Each piece of the copy refuses what the run must not read or write
// through, without blocking on a pipe.
TEST(PosixPlatform, CopyPiecesRefuseWhatTheyMayNotOpen) {
  TempDir dir;
  WriteFile(dir / "a", "data");
  WriteFile(dir / "elsewhere", "not to be written through a link");
  fs::create_symlink(dir / "elsewhere", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");

  // An error of zero means only that some failure is required, not a particular code.
  const struct {
    fs::path from, to;
    int error;
  } cases[] = {
      {dir / "missing", dir / "t1", ENOENT},   // no source
      {dir / "a", dir / "no" / "t2", ENOENT},  // no target folder
      {dir / "a", dir / "link", EEXIST},       // target is a link: never written through
      {dir / "pipe", dir / "t3", 0},           // not a regular file (and no wait for a writer)
      {dir / "folder", dir / "t4", 0},         // a folder
  };
  for (const auto& c : cases) {
    const int error = CopyBetween(c.from, c.to);
    EXPECT_NE(error, 0) << c.from << " -> " << c.to;
    if (c.error != 0) {
      EXPECT_EQ(error, c.error) << c.from << " -> " << c.to;
    }
  }
  // The link case left the file the link points to untouched.
  EXPECT_EQ(ReadFile(dir / "elsewhere"), "not to be written through a link");
  // Only the targets whose folder exists are checked; the link still exists by design.
  for (const char* name : {"t1", "t3", "t4"}) EXPECT_FALSE(fs::exists(dir / name)) << name;
}

TEST(PosixPlatform, CopyFailsOnUnreadableSourceAndUnwritableFolder) {
  TempDir dir;
  WriteFile(dir / "secret", "x");
  fs::permissions(dir / "secret", fs::perms::none);
  fs::create_directory(dir / "locked");
  fs::permissions(dir / "locked", fs::perms(0555));
  WriteFile(dir / "a", "x");
  // Permission bits are enforced only while this object is active; the failures below depend on
  // it.
  rv::test::ObeyFilePermissions obey;
  ASSERT_TRUE(obey.Active());
  // The source has no permission bits at all, and the locked folder allows no writing, so both
  // copies fail with EACCES.
  EXPECT_EQ(CopyBetween(dir / "secret", dir / "t"), EACCES);
  EXPECT_FALSE(Os().CanRead((dir / "secret").string()));
  EXPECT_EQ(CopyBetween(dir / "a", dir / "locked" / "t"), EACCES);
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
  // The owner is refused even though others may read, since the owner's own bits decide for the
  // owner.
  fs::permissions(dir / "others", fs::perms(0004));  // everyone but the owner
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_directory(dir / "folder");
  // Root's capabilities read what the bits refuse.
  EXPECT_EQ(Os().ReadableFileSize((dir / "secret").string()), std::optional<std::uint64_t>(3));
  {
    // Below, the bits are obeyed, so "secret" now gives no size.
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
    // A pipe, a folder and a missing name all give no size, and the pipe must not block.
    for (const auto& c : cases) {
      const std::string path = (dir / c.name).string();
      EXPECT_EQ(Os().ReadableFileSize(path), c.size) << c.name;
      // ReadableFileSize must have a value exactly when CanRead holds and the entry is a regular
      // file.
      EXPECT_EQ(Os().ReadableFileSize(path).has_value(),
                Os().CanRead(path) && Os().GetEntryKind(path) == EntryKind::kFile)
          << c.name;
    }
  }
}

// A full disk (here the file size limit) fails the kernel's copy with its
// code; taking the half-written target back is the run's (TreeCopy).
TEST(PosixPlatform, ACopyCutShortByAFullDiskFailsWithItsCode) {
  TempDir dir;
  // The source is 512 KiB against a 64 KiB limit, eight times the allowed size, so the copy must
  // stop partway.
  WriteFile(dir / "big", std::string(512 * 1024, 'z'));
  int error = 0;
  {
    rv::test::FileSizeLimit limit(64 * 1024);
    // The error is taken inside the scope; the limit is gone before the check.
    error = CopyBetween(dir / "big", dir / "fresh");
  }
  EXPECT_EQ(error, EFBIG);
}

// Each code maps to a cause, each cause to its text, and DescribeError must agree with both;
// EACCES and EPERM share one cause.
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
  // SystemErrorText gives the system's text even for a code that has a cause.
  EXPECT_EQ(SystemErrorText(EACCES), std::strerror(EACCES));
}

// The codes a folder that cannot be made gives, and so the causes a user reads.
TEST(PosixPlatform, AFolderThatCannotBeMadeSaysWhy) {
  // An existing file gives EEXIST, a file used as a parent gives ENOTDIR, and a 300-character name
  // exceeds the usual 255-byte name limit.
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
  // A plain new folder must still succeed, so the failures above come from the paths and not from
  // the platform.
  EXPECT_TRUE(Os().CreateFolder((dir / "new").string(), error));
  EXPECT_TRUE(fs::is_directory(dir / "new"));
}

TEST(PosixPlatform, OsReleaseIsPrettyNameAndKernelRelease) {
  const OSRelease release = Os().GetOSRelease();
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  // The release must equal the kernel release that uname reports.
  EXPECT_EQ(release.release, names.release);
  const std::string osRelease = rv::test::ReadFile("/etc/os-release");
  // The name is checked against /etc/os-release only when that file has PRETTY_NAME, and it must
  // carry no quotes, so surrounding quotes are removed.
  if (osRelease.find("PRETTY_NAME=") != std::string::npos) {
    EXPECT_NE(osRelease.find(release.name), std::string::npos) << release.name;
    EXPECT_EQ(release.name.find('"'), std::string::npos);
  }
  // The name is never empty, even without PRETTY_NAME.
  EXPECT_FALSE(release.name.empty());
}

}  // namespace posix_platform_test
}  // namespace rv::platform
