/*
 * Runs the `table` subcommands (dump, check, save-as) two ways. `Cli` runs them in-process through
 * `RunCli` to check exit status, output and JSON. `RunChild` and `timeout` run the built binary as
 * a child process, to measure peak memory or to catch a run that blocks. Exit statuses seen are 0
 * on success, 2 when a file cannot be opened or read, and 64 for a usage error.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "TestSupport.h"
#include "cli/Commands.h"
#include "table/StreamFormat.h"
#include "table/TagBuilder.h"

namespace rv {
namespace {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// Puts the program name in front as argv[0], then captures standard output and standard error
// separately.
CliRun Cli(std::vector<std::string> args) {
  args.insert(args.begin(), "ruviziziv-cli");
  std::ostringstream out, err;
  const int status = cli::RunCli(args, out, err);
  return {status, out.str(), err.str()};
}

// The shared example table: file version 250, 10 fields and 2 records, checked as such below.
const std::string kExample =
    std::string(RV_SOURCE_DIR) + "/examples/old-installation/Shared/Data/Ditta.dat";

TEST(TableCommands, DumpAsJson) {
  const CliRun run = Cli({"table", "dump", kExample, "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto dump = nlohmann::json::parse(run.out);
  EXPECT_EQ(dump["fileVersion"], 250);
  EXPECT_EQ(dump["fields"].size(), 10u);
  ASSERT_EQ(dump["records"].size(), 2u);
  // Non-ASCII text comes back as UTF-8, a logical field as a JSON boolean, and an empty value as
  // JSON null.
  EXPECT_EQ(dump["records"][0]["values"]["Denominazione"], "Società Alfa S.r.l.");
  EXPECT_EQ(dump["records"][0]["values"]["CndArticoli"], true);
  EXPECT_TRUE(dump["records"][1]["values"]["Colore"].is_null());

  const CliRun text = Cli({"table", "dump", kExample});
  EXPECT_NE(text.out.find("Denominazione = \"Caffè Bianchi & Figli\""), std::string::npos);
}

TEST(TableCommands, CheckReportsTheReaderError) {
  test::TempDir dir;
  const CliRun ok = Cli({"table", "check", kExample});
  EXPECT_EQ(ok.status, 0);
  EXPECT_NE(ok.out.find("file version 250, 10 fields, 2 records"), std::string::npos);

  const std::string bad = (dir / "bad.dat").string();
  // The reader must stop with "Stream read error" rather than try to allocate what the header
  // claims.
  test::WriteFile(bad, "TPF0\x0C\xFF\xFF\xFF\xFF");
  const CliRun run = Cli({"table", "check", bad});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, bad + ": Stream read error\n");  // 4 GB claimed, nothing allocated
  // Leaving out the file path is a usage error, status 64.
  EXPECT_EQ(Cli({"table", "check"}).status, 64);
}

// The program as a child process: its exit status, what it wrote on standard
// error and the most memory it held (kilobytes).
struct ChildRun {
  // Stays -1 unless the child exits normally, so a crash or signal fails the status checks.
  int status = -1;
  std::string err;
  long peakKb = 0;
};

ChildRun RunChild(const std::vector<std::string>& args, const char* memoryLimit,
                  const std::string& errFile) {
  ChildRun run;
  const pid_t pid = ::fork();
  // Child side: sets up the streams and the environment, then replaces itself with the program.
  if (pid == 0) {
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_WRONLY);
    // 126 for a failed redirection and 127 for a failed execv keep setup failures apart from the
    // program's own status 2.
    if (err < 0 || null < 0 || ::dup2(err, 2) < 0 || ::dup2(null, 1) < 0) ::_exit(126);
    // Clears the variable when no limit is given, so the default bound is tested whatever the
    // parent's environment holds.
    if (memoryLimit) {
      ::setenv("RV_TABLE_MEMORY_LIMIT", memoryLimit, 1);
    } else {
      ::unsetenv("RV_TABLE_MEMORY_LIMIT");
    }
    std::vector<char*> argv;
    // execv takes non-const pointers. The strings stay valid because the child either execs or
    // exits.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // Usage and peak are taken only on a normal exit. ru_maxrss is in kilobytes on Linux.
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
    run.peakKb = usage.ru_maxrss;
  }
  run.err = test::ReadFile(errFile);
  return run;
}

// 530 KB of file asking for 4 GB of records: stopped by the memory bound with
// exit 2 and "Out of memory", the process staying near the bound (the default
// bound included). Memory is counted above what the same program holds for a
// small table, so that a larger build (a sanitizer's) is held to the same bound.
TEST(TableCommands, AFileAskingForTooMuchMemoryFailsWithoutGrowing) {
  test::TempDir dir;
  const std::string crafted =
      std::string(RV_SOURCE_DIR) +
      "/tests/fuzz/regressions/table_load/nulls-256-string8192-2000-records";
  // The baseline peak from a small table is subtracted below, so sanitizer or debug overhead does
  // not count against the bound.
  const ChildRun small =
      RunChild({RV_CLI_PATH, "table", "check",
                std::string(RV_SOURCE_DIR) + "/examples/old-installation/Shared/Data/Ditta.dat"},
               nullptr, (dir / "err.txt").string());
  ASSERT_EQ(small.status, 0) << small.err;
  struct Case {
    const char* limit;
    long maxPeakKb;
  } cases[] = {{"16M", 64 * 1024}, {"64m", 128 * 1024}, {nullptr, 400 * 1024}};
  for (const std::string command : {"check", "dump", "save-as"}) {
    std::vector<std::string> args = {RV_CLI_PATH, "table", command, crafted};
    // save-as needs a target. The check after the loops requires that no failed run leaves one
    // behind.
    if (command == "save-as") args.push_back((dir / "target.dat").string());
    for (const Case& c : cases) {
      const ChildRun run = RunChild(args, c.limit, (dir / "err.txt").string());
      EXPECT_EQ(run.status, 2) << command << " " << run.err;
      EXPECT_NE(run.err.find("Out of memory: "), std::string::npos) << run.err;
      EXPECT_LT(run.peakKb - small.peakKb, c.maxPeakKb)
          << command << " " << (c.limit ? c.limit : "default");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "target.dat"));
}

// A pipe, a device or a folder is refused at once, never waited on. The pipe
// has no writer, so a regression would block: the run is a child process
// under `timeout`, whose status 124 would show it.
TEST(TableCommands, OnlyRegularFilesAreOpened) {
  test::TempDir dir;
  const std::string fifo = (dir / "pipe.dat").string();
  // Nothing ever opens this pipe for writing, so a reader that opened it would wait forever.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {{fifo, "a device, pipe or socket, not a regular file"},
               {"/dev/zero", "a device, pipe or socket, not a regular file"},
               {dir.path().string(), "a folder, not a file"}};
  for (const Case& c : cases) {
    for (const std::string command : {"check", "dump", "save-as"}) {
      std::string output;
      // Only save-as takes the extra target argument.
      const std::string target =
          command == "save-as" ? " " + test::Quoted(dir / "target.dat") : std::string();
      // A blocked run would be killed after 20 seconds with status 124 instead of the expected 2.
      const int status =
          test::RunCommand("timeout 20 " + test::Quoted(std::string(RV_CLI_PATH)) + " table " +
                               command + " " + test::Quoted(c.path) + target,
                           &output);
      EXPECT_EQ(status, 2) << command << " " << c.path << ": " << output;
      EXPECT_NE(output.find("Cannot open file " + c.path + ": " + c.reason), std::string::npos)
          << output;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "target.dat"));
}

TEST(TableCommands, SaveAsBringsOldFilesToTheCurrentVersionAndBackByteForByte) {
  test::TempDir dir;
  const std::string current = (dir / "current.dat").string();
  const std::string again = (dir / "again.dat").string();
  ASSERT_EQ(Cli({"table", "save-as", kExample, current}).status, 0);
  // Fixed header bytes mark the current format. Saving that file again must reproduce it byte for
  // byte.
  EXPECT_EQ(test::ReadFile(current).substr(4, 3), test::Bytes({0x03, 0xFB, 0x00}));
  ASSERT_EQ(Cli({"table", "save-as", current, again}).status, 0);
  EXPECT_EQ(test::ReadFile(again), test::ReadFile(current));

  // A version 100 file too.
  test::TagBuilder old;
  // Two version-100 fields, A (Integer) and B (String), with records (1, "abc") and (-2, ""). The
  // negative number and the empty string must survive conversion.
  old.Signature().List().Field(100, "A", "Integer", 0, 10).Field(100, "B", "String", 3, 3).End();
  old.List().Int(1).Text("abc").Int(-2).Text("").End();
  const std::string v100 = (dir / "v100.dat").string();
  test::WriteFile(v100, old);
  ASSERT_EQ(Cli({"table", "save-as", v100, current}).status, 0);
  const CliRun dump = Cli({"table", "dump", current, "--json"});
  const auto json = nlohmann::json::parse(dump.out);
  EXPECT_EQ(json["records"][1]["values"]["A"], -2);
  EXPECT_EQ(json["records"][1]["values"]["B"], "");

  // Saving from a missing source fails with status 2 and leaves the existing target unchanged.
  const std::string before = test::ReadFile(again);
  const CliRun missing = Cli({"table", "save-as", (dir / "none.dat").string(), again});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(test::ReadFile(again), before);
}

}  // namespace
}  // namespace rv
