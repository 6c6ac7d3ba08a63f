// Windows paths in the program's path helpers: '\' and '/', drive letters,
// "C:" alone, drive roots, UNC shares and trailing separators.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/Exception.h"
#include "base/SupportFiles.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// Each row splits one path into the folder and name parts; the folder part keeps its trailing
// separator, so folder + name gives back the path in every row, e.g. "\\\\server\\share" splits
// into "\\\\server\\" and "share", and "C:nome.dat" into "C:" and "nome.dat".
TEST(WindowsPaths, FolderAndNameParts) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\Programmi\\VaVazadu.exe", "C:\\Programmi\\", "VaVazadu.exe"},
      {"C:/Programmi/VaVazadu.exe", "C:/Programmi/", "VaVazadu.exe"},
      {"C:\\Programmi/sub\\nome", "C:\\Programmi/sub\\", "nome"},
      {"C:nome.dat", "C:", "nome.dat"},  // relative to drive C's current folder
      {"C:", "C:", ""},
      {"C:\\", "C:\\", ""},
      {"C:\\Dati\\", "C:\\Dati\\", ""},
      {"\\\\server\\share\\Dati\\Ditta.dat", "\\\\server\\share\\Dati\\", "Ditta.dat"},
      {"\\\\server\\share", "\\\\server\\", "share"},
      {"\\Dati", "\\", "Dati"},
      {"nome", "", "nome"},
  };
  // The path is streamed into both expectations so that a failing row names itself.
  for (const Case& c : cases) {
    EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(NamePart(c.path), c.name) << c.path;
  }
  EXPECT_EQ(FileNameWithoutExt("C:\\Programmi\\VaVazadu.exe"), "VaVazadu");
  // Only the last extension is dropped: "archivio.tar.gz" keeps ".tar", and a drive prefix without
  // a separator goes with the folder, not the name.
  EXPECT_EQ(FileNameWithoutExt("D:archivio.tar.gz"), "archivio.tar");
  EXPECT_EQ(kPathSeparator, '\\');
}

// Records what the folder-creation rule would create.
class Recorder final : public FolderMaker {
 public:
  // The set starts as the folders the test declares present; nothing on disk is consulted.
  explicit Recorder(std::set<std::string> existing) : m_existing(std::move(existing)) {}
  bool Exists(const std::string& folder) override { return m_existing.count(folder) > 0; }
  // Create also marks the folder as existing, so a later Exists on it within the same
  // ForceDirectories call answers true, as the disk would.
  void Create(const std::string& folder) override {
    created.push_back(folder);
    m_existing.insert(folder);
  }
  std::vector<std::string> created;

 private:
  std::set<std::string> m_existing;
};

// ForceDirectories works through the FolderMaker here, so no disk is touched; each expected list
// is in creation order, parents first, and every name is without its trailing separator.
TEST(WindowsPaths, FolderCreationStopsAtDrivesAndShares) {
  struct Case {
    const char* dir;
    std::vector<std::string> created;
  };
  // "." and ".." stand for the current directory and its parent, which exist.
  const std::set<std::string> existing = {"C:\\Esiste", "\\\\server\\share", ".", ".."};
  // Drives, drive roots and shares are never passed to Create: "\\\\altro\\share" is not in the
  // existing set, yet only its Dati folder is created.
  const Case cases[] = {
      {"C:", {}},
      {"C:\\", {}},
      {"C:\\Esiste\\", {}},
      {"C:\\Nuovo\\AppData\\", {"C:\\Nuovo", "C:\\Nuovo\\AppData"}},
      {"C:/Nuovo/AppData/", {"C:/Nuovo", "C:/Nuovo/AppData"}},
      {"C:\\Esiste\\Sub\\", {"C:\\Esiste\\Sub"}},
      {"C:Relativa\\Sub", {"C:Relativa", "C:Relativa\\Sub"}},
      {"\\\\server\\share\\Dati\\Ditta\\",
       {"\\\\server\\share\\Dati", "\\\\server\\share\\Dati\\Ditta"}},
      {"\\Quorvantelle3\\", {"\\Quorvantelle3"}},                // the root of the current drive
      {"\\\\altro\\share\\Dati\\", {"\\\\altro\\share\\Dati"}},  // a share is not made
      // Relative paths climb to the current directory (or the drive's).
      {"Nuovo\\AppData\\", {"Nuovo", "Nuovo\\AppData"}},
      {"ab\\x", {"ab", "ab\\x"}},
      {".\\nuovo", {".\\nuovo"}},
      {"..\\x\\nuovo", {"..\\x", "..\\x\\nuovo"}},
      {"D:nuovo\\AppData", {"D:nuovo", "D:nuovo\\AppData"}},
  };
  for (const Case& c : cases) {
    // A fresh Recorder for each case, so folders created by one case do not count as existing in
    // the next.
    Recorder recorder(existing);
    ForceDirectories(c.dir, true, recorder);
    EXPECT_EQ(recorder.created, c.created) << c.dir;
  }
}

