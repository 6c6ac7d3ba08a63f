// The preparation against real folders: data root, tree copy, regrouping of a
// company's documents, and the faults it guards against.
#include "prepare/Preparazione.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "TestSupport.h"
#include "base/Exception.h"
#include "base/SupportFiles.h"
#include "platform/FaultPlatform.h"
#include "platform/Platform.h"
#include "prepare/Registration.h"
#include "prepare/TreeTestSupport.h"
#include "table/RecordStore.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using rv::test::ReadFile;
using rv::test::TempDir;
using rv::test::TreeListing;
using rv::test::TreeSnapshot;
using rv::test::WriteFile;

// The expected data roots are built from the same XDG variables the preparation reads, as the last
// two checks of the first DataRoot test confirm.
std::string DataHome() { return std::getenv("XDG_DATA_HOME"); }
std::string DataDirs() { return std::getenv("XDG_DATA_DIRS"); }

// The listing without the company table, which the registration writes.
std::vector<std::string> WithoutDitta(std::vector<std::string> listing) {
  std::erase_if(listing, [](const std::string& name) { return name.ends_with("Ditta.dat"); });
  return listing;
}

// A custom-installation request from dir/old to dir/new. The data root is then dir/new/AppData/
// and the old Shared tree is dir/old/Shared/.
PreparationRequest Request(const TempDir& dir, const std::string& shortName) {
  PreparationRequest request;
  request.percorsoOrigine = (dir / "old").string();
  request.tipoInstallazione = InstallationType::kCustom;
  request.percorsoPersonalizzato = (dir / "new").string();
  request.denominazioneBreve = shortName;
  return request;
}

// --- Data root ---------------------------------------------------------------

TEST(DataRoot, PerUserFolderIsCreatedForEveryType) {
  const std::string user = DataHome() + "/Quorvantelle3/";
  const std::string common = DataDirs() + "/Quorvantelle3/";
  // type is a raw byte so that an out-of-range value (7) can be cast in. That value falls back to
  // the per-user root and ignores its custom folder.
  struct Case {
    std::uint8_t type;
    std::string custom;
    std::string root;
  } cases[] = {
      {0, "", user},        {1, "", common},       {2, "/srv/Nuovo", "/srv/Nuovo/AppData/"},
      {2, "", "/AppData/"}, {7, "/ignored", user},
  };
  // Both roots are removed before each case. The first call (create = false) can then be seen to
  // create nothing, and whatever exists after the second call was made by it. Type 2 with an empty
  // custom folder gives just "/AppData/".
  for (const Case& c : cases) {
    fs::remove_all(user);
    fs::remove_all(common);
    EXPECT_EQ(TPreparazione::CartellaDati(static_cast<InstallationType>(c.type), c.custom, false),
              c.root);
    EXPECT_FALSE(fs::exists(user)) << "the plan creates nothing";
    EXPECT_EQ(TPreparazione::CartellaDati(static_cast<InstallationType>(c.type), c.custom, true),
              c.root);
    // Creating any type's root also makes the per-user folder, while only type 1 makes the
    // all-users one.
    EXPECT_TRUE(fs::is_directory(user)) << int(c.type);
    EXPECT_EQ(fs::is_directory(common), c.type == 1) << int(c.type);
  }
  EXPECT_FALSE(fs::exists("/srv/Nuovo/AppData"));  // the custom root is created by the copy
  EXPECT_EQ(TPreparazione::CartellaAppDataUtente(), DataHome() + "/");
  EXPECT_EQ(TPreparazione::CartellaAppDataComune(), DataDirs() + "/");
}

TEST(DataRoot, CustomFolderReceivesTheSharedTree) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/x.dat", "x");
  TPreparazione preparation(Request(dir, "ACME"));
  preparation.PreparaAggiornamento();
  // The root keeps its trailing separator after the AppData name.
  EXPECT_EQ(preparation.Summary().root, (dir / "new").string() + "/AppData/");
  EXPECT_EQ(ReadFile(dir / "new/AppData/Shared/Data/x.dat"), "x");
}

// --- Tree copy ---------------------------------------------------------------

class TreeCopy : public ::testing::Test {
 protected:
  // Three nested levels with one file each: a copy that stopped descending would show in both the
  // listing and the counts (3 files, 3 bytes).
  void SetUp() override {
    WriteFile(m_dir / "A/x.dat", "x");
    WriteFile(m_dir / "A/B/y.dat", "y");
    WriteFile(m_dir / "A/B/C/z.dat", "z");
  }
  // overwrite defaults to true. The flag decides whether a file already in the target is replaced
  // or kept.
  CopyStats Copy(const std::string& from, const std::string& to, bool overwrite = true) {
    return m_preparation.CopiaCartella(from, to, overwrite);
  }
  TempDir m_dir;
  // An empty request: only the copy method is used, and the problems it finds are collected in
  // this object's summary.
  TPreparazione m_preparation{PreparationRequest{}};
};

// The key a path is looked up by: one separator between names, none last; a
// path already in that form is its own key (the common case, answered without
// building a string).
TEST(PathKeyTest, CollapsesSeparatorsAndKeepsWhatIsAlreadyAKey) {
  // The platform's own separator, so the same cases run for either path style.
  const std::string s(1, kPathSeparator);
  const struct {
    std::string path, key;
  } cases[] = {
      {s + "a" + s + "b", s + "a" + s + "b"},
      {s + "a" + s + s + "b", s + "a" + s + "b"},
      {s + "a" + s + "b" + s, s + "a" + s + "b"},
      {"a" + s + s + s + "b" + s + s, "a" + s + "b"},
      {s, s},
      {"", ""},
      {"a", "a"},
#ifdef _WIN32
      {"C:/a\\b/", "C:\\a\\b"},
      {"\\\\server\\share\\\\a", "\\\\server\\share\\a"},  // a UNC path keeps its two
#else
      {s + s + "a", s + "a"},
#endif
  };
  // Each key must also map to itself: PathKey of a key gives the key back.
  for (const auto& c : cases) {
    EXPECT_EQ(PathKey(c.path), c.key) << c.path;
    EXPECT_EQ(PathKey(c.key), c.key) << c.key;
  }
  // A doubled separator at every place of a long path (the check reads the
  // path eight characters at a time), and a single one never counts.
  const std::string name(40, 'x');
  // Positions start at 2 so the doubled separator never touches the leading one. At each position
  // the path with one separator is a key and the doubled one is not, and collapsing the doubled
  // one gives back the single form.
  for (size_t at = 2; at < name.size(); ++at) {
    std::string single = s + name;
    single[at] = kPathSeparator;
    EXPECT_TRUE(IsPathKey(single)) << single;
    std::string doubled = single;
    doubled.insert(at, 1, kPathSeparator);
    EXPECT_FALSE(IsPathKey(doubled)) << doubled;
    EXPECT_EQ(PathKey(doubled), single);
  }
}

