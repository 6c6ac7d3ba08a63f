// ruviziziv-cli prepare --jobs: the number of files copied at once changes
// nothing the command prints or logs, whatever the old installation holds
// (failures, links, a pipe), and a run killed in the middle of the copy, run
// again, leaves what a clean run leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "TestSupport.h"
#include "base/SupportFiles.h"
#include "cli/Commands.h"
#include "prepare/TreeTestSupport.h"

extern char** environ;

namespace rv::cli {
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
using rv::test::ReadFile;
using rv::test::TempDir;
using rv::test::WriteFile;

struct CliRun {
  int status;
  std::string out;
  std::string err;
  std::string log;  // what the run appended to the day's log, without time stamps
};

CliRun Prepare(const std::vector<std::string>& options) {
  std::vector<std::string> args = {"ruviziziv-cli", "prepare"};
  args.insert(args.end(), options.begin(), options.end());
  const fs::path log =
      fs::path(GetAppSubfolder("Debug")) / ("Log_" + DatedName(LocalToday(), true) + ".log");
  const size_t logBefore = ReadFile(log).size();
  std::ostringstream out, err;
  const int status = RunCli(args, out, err);
  static const std::regex stamp(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: )");
  return {status, test::WithoutFreeSpace(out.str()), err.str(),
          test::WithoutFreeSpace(std::regex_replace(ReadFile(log).substr(logBefore), stamp, ""))};
}

TEST(PrepareJobs, ANumberOfJobsOutsideOneToSixtyFourIsWrongUsage) {
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft");
  for (const std::string jobs : {"0", "65", "-1", "1000000000000", "abc", "2.5", ""}) {
    const CliRun run = Prepare({"--origin", (dir / "old").string(), "--name", "ACME", "--type",
                                "custom", "--custom", (dir / "new").string(), "--jobs", jobs});
    EXPECT_EQ(run.status, kExitUsage) << jobs;
    EXPECT_NE(run.err.find("--jobs"), std::string::npos) << jobs << ": " << run.err;
  }
  EXPECT_FALSE(fs::exists(dir / "new"));
  for (const std::string jobs : {"1", "64"}) {
    const CliRun run = Prepare({"--origin", (dir / "old").string(), "--name", "ACME", "--type",
                                "custom", "--custom", (dir / "new").string(), "--jobs", jobs});
    EXPECT_EQ(run.status, kExitOk) << jobs << run.err;
  }
}

// Old installations that exercise every way a file is copied, left out or
// fails.
struct Installation {
  const char* name;
  bool problems;  // the run names some
  void (*make)(const fs::path& old);
};

void Documents(const fs::path& old, int files) {
  for (int i = 0; i < files; ++i) {
    WriteFile(old / "Shared" / (i % 2 ? "FT" : "Archivio") / std::to_string(i % 7) /
                  ("doc" + std::to_string(i) + ".dat"),
              std::string(static_cast<size_t>(i * 13 % 700), 'd'));
  }
  WriteFile(old / "Shared/Data/FT2010.dat", "ft2010");
  WriteFile(old / "Shared/Data/AltroFatture.DAT", "altro");
}

const Installation kInstallations[] = {
    {"documents", false, [](const fs::path& old) { Documents(old, 300); }},
    {"pipe, broken link and link loop", true,
     [](const fs::path& old) {
       Documents(old, 120);
       ASSERT_EQ(::mkfifo((old / "Shared/FT/pipe").c_str(), 0600), 0);
       fs::create_symlink("nowhere", old / "Shared/FT/3/broken");
       fs::create_directory_symlink("..", old / "Shared/FT/1/up");
       fs::create_directory_symlink(old / "Shared/Archivio/2", old / "Shared/FT/sideways");
     }},
    {"unreadable files and folder", true,
     [](const fs::path& old) {
       Documents(old, 120);
       for (const char* name : {"Shared/FT/2/secret.dat", "Shared/Archivio/4/secret.dat"}) {
         WriteFile(old / name, "s");
         fs::permissions(old / name, fs::perms::none);
       }
       WriteFile(old / "Shared/Locked/in.dat", "x");
       fs::permissions(old / "Shared/Locked", fs::perms::none);
     }},
    {"example", false,
     [](const fs::path& old) {
       fs::copy(fs::path(RV_SOURCE_DIR) / "examples/old-installation", old,
                fs::copy_options::recursive);
     }},
};

TEST(PrepareJobs, TextJsonAndLogAreTheSameWithOneJobOrMany) {
  for (const Installation& installation : kInstallations) {
    TempDir dir;
    installation.make(dir / "old");
    rv::test::ObeyFilePermissions obey;  // the workers inherit it from this thread
    ASSERT_TRUE(obey.Active());
    for (const bool json : {false, true}) {
      std::map<std::string, CliRun> runs;
      for (const std::string jobs : {"1", "8", "64"}) {
        fs::remove_all(dir / "new");
        std::vector<std::string> options = {
            "--origin", (dir / "old").string(), "--name", "ACME", "--type", "custom",
            "--custom", (dir / "new").string(), "--jobs", jobs};
        if (json) options.push_back("--json");
        runs[jobs] = Prepare(options);
      }
      const CliRun& one = runs["1"];
      EXPECT_FALSE(one.log.empty());
      for (const std::string jobs : {"8", "64"}) {
        const std::string what = std::string(installation.name) + ", --jobs " + jobs;
        EXPECT_EQ(runs[jobs].status, one.status) << what;
        EXPECT_EQ(runs[jobs].out, one.out) << what;
        EXPECT_EQ(runs[jobs].err, one.err) << what;
        EXPECT_EQ(runs[jobs].log, one.log) << what;
      }
      if (installation.problems && json) {
        EXPECT_GT(nlohmann::json::parse(one.out)["problemCount"].get<int>(), 0) << one.out;
      }
    }
  }
}

// Every file below `root` with its mode and content; folders with their mode.
std::map<std::string, std::string> Contents(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    const std::string name = entry.path().lexically_relative(root).string();
    out[name] = std::to_string(st.st_mode) + " " + (S_ISREG(st.st_mode) ? ReadFile(entry) : "");
  }
  return out;
}