// On the real disk separators may be mixed within one path, and DirectoryExists answers the same
// with or without a trailing separator.
TEST(WindowsPaths, FolderCreationOnTheDisk) {
  TempDir dir;
  const std::string base = dir.path().string();
  ForceDirectories(base + "\\Nuovo\\AppData/Shared\\");
  EXPECT_TRUE(fs::is_directory(dir / "Nuovo" / "AppData" / "Shared"));
  EXPECT_TRUE(DirectoryExists(base + "\\Nuovo\\AppData\\"));
  EXPECT_TRUE(DirectoryExists(base + "/Nuovo/AppData"));
  EXPECT_TRUE(DirectoryExists("C:\\"));
  EXPECT_FALSE(DirectoryExists(base + "\\Nuovo\\Manca\\"));
  ForceDirectories("C:");    // a drive alone creates nothing and raises nothing
  ForceDirectories("C:\\");  // nor does its root
}

// Names match the pattern "ft*.Dat" whatever their case; the listing order is not fixed, hence the
// sort. With both flags false the bare names come back, while the one-argument call returns folder
// plus name.
TEST(WindowsPaths, ListingMatchesNamesWithoutCase) {
  TempDir dir;
  WriteFile(dir / "FT2006.DAT", "x");
  WriteFile(dir / "ft2007.dat", "x");
  WriteFile(dir / "Altro.txt", "x");
  const std::string folder = dir.path().string() + "\\";
  std::vector<std::string> found = TrovaFile(folder + "ft*.Dat", false, false);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"FT2006.DAT", "ft2007.dat"}));
  found = TrovaFile(folder + "*.txt");
  EXPECT_EQ(found, std::vector<std::string>{folder + "Altro.txt"});
}

// At a drive root the text keeps its single backslash; below it a backslash is added. The old
// working directory is restored at the end, which still runs after a failed EXPECT.
TEST(WindowsPaths, CurrentFolderTextAtADriveRootAndBelow) {
  const fs::path old = fs::current_path();
  fs::current_path("C:\\");
  EXPECT_EQ(LeggiCartellaCorrente(), "C:\\");
  fs::current_path("C:\\windows");
  EXPECT_EQ(LeggiCartellaCorrente(), "C:\\windows\\");
  fs::current_path(old);
}

// The size check keeps substr(1, 2) and back() in range; substr(1, 2) is ":\\" after the drive
// letter. GetAppSubfolder builds below the program's folder and the folder exists afterwards.
TEST(WindowsPaths, AppFoldersLieInTheUsersApplicationData) {
  const std::string appData = GetUserAppDataFolder();
  ASSERT_GE(appData.size(), 4u);
  EXPECT_EQ(appData.substr(1, 2), ":\\");
  EXPECT_EQ(appData.back(), '\\');
  const std::string debug = GetAppSubfolder("Debug");
  EXPECT_EQ(debug, appData + "test_base\\Debug\\");
  EXPECT_TRUE(DirectoryExists(debug));
}

}  // namespace
}  // namespace rv