TEST_F(TreeCopy, CopiesTheWholeTreeAndNothingElse) {
  // The copy must leave the process's working directory as it was, so it is read before the copy
  // and compared after.
  const std::string cwd = TPreparazione::CartellaCorrente();
  const CopyStats stats = Copy((m_dir / "A").string(), (m_dir / "T").string());
  EXPECT_EQ(TreeListing(m_dir / "T"),
            (std::vector<std::string>{"B/", "B/C/", "B/C/z.dat", "B/y.dat", "x.dat"}));
  EXPECT_EQ(ReadFile(m_dir / "T/B/C/z.dat"), "z");
  EXPECT_EQ(stats.files, 3u);
  EXPECT_EQ(stats.bytes, 3u);
  EXPECT_EQ(stats.failed, 0u);
  EXPECT_EQ(TPreparazione::CartellaCorrente(), cwd);
  // A trailing slash on either side changes nothing.
  Copy(m_dir.Folder() + "A/", m_dir.Folder() + "T2/");
  EXPECT_EQ(TreeListing(m_dir / "T2"), TreeListing(m_dir / "T"));
}

TEST_F(TreeCopy, OverwriteFlagDecidesForExistingFiles) {
  // A target file that already exists with other content. With overwrite off it must survive and
  // be counted as kept, not as failed.
  WriteFile(m_dir / "T/x.dat", "different");
  CopyStats stats = Copy((m_dir / "A").string(), (m_dir / "T").string(), false);
  EXPECT_EQ(ReadFile(m_dir / "T/x.dat"), "different");
  EXPECT_EQ(stats.kept, 1u);
  EXPECT_EQ(stats.files, 2u);  // the walk went on
  EXPECT_EQ(stats.failed, 0u);
  // The same copy with overwrite on replaces it and counts all three files as copied.
  stats = Copy((m_dir / "A").string(), (m_dir / "T").string(), true);
  EXPECT_EQ(ReadFile(m_dir / "T/x.dat"), "x");
  EXPECT_EQ(stats.files, 3u);
}

TEST_F(TreeCopy, EmptyFoldersAndMissingSourcesCreateNothing) {
  // An empty tree, a missing source and a source that is a file: none of them may create the
  // target folder.
  fs::create_directories(m_dir / "E/empty/deeper");
  Copy((m_dir / "E").string(), (m_dir / "T").string());
  Copy((m_dir / "missing").string(), (m_dir / "T").string());
  Copy((m_dir / "A/x.dat").string(), (m_dir / "T").string());  // a file, not a folder
  EXPECT_FALSE(fs::exists(m_dir / "T"));
}

TEST_F(TreeCopy, HiddenAndReadOnlyFilesAreCopied) {
  WriteFile(m_dir / "A/.hidden", "h");
  // Mode 0444 makes the source read-only; the copy must still read it and create the target file.
  fs::permissions(m_dir / "A/B/y.dat", fs::perms(0444));
  Copy((m_dir / "A").string(), (m_dir / "T").string());
  EXPECT_EQ(ReadFile(m_dir / "T/.hidden"), "h");
  EXPECT_EQ(ReadFile(m_dir / "T/B/y.dat"), "y");
}

TEST_F(TreeCopy, ListingKeepsThePatternsFolderAndTheDotEntries) {
  const std::string cwd = TPreparazione::CartellaCorrente();
  // The listing holds full paths, including the . and .. entries. Its order is not fixed, hence
  // the sort.
  std::vector<std::string> listing = TPreparazione::ElencoFile(m_dir.Folder() + "A/*");
  std::sort(listing.begin(), listing.end());
  const std::string a = m_dir.Folder() + "A/";
  EXPECT_EQ(listing, (std::vector<std::string>{a + ".", a + "..", a + "B", a + "x.dat"}));
  // A pattern in a missing folder lists nothing, and no exception is expected.
  EXPECT_TRUE(TPreparazione::ElencoFile(m_dir.Folder() + "none/*").empty());
  EXPECT_EQ(TPreparazione::CartellaCorrente(), cwd);
}

TEST_F(TreeCopy, LinkLoopsEndAndNothingIsWrittenOutsideTheTarget) {
  fs::create_directory_symlink("..", m_dir / "A/B/C/up");          // back to B
  fs::create_directory_symlink(m_dir / "A", m_dir / "A/B/toTop");  // back to A
  fs::create_directory_symlink("self", m_dir / "A/self");          // leads nowhere
  WriteFile(m_dir / "D/d.dat", "d");
  fs::create_directory_symlink(m_dir / "D", m_dir / "A/sideways");  // not a loop
  fs::create_directory(m_dir / "T");
  fs::create_directory_symlink(m_dir / "T", m_dir / "A/intoTarget");  // into the target
  WriteFile(m_dir / "outside/keep.txt", "k");
  const auto outsideBefore = TreeSnapshot(m_dir / "outside");
  // Snapshots of the source and of an unrelated folder, which show that the copy neither changes
  // its source nor writes through a link.
  const auto sourceBefore = TreeSnapshot(m_dir / "A");

  const CopyStats stats = Copy((m_dir / "A").string(), (m_dir / "T").string());

  // Links that leave the tree copied are not followed.
  EXPECT_EQ(TreeListing(m_dir / "T"),
            (std::vector<std::string>{"B/", "B/C/", "B/C/z.dat", "B/y.dat", "x.dat"}));
  EXPECT_EQ(TreeSnapshot(m_dir / "A"), sourceBefore);
  EXPECT_EQ(TreeSnapshot(m_dir / "outside"), outsideBefore);
  EXPECT_EQ(stats.files, 3u);
  // Five failures, one for each link: two loops, one broken link, and two links leading out of the
  // tree (one of them into the target itself).
  EXPECT_EQ(stats.failed, 5u);
  std::vector<std::string> problems;
  // Paths are made relative to the temporary folder, so the expectations do not depend on where it
  // was created.
  for (const CopyProblem& p : m_preparation.Summary().problems)
    problems.push_back(std::string(ProblemKindName(p.kind)) + " " +
                       fs::path(p.source).lexically_relative(m_dir.path()).string());
  std::sort(problems.begin(), problems.end());
  EXPECT_EQ(problems, (std::vector<std::string>{"broken-link A/self", "link-loop A/B/C/up",
                                                "link-loop A/B/toTop", "outside-link A/intoTarget",
                                                "outside-link A/sideways"}));
}

