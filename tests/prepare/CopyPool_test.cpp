// The tree copy with several workers: the pool hands results back in the order
// the copies began whatever order they end in, holds a bounded number, and
// copies on the calling thread with one job or for a dry run; and the
// preparation, with copies ending out of their order and failing on purpose,
// says, logs and reports exactly what it says with one job.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "TestSupport.h"
#include "base/SupportFiles.h"
#include "platform/FaultPlatform.h"
#include "platform/SlowPlatform.h"
#include "prepare/Preparazione.h"
#include "prepare/TreeCopy.h"

namespace rv {
namespace {

// A summary's JSON without the counts of files replaced, which say what the
// destination held before the run.
std::string WithoutReplaced(const std::string& json) {
  nlohmann::json summary = nlohmann::json::parse(json);
  summary["shared"].erase("replacedFiles");
  summary["shared"].erase("replacedBytes");
  summary.erase("space");  // a run over files already there needs less room
  return summary.dump(2);
}

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// --- The pool ------------------------------------------------------------------

// An executor whose copies end when the test lets them: the copy of "x" waits
// until Release("x"). Its results carry the source's name as their message.
class GatedExecutor final : public CopyExecutor {
 public:
  explicit GatedExecutor(bool dryRun = false) : m_dryRun(dryRun) {}

  bool DryRun() const override { return m_dryRun; }
  TreeView& View() override { return m_disk->View(); }
  void CreateFolders(const std::string&, bool) override {}
  CopyResult Copy(const std::string& from, const std::string&, bool) override {
    std::unique_lock lock(m_mutex);
    m_begun.push_back(from);
    m_threads.insert(std::this_thread::get_id());
    m_peak = std::max(m_peak, ++m_underWay);
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_all || m_released.count(from) > 0; });
    --m_underWay;
    m_ended.push_back(from);
    m_changed.notify_all();
    if (from == "throws") throw std::runtime_error("no memory left");
    CopyResult result;
    result.ok = true;
    result.message = from;
    return result;
  }

  void ReadAhead(const std::string& from) override {
    std::lock_guard lock(m_mutex);
    m_readAhead.insert(from);
    m_readThreads.insert(std::this_thread::get_id());
    m_changed.notify_all();
  }
  size_t ReadAheadCount() const { return m_readAhead.size(); }  // call inside WaitFor
  std::set<std::thread::id> ReadThreads() {
    std::lock_guard lock(m_mutex);
    return m_readThreads;
  }

  void Release(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_released.insert(name);
    m_changed.notify_all();
  }
  void ReleaseAll() {
    std::lock_guard lock(m_mutex);
    m_all = true;
    m_changed.notify_all();
  }
  // Waits until `ready` holds (under the executor's lock).
  void WaitFor(const std::function<bool()>& ready) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, ready);
  }
  std::vector<std::string> Begun() {
    std::lock_guard lock(m_mutex);
    return m_begun;
  }
  std::vector<std::string> Ended() {
    std::lock_guard lock(m_mutex);
    return m_ended;
  }
  int UnderWay() const { return m_underWay; }           // call inside WaitFor
  size_t EndedCount() const { return m_ended.size(); }  // call inside WaitFor
  int Peak() {
    std::lock_guard lock(m_mutex);
    return m_peak;
  }
  std::set<std::thread::id> Threads() {
    std::lock_guard lock(m_mutex);
    return m_threads;
  }

 private:
  const bool m_dryRun;
  std::unique_ptr<RunTrees> m_trees = MakeCopyTrees(".", ".");
  std::unique_ptr<CopyExecutor> m_disk = MakeDiskExecutor(*m_trees);
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::set<std::string> m_released;
  bool m_all = false;
  std::vector<std::string> m_begun, m_ended;
  std::set<std::thread::id> m_threads;
  std::set<std::string> m_readAhead;
  std::set<std::thread::id> m_readThreads;
  int m_underWay = 0, m_peak = 0;
};