// Starts the command as a real process; returns its pid.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A run killed while it copies (several copies under way, target files half
// written) leaves a data root that the next run brings to exactly what a clean
// run leaves: each copy replaces its target whole.
TEST(PrepareJobs, AKilledRunRunAgainLeavesWhatACleanRunLeaves) {
  TempDir dir;
  for (int i = 0; i < 1200; ++i)
    WriteFile(dir / "old/Shared" / ("F" + std::to_string(i % 40)) / ("f" + std::to_string(i)),
              std::string(static_cast<size_t>(8192 + i * 31), static_cast<char>('a' + i % 26)));
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft2010");
  const std::vector<std::string> command = {
      RV_CLI_PATH, "prepare", "--origin", (dir / "old").string(), "--name", "ACME",
      "--type",    "custom",  "--custom", (dir / "new").string(), "--jobs", "8",
      "--json"};
  std::string line;
  for (size_t i = 0; i < command.size(); ++i) line += rv::test::Quoted(command[i]) + " ";
  std::string clean;
  ASSERT_EQ(rv::test::RunCommand(line, &clean), kExitOk) << clean;
  const auto cleanTree = Contents(dir / "new");
  fs::remove_all(dir / "new");

  // Killed as soon as its first copies land, then run again.
  const pid_t pid = Spawn(command);
  const fs::path target = dir / "new/AppData/Shared";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool copying = false;
  while (!copying && std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(target, error))
      if (entry.is_regular_file(error)) copying = true;
    if (!copying) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(copying);
  const bool killed = WIFSIGNALED(status);
  if (!killed) std::printf("note: the run ended before it was killed\n");

  std::string again;
  ASSERT_EQ(rv::test::RunCommand(line, &again), kExitOk) << again;
  EXPECT_EQ(Contents(dir / "new"), cleanTree);
  if (killed) {
    // The company table was not there yet either; only the files the killed
    // run copied are found already there.
    EXPECT_EQ(WithoutReplaced(again), WithoutReplaced(clean));
  }
}

}  // namespace
}  // namespace rv::cli