TEST_F(TreeCopy, ACopyIntoItsOwnSourceEnds) {
  // The target lies inside the source: the walk must not copy its own output.
  const CopyStats stats = Copy((m_dir / "A").string(), (m_dir / "A/B/copy").string());
  EXPECT_EQ(TreeListing(m_dir / "A/B/copy"),
            (std::vector<std::string>{"B/", "B/C/", "B/C/z.dat", "B/y.dat", "x.dat"}));
  EXPECT_LE(stats.failed, 1u);  // the copy itself, when the listing already held it
}

TEST_F(TreeCopy, CopyFailuresAreCountedAndNamedAndTheWalkGoesOn) {
  // An unreadable source, a read-only target folder, a file where folder C must go, and a FIFO:
  // four different failures in one walk.
  WriteFile(m_dir / "A/B/secret.dat", "s");
  fs::permissions(m_dir / "A/B/secret.dat", fs::perms::none);
  fs::create_directories(m_dir / "T/B");
  fs::permissions(m_dir / "T/B", fs::perms(0555));  // target folder not writable
  WriteFile(m_dir / "T/B/C", "a file where a folder should be");
  // mkfifo makes a special file, which the copy must report as not a regular file rather than
  // read.
  ASSERT_EQ(::mkfifo((m_dir / "A/pipe").c_str(), 0600), 0);
  CopyStats stats;
  {
    // The permission guard covers only the copy, and the test requires it to be active before
    // relying on the permission failures.
    rv::test::ObeyFilePermissions obey;
    ASSERT_TRUE(obey.Active());
    stats = Copy((m_dir / "A").string(), (m_dir / "T").string());
  }
  fs::permissions(m_dir / "T/B", fs::perms(0755));
  EXPECT_EQ(ReadFile(m_dir / "T/x.dat"), "x");
  // Only x.dat gets through: y.dat and secret.dat fail in B, and z.dat fails because a file sits
  // where its folder C should be.
  EXPECT_EQ(stats.files, 1u);
  EXPECT_EQ(stats.failed, 4u);  // y.dat, secret.dat, C/z.dat, pipe
  std::vector<std::string> named;
  for (const CopyProblem& p : m_preparation.Summary().problems) {
    named.push_back(std::string(ProblemKindName(p.kind)) + " " +
                    fs::path(p.source).lexically_relative(m_dir.path()).string());
    EXPECT_FALSE(p.reason.empty());
  }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named,
            (std::vector<std::string>{"copy-failed A/B/C/z.dat", "copy-failed A/B/secret.dat",
                                      "copy-failed A/B/y.dat", "not-regular-file A/pipe"}));
}

TEST_F(TreeCopy, AFullDiskIsAFailureAndLeavesNoHalfFile) {
  // A 256 KiB file against a 64 KiB limit on file size, so the write fails partway through.
  WriteFile(m_dir / "A/big.dat", std::string(256 * 1024, 'b'));
  CopyStats stats;
  {
    rv::test::FileSizeLimit limit(64 * 1024);
    stats = Copy((m_dir / "A").string(), (m_dir / "T").string());
  }
  // The three small files still copy. The big one counts as one failure, and no truncated file is
  // left at its target.
  EXPECT_EQ(stats.files, 3u);
  EXPECT_EQ(stats.failed, 1u);
  EXPECT_FALSE(fs::exists(m_dir / "T/big.dat"));
  ASSERT_EQ(m_preparation.Summary().problems.size(), 1u);
  EXPECT_EQ(m_preparation.Summary().problems[0].target, (m_dir / "T/big.dat").string());
}

// --- The preparation ---------------------------------------------------------

TEST(Preparation, RegroupsTheCompanysDocuments) {
  TempDir dir;
  // The years run from 2006 to the year after the current one (2030 here).
  for (const char* name : {"FT2010.dat", "PV2015.dat", "AltroFatture.DAT", "FT2005.dat",
                           "DT2032.dat", "ft2011.dat", "Other.dat"}) {
    WriteFile(dir / "old/Shared/Data" / name, name);
  }
  WriteFile(dir / "old/Shared/FT/a.txt", "a");
  WriteFile(dir / "old/Shared/FT/sub/b.txt", "b");
  WriteFile(dir / "old/Shared/PV/p.txt", "p");
  WriteFile(dir / "old/Shared/Modelli/m.txt", "m");
  // A document folder only the data root has, from an earlier run.
  WriteFile(dir / "new/AppData/Shared/DT/earlier.txt", "e");

  PreparationRequest request = Request(dir, "ACME");
  // annoCorrente fixes the current year, so the yearly range does not depend on the clock.
  request.annoCorrente = 2030;
  TPreparazione preparation(request);
  preparation.PreparaAggiornamento();
  const PreparationSummary& summary = preparation.Summary();

  const fs::path root = dir / "new/AppData";
  // The company folder receives the three document folders, including DT, which only the data root
  // had, plus the yearly files in range and AltroFatture.DAT.
  EXPECT_EQ(WithoutDitta(TreeListing(root / "Shared/Data/ACME")),
            (std::vector<std::string>{"AltroFatture.DAT", "DT/", "DT/earlier.txt", "FT/",
                                      "FT/a.txt", "FT/sub/", "FT/sub/b.txt", "FT2010.dat", "PV/",
                                      "PV/p.txt", "PV2015.dat"}));
  EXPECT_EQ(ReadFile(root / "Shared/Data/ACME/FT2010.dat"), "FT2010.dat");
  for (const char* name : {"FT2005.dat", "DT2032.dat", "ft2011.dat", "Other.dat", "FT2010.dat"})
    EXPECT_TRUE(fs::exists(root / "Shared/Data" / name)) << name;  // nothing is moved
  EXPECT_EQ(ReadFile(root / "Shared/Modelli/m.txt"), "m");

  EXPECT_TRUE(summary.sharedFound);
  // 11 files: the seven data files, plus four in the FT, PV and Modelli folders.
  EXPECT_EQ(summary.shared.files, 11u);
  // Seven regrouped files: FT2010, PV2015 and AltroFatture; three files from FT and PV; and DT's
  // earlier file.
  EXPECT_EQ(summary.regroupedTotal.files, 7u);
  EXPECT_EQ(summary.regrouped.size(), 6u);  // FT, DT, PV, FT2010, PV2015, AltroFatture
  EXPECT_TRUE(summary.registrationRan);
  EXPECT_EQ(summary.problemCount, 0u);
  EXPECT_EQ(summary.Status(), RunStatus::kSuccess);
  EXPECT_EQ(summary.companyFolder, root.string() + "/Shared/Data/ACME/");
}

// The old tree has only FT, so no empty DT or PV folder is made in the company folder.
TEST(Preparation, WithoutDocumentFoldersNoneIsCreated) {
  TempDir dir;
  WriteFile(dir / "old/Shared/FT/a.txt", "a");
  TPreparazione preparation(Request(dir, "ACME"));
  preparation.PreparaAggiornamento();
  const fs::path company = dir / "new/AppData/Shared/Data/ACME";
  EXPECT_TRUE(fs::is_directory(company / "FT"));
  EXPECT_FALSE(fs::exists(company / "DT"));
  EXPECT_FALSE(fs::exists(company / "PV"));
}

