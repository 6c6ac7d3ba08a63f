// Application folders, listings and the folder-creation rule against real
// folders under the test's scratch home.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "TestSupport.h"
#include "base/Exception.h"
#include "base/SupportFiles.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using rv::test::InDirectory;
using rv::test::TempDir;
using rv::test::WriteFile;

std::vector<std::string> Sorted(std::vector<std::string> list) {
  std::sort(list.begin(), list.end());
  return list;
}

TEST(SupportFiles, IdentityConstants) {
  EXPECT_STREQ(AppName, "RuViziziv");
  EXPECT_STREQ(AppVersion, "1.2.0");
  EXPECT_STREQ(ArcVersion, "1.2.0");
  EXPECT_NE(static_cast<const void*>(AppVersion), static_cast<const void*>(ArcVersion));
}

#ifndef _WIN32  // the XDG folders; Windows: win32/WindowsPaths_test.cpp
TEST(SupportFiles, AppFoldersAreNamedAfterTheExecutable) {
  const std::string data = std::getenv("XDG_DATA_HOME");
  EXPECT_EQ(GetUserAppDataFolder(), data + "/");
  const std::string debug = data + "/test_base/Debug/";
  fs::remove_all(data + "/test_base");
  EXPECT_EQ(GetAppSubfolder("Debug"), debug);
  EXPECT_TRUE(fs::is_directory(debug));
  WriteFile(debug + "keep.txt", "x");
  EXPECT_EQ(GetAppSubfolder("Debug"), debug);  // a second call creates nothing
  EXPECT_TRUE(fs::exists(debug + "keep.txt"));
  EXPECT_EQ(GetAppFolder(), data + "/test_base/");
}
#endif

TEST(SupportFiles, FileNameWithoutExt) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/Programmi/VaVazadu.exe", "VaVazadu"},
      {"archivio.tar.gz", "archivio.tar"},
      {"senza_punto", "senza_punto"},
      {"/a/finisce.", "finisce"},
      {"/a.b/nome", "nome"},
      {"/a/.nascosto", ""},
      {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(FileNameWithoutExt(path), name) << path;
}

TEST(SupportFiles, DatedName) {
  using namespace std::chrono;
  EXPECT_EQ(DatedName(2012y / January / 5d, true), "2012_1_5");
  EXPECT_EQ(DatedName(2012y / January / 5d, false), "5_1_2012");
  EXPECT_EQ(DatedName(2011y / August / 30d, true), "2011_8_30");
  EXPECT_EQ(DatedName(2011y / December / 31d, false), "31_12_2011");
}

#ifndef _WIN32  // case-sensitive names; Windows: win32/WindowsPaths_test.cpp
TEST(SupportFiles, WildcardMatching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "x", true},
      {"*", ".", true},
      {"*.*", "noext", true},
      {"*.dat", "a.dat", true},
      {"*.dat", "a.DAT", false},
      {"FT????.dat", "FT2010.dat", true},
      {"FT????.dat", "FT201.dat", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"Ditta.dat", "Ditta.dat", true},
      {"[x].dat", "[x].dat", true},
      {"[x].dat", "x.dat", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}
#endif

TEST(SupportFiles, TrovaFileListsWithoutChangingTheCurrentFolder) {
  TempDir dir;
  WriteFile(dir / "a.dat", "1");
  WriteFile(dir / "b.txt", "2");
  fs::create_directory(dir / "sub");
  const std::string cwd = LeggiCartellaCorrente();

  EXPECT_EQ(Sorted(TrovaFile(dir.Folder() + "*")),
            Sorted({dir.Folder() + ".", dir.Folder() + "..", dir.Folder() + "a.dat",
                    dir.Folder() + "b.txt", dir.Folder() + "sub"}));
  EXPECT_EQ(Sorted(TrovaFile(dir.Folder() + "*", true)),
            Sorted({dir.Folder() + ".", dir.Folder() + "..", dir.Folder() + "sub"}));
  EXPECT_EQ(TrovaFile(dir.Folder() + "*.dat", false, false), std::vector<std::string>{"a.dat"});
  EXPECT_EQ(TrovaFile(dir.Folder() + "a.dat"), std::vector<std::string>{dir.Folder() + "a.dat"});
  EXPECT_TRUE(TrovaFile(dir.Folder() + "missing/*").empty());
  EXPECT_TRUE(TrovaFile(dir.Folder() + "*.none").empty());
  EXPECT_EQ(LeggiCartellaCorrente(), cwd);

  // A relative pattern gives entries prefixed by its folder as written.
  InDirectory inside(dir.path());
  EXPECT_EQ(Sorted(TrovaFile("./sub/../*.dat")), std::vector<std::string>{"./sub/../a.dat"});
  EXPECT_EQ(TrovaFile("*.txt"), std::vector<std::string>{"b.txt"});
}

#ifndef _WIN32  // "/"; Windows: win32/WindowsPaths_test.cpp
TEST(SupportFiles, CurrentFolderEndsWithOneSlash) {
  TempDir dir;
  {
    InDirectory inside(dir.path());
    EXPECT_EQ(LeggiCartellaCorrente(), fs::current_path().string() + "/");
  }
  InDirectory root("/");
  EXPECT_EQ(LeggiCartellaCorrente(), "/");
}
#endif

TEST(SupportFiles, ForceDirectoriesCreatesEveryMissingLevel) {
  TempDir dir;
  ForceDirectories(dir.Folder() + "a/b/c/");
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(DirectoryExists(dir.Folder() + "a/b/"));
  EXPECT_FALSE(DirectoryExists(""));

  // A file in the way: the creation fails silently.
  WriteFile(dir / "file", "x");
  EXPECT_NO_THROW(ForceDirectories(dir.Folder() + "file/below/"));
  EXPECT_FALSE(fs::exists(dir / "file/below"));
}

// A relative path is made below the current directory, whichever of its
// folders are missing, by both forms: the climb stops at the current directory
// instead of failing on the empty parent of the first folder.
TEST(SupportFiles, RelativePathsAreMadeBelowTheCurrentDirectory) {
  const struct {
    const char* path;
    const char* made;  // below the scratch folder; "cwd" is the current directory
  } cases[] = {
      {"nuovo", "cwd/nuovo"},
      {"ab", "cwd/ab"},  // short names too
      {"x/", "cwd/x"},
      {"Nuovo/AppData/Shared/", "cwd/Nuovo/AppData/Shared"},
      {"sub/nuovo/", "cwd/sub/nuovo"},
      {"./punto/nuovo", "cwd/punto/nuovo"},
      {"../x/nuovo", "x/nuovo"},
      {"../esiste/nuovo/", "esiste/nuovo"},
      {"doppio//nuovo", "cwd/doppio/nuovo"},
  };
  for (const bool strict : {true, false}) {
    TempDir dir;
    fs::create_directories(dir / "cwd");
    fs::create_directories(dir / "esiste");
    InDirectory inside(dir / "cwd");
    for (const auto& c : cases) {
      EXPECT_NO_THROW(ForceDirectories(c.path, strict)) << c.path;
      EXPECT_TRUE(fs::is_directory(dir / c.made)) << c.path << (strict ? " strict" : " lenient");
    }
  }
  // Nothing to create at all: only the strict form says so.
  EXPECT_THROW(ForceDirectories("", true), EInOutError);
  EXPECT_NO_THROW(ForceDirectories("", false));
  EXPECT_NO_THROW(ForceDirectories(".", true));
  EXPECT_NO_THROW(ForceDirectories("/", true));
}

}  // namespace
}  // namespace rv
