// The preparation when the disk fails under it: the copy goes on past every
// kind of failure and names each failed file in the summary and the log, and a
// company table whose save fails is reported, left whole, and the old
// installation is untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "TestSupport.h"
#include "base/SupportFiles.h"
#include "platform/FaultPlatform.h"
#include "prepare/Preparazione.h"
#include "prepare/TreeCopy.h"
#include "prepare/TreeTestSupport.h"
#include "table/MemTable.h"
#include "table/StreamFormat.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using test::FaultPlatform;
using test::InstallFaults;
using test::ReadFile;
using test::TempDir;
using test::TreeSnapshot;
using test::WriteFile;

PreparationRequest Request(const TempDir& dir) {
  PreparationRequest request;
  request.percorsoOrigine = (dir / "old").string();
  request.tipoInstallazione = InstallationType::kCustom;
  request.percorsoPersonalizzato = (dir / "new").string();
  request.denominazioneBreve = "ACME";
  // A fault that may pass is tried again at once: the tries, not the waits, matter here.
  request.retryWaits = {std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
  return request;
}

// `path` relative to `base`, in the form "Shared/Data/a.dat".
std::string Relative(const std::string& path, const fs::path& base) {
  return fs::path(path).lexically_normal().lexically_relative(base).generic_string();
}

TEST(CopyFaults, TheCopyGoesOnAndNamesEachFailedFileInTheSummaryAndTheLog) {
  TempDir dir;
  struct Case {
    const char* source;  // below old/
    std::function<void(FaultPlatform&)> fault;
    CopyProblem::Kind kind;
  } cases[] = {
      {"Shared/Data/vanished.dat", [](FaultPlatform& f) { f.VanishBeforeCopy("vanished.dat"); },
       CopyProblem::Kind::kCopyFailed},
      {"Shared/Data/failing.dat", [](FaultPlatform& f) { f.FailCopy("failing.dat", EIO); },
       CopyProblem::Kind::kCopyFailed},
      {"Shared/Data/full.dat", [](FaultPlatform& f) { f.FailCopy("full.dat", ENOSPC); },
       CopyProblem::Kind::kCopyFailed},
      // The folder cannot be made, so the copies into it fail one by one.
      {"Shared/Blocked/one.dat", [](FaultPlatform& f) { f.FailCreateFolder("Blocked", EACCES); },
       CopyProblem::Kind::kCopyFailed},
      {"Shared/Blocked/two.dat", [](FaultPlatform&) {}, CopyProblem::Kind::kCopyFailed},
      {"Shared/Unreadable", [](FaultPlatform& f) { f.FailListing("Unreadable"); },
       CopyProblem::Kind::kUnlistableFolder},
  };
  const std::vector<std::string> good = {"Shared/Data/a.dat", "Shared/Data/z.dat",
                                         "Shared/Other/b.dat", "Shared/c.dat"};
  for (const std::string& name : good) WriteFile(dir / "old" / name, name);
  for (const Case& c : cases) {
    const bool folder = c.kind == CopyProblem::Kind::kUnlistableFolder;
    WriteFile(folder ? dir / "old" / c.source / "in.dat" : dir / "old" / c.source, c.source);
  }
  const fs::path debug = fs::path(std::getenv("XDG_DATA_HOME")) / "test_prepare/Debug";
  fs::remove_all(debug);

  PreparationSummary summary;
  {
    InstallFaults faults;
    for (const Case& c : cases) c.fault(*faults);
    summary = EseguiPreparazione(Request(dir), false);
  }

  EXPECT_EQ(summary.Status(), RunStatus::kProblems) << SummaryText(summary);
  EXPECT_EQ(summary.error, "");
  for (const std::string& name : good)
    EXPECT_EQ(ReadFile(dir / "new/AppData" / name), name) << "the copy went on past " << name;
  EXPECT_FALSE(fs::exists(dir / "new/AppData/Shared/Data/failing.dat"));
  EXPECT_FALSE(fs::exists(dir / "new/AppData/Shared/Data/full.dat"));
  std::vector<std::string> named;
  for (const CopyProblem& p : summary.problems)
    named.push_back(std::string(ProblemKindName(p.kind)) + " " + Relative(p.source, dir / "old"));
  std::vector<std::string> expected;
  for (const Case& c : cases)
    expected.push_back(std::string(ProblemKindName(c.kind)) + " " + c.source);
  std::sort(named.begin(), named.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(named, expected);

  const std::string text = SummaryText(summary);
  const std::string log = ReadFile(debug / ("Log_" + DatedName(LocalToday(), true) + ".log"));
  for (const CopyProblem& p : summary.problems) {
    EXPECT_NE(text.find(p.source), std::string::npos) << p.source << "\n" << text;
    EXPECT_NE(log.find(p.source), std::string::npos) << p.source << "\n" << log;
  }
  EXPECT_NE(log.find("Result: finished with problems"), std::string::npos) << log;
}

// --- The company table upgrade failing at its save ---------------------------

class CompanyTableSaveFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(RV_SOURCE_DIR) / "examples/old-installation", m_dir / "old",
             fs::copy_options::recursive);
    m_oldDitta = ReadFile(m_dir / "old/Shared/Data/Ditta.dat");
    m_oldRecords = RecordCount(m_dir / "old/Shared/Data/Ditta.dat");
  }

  // Runs the preparation into a fresh data root with `fault` set.
  PreparationSummary Run(const std::function<void(FaultPlatform&)>& fault, int* writes = nullptr) {
    fs::remove_all(m_dir / "new");
    InstallFaults faults;
    fault(*faults);
    TPreparazione preparation(Request(m_dir));
    try {
      preparation.PreparaAggiornamento();
    } catch (const std::exception&) {
      // The summary holds the error.
    }
    if (writes) *writes = faults->Writes();
    return preparation.Summary();
  }

  // Records of a table file loaded with its own structure; -1 when it cannot be loaded.
  static int RecordCount(const fs::path& file) {
    try {
      TqrmMemTable table;
      TqrmBinaryStreamFormat format;
      table.LoadFromFileViaFormat(file.string(), &format);
      return table.RecordCount();
    } catch (const std::exception&) {
      return -1;
    }
  }

  // The data root's company table is the copied old one, or a whole table
  // (the upgrade's save succeeded, the registration's failed); nothing beside it.
  void ExpectWholeCompanyTable(const std::string& what) {
    const fs::path ditta = m_dir / "new/AppData/Shared/Data/Ditta.dat";
    if (ReadFile(ditta) != m_oldDitta) {
      EXPECT_EQ(RecordCount(ditta), m_oldRecords) << what;
    }
    for (const auto& entry : fs::directory_iterator(ditta.parent_path()))
      EXPECT_FALSE(entry.path().extension() == ".tmp") << what << ": " << entry.path();
  }

  TempDir m_dir;
  std::string m_oldDitta;
  int m_oldRecords = 0;
};