// A second run on the same object copies again over both the data root and the company folder, so
// edits made between the runs are lost.
TEST(Preparation, RunningAgainBringsBackTheOldContent) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "original");
  TPreparazione preparation(Request(dir, "ACME"));
  preparation.PreparaAggiornamento();
  WriteFile(dir / "new/AppData/Shared/Data/FT2010.dat", "edited");
  WriteFile(dir / "new/AppData/Shared/Data/ACME/FT2010.dat", "edited");
  preparation.PreparaAggiornamento();
  EXPECT_EQ(ReadFile(dir / "new/AppData/Shared/Data/FT2010.dat"), "original");
  EXPECT_EQ(ReadFile(dir / "new/AppData/Shared/Data/ACME/FT2010.dat"), "original");
  EXPECT_EQ(preparation.Summary().Status(), RunStatus::kSuccess);
}

// An empty short name once made Shared/Data itself the company folder and
// wrote "" over the last company's short name, and ended with success.
TEST(Preparation, AnEmptyShortNameLeavesAnEarlierRunAsItWas) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft");
  WriteFile(dir / "old/Shared/DT/d.txt", "d");
  // A first successful run sets up the earlier state, including a company table holding this short
  // name.
  ASSERT_EQ(EseguiPreparazione(Request(dir, "ACME"), false).Status(), RunStatus::kSuccess);
  const auto before = TreeSnapshot(dir.path());
  // Both the real run and the dry run must refuse the empty name and leave the whole temporary
  // tree unchanged.
  for (const bool dry : {false, true}) {
    const PreparationSummary summary = EseguiPreparazione(Request(dir, ""), dry);
    EXPECT_EQ(summary.Status(), RunStatus::kStopped);
    EXPECT_TRUE(summary.error.starts_with("Denominazione breve non valida: è vuota."))
        << summary.error;
    EXPECT_EQ(TreeSnapshot(dir.path()), before);
  }
  // The registration plan still reads the first run's short name as the previous one, so nothing
  // was written over it.
  EXPECT_EQ(PianificaRegistrazione((dir / "new/AppData/Shared/Data/Ditta.dat").string(), "ACME")
                .previousShortName,
            "ACME");
}

TEST(Preparation, MissingSharedFolderEndsWithAWarning) {
  TempDir dir;
  // The old installation exists but has no Shared folder.
  fs::create_directories(dir / "old");
  TPreparazione preparation(Request(dir, "ACME"));
  preparation.PreparaAggiornamento();
  const PreparationSummary& summary = preparation.Summary();
  EXPECT_FALSE(summary.sharedFound);
  // The company folder and the registration still happen; the missing tree is one kSharedMissing
  // problem, not an error.
  EXPECT_TRUE(fs::is_directory(dir / "new/AppData/Shared/Data/ACME"));
  EXPECT_TRUE(summary.registrationRan);
  ASSERT_EQ(summary.problems.size(), 1u);
  EXPECT_EQ(summary.problems[0].kind, CopyProblem::Kind::kSharedMissing);
  EXPECT_EQ(summary.Status(), RunStatus::kProblems);
}

TEST(Preparation, TheOldInstallationIsNeverChanged) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft");
  WriteFile(dir / "old/Shared/Data/AltroFatture.DAT", "a");
  // The old tree already holds a company folder named like the first short name, and it too must
  // stay as it was.
  WriteFile(dir / "old/Shared/Data/ACME/stale.dat", "a company folder the old tree had");
  WriteFile(dir / "old/Shared/FT/x.txt", "x");
  WriteFile(dir / "old/Shared/.hidden", "h");
  fs::permissions(dir / "old/Shared/FT/x.txt", fs::perms(0444));
  // A loop link and a relative link to a file; the file link is expected to be copied as the
  // content of its target.
  fs::create_directory_symlink("..", dir / "old/Shared/FT/loop");
  fs::create_symlink("../Data/FT2010.dat", dir / "old/Shared/FT/linked.dat");
  WriteFile(dir / "old/Program.exe", "exe");
  // Two short names, each run twice in a row, with the old tree's snapshot compared after each
  // pair of runs.
  for (const std::string name : {"ACME", "ROSSI"}) {
    const auto before = TreeSnapshot(dir / "old");
    TPreparazione preparation(Request(dir, name));
    preparation.PreparaAggiornamento();
    preparation.PreparaAggiornamento();
    EXPECT_EQ(TreeSnapshot(dir / "old"), before) << name;
    EXPECT_EQ(ReadFile(dir / "new/AppData/Shared/FT/linked.dat"), "ft");
  }
}

TEST(Preparation, UnsafeShortNamesAreRefusedBeforeAnythingIsTouched) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft");
  const std::string user = DataHome() + "/Quorvantelle3";
  // The first row covers dot names, separators, a drive name, characters Windows reserves, and the
  // control characters tab, NUL and 0x1F; the groups below are explained by their own comments.
  const std::vector<std::string> refused = {
      "..", ".", "a/b", "/etc", "a\\b", "C:", "a*", "a?", "a\"b", "a<b", "a>b", "a|b",
      std::string("a\tb"), std::string("a\0b", 3), std::string("\x1f"),
      // Windows device names, with or without an extension, and a final dot or blank.
      "CON", "con.txt", "Lpt1", "PRN", "aux", "NUL.tar.gz", "COM1", "com9.dat", "LPT9", "nul .txt",
      "ACME.", "ACME ", " ", "a.b.", " ACME",
      // Superscript digits and 0 after COM and LPT, the console's names; DEL and C1.
      "COM\u00B9", "com\u00B2.txt", "LPT\u00B3", "COM0", "lpt0", "CONIN$", "CONOUT$.x",
      std::string("a\x7F"), "a\u0085", "\u009F",
      // The files beside the company folder.
      "Ditta.dat", "ditta.DAT", "AltroFatture.DAT", "ALTROFATTURE.dat", "FT2012.dat", "dt2030.DAT",
      "PV1.dat",
      // Named differently by the folder and by the table: nothing, too long, a
      // character the table's code page lacks.
      "", std::string(33, 'L'),
      "\xC5\x81\xC3\x93"
      "D\xC5\xB9",
      "Caff\xE8"};
  for (const std::string& name : refused) {
    // The per-user root is removed before each case, so its absence afterwards shows that the
    // refusal came before any data root was made.
    fs::remove_all(user);
    TPreparazione preparation(Request(dir, name));
    EXPECT_THROW(preparation.PreparaAggiornamento(), Exception) << name;
    EXPECT_NE(preparation.Summary().error.find("Denominazione breve non valida"),
              std::string::npos);
    EXPECT_EQ(preparation.Summary().Status(), RunStatus::kStopped);
    EXPECT_FALSE(fs::exists(dir / "new")) << name;
    EXPECT_FALSE(fs::exists(user)) << name;
    // The dry run refuses the name in the same way.
    EXPECT_THROW(preparation.PianificaAggiornamento(), Exception) << name;
  }
  // Near misses of the refused rules, such as COM10, a device name inside a longer name, names
  // that only resemble the yearly or table files, and exactly 32 characters.
  const std::vector<std::string> accepted = {
      "ACME",       "Società Srl", "a.b",         "..a",        std::string(32, 'n'),
      "CONTO",      "COM10",       "LPT",         "xcon",       "AUXI.txt",
      "A CON",      "COM\u00B4",   "CONIN",       "CONIN$X",    "Ditta",
      "Ditta.dat2", "FT",          "FT2012",      "FT2012.txt", "FTX2012.dat",
      "FT.dat",     "FT20a2.dat",  "XFT2012.dat", "Altro"};
  for (const std::string& name : accepted) {
    // Only the check itself runs here, without a preparation.
    EXPECT_NO_THROW(TPreparazione::VerificaDenominazioneBreve(name)) << name;
  }
}