TEST(CopyPool, ResultsComeBackInTheOrderTheCopiesBeganWhateverOrderTheyEndIn) {
  GatedExecutor executor;
  CopyPool pool(executor, 4);
  for (const char* name : {"0", "1", "2", "3"}) pool.Start(name, "", true);
  // The first copy is held until the three after it have ended.
  for (const char* name : {"3", "2", "1"}) executor.Release(name);
  executor.WaitFor([&] { return executor.EndedCount() == 3; });
  executor.Release("0");
  std::vector<std::string> taken;
  for (int i = 0; i < 4; ++i) taken.push_back(pool.Take().message);
  EXPECT_EQ(taken, (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_EQ(executor.Ended().back(), "0");
  EXPECT_GE(executor.Threads().size(), 2u);
  EXPECT_EQ(executor.Threads().count(std::this_thread::get_id()), 0u);
}

TEST(CopyPool, HoldsAtMostItsWindowAndRunsAtMostItsJobsAtOnce) {
  for (const unsigned jobs : {2u, 8u}) {
    GatedExecutor executor;
    CopyPool pool(executor, jobs);
    size_t started = 0;
    while (pool.Room()) pool.Start(std::to_string(started++), "", true);
    EXPECT_EQ(started, pool.Capacity()) << jobs;
    EXPECT_GE(pool.Capacity(), jobs);
    executor.WaitFor([&] { return executor.UnderWay() == static_cast<int>(jobs); });
    // Taking one makes room for one.
    executor.Release("0");
    EXPECT_EQ(pool.Take().message, "0");
    EXPECT_TRUE(pool.Room());
    pool.Start("last", "", true);
    EXPECT_FALSE(pool.Room());
    executor.ReleaseAll();
    for (size_t i = 1; i < started; ++i) EXPECT_EQ(pool.Take().message, std::to_string(i));
    EXPECT_EQ(pool.Take().message, "last");
    EXPECT_EQ(executor.Peak(), static_cast<int>(jobs));
    EXPECT_EQ(executor.Threads().size(), jobs);
  }
}

// Copies into one folder wait on each other's lock of it on many systems: a
// free worker takes the oldest copy into a folder nobody is writing into
// before the next copy into a busy one.
TEST(CopyPool, AFreeWorkerPrefersAFolderNoOtherCopyIsWritingInto) {
  GatedExecutor executor;
  CopyPool pool(executor, 2);
  pool.Start("A/1", "T/A/1", true);
  executor.WaitFor([&] { return executor.UnderWay() == 1; });
  pool.Start("B/1", "T/B/1", true);
  executor.WaitFor([&] { return executor.UnderWay() == 2; });
  for (const char* name : {"B/2", "B/3", "C/1"}) pool.Start(name, std::string("T/") + name, true);
  executor.Release("A/1");
  // The freed worker began one more.
  executor.WaitFor([&] { return executor.EndedCount() == 1 && executor.UnderWay() == 2; });
  EXPECT_EQ(executor.Begun(), (std::vector<std::string>{"A/1", "B/1", "C/1"}));
  executor.ReleaseAll();
  std::vector<std::string> taken;
  for (int i = 0; i < 5; ++i) taken.push_back(pool.Take().message);
  EXPECT_EQ(taken, (std::vector<std::string>{"A/1", "B/1", "B/2", "B/3", "C/1"}));
}

// Behind a copy that holds up the line, the pool skips the folders whose
// copies have all begun; one of them that gets another copy is not skipped.
TEST(CopyPool, AFolderWhoseCopiesHaveAllBegunGetsItsNextCopyBegun) {
  GatedExecutor executor;
  CopyPool pool(executor, 2);
  pool.Start("A/1", "T/A/1", true);  // held until the end
  for (const char* name : {"B/1", "C/1", "C/2"}) {
    pool.Start(name, std::string("T/") + name, true);
    executor.Release(name);
  }
  executor.WaitFor([&] { return executor.EndedCount() == 3; });
  pool.Start("C/3", "T/C/3", true);
  executor.Release("C/3");
  executor.WaitFor([&] { return executor.EndedCount() == 4; });
  executor.Release("A/1");
  std::vector<std::string> taken;
  for (int i = 0; i < 5; ++i) taken.push_back(pool.Take().message);
  EXPECT_EQ(taken, (std::vector<std::string>{"A/1", "B/1", "C/1", "C/2", "C/3"}));
}

TEST(CopyPool, OneJobCopiesOnTheCallingThreadWhenTaken) {
  for (const unsigned jobs : {0u, 1u}) {
    GatedExecutor executor;
    executor.ReleaseAll();
    CopyPool pool(executor, jobs);
    EXPECT_FALSE(pool.Room()) << jobs;
    pool.Start("a", "", true);
    EXPECT_TRUE(executor.Begun().empty()) << jobs << ": copied before it was taken";
    EXPECT_EQ(pool.Take().message, "a") << jobs;
    EXPECT_EQ(executor.Threads(), std::set{std::this_thread::get_id()}) << jobs;
  }
}

// A plan foresees its copies one after the other, each reading the record the
// ones before it left; only the reads of their sources are made ahead.
TEST(CopyPool, ADryRunForeseesOnTheCallingThreadWhenTakenAndReadsAheadOnWorkers) {
  GatedExecutor executor(true);
  executor.ReleaseAll();
  CopyPool pool(executor, 4);
  for (const char* name : {"a", "b", "c"}) pool.Start(name, "", true);
  executor.WaitFor([&] { return executor.ReadAheadCount() == 3; });
  EXPECT_TRUE(executor.Begun().empty()) << "foreseen before it was taken";
  std::vector<std::string> taken;
  for (int i = 0; i < 3; ++i) taken.push_back(pool.Take().message);
  EXPECT_EQ(taken, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(executor.Threads(), std::set{std::this_thread::get_id()});
  EXPECT_EQ(executor.ReadThreads().count(std::this_thread::get_id()), 0u);
}

TEST(CopyPool, ACopyThatThrowsIsAFailedResultAndTheOthersGoOn) {
  for (const unsigned jobs : {1u, 4u}) {
    GatedExecutor executor;
    executor.ReleaseAll();
    CopyPool pool(executor, jobs);
    std::vector<CopyResult> results;
    for (const char* name : {"a", "throws", "b"}) {
      pool.Start(name, "", true);
      if (!pool.Room()) results.push_back(pool.Take());
    }
    while (results.size() < 3) results.push_back(pool.Take());
    EXPECT_TRUE(results[0].ok);
    EXPECT_FALSE(results[1].ok);
    EXPECT_EQ(results[1].message, "copy failed: no memory left");
    EXPECT_EQ(results[2].message, "b");
  }
}

TEST(CopyPool, GoingAwayWithCopiesNotTakenEndsTheOnesUnderWay) {
  GatedExecutor executor;
  {
    CopyPool pool(executor, 3);
    for (int i = 0; i < 20; ++i) pool.Start(std::to_string(i), "", true);
    executor.WaitFor([&] { return executor.UnderWay() == 3; });
    executor.ReleaseAll();
  }
  // Every copy begun has ended; the rest may have been dropped.
  EXPECT_EQ(executor.Begun().size(), executor.Ended().size());
  EXPECT_GE(executor.Ended().size(), 3u);
}

// --- The walk with folders read ahead --------------------------------------------

// Folders read ahead on several threads (each read slow enough for the walk to
// read ahead, as over a share), read in another order than the walk enters
// them, give the walk the steps it takes reading one folder after the other:
// through a folder that cannot be listed, a target inside the source and, on
// POSIX, links, loops and a pipe.
TEST(WalkReadAhead, GivesTheStepsOfAWalkThatReadsOneFolderAfterTheOther) {
  TempDir dir;
  const fs::path a = dir / "A";
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 3; ++j)
      WriteFile(a / ("M" + std::to_string(i)) / ("N" + std::to_string(j)) / "f.dat", "f");
  WriteFile(a / "B/C/z.dat", "z");
  WriteFile(a / "Locked/in.dat", "x");
  fs::create_directories(a / "M3/T");
#ifndef _WIN32
  fs::create_directory_symlink("..", a / "B/C/up");
  fs::create_directory_symlink(a, a / "B/toTop");
  fs::create_directory_symlink("self", a / "self");
  WriteFile(dir / "D/d.dat", "d");
  fs::create_directory_symlink(dir / "D", a / "sideways");
  ASSERT_EQ(::mkfifo((a / "pipe").c_str(), 0600), 0);
  fs::create_directory_symlink(a / "M3/T", a / "intoTarget");
#endif

  std::vector<std::string> one;
  for (const unsigned readers : {1u, 8u}) {
    test::SlowPlatform slow(std::chrono::microseconds(1500), 1);
    test::InstallFaults faults(slow);
    faults->FailListing("Locked");
    const std::unique_ptr<RunTrees> trees = MakeCopyTrees(a.string(), (a / "M3/T").string());
    const std::unique_ptr<CopyExecutor> disk = MakeDiskExecutor(*trees);
    std::vector<std::string> steps;
    const TreeWalk walk = WalkTree(disk->View(), a.string(), (a / "M3/T").string(), readers);
    EXPECT_EQ(walk.slowReads, readers > 1);
    for (const CopyStep& step : walk.steps)
      steps.push_back(std::to_string(static_cast<int>(step.action)) + " " + step.from + " " +
                      step.to + " " + ProblemKindName(step.problem) + " " + step.reason);
    if (readers == 1) {
      one = steps;
      EXPECT_GT(steps.size(), 70u);
      EXPECT_EQ(slow.ListingThreads(), std::set{std::this_thread::get_id()});
    } else {
      EXPECT_EQ(steps, one);
      // Folders listed off the walking thread; how many readers get a turn
      // depends on the machine's load.
      EXPECT_GT(slow.ListingThreads().size(), 1u);
    }
  }
}

// The subfolders of a folder just listed are read on as many readers as there
// are folders waiting, not handed to one reader after the other.
TEST(WalkReadAhead, ReadsTheWaitingFoldersAtOnce) {
  TempDir dir;
  const fs::path a = dir / "A";
  for (int i = 0; i < 12; ++i) WriteFile(a / ("M" + std::to_string(i)) / "f.dat", "f");
  test::SlowPlatform slow(std::chrono::milliseconds(20));
  test::InstallFaults faults(slow);
  const std::unique_ptr<RunTrees> trees = MakeCopyTrees(a.string(), (dir / "T").string());
  const std::unique_ptr<CopyExecutor> disk = MakeDiskExecutor(*trees);
  const TreeWalk walk = WalkTree(disk->View(), a.string(), (dir / "T").string(), 8);
  EXPECT_TRUE(walk.slowReads);
  // Eight at once where nothing else runs; a loaded machine may start a few late.
  EXPECT_GE(slow.PeakListings(), 4);
}

// --- The preparation with several workers ---------------------------------------

PreparationRequest Request(const TempDir& dir, unsigned jobs) {
  PreparationRequest request;
  request.percorsoOrigine = (dir / "old").string();
  request.tipoInstallazione = InstallationType::kCustom;
  request.percorsoPersonalizzato = (dir / "new").string();
  request.denominazioneBreve = "ACME";
  request.jobs = jobs;
  return request;
}

// An old installation of a few hundred files in nested folders, documents to
// regroup, and files that the faults below make fail.
void MakeInstallation(const TempDir& dir) {
  fs::remove_all(dir / "old");
  const fs::path shared = dir / "old/Shared";
  for (int folder = 0; folder < 12; ++folder) {
    const fs::path where = shared / ("Archivio" + std::to_string(folder % 4)) /
                           std::to_string(2010 + folder) / (folder % 3 ? "sub" : "");
    for (int file = 0; file < 16; ++file)
      WriteFile(where / ("doc" + std::to_string(file) + ".dat"),
                std::string(static_cast<size_t>(file * 37 + folder), 'a' + file % 26));
  }
  for (const char* name : {"FT2010.dat", "DT2012.dat", "PV2020.dat", "AltroFatture.DAT"})
    WriteFile(shared / "Data" / name, name);
  for (const char* folder : {"FT", "DT", "PV"})
    for (int file = 0; file < 10; ++file)
      WriteFile(shared / folder / std::to_string(2015 + file % 3) / ("n" + std::to_string(file)),
                folder);
  for (const char* name : {"bad1.dat", "bad2.dat", "gone1.dat", "gone2.dat"})
    WriteFile(shared / "Archivio1" / name, name);
  WriteFile(shared / "Blocked/one.dat", "1");
  WriteFile(shared / "Blocked/two.dat", "2");
  WriteFile(shared / "Locked/in.dat", "x");
  WriteFile(shared / "FT/bad3.dat", "regrouped, then failing");
}

void AddFaults(test::FaultPlatform& faults) {
  faults.FailCopy("bad*", EIO);
  faults.VanishBeforeCopy("gone*");
  faults.FailCreateFolder("Blocked", EACCES);
  faults.FailListing("Locked");
}

// Every file below `root` with its content, folders with a trailing '/'.
std::map<std::string, std::string> Contents(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    out[entry.is_directory() ? name + "/" : name] = entry.is_directory() ? "" : ReadFile(entry);
  }
  return out;
}

// The log entries without their time stamps.
std::string WithoutStamps(const std::string& log) {
  static const std::regex stamp(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: )");
  return std::regex_replace(log, stamp, "");
}

struct Outcome {
  std::string text, json, log;
  std::vector<std::string> progress;
  std::map<std::string, std::string> tree;
};

// One preparation (into a fresh data root unless `again`), with the copies
// slowed down by different times per file, so that they end out of their
// order, and failing on purpose.
Outcome Prepare(const TempDir& dir, unsigned jobs, test::SlowPlatform& slow, bool again = false) {
  MakeInstallation(dir);  // the faults remove files: a fresh installation each time
  if (!again) fs::remove_all(dir / "new");
  const fs::path log =
      fs::path(GetAppSubfolder("Debug")) / ("Log_" + DatedName(LocalToday(), true) + ".log");
  const size_t logBefore = ReadFile(log).size();
  Outcome outcome;
  const std::thread::id caller = std::this_thread::get_id();
  test::InstallFaults faults(slow);
  AddFaults(*faults);
  const PreparationSummary summary =
      EseguiPreparazione(Request(dir, jobs), false, [&](const CopyProgress& p) {
        EXPECT_EQ(std::this_thread::get_id(), caller) << "progress off the preparation's thread";
        outcome.progress.push_back(std::to_string(static_cast<int>(p.phase)) + " " +
                                   std::to_string(p.done) + "/" + std::to_string(p.total) + " " +
                                   std::to_string(p.bytes) + " " + p.current);
      });
  outcome.text = test::WithoutFreeSpace(SummaryText(summary));
  outcome.json = test::WithoutFreeSpace(SummaryJson(summary));
  outcome.log = test::WithoutFreeSpace(WithoutStamps(ReadFile(log).substr(logBefore)));
  outcome.tree = Contents(dir / "new");
  return outcome;
}

TEST(ParallelPreparation, SaysLogsAndReportsWhatOneJobDoesWithFailuresOnTheWay) {
  TempDir dir;
  test::SlowPlatform slow(std::chrono::microseconds(200), 6);
  const Outcome one = Prepare(dir, 1, slow);
  EXPECT_EQ(slow.PeakCopies(), 1);
  EXPECT_EQ(slow.CopyThreads(), std::set{std::this_thread::get_id()});
  // The fixture does what it is meant to: copies, failures, regrouping.
  const auto json = nlohmann::json::parse(one.json);
  EXPECT_EQ(json["status"], 1) << one.text;
  EXPECT_GT(json["shared"]["files"].get<int>(), 200) << one.text;
  EXPECT_EQ(json["problemCount"], 8) << one.text;  // bad1-3, gone1-2, Blocked/ x2, Locked
  EXPECT_GT(json["regrouped"]["total"]["files"].get<int>(), 30) << one.text;
  EXPECT_NE(one.log.find("Result: finished with problems"), std::string::npos) << one.log;
  EXPECT_EQ(one.progress.back().rfind("3 ", 0), 0u) << one.progress.back();  // kDone

  for (const unsigned jobs : {2u, 8u, kMaxCopyJobs}) {
    test::SlowPlatform slowMany(std::chrono::microseconds(200), 6);
    const Outcome many = Prepare(dir, jobs, slowMany);
    EXPECT_GT(slowMany.PeakCopies(), 1) << jobs << " jobs copied one file at a time";
    EXPECT_LE(slowMany.PeakCopies(), static_cast<int>(jobs));
    EXPECT_EQ(many.text, one.text) << jobs;
    EXPECT_EQ(many.json, one.json) << jobs;
    EXPECT_EQ(many.log, one.log) << jobs;
    EXPECT_EQ(many.progress, one.progress) << jobs;
    EXPECT_EQ(many.tree, one.tree) << jobs;
  }
}

// A plan from a slow disk reads its sources ahead on several threads and
// foresees exactly what it foresees one file after the other; it writes nothing.
TEST(ParallelPreparation, APlanWithSeveralJobsForeseesWhatOneJobForesees) {
  TempDir dir;
  MakeInstallation(dir);
  fs::remove_all(dir / "new");
  std::string one;
  for (const unsigned jobs : {1u, 8u}) {
    test::SlowPlatform slow(std::chrono::microseconds(1500), 1);
    test::InstallFaults faults(slow);
    AddFaults(*faults);
    const std::string plan =
        test::WithoutFreeSpace(SummaryJson(EseguiPreparazione(Request(dir, jobs), true, {})));
    if (jobs == 1) {
      one = plan;
      // The folder that cannot be listed; failing writes are not foreseen.
      EXPECT_EQ(nlohmann::json::parse(plan)["problemCount"], 1) << plan;
    } else {
      EXPECT_EQ(plan, one);
    }
  }
  EXPECT_FALSE(fs::exists(dir / "new"));
}

// From a fast disk one helper looks the sources up from the last copy back
// while the plan foresees from the first: what it foresees is the same,
// links and what is not a regular file included.
TEST(ParallelPreparation, APlanFromAFastDiskForeseesWithItsHelperWhatOneJobForesees) {
  TempDir dir;
  MakeInstallation(dir);
  fs::remove_all(dir / "new");
  const fs::path shared = dir / "old/Shared";
  for (int file = 0; file < 300; ++file)
    WriteFile(shared / "Stampe" / std::to_string(file % 7) / ("p" + std::to_string(file)),
              std::string(static_cast<size_t>(file), 'p'));
  int problems = 1;  // the folder that cannot be listed
#ifndef _WIN32
  WriteFile(dir / "outside.txt", "not the old installation's");
  fs::create_symlink(shared / "Stampe/0/p0", shared / "Stampe/3/inside-link");
  fs::create_symlink(dir / "outside.txt", shared / "Stampe/5/outside-link");
  fs::create_symlink(shared / "Stampe/missing", shared / "Stampe/6/broken-link");
  ASSERT_EQ(::mkfifo((shared / "Stampe/4/pipe").c_str(), 0600), 0);
  problems += 3;  // the link outside, the broken one, the pipe
#endif
  std::string one;
  for (const unsigned jobs : {1u, 2u, 8u}) {
    test::InstallFaults faults;
    AddFaults(*faults);
    const std::string plan =
        test::WithoutFreeSpace(SummaryJson(EseguiPreparazione(Request(dir, jobs), true, {})));
    if (jobs == 1) {
      one = plan;
      const auto json = nlohmann::json::parse(plan);
      EXPECT_GT(json["shared"]["files"].get<int>(), 500) << plan;
      EXPECT_EQ(json["problemCount"], problems) << plan;
    } else {
      EXPECT_EQ(plan, one) << jobs;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST(ParallelPreparation, TheProgressCountsEveryFileOnceInTheWalksOrder) {
  TempDir dir;
  test::SlowPlatform slow(std::chrono::microseconds(100), 8);
  const Outcome outcome = Prepare(dir, 8, slow);
  std::uint64_t last = 0, total = 0;
  for (const std::string& line : outcome.progress) {
    if (line.rfind("0 ", 0) != 0) continue;  // kCopyingShared
    const std::uint64_t done = std::stoull(line.substr(2));
    total = std::stoull(line.substr(line.find('/') + 1));
    EXPECT_EQ(done, last + 1) << line;
    last = done;
  }
  EXPECT_EQ(last, total);
  EXPECT_GT(total, 200u);
}

// A run stopped by its progress callback (as a window that closes would stop
// it) has made every copy it started, and counts each: the summary matches the
// disk. Run again, it leaves what a clean run leaves.
TEST(ParallelPreparation, AStoppedRunCountsWhatItCopiedAndARunAgainEndsItClean) {
  TempDir dir;
  test::SlowPlatform slow(std::chrono::microseconds(100), 4);
  const Outcome clean = Prepare(dir, 8, slow);
  for (const unsigned jobs : {1u, 8u}) {
    MakeInstallation(dir);
    fs::remove_all(dir / "new");
    PreparationSummary stopped;
    {
      test::InstallFaults faults(slow);
      AddFaults(*faults);
      TPreparazione preparation(Request(dir, jobs), [](const CopyProgress& p) {
        if (p.phase == CopyProgress::Phase::kCopyingShared && p.done == 50)
          throw std::runtime_error("stopped");
      });
      EXPECT_THROW(preparation.PreparaAggiornamento(), std::runtime_error);
      stopped = preparation.Summary();
    }
    EXPECT_EQ(stopped.error, "stopped");
    EXPECT_GE(stopped.shared.files + stopped.shared.failed, 50u) << jobs;
    size_t onDisk = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "new/AppData/Shared"))
      onDisk += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(onDisk, stopped.shared.files) << jobs << "\n" << SummaryText(stopped);

    // The same summary, but for what the run found already there: the files
    // the stopped run copied, which this one replaces.
    Outcome again = Prepare(dir, jobs, slow, true);
    EXPECT_EQ(again.tree, clean.tree) << jobs;
    EXPECT_EQ(WithoutReplaced(again.json), WithoutReplaced(clean.json)) << jobs;
  }
}

}  // namespace
}  // namespace rv