TEST_F(CompanyTableSaveFaults, AFailedWriteIsReportedAndLeavesTheTableWhole) {
  int writes = 0;
  const PreparationSummary clean = Run([](FaultPlatform&) {}, &writes);
  ASSERT_EQ(clean.Status(), RunStatus::kSuccess) << SummaryText(clean);
  ASSERT_TRUE(clean.companyTable.rewrittenByUpgrade) << "the example table must need an upgrade";
  ASSERT_GT(m_oldRecords, 0);
  const auto before = TreeSnapshot(m_dir / "old");

  for (int n = 1; n <= writes; ++n) {
    const std::string what = "write " + std::to_string(n) + " of " + std::to_string(writes);
    const PreparationSummary summary =
        Run([&](FaultPlatform& f) { f.FailWrite(n, n % 2 ? ENOSPC : EIO); });
    EXPECT_EQ(summary.Status(), RunStatus::kStopped) << what;
    EXPECT_EQ(summary.error, "Stream write error") << what;
    // The engine's message names no cause; the system's code does.
    EXPECT_EQ(CauseText(summary.stop.cause),
              n % 2 ? "disco pieno" : "errore di lettura o scrittura del disco")
        << what;
    EXPECT_EQ(summary.companyTable.failedStep, CompanyTableStep::kSave) << what;
    EXPECT_EQ(summary.stop.step, PreparationSummary::RunStop::Step::kSave) << what;
    EXPECT_EQ(summary.stop.path, (m_dir / "new/AppData/Shared/Data/Ditta.dat").string()) << what;
    EXPECT_FALSE(summary.companyTable.registered) << what;
    EXPECT_NE(SummaryText(summary).find("Result: stopped by an error: Stream write error"),
              std::string::npos)
        << what;
    ExpectWholeCompanyTable(what);
    EXPECT_EQ(TreeSnapshot(m_dir / "old"), before) << what;
  }
}