TEST(Preparation, ADataRootAnotherRunHoldsIsLeftAlone) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft");
  WriteFile(dir / "new/AppData/Shared/Data/FT2010.dat", "the first run's copy");
  const std::string root = (dir / "new/AppData").string();
  // Another holder of the data root's lock, as a concurrent run would hold it.
  auto held = test::LockFolderAt(root);
  ASSERT_TRUE(held.lock);
  const auto before = TreeSnapshot(dir.path());
  TPreparazione preparation(Request(dir, "ACME"));
  // Both the real run and the plan must throw, mark the root busy, stop at kBusy with the root's
  // path, and leave every file as it was.
  for (const bool dry : {false, true}) {
    EXPECT_THROW(dry ? preparation.PianificaAggiornamento() : preparation.PreparaAggiornamento(),
                 Exception);
    const PreparationSummary& summary = preparation.Summary();
    EXPECT_TRUE(summary.dataRootBusy) << dry;
    EXPECT_EQ(summary.Status(), RunStatus::kStopped);
    EXPECT_NE(summary.error.find("Un'altra preparazione"), std::string::npos);
    EXPECT_EQ(summary.stop.step, PreparationSummary::RunStop::Step::kBusy);
    EXPECT_EQ(summary.stop.path, root + "/");
    EXPECT_EQ(TreeSnapshot(dir.path()), before) << dry;
  }
  // Once the lock is released, the same object runs through and regroups the file.
  held.lock.reset();
  preparation.PreparaAggiornamento();
  EXPECT_FALSE(preparation.Summary().dataRootBusy);
  EXPECT_EQ(ReadFile(dir / "new/AppData/Shared/Data/ACME/FT2010.dat"), "ft");
  // The run let its lock go at its end.
  EXPECT_TRUE(test::LockFolderAt(root).lock);
}

// Two runs into one data root exclude each other while the first one copies,
// and the first leaves nothing of its own in the data root.
TEST(Preparation, TwoRunsIntoOneDataRootExcludeEachOtherAndLeaveNothingBehind) {
  TempDir dir;
  // Five files give the progress callback a moment (the second file copied) at which the first run
  // still holds the lock.
  for (int i = 0; i < 5; ++i)
    WriteFile(dir / "old/Shared/Data" / ("f" + std::to_string(i) + ".dat"), "x");
  std::vector<PreparationSummary> during;
  const PreparationSummary first =
      EseguiPreparazione(Request(dir, "ACME"), false, [&](const CopyProgress& progress) {
        // From inside the first run's callback, a real run and a dry run with another short name
        // start on the same thread; both must find the root busy.
        if (progress.phase == CopyProgress::Phase::kCopyingShared && progress.done == 2) {
          during.push_back(EseguiPreparazione(Request(dir, "ROSSI"), false));
          during.push_back(EseguiPreparazione(Request(dir, "ROSSI"), true));
        }
      });
  EXPECT_EQ(first.Status(), RunStatus::kSuccess) << SummaryText(first);
  ASSERT_EQ(during.size(), 2u);
  for (const PreparationSummary& second : during) {
    EXPECT_TRUE(second.dataRootBusy);
    EXPECT_EQ(second.stop.step, PreparationSummary::RunStop::Step::kBusy);
    // Neither of the busy runs reaches the registration, and no second company folder is made.
    EXPECT_FALSE(second.registrationRan);
  }
  EXPECT_FALSE(fs::exists(dir / "new/AppData/Shared/Data/ROSSI"));
  // Only what the new version expects: the Shared tree.
  std::vector<std::string> names;
  // Afterwards the data root must hold only Shared, so the first run's lock leaves nothing behind
  // in it.
  for (const auto& entry : fs::directory_iterator(dir / "new/AppData"))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Shared"});
}

