// Checked before, verified after: the room on the data root's volume, every
// copied file read back and compared, and the failures that may pass tried
// again before they are named. Each fault comes through the platform seam.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include "TestSupport.h"
#include "platform/PlatformWrapper.h"
#include "prepare/Preparazione.h"
#include "prepare/TreeCopy.h"
#include "prepare/TreeTestSupport.h"

namespace rv {
namespace copy_checks_test {

namespace fs = std::filesystem;
using rv::test::ReadFile;
using rv::test::TempDir;
using rv::test::TreeSnapshot;
using rv::test::WriteFile;

constexpr std::uint64_t kMegabyte = 1024 * 1024;

void OldInstallation(const TempDir& dir) {
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft2010");
  WriteFile(dir / "old/Shared/FT/a.txt", "a");
  WriteFile(dir / "old/Shared/Stampe/Archivio.zip", std::string(4000, 'n'));
}

PreparationRequest Request(const TempDir& dir) {
  PreparationRequest request;
  request.percorsoOrigine = (dir / "old").string();
  request.tipoInstallazione = InstallationType::kCustom;
  request.percorsoPersonalizzato = (dir / "new").string();
  request.denominazioneBreve = "ACME";
  request.retryWaits = {std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                        std::chrono::milliseconds(0)};
  return request;
}

fs::path Root(const TempDir& dir) { return dir / "new/AppData"; }

bool HasCause(const PreparationSummary& summary, const std::string& cause) {
  return std::any_of(summary.problems.begin(), summary.problems.end(),
                     [&](const CopyProblem& p) { return CauseText(p.cause) == cause; });
}

// A platform whose files misbehave as the test says: a volume of a given
// room, a source that changes while it is read, a target that reads back
// other bytes, an open that fails a few times.
class Misbehaving final : public platform::PlatformWrapper {
 public:
  Misbehaving() : PlatformWrapper(platform::Platform::System()) {}

  std::optional<platform::VolumeSpace> volume;  // the room the volume says it has
  std::string changing;                         // a source that changes while copied...
  int changes = 0;                              // ...this many times
  std::string garbling;                         // a target that reads back other bytes...
  int garbles = 0;                              // ...this many times
  std::string busy;                             // a source that cannot be opened...
  int busyTimes = 0;                            // ...this many times
  int busyError = EBUSY;                        // ...with this error
  std::atomic<int> opens{0};                    // opens of `busy` tried