TEST_F(CompanyTableSaveFaults, EveryOtherStepOfTheSaveThatFailsIsReported) {
  const auto before = TreeSnapshot(m_dir / "old");
  struct Case {
    const char* what;
    std::function<void(FaultPlatform&)> fault;
    std::string error;
    std::string cause;
  } cases[] = {
      {"create", [](FaultPlatform& f) { f.FailOpen(".Ditta.dat*", ENOSPC); }, "Cannot create file",
       "disco pieno"},
      {"create on a read-only disk", [](FaultPlatform& f) { f.FailOpen(".Ditta.dat*", EROFS); },
       "Cannot create file", "il disco è di sola lettura"},
      {"sync", [](FaultPlatform& f) { f.FailSync(EIO); }, "Stream write error",
       "errore di lettura o scrittura del disco"},
      {"close", [](FaultPlatform& f) { f.FailClose(ENOSPC); }, "Stream write error", "disco pieno"},
      {"rename", [](FaultPlatform& f) { f.FailRename(EACCES); }, "Cannot create file",
       "permesso negato"},
      {"rename over a file in use", [](FaultPlatform& f) { f.FailRename(EBUSY); },
       "Cannot create file", "il file è in uso da un altro programma"},
      {"an error of no common cause", [](FaultPlatform& f) { f.FailSync(EXDEV); },
       "Stream write error", ""},
  };
  for (const Case& c : cases) {
    const PreparationSummary summary = Run(c.fault);
    EXPECT_EQ(summary.Status(), RunStatus::kStopped) << c.what;
    EXPECT_EQ(summary.error.rfind(c.error, 0), 0u) << c.what << ": " << summary.error;
    EXPECT_EQ(summary.companyTable.failedStep, CompanyTableStep::kSave) << c.what;
    EXPECT_EQ(summary.stop.step, PreparationSummary::RunStop::Step::kSave) << c.what;
    EXPECT_EQ(CauseText(summary.stop.cause), c.cause) << c.what;
    EXPECT_EQ(CauseText(summary.companyTable.cause), c.cause) << c.what;
    // Each of these fails the upgrade's own save: the copied table stays as it was.
    EXPECT_EQ(ReadFile(m_dir / "new/AppData/Shared/Data/Ditta.dat"), m_oldDitta) << c.what;
    ExpectWholeCompanyTable(c.what);
    EXPECT_EQ(TreeSnapshot(m_dir / "old"), before) << c.what;
  }
}

// Ditta.dat held open by another program: its copy fails, the table is not
// registered, and the file is one problem, named once with its cause.
TEST_F(CompanyTableSaveFaults, ACompanyTableThatCannotBeCopiedIsOneProblem) {
  const PreparationSummary summary = Run([](FaultPlatform& f) { f.FailCopy("Ditta.dat", EBUSY); });
  ASSERT_EQ(summary.problemCount, 1u) << SummaryText(summary);
  const CopyProblem& problem = summary.problems[0];
  EXPECT_EQ(problem.kind, CopyProblem::Kind::kCopyFailed);
  EXPECT_EQ(Relative(problem.source, m_dir / "old"), "Shared/Data/Ditta.dat");
  EXPECT_EQ(problem.cause.found, Cause::Found::kStillInUse);
  EXPECT_EQ(summary.companyTable.failedStep, CompanyTableStep::kCopy);
  EXPECT_FALSE(summary.companyTable.registered);
  const std::string text = SummaryText(summary);
  EXPECT_NE(text.find("Problems: 1\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace rv