// A data root that cannot be created stops the run before anything is
// copied, naming the folder and the cause in a few Italian words.
TEST(Preparation, ADataRootThatCannotBeCreatedSaysWhichFolderAndWhy) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft");
  // A file at dir/file makes it impossible to create both a folder below it and a folder with its
  // own name.
  WriteFile(dir / "file", "in the way");
  fs::create_directories(dir / "locked");
  fs::permissions(dir / "locked", fs::perms(0555));
  // A 300-character name, too long for one path component, which gives the path-too-long cause.
  const std::string name(300, 'n');
  // Only the cases with a file in the way are foreseen by the dry run. Permission, length and
  // injected errors show up only when the folder is actually created.
  const struct {
    std::string custom;  // the custom folder
    std::string failed;  // the folder that could not be made
    std::string cause;
    std::function<void(test::FaultPlatform&)> fault;
    bool foreseen;  // the dry run says so too
  } cases[] = {
      {dir.Folder() + "locked/nuovo", dir.Folder() + "locked/nuovo", "permesso negato", {}, false},
      {dir.Folder() + "file/nuovo",
       dir.Folder() + "file",
       "c'è già un file con questo nome",
       {},
       true},
      {dir.Folder() + "file", dir.Folder() + "file", "c'è già un file con questo nome", {}, true},
      {dir.Folder() + name, dir.Folder() + name, "percorso troppo lungo", {}, false},
      {dir.Folder() + "ro", dir.Folder() + "ro", "il disco è di sola lettura",
       [](test::FaultPlatform& f) { f.FailCreateFolder("ro", EROFS); }, false},
      {dir.Folder() + "full/nuovo", dir.Folder() + "full", "disco pieno",
       [](test::FaultPlatform& f) { f.FailCreateFolder("full", ENOSPC); }, false},
      {dir.Folder() + "odd", dir.Folder() + "odd", std::strerror(EXDEV),
       [](test::FaultPlatform& f) { f.FailCreateFolder("odd", EXDEV); }, false},
  };
  const auto before = TreeSnapshot(dir.path());
  for (const auto& c : cases) {
    PreparationRequest request = Request(dir, "ACME");
    request.percorsoPersonalizzato = c.custom;
    const std::string root = c.custom + "/AppData/";
    // The failed folder is named in parentheses only when it differs from the root. For
    // "file/nuovo" the message names the root and adds the "file" folder.
    const std::string where = c.failed + "/" == root ? "" : " (\"" + c.failed + "\")";
    const std::string message =
        "Impossibile creare la cartella dei dati \"" + root + "\": " + c.cause + where + ".";
    // Each case runs once for real and once as a plan, both under the same faults and the same
    // permission guard.
    PreparationSummary run, plan;
    {
      test::InstallFaults faults;
      // The injected fault makes the creation of the named folder fail with its errno. EXDEV has
      // no Italian wording here, so its expected cause is strerror's text.
      if (c.fault) c.fault(*faults);
      rv::test::ObeyFilePermissions obey;
      ASSERT_TRUE(obey.Active());
      run = EseguiPreparazione(request, false);
      plan = EseguiPreparazione(request, true);
    }
    EXPECT_EQ(run.error, message);
    EXPECT_EQ(run.Status(), RunStatus::kStopped);
    EXPECT_EQ(run.stop.step, PreparationSummary::RunStop::Step::kDataRoot) << c.custom;
    // The stop path is the folder that failed, which is the root itself whenever where is empty.
    EXPECT_EQ(run.stop.path, where.empty() ? root : c.failed);
    EXPECT_EQ(CauseText(run.stop.cause), c.cause);
    // The run copied nothing and never reached the company table.
    EXPECT_EQ(run.shared.files, 0u);
    EXPECT_EQ(run.companyTable.file, "");
    EXPECT_EQ(TreeSnapshot(dir.path()), before) << c.custom;
    EXPECT_EQ(plan.error, c.foreseen ? message : "") << c.custom;
  }
}

// The all-users data root in a folder the user cannot write: the message
// names it (it once read "Impossibile bloccare ...: No such file or directory").
TEST(Preparation, AnAllUsersDataRootThatCannotBeCreatedIsNamed) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft");
  fs::create_directories(dir / "common");
  // The parent of the all-users root is read-only, and XDG_DATA_DIRS points at it only for this
  // run.
  fs::permissions(dir / "common", fs::perms(0555));
  const std::string dataDirs = DataDirs();
  ::setenv("XDG_DATA_DIRS", (dir / "common").c_str(), 1);
  PreparationRequest request = Request(dir, "ACME");
  request.tipoInstallazione = InstallationType::kAllUsers;
  PreparationSummary summary;
  {
    rv::test::ObeyFilePermissions obey;
    ASSERT_TRUE(obey.Active());
    summary = EseguiPreparazione(request, false);
  }
  ::setenv("XDG_DATA_DIRS", dataDirs.c_str(), 1);
  const std::string root = (dir / "common/Quorvantelle3/").string();
  EXPECT_EQ(summary.error,
            "Impossibile creare la cartella dei dati \"" + root + "\": permesso negato.");
  EXPECT_EQ(summary.stop.path, root);
  EXPECT_FALSE(fs::exists(root));
}

// The folder and the company table name the company alike: a name as long
// as the table keeps, and characters beyond ASCII that its code page holds.
TEST(Preparation, TheFolderAndTheTableNameTheCompanyAlike) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft");
  // A name of exactly 32 characters and one with characters beyond ASCII. Each must name the
  // folder and be read back from the table unchanged.
  for (const std::string& name :
       {std::string(32, 'L'), std::string("Societ\xC3\xA0 Caff\xC3\xA8 \xE2\x82\xAC & C")}) {
    TPreparazione preparation(Request(dir, name));
    preparation.PreparaAggiornamento();
    EXPECT_TRUE(fs::exists(dir / "new/AppData/Shared/Data" / name / "FT2010.dat")) << name;
    EXPECT_EQ(PianificaRegistrazione((dir / "new/AppData/Shared/Data/Ditta.dat").string(), name)
                  .previousShortName,
              name);
  }
}

TEST(Preparation, ADataRootOverlappingTheOldSharedTreeIsRefused) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft");
  struct Case {
    std::string origin, custom;
  } cases[] = {
      {(dir / "old").string(), (dir / "old/Shared/inside").string()},  // target inside the old tree
      {(dir / "old/Shared/Data/..").string() + "/..", (dir / "old/Shared/Data/x").string()},
      {(dir / "new/AppData/Shared/Data/x").string(), (dir / "new").string()},  // old inside new
  };
  // Gives the third case's origin a real Shared tree inside the data root.
  WriteFile(dir / "new/AppData/Shared/Data/x/Shared/f.dat", "f");
  // viaLink is a second path to the old installation, used by the linked cases below.
  fs::create_directory_symlink(dir / "old", dir / "viaLink");
  // Each pair overlaps: the data root inside the old Shared tree, the same reached through "..",
  // and the old origin inside the new data root.
  for (const Case& c : cases) {
    PreparationRequest request{c.origin, InstallationType::kCustom, c.custom, "ACME"};
    const auto before = TreeSnapshot(dir.path());
    TPreparazione preparation(request);
    EXPECT_THROW(preparation.PreparaAggiornamento(), Exception) << c.origin << " " << c.custom;
    EXPECT_EQ(TreeSnapshot(dir.path()), before);
  }
  // The same folder reached through a link; the old Shared tree a link into
  // the data root.
  fs::create_directories(dir / "other");
  fs::create_directory_symlink(dir / "new/AppData/Shared/Data", dir / "other/Shared");
  const Case linked[] = {
      {(dir / "viaLink").string(), (dir / "old/Shared/x").string()},
      {(dir / "viaLink").string(), (dir / "old/Programmi").string()},
      {(dir / "old").string(), (dir / "viaLink/Programmi").string()},
      {(dir / "other").string(), (dir / "new").string()},
  };
  // The overlap must still be found through links. The refusal stops at the kRefused step with the
  // overlap message, and nothing is touched.
  for (const Case& c : linked) {
    PreparationRequest request{c.origin, InstallationType::kCustom, c.custom, "A"};
    const auto before = TreeSnapshot(dir.path());
    TPreparazione preparation(request);
    EXPECT_THROW(preparation.PreparaAggiornamento(), Exception) << c.origin << " " << c.custom;
    EXPECT_NE(preparation.Summary().error.find("coincidono o sono una dentro l'altra"),
              std::string::npos);
    EXPECT_EQ(preparation.Summary().stop.step, PreparationSummary::RunStop::Step::kRefused);
    EXPECT_EQ(TreeSnapshot(dir.path()), before);
  }
}

