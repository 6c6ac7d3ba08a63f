// The run writes only below the data root and reads only the old installation,
// whatever links, hard links, swapped folders or full disks it meets: each
// case plants one, runs the preparation and its plan, and checks that the old
// installation and a folder outside both are as they were, that no file was
// lost, that the problem is named and that the status says what happened.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "TestSupport.h"
#include "platform/FaultPlatform.h"
#include "platform/PlatformWrapper.h"
#include "platform/SlowPlatform.h"
#include "prepare/Preparazione.h"
#include "prepare/TreeTestSupport.h"
#include "table/TableTestSupport.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using rv::test::ReadFile;
using rv::test::TempDir;
using rv::test::TreeSnapshot;
using rv::test::WriteFile;
using Kind = CopyProblem::Kind;

// dir/old: the old installation; dir/new: the custom folder (data root
// dir/new/AppData/); dir/outside: a folder of someone else's that no run may
// touch; dir/server: a folder an administrator's link may lead the data to.
void OldInstallation(const TempDir& dir) {
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft2010");
  WriteFile(dir / "old/Shared/FT/a.txt", "a");
  WriteFile(dir / "old/Shared/Stampe/Archivio.zip", std::string(800, 'n'));
  WriteFile(dir / "outside/keep.txt", "someone else's");
  WriteFile(dir / "outside/table.dat", "someone else's table");
  fs::create_directories(dir / "server");
}

fs::path Root(const TempDir& dir) { return dir / "new/AppData"; }