  bool GetVolumeSpace(const std::string& path, platform::VolumeSpace& space, int& error) override {
    if (!volume) return Target().GetVolumeSpace(path, space, error);
    space = *volume;
    return true;
  }
  std::unique_ptr<platform::OpenFile> OpenForReading(const platform::FolderRef& parent,
                                                     const std::string& name, bool followLink,
                                                     platform::NodeInfo& info,
                                                     int& error) override {
    if (name == busy) {
      if (opens++ < busyTimes) {
        error = busyError;
        return nullptr;
      }
    }
    return Target().OpenForReading(parent, name, followLink, info, error);
  }
  bool Describe(platform::OpenFile& file, platform::NodeInfo& info, int& error) override {
    if (!Target().Describe(file, info, error)) return false;
    if (!changing.empty() && file.Path().ends_with("/" + changing) && changes > 0) {
      --changes;
      info.modified += 1;  // written again meanwhile
    }
    return true;
  }
  bool ReadAt(platform::OpenFile& file, std::uint64_t offset, void* data, size_t size, size_t& got,
              int& error) override {
    const bool read = Target().ReadAt(file, offset, data, size, got, error);
    if (!garbling.empty() && got > 0 && offset == 0 &&
        file.Path().find("/new/") != std::string::npos && file.Path().ends_with(garbling) &&
        garbles > 0) {
      --garbles;
      static_cast<char*>(data)[0] ^= 1;  // the disk gives back another byte
    }
    return read;
  }
};

struct Installed {
  Misbehaving platform;
  Scoped<platform::Platform> scope{platform::PlatformSeam, platform};
};

// --- The room on the volume -------------------------------------------------

TEST(FreeSpace, ARunThatDoesNotFitIsRefusedBeforeAnythingIsTouched) {
  // The tree writes about 4 KB and the company table's save; the margin is
  // 50 MB on a volume of under 5 GB.
  const struct {
    const char* name;
    std::uint64_t free;
    bool earlierRoot;  // the data root holds a larger Archivio.zip already
    bool fits;
  } cases[] = {
      {"fits with its margin", 60 * kMegabyte, false, true},
      {"fits only without the margin", 40 * kMegabyte, false, false},
      {"does not fit at all", 1000, false, false},
      {"replacing a larger file with a smaller one needs no more room", 50 * kMegabyte + 200 * 1024,
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool dry : {true, false}) {
      TempDir dir;
      OldInstallation(dir);
      if (c.earlierRoot)
        WriteFile(Root(dir) / "Shared/Stampe/Archivio.zip", std::string(9000, 'o'));
      const auto before = TreeSnapshot(dir.path());
      Installed faults;
      faults.platform.volume = platform::VolumeSpace{"/volume", c.free, 4000 * kMegabyte};
      const PreparationSummary summary = EseguiPreparazione(Request(dir), dry);
      EXPECT_EQ(summary.space.volume, "/volume");
      EXPECT_EQ(summary.space.fits, c.fits);
      if (c.fits) {
        EXPECT_EQ(summary.Status(), RunStatus::kSuccess) << SummaryText(summary);
        continue;
      }
      EXPECT_EQ(summary.Status(), RunStatus::kStopped);
      EXPECT_EQ(summary.stop.step, PreparationSummary::RunStop::Step::kRefused);
      EXPECT_EQ(summary.error.rfind("Spazio insufficiente su /volume: servono 50,", 0), 0u)
          << summary.error;
      EXPECT_NE(
          summary.error.find(", liberi " + ItalianSize(c.free) + ". Liberare spazio e ripetere."),
          std::string::npos)
          << summary.error;
      if (!dry) {
        EXPECT_EQ(TreeSnapshot(dir.path()), before) << "nothing touched";
      }
    }
  }
}

#ifndef _WIN32
// A real small volume: a tmpfs too small for the margin. Mounting needs the
// privilege to: without it the case is left out.
TEST(FreeSpace, ASmallRealVolumeRefusesTheRun) {
  TempDir dir;
  OldInstallation(dir);
  fs::create_directories(dir / "new");
  if (::mount("tmpfs", (dir / "new").c_str(), "tmpfs", 0, "size=8m") != 0) {
    GTEST_SKIP() << "no tmpfs here: " << std::strerror(errno);
  }
  const PreparationSummary summary = EseguiPreparazione(Request(dir), false);
  const bool empty = fs::is_empty(dir / "new");
  ::umount((dir / "new").c_str());
  EXPECT_EQ(summary.Status(), RunStatus::kStopped) << SummaryText(summary);
  EXPECT_FALSE(summary.space.fits);
  EXPECT_TRUE(empty);
}
#endif

// --- Every copy verified ----------------------------------------------------

TEST(Verification, EveryFileIsReadBackAndCounted) {
  TempDir dir;
  OldInstallation(dir);
  const PreparationSummary summary = EseguiPreparazione(Request(dir), false);
  ASSERT_EQ(summary.Status(), RunStatus::kSuccess) << SummaryText(summary);
  const std::uint64_t files = summary.shared.files + summary.regroupedTotal.files;
  EXPECT_EQ(summary.verifiedFiles, files);
  EXPECT_EQ(summary.verifiedBytes, summary.shared.bytes + summary.regroupedTotal.bytes);
  EXPECT_NE(SummaryText(summary).find("Verified: " + std::to_string(files) + " files"),
            std::string::npos);

  PreparationRequest raw = Request(dir);
  raw.verify = false;
  const PreparationSummary unchecked = EseguiPreparazione(raw, false);
  EXPECT_EQ(unchecked.Status(), RunStatus::kSuccess);
  EXPECT_EQ(unchecked.verifiedFiles, 0u);
}

TEST(Verification, AFileThatChangesOrReadsBackOtherwiseIsCopiedAgainThenNamed) {
  const struct {
    const char* name;
    std::function<void(Misbehaving&)> fault;
    const char* cause;  // "" when the second copy is good
  } cases[] = {
      {"changed once", [](Misbehaving& m) { m.changing = "a.txt", m.changes = 1; }, ""},
      {"changed every time", [](Misbehaving& m) { m.changing = "a.txt", m.changes = 9; },
       "il file \u00e8 cambiato durante la copia"},
      {"read back otherwise once", [](Misbehaving& m) { m.garbling = "FT/a.txt", m.garbles = 1; },
       ""},
      {"read back otherwise every time",
       [](Misbehaving& m) { m.garbling = "Shared/FT/a.txt", m.garbles = 9; },
       "la copia non corrisponde all'originale"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    OldInstallation(dir);
    PreparationSummary summary;
    {
      Installed faults;
      c.fault(faults.platform);
      PreparationRequest request = Request(dir);
      request.jobs = 1;
      summary = EseguiPreparazione(request, false);
    }
    if (*c.cause == '\0') {
      EXPECT_EQ(summary.Status(), RunStatus::kSuccess) << SummaryText(summary);
      EXPECT_EQ(ReadFile(Root(dir) / "Shared/FT/a.txt"), "a");
    } else {
      EXPECT_EQ(summary.Status(), RunStatus::kProblems) << SummaryText(summary);
      EXPECT_TRUE(HasCause(summary, c.cause)) << SummaryText(summary);
      EXPECT_FALSE(fs::exists(Root(dir) / "Shared/FT/a.txt")) << "no torn copy is left";
    }
  }
}

// --- Failures that may pass ------------------------------------------------

TEST(Retries, AFailureThatPassesIsTriedAgainAndOneThatStaysIsNamed) {
  // The regrouping opens the data root's copy of a.txt once more.
  const struct {
    const char* name;
    int error;
    int times;  // the open fails this many times
    int opens;  // opens tried in all
    size_t waits;
    bool copied;
  } cases[] = {
      {"in use once", EBUSY, 1, 3, 1, true},
      {"in use twice", EAGAIN, 2, 4, 2, true},
      {"in use to the end", EBUSY, 9, 4, 3, false},
      {"no permission is not tried again", EACCES, 9, 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    OldInstallation(dir);
    PreparationSummary summary;
    std::vector<CopyProgress> waits;
    int opens = 0;
    {
      Installed faults;
      faults.platform.busy = "a.txt";
      faults.platform.busyTimes = c.times;
      faults.platform.busyError = c.error;
      PreparationRequest request = Request(dir);
      request.jobs = 1;
      summary = EseguiPreparazione(request, false, [&](const CopyProgress& progress) {
        if (!progress.waitingFor.empty()) waits.push_back(progress);
      });
      opens = faults.platform.opens;
    }
    EXPECT_EQ(opens, c.opens);
    EXPECT_EQ(waits.size(), c.waits);
    for (const CopyProgress& wait : waits) EXPECT_TRUE(wait.waitingFor.ends_with("/a.txt"));
    EXPECT_EQ(fs::exists(Root(dir) / "Shared/FT/a.txt"), c.copied);
    if (c.copied) {
      EXPECT_EQ(summary.Status(), RunStatus::kSuccess) << SummaryText(summary);
    } else {
      EXPECT_EQ(summary.Status(), RunStatus::kProblems);
    }
    if (c.error == EBUSY && !c.copied) {
      EXPECT_TRUE(HasCause(summary, CauseText(Cause::Found::kStillInUse))) << SummaryText(summary);
    }
  }
}

}  // namespace copy_checks_test
}  // namespace rv