// The window passes full paths, but the preparation itself takes a relative
// custom folder against the working directory too, its first level missing.
TEST(Preparation, RelativeCustomFolderWithoutItsFirstLevelIsMade) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft");
  // A relative origin and a relative custom folder, resolved against the working directory that
  // InDirectory sets for the run.
  PreparationRequest request{"old", InstallationType::kCustom, "Nuovo", "ACME"};
  TPreparazione preparation(request);
  {
    const rv::test::InDirectory inside(dir.path());
    EXPECT_NO_THROW(preparation.PreparaAggiornamento());
  }
  EXPECT_EQ(preparation.Summary().Status(), RunStatus::kSuccess) << preparation.Summary().error;
  EXPECT_EQ(ReadFile(dir / "Nuovo/AppData/Shared/Data/ACME/FT2010.dat"), "ft");
  EXPECT_TRUE(preparation.Summary().registrationRan);
}

TEST(Preparation, RunsOnAWorkerThreadAndReportsProgress) {
  TempDir dir;
  // Thirty data files of 100 bytes and one yearly file of 2 bytes: 31 shared files and 3002 bytes,
  // and the regrouping copies FT2012.dat once more.
  for (int i = 0; i < 30; ++i)
    WriteFile(dir / "old/Shared/Data" / ("f" + std::to_string(i) + ".dat"), std::string(100, 'x'));
  WriteFile(dir / "old/Shared/Data/FT2012.dat", "ft");
  std::vector<CopyProgress> seen;
  const std::string cwd = TPreparazione::CartellaCorrente();
  // The run and its callback happen on another thread, and the vector is read only after join.
  std::thread worker([&] {
    TPreparazione preparation(Request(dir, "ACME"),
                              [&](const CopyProgress& progress) { seen.push_back(progress); });
    preparation.PreparaAggiornamento();
  });
  worker.join();
  EXPECT_EQ(TPreparazione::CartellaCorrente(), cwd);
  ASSERT_FALSE(seen.empty());
  std::uint64_t copied = 0, lastDone = 0, bytes = 0;
  // During the shared copy each report carries the total of 31, and the done count rises by one
  // per file.
  for (const CopyProgress& p : seen) {
    if (p.phase != CopyProgress::Phase::kCopyingShared) continue;
    EXPECT_EQ(p.total, 31u);
    EXPECT_EQ(p.done, lastDone + 1);
    lastDone = p.done;
    bytes = p.bytes;
    ++copied;
  }
  EXPECT_EQ(copied, 31u);
  EXPECT_EQ(bytes, 3002u);
  EXPECT_EQ(seen.back().phase, CopyProgress::Phase::kDone);
  // The regrouping counts its folders and yearly names as steps, and reports
  // each file it copies too; the run's counts go on over both copies.
  std::uint64_t steps = 0, runFiles = 0;
  std::vector<std::string> regroupedFiles;
  // The run-wide file count never drops and grows by at most one per report, across both the
  // shared copy and the regrouping.
  for (const CopyProgress& p : seen) {
    EXPECT_GE(p.runFiles, runFiles);
    EXPECT_LE(p.runFiles, runFiles + 1);
    if (p.phase == CopyProgress::Phase::kRegrouping) {
      if (p.runFiles > runFiles) regroupedFiles.push_back(fs::path(p.current).filename().string());
      steps = p.done;
    }
    runFiles = p.runFiles;
  }
  // 3 counts the document folders FT, DT and PV, and each yearly name from FileRaggruppati adds
  // one step.
  EXPECT_EQ(steps, 3 + TPreparazione::FileRaggruppati().size());
  EXPECT_EQ(regroupedFiles, std::vector<std::string>{"FT2012.dat"});
  // 32 files in all: the 31 shared files plus FT2012.dat again, whose 2 bytes are added to the
  // byte count likewise.
  EXPECT_EQ(seen.back().runFiles, 32u);
  EXPECT_EQ(seen.back().runBytes, 3002u + 2u);
}

TEST(Preparation, DryRunChangesNothingAndForeseesTheRun) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft2010");
  WriteFile(dir / "old/Shared/Data/DT2015.dat", "dt");
  WriteFile(dir / "old/Shared/FT/a.txt", "aaa");
  WriteFile(dir / "old/Shared/Modelli/m.txt", "m");
  // The loop link gives the run one problem, so both the plan and the run end with problems.
  fs::create_directory_symlink("..", dir / "old/Shared/FT/loop");
  // Content already in the data root, so the plan's regrouping counts must include what the real
  // copy would find there.
  WriteFile(dir / "new/AppData/Shared/PV/earlier.txt", "e");
  WriteFile(dir / "new/AppData/Shared/Data/PV2019.dat", "pv");
  // The per-user root is removed so the plan can be seen not to create it.
  const std::string user = DataHome() + "/Quorvantelle3";
  fs::remove_all(user);
  const auto before = TreeSnapshot(dir.path());

  TPreparazione plan(Request(dir, "ACME"));
  plan.PianificaAggiornamento();
  EXPECT_EQ(TreeSnapshot(dir.path()), before);
  EXPECT_FALSE(fs::exists(user));

  TPreparazione run(Request(dir, "ACME"));
  run.PreparaAggiornamento();
  const PreparationSummary& planned = plan.Summary();
  const PreparationSummary& done = run.Summary();
  EXPECT_TRUE(planned.dryRun);
  EXPECT_EQ(planned.shared.files, done.shared.files);
  EXPECT_EQ(planned.shared.bytes, done.shared.bytes);
  EXPECT_EQ(planned.regroupedTotal.files, done.regroupedTotal.files);
  EXPECT_EQ(planned.regroupedTotal.bytes, done.regroupedTotal.bytes);
  ASSERT_EQ(planned.regrouped.size(), done.regrouped.size());
  // The regrouped items must match name by name and in the same order.
  for (size_t i = 0; i < planned.regrouped.size(); ++i) {
    EXPECT_EQ(planned.regrouped[i].name, done.regrouped[i].name);
    EXPECT_EQ(planned.regrouped[i].stats.files, done.regrouped[i].stats.files);
  }
  EXPECT_EQ(planned.problemCount, done.problemCount);  // the loop, once
  EXPECT_EQ(planned.Status(), RunStatus::kProblems);
  EXPECT_TRUE(planned.registrationRan);
  EXPECT_EQ(planned.companyTable.file,
            (dir / "new/AppData/Shared/Data/Ditta.dat").string());  // none in the old tree
}