void Link(const fs::path& target, const fs::path& link) {
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

void CurrentDitta(const TempDir& dir) {
  WriteFile(dir / "old/Shared/Data/Ditta.dat", "");
  test::WriteTableFile((dir / "old/Shared/Data/Ditta.dat").string(),
                       {{"DenominazioneBreve", ftString, 32}}, {{"UNO"}});
}

bool HasProblem(const PreparationSummary& summary, Kind kind) {
  return std::any_of(summary.problems.begin(), summary.problems.end(),
                     [&](const CopyProblem& p) { return p.kind == kind; });
}

// Files below a path past PATH_MAX can only be made from their parent's
// descriptor: the long-path case writes its files that way.
void WriteDeepFiles(const TempDir& dir) {
  fs::create_directories(dir / "old/Shared/Modelli");
  int fd = ::open((dir / "old/Shared/Modelli").c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 22 && fd >= 0; ++level) {
    const std::string name(200, static_cast<char>('a' + level));
    ::mkdirat(fd, name.c_str(), 0755);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    const int file = ::openat(next, "doc.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
    ::close(fd);
    fd = next;
  }
  if (fd >= 0) ::close(fd);
}

// Removes what `fd` holds, from the descriptor down (the paths are too long
// for std::filesystem).
void RemoveBelow(int fd) {
  DIR* listing = ::fdopendir(::dup(fd));
  if (!listing) return;
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") entries.emplace_back(name, entry->d_type == DT_DIR);
  }
  ::closedir(listing);
  for (const auto& [name, folder] : entries) {
    if (folder) {
      const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (child >= 0) {
        RemoveBelow(child);
        ::close(child);
      }
    }
    ::unlinkat(fd, name.c_str(), folder ? AT_REMOVEDIR : 0);
  }
}

void RemoveDeepFiles(const TempDir& dir) {
  for (const char* folder : {"old/Shared/Modelli", "new/AppData/Shared/Modelli"}) {
    const int fd = ::open((dir / folder).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) continue;
    RemoveBelow(fd);
    ::close(fd);
  }
}

struct Planted {
  const char* name;
  std::function<void(const TempDir&)> plant;
  int status;                   // of the run and of its plan
  bool outsideWritten = false;  // a link the run may follow leads there
  std::function<void(const TempDir&, const PreparationSummary&)> check;
  std::uint8_t type = 2;
  bool asRoot = false;  // plants a link that only root can give to another user
};

const std::vector<Planted>& Cases() {
  static const std::vector<Planted> cases = {
      {"a data root folder that links into the old installation is refused",
       [](const TempDir& dir) { Link(dir / "old/Shared/Data", Root(dir) / "Shared/Data"); }, 2,
       false,
       [](const TempDir& dir, const PreparationSummary& s) {
         EXPECT_EQ(s.stop.step, PreparationSummary::RunStop::Step::kRefused);
         EXPECT_NE(s.error.find("vecchia installazione"), std::string::npos) << s.error;
         EXPECT_FALSE(fs::exists(dir / "old/Shared/Data/ACME"));
       }},
      {"an administrator's link to a server folder is followed and shown",
       [](const TempDir& dir) { Link(dir / "server", Root(dir) / "Shared"); }, 0, false,
       [](const TempDir& dir, const PreparationSummary& s) {
         ASSERT_EQ(s.links.size(), 1u);
         EXPECT_EQ(s.links[0].path, (Root(dir) / "Shared").string());
         EXPECT_EQ(s.links[0].leadsTo, fs::canonical(dir / "server").string());
         EXPECT_TRUE(s.links[0].refusal.empty());
         if (!s.dryRun) {
           EXPECT_EQ(ReadFile(dir / "server/FT/a.txt"), "a");
         }
       }},
      {"a company folder linked elsewhere by another user of the all-users folder is refused",
       [](const TempDir& dir) {
         const fs::path company =
             fs::path(std::getenv("XDG_DATA_DIRS")) / "Quorvantelle3/Shared/Data/ACME";
         Link(dir / "outside", company);
         ASSERT_EQ(::lchown(company.c_str(), 4242, 4242), 0) << std::strerror(errno);
       },
       2, false,
       [](const TempDir&, const PreparationSummary& s) {
         EXPECT_EQ(s.stop.step, PreparationSummary::RunStop::Step::kRefused);
         EXPECT_NE(s.error.find("un altro utente"), std::string::npos) << s.error;
       },
       1, true},
      {"a company table that is a link is neither read nor replaced",
       [](const TempDir& dir) {
         Link(dir / "outside/table.dat", Root(dir) / "Shared/Data/Ditta.dat");
       },
       2, false,
       [](const TempDir&, const PreparationSummary& s) {
         EXPECT_TRUE(HasProblem(s, Kind::kDataRootLink));
         EXPECT_FALSE(s.companyTable.registered);
       }},
      {"a company table link is not written through by the copy either",
       [](const TempDir& dir) {
         CurrentDitta(dir);
         Link(dir / "outside/table.dat", Root(dir) / "Shared/Data/Ditta.dat");
       },
       2, false,
       [](const TempDir&, const PreparationSummary& s) {
         EXPECT_TRUE(HasProblem(s, Kind::kDataRootLink));
         EXPECT_FALSE(s.companyTable.registered);
       }},
      {"a file link at a target is not written through",
       [](const TempDir& dir) { Link(dir / "outside/keep.txt", Root(dir) / "Shared/FT/a.txt"); }, 1,
       false,
       [](const TempDir&, const PreparationSummary& s) {
         EXPECT_TRUE(HasProblem(s, Kind::kDataRootLink));
       }},
      {"a hard-linked target is replaced, not rewritten through the link",
       [](const TempDir& dir) {
         WriteFile(dir / "outside/archive.zip", std::string(300, 'o'));
         fs::create_directories(Root(dir) / "Shared/Stampe");
         fs::create_hard_link(dir / "outside/archive.zip",
                              Root(dir) / "Shared/Stampe/Archivio.zip");
       },
       0, false,
       [](const TempDir& dir, const PreparationSummary& s) {
         if (s.dryRun) return;
         EXPECT_EQ(ReadFile(Root(dir) / "Shared/Stampe/Archivio.zip"), std::string(800, 'n'));
         EXPECT_EQ(s.replacedFiles, 1u);
       }},
      {"a link of the old installation to a file outside it is not followed",
       [](const TempDir& dir) { Link(dir / "outside/keep.txt", dir / "old/Shared/FT/secret.txt"); },
       1, false,
       [](const TempDir& dir, const PreparationSummary& s) {
         EXPECT_TRUE(HasProblem(s, Kind::kOutsideLink));
         EXPECT_FALSE(fs::exists(Root(dir) / "Shared/FT/secret.txt"));
       }},
      {"a link of the old installation to a folder outside it is not followed",
       [](const TempDir& dir) { Link(dir / "outside", dir / "old/Shared/FT/ext"); }, 1, false,
       [](const TempDir& dir, const PreparationSummary& s) {
         EXPECT_TRUE(HasProblem(s, Kind::kOutsideLink));
         EXPECT_FALSE(fs::exists(Root(dir) / "Shared/FT/ext"));
       }},
      {"a link that stays inside the old installation is followed",
       [](const TempDir& dir) {
         WriteFile(dir / "old/Modelli/m.txt", "m");
         Link(dir / "old/Modelli", dir / "old/Shared/Modelli");
       },
       0, false,
       [](const TempDir& dir, const PreparationSummary& s) {
         if (!s.dryRun) {
           EXPECT_EQ(ReadFile(Root(dir) / "Shared/Modelli/m.txt"), "m");
         }
       }},
      {"files below a path longer than the system allows are copied", WriteDeepFiles, 0, false,
       [](const TempDir& dir, const PreparationSummary& s) {
         EXPECT_EQ(s.shared.failed, 0u);
         EXPECT_EQ(s.shared.files, 25u);  // 22 deep and the three of every case
         RemoveDeepFiles(dir);
       }},
  };
  return cases;
}

PreparationRequest Request(const TempDir& dir, std::uint8_t type) {
  PreparationRequest request;
  request.percorsoOrigine = (dir / "old").string();
  request.tipoInstallazione = static_cast<InstallationType>(type);
  request.percorsoPersonalizzato = (dir / "new").string();
  request.denominazioneBreve = "ACME";
  request.jobs = 1;
  return request;
}

TEST(Confinement, NothingOutsideTheDataRootIsWrittenAndNothingIsLost) {
  for (const Planted& planted : Cases()) {
    SCOPED_TRACE(planted.name);
    if (planted.asRoot && ::geteuid() != 0) continue;
    for (const bool dry : {true, false}) {
      TempDir dir;
      OldInstallation(dir);
      planted.plant(dir);
      const auto old = TreeSnapshot(dir / "old");
      const auto outside = TreeSnapshot(dir / "outside");
      const PreparationSummary summary = EseguiPreparazione(Request(dir, planted.type), dry);
      EXPECT_EQ(static_cast<int>(summary.Status()), planted.status)
          << (dry ? "plan" : "run") << "\n"
          << SummaryText(summary);
      EXPECT_EQ(TreeSnapshot(dir / "old"), old);
      if (!planted.outsideWritten) {
        EXPECT_EQ(TreeSnapshot(dir / "outside"), outside);
      }
      planted.check(dir, summary);
      fs::remove_all(fs::path(std::getenv("XDG_DATA_DIRS")) / "Quorvantelle3");
    }
  }
}

// A replacement that cannot be written (a full disk) leaves the file it was
// to replace as it was, and nothing beside it.
TEST(Confinement, AReplacementThatFailsLosesNothing) {
  TempDir dir;
  OldInstallation(dir);
  WriteFile(Root(dir) / "Shared/Stampe/Archivio.zip", std::string(300, 'u'));
  test::InstallFaults faults;
  faults->FailCopy("Archivio.zip", ENOSPC);
  const PreparationSummary summary = EseguiPreparazione(Request(dir, 2), false);
  EXPECT_EQ(summary.Status(), RunStatus::kProblems) << SummaryText(summary);
  EXPECT_EQ(ReadFile(Root(dir) / "Shared/Stampe/Archivio.zip"), std::string(300, 'u'));
  EXPECT_EQ(test::TreeListing(Root(dir) / "Shared/Stampe"),
            std::vector<std::string>{"Archivio.zip"});
}

// Puts a link to `outside` in the place of the data root's folder `name` when
// the run creates its first file: a folder swapped while the run copies.
class SwappingPlatform final : public platform::PlatformWrapper {
 public:
  SwappingPlatform(fs::path folder, fs::path outside)
      : PlatformWrapper(platform::Platform::System()),
        m_folder(std::move(folder)),
        m_outside(std::move(outside)) {}
  std::unique_ptr<platform::OpenFile> CreateExclusive(const platform::FolderRef& parent,
                                                      const std::string& name,
                                                      std::uint32_t attributes, bool exact,
                                                      int& error) override {
    if (!m_swapped.exchange(true)) {
      fs::rename(m_folder, m_folder.string() + ".moved");
      fs::create_directory_symlink(m_outside, m_folder);
    }
    return Target().CreateExclusive(parent, name, attributes, exact, error);
  }

 private:
  fs::path m_folder;
  fs::path m_outside;
  std::atomic<bool> m_swapped{false};
};

TEST(Confinement, AFolderSwappedForALinkDuringTheRunIsNotFollowed) {
  for (const char* folder : {"Shared/FT", "Shared/Stampe"}) {
    SCOPED_TRACE(folder);
    TempDir dir;
    OldInstallation(dir);
    fs::create_directories(Root(dir) / folder);  // there from an earlier run
    const auto outside = TreeSnapshot(dir / "outside");
    SwappingPlatform swapping(Root(dir) / folder, dir / "outside");
    Scoped scope(platform::PlatformSeam, swapping);
    const PreparationSummary summary = EseguiPreparazione(Request(dir, 2), false);
    EXPECT_EQ(TreeSnapshot(dir / "outside"), outside);
    if (summary.Status() != RunStatus::kSuccess) {
      EXPECT_TRUE(HasProblem(summary, Kind::kDataRootLink));
    }
  }
}

// Puts a link to `outside` at a name just before the run makes the folder of
// that name: another program that takes a name in a folder the run made.
class TakingPlatform final : public platform::PlatformWrapper {
 public:
  TakingPlatform(fs::path folder, fs::path outside)
      : PlatformWrapper(platform::Platform::System()),
        m_folder(std::move(folder)),
        m_outside(std::move(outside)) {}
  bool MakeFolder(const platform::Folder& parent, const std::string& name, int& error) override {
    if (name == m_folder.filename() && !m_taken.exchange(true))
      fs::create_directory_symlink(m_outside, m_folder);
    return Target().MakeFolder(parent, name, error);
  }

 private:
  fs::path m_folder;
  fs::path m_outside;
  std::atomic<bool> m_taken{false};
};

TEST(Confinement, ANameTakenInAFolderTheRunMadeIsMetAsWhatItIs) {
  TempDir dir;
  OldInstallation(dir);
  const auto outside = TreeSnapshot(dir / "outside");
  TakingPlatform taking(Root(dir) / "Shared/FT", dir / "outside");
  Scoped scope(platform::PlatformSeam, taking);
  const PreparationSummary summary = EseguiPreparazione(Request(dir, 2), false);
  EXPECT_EQ(TreeSnapshot(dir / "outside"), outside);
  EXPECT_TRUE(HasProblem(summary, Kind::kDataRootLink)) << SummaryText(summary);
  EXPECT_NE(summary.Status(), RunStatus::kSuccess);
  EXPECT_EQ(ReadFile(Root(dir) / "Shared/Stampe/Archivio.zip"), std::string(800, 'n'));
}

// A real race: while the run copies, one file at a time from a slow disk,
// another thread keeps putting links to an outside folder in the place of
// the folders the run has made. Nothing may land outside.
TEST(Confinement, FoldersSwappedWhileTheRunCopiesCarryNothingOutside) {
  TempDir dir;
  OldInstallation(dir);
  for (int folder = 0; folder < 20; ++folder) {
    for (int file = 0; file < 25; ++file) {
      WriteFile(dir / ("old/Shared/F" + std::to_string(folder)) / ("d" + std::to_string(file)),
                "x");
    }
  }
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    int swaps = 0;
    while (!done) {
      for (int folder = 0; folder < 20 && !done; ++folder) {
        const fs::path made = Root(dir) / ("Shared/F" + std::to_string(folder));
        std::error_code error;
        if (!fs::is_directory(fs::symlink_status(made, error))) continue;
        fs::rename(made, made.string() + "." + std::to_string(++swaps), error);
        if (!error) fs::create_directory_symlink(dir / "outside", made, error);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  {
    test::InstallSlowness slow(std::chrono::microseconds(300));
    const PreparationSummary summary = EseguiPreparazione(Request(dir, 2), false);
    (void)summary;
  }
  done = true;
  swapper.join();
  EXPECT_EQ(test::TreeListing(dir / "outside"),
            (std::vector<std::string>{"keep.txt", "table.dat"}));
}

// A data root folder that is the old installation's own by a bind mount (the
// same folder, no link to see) is refused like a link into it. Mounting needs
// the privilege to: without it the case is left out.
TEST(Confinement, ADataRootFolderMountedFromTheOldInstallationIsRefused) {
  TempDir dir;
  OldInstallation(dir);
  fs::create_directories(Root(dir) / "Shared/Data");
  if (::mount((dir / "old/Shared/Data").c_str(), (Root(dir) / "Shared/Data").c_str(), nullptr,
              MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
  }
  const auto old = TreeSnapshot(dir / "old");
  const PreparationSummary summary = EseguiPreparazione(Request(dir, 2), false);
  ::umount((Root(dir) / "Shared/Data").c_str());
  EXPECT_EQ(summary.Status(), RunStatus::kStopped);
  EXPECT_EQ(summary.stop.step, PreparationSummary::RunStop::Step::kRefused);
  EXPECT_EQ(TreeSnapshot(dir / "old"), old);
}

// The day's log and the per-user folder are the program's own files: with the
// user's application data inside the old installation, a run writes neither.
TEST(Confinement, TheLogAndThePerUserFolderNeverGoIntoTheOldInstallation) {
  TempDir dir;
  OldInstallation(dir);
  const std::string saved = std::getenv("XDG_DATA_HOME");
  setenv("XDG_DATA_HOME", (dir / "old/home/.local/share").c_str(), 1);
  const auto old = TreeSnapshot(dir / "old");
  for (const std::uint8_t type : {0, 2}) {
    const PreparationSummary summary = EseguiPreparazione(Request(dir, type), false);
    EXPECT_EQ(summary.Status(), RunStatus::kStopped) << SummaryText(summary);
    EXPECT_FALSE(summary.logError.empty());
  }
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
  EXPECT_EQ(TreeSnapshot(dir / "old"), old);
}

}  // namespace
}  // namespace rv