TEST(Preparation, DryRunAnalysesTheCompanyTableTheCopyWouldBring) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/Ditta.dat", "not a table");
  TPreparazione plan(Request(dir, "ACME"));
  plan.PianificaAggiornamento();
  // Named where the run finds it, read from where the copy would bring it.
  EXPECT_EQ(plan.Summary().companyTable.file, (dir / "new/AppData/Shared/Data/Ditta.dat").string());
  EXPECT_EQ(plan.Summary().companyTable.error, "Invalid stream format");
  EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST(Preparation, AnUnreadableCompanyTableIsNamedAndLeftAsCopied) {
  TempDir dir;
  // Unlike the plain-text file above, this one passes the stream format check and fails on a
  // property value instead.
  WriteFile(dir / "old/Shared/Data/Ditta.dat", "TPF0 damaged");
  const PreparationSummary summary = EseguiPreparazione(Request(dir, "ACME"), false);
  const std::string file = (dir / "new/AppData/Shared/Data/Ditta.dat").string();
  // The copied table is left byte for byte, and the stop is at the company-table step with the
  // file's path.
  EXPECT_EQ(ReadFile(file), "TPF0 damaged");
  EXPECT_EQ(summary.Status(), RunStatus::kStopped);
  const std::string text = SummaryText(summary);
  for (const std::string& line : std::vector<std::string>{
           "Company table: " + file + "\n", "  cannot be read: Invalid property value\n",
           "  left exactly as copied; the short name was not written\n",
           "Result: stopped by an error: Invalid property value\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  // No new table was made in place of the unreadable one.
  EXPECT_EQ(text.find("created new"), std::string::npos);
  const auto json = nlohmann::json::parse(SummaryJson(summary))["companyTable"];
  EXPECT_EQ(json["file"], file);
  EXPECT_EQ(json["fileExisted"], true);
  EXPECT_EQ(json["rewritten"], false);
  EXPECT_EQ(json["registered"], false);
  EXPECT_EQ(json["failedStep"], "read");
  EXPECT_EQ(json["error"], "Invalid property value");
  EXPECT_EQ(summary.stop.step, PreparationSummary::RunStop::Step::kCompanyTable);
  EXPECT_EQ(summary.stop.path, file);
}

// A company table whose records would pass the table memory bound fails as
// any unreadable one: named, status 2, the copied file left byte for byte.
TEST(Preparation, ACompanyTableTooLargeForMemoryIsLeftAsCopied) {
  TempDir dir;
  // A regression input whose records would need more memory than the bound set below.
  const std::string crafted = ReadFile(std::string(RV_SOURCE_DIR) +
                                       "/tests/fuzz/regressions/table_load/"
                                       "nulls-256-string8192-2000-records");
  WriteFile(dir / "old/Shared/Data/Ditta.dat", crafted);
  // A bound of 16 << 20 bytes (16 MiB) applies during this run only and is set back to 0 right
  // after.
  SetTableMemoryLimit(size_t{16} << 20);
  const PreparationSummary summary = EseguiPreparazione(Request(dir, "ACME"), false);
  SetTableMemoryLimit(0);
  EXPECT_EQ(ReadFile(dir / "new/AppData/Shared/Data/Ditta.dat"), crafted);
  EXPECT_EQ(summary.Status(), RunStatus::kStopped);
  EXPECT_TRUE(summary.error.starts_with("Out of memory: ")) << summary.error;
  EXPECT_EQ(summary.companyTable.failedStep, CompanyTableStep::kRead);
  EXPECT_FALSE(summary.companyTable.registered);
}

TEST(Preparation, EseguiPreparazioneLogsRealRunsOnly) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft");
  // The log folder under the per-user data home, removed first so the dry run can be seen to write
  // no log.
  const fs::path debug = fs::path(DataHome()) / "test_prepare/Debug";
  fs::remove_all(debug);
  PreparationSummary plan = EseguiPreparazione(Request(dir, "ACME"), true);
  EXPECT_FALSE(fs::exists(debug));
  PreparationSummary summary = EseguiPreparazione(Request(dir, "ACME"), false);
  EXPECT_EQ(summary.Status(), RunStatus::kSuccess);
  // The log is named after today's date, so the test reads the file that today's real run wrote.
  const fs::path log = debug / ("Log_" + DatedName(LocalToday(), true) + ".log");
  const std::string text = ReadFile(log);
  // Log lines end in CRLF and start after a prefix that ends in a colon and a space.
  EXPECT_NE(text.find(": RuViziziv 1.2.0: preparation\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Result: success\r\n"), std::string::npos);
  // A refused run is logged too, into the same day's file.
  const PreparationSummary refused = EseguiPreparazione(Request(dir, "a/b"), false);
  EXPECT_EQ(refused.Status(), RunStatus::kStopped);
  EXPECT_NE(ReadFile(log).find("Result: stopped by an error: Denominazione breve non valida"),
            std::string::npos);
}

TEST(Preparation, ACompanyTableThatFailedToCopyIsNotRegistered) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/Ditta.dat", "the old companies");
  // The source table cannot be read, so with permissions enforced its copy fails.
  fs::permissions(dir / "old/Shared/Data/Ditta.dat", fs::perms::none);
  rv::test::ObeyFilePermissions obey;
  ASSERT_TRUE(obey.Active());
  TPreparazione preparation(Request(dir, "ACME"));
  preparation.PreparaAggiornamento();
  const PreparationSummary& summary = preparation.Summary();
  // No company table made of the short name alone in place of the real one.
  EXPECT_FALSE(fs::exists(dir / "new/AppData/Shared/Data/Ditta.dat"));
  EXPECT_FALSE(summary.registrationRan);
  // The data are not ready: the run stopped at the table's copy, and the file
  // is one problem, its failed copy with its cause.
  EXPECT_EQ(summary.Status(), RunStatus::kStopped);
  const PreparationSummary::RunStop stop = summary.Stopped();
  EXPECT_EQ(stop.step, PreparationSummary::RunStop::Step::kCopy);
  EXPECT_EQ(stop.path, (dir / "new/AppData/Shared/Data/Ditta.dat").string());
  EXPECT_EQ(CauseText(stop.cause), "permesso negato");
  ASSERT_EQ(summary.problemCount, 1u) << SummaryText(summary);
  EXPECT_EQ(fs::path(summary.problems[0].source).filename(), "Ditta.dat");
  EXPECT_EQ(CauseText(summary.problems[0].cause), "permesso negato");
  EXPECT_EQ(summary.companyTable.failedStep, CompanyTableStep::kCopy);
  EXPECT_EQ(summary.companyTable.error,
            "the company table was not copied, so it was not registered");
}

}  // namespace
}  // namespace rv
