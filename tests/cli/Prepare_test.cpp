// ruviziziv-cli prepare, in process and as a real process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "TestSupport.h"
#include "app/TreeTestSupport.h"
#include "cli/Commands.h"
#include "support/SupportFiles.h"

namespace rv::cli {
namespace {

namespace fs = std::filesystem;
using rv::test::ReadFile;
using rv::test::TempDir;
using rv::test::TreeSnapshot;
using rv::test::WriteFile;

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

CliRun Cli(std::vector<std::string> args) {
  args.insert(args.begin(), {"ruviziziv-cli", "prepare"});
  std::ostringstream out, err;
  const int status = RunCli(args, out, err);
  return {status, out.str(), err.str()};
}

class PrepareCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(m_dir / "old/Shared/Data/FT2010.dat", "ft2010");
    WriteFile(m_dir / "old/Shared/Data/AltroFatture.DAT", "altro");
    WriteFile(m_dir / "old/Shared/FT/a.txt", "a");
  }
  std::string Old() const { return (m_dir / "old").string(); }
  std::string New() const { return (m_dir / "new").string(); }
  TempDir m_dir;
};

TEST_F(PrepareCommand, WrongUsageIs64) {
  const std::vector<std::vector<std::string>> cases = {
      {"--name", "ACME"},
      {"--origin", Old()},
      {"--origin", Old(), "--name", "ACME", "--type", "other"},
      {"--origin", Old(), "--name", "ACME", "--type", "3"},
      {"--origin", Old(), "--name", "ACME", "--type", "custom"},
      {"--origin", Old(), "--name", "ACME", "--custom", New()},
      {"--origin", Old(), "--name", "ACME", "--unknown"},
  };
  for (const auto& args : cases) {
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, kExitUsage) << ::testing::PrintToString(args);
    EXPECT_FALSE(run.err.empty());
  }
  EXPECT_FALSE(fs::exists(m_dir / "new"));
}

TEST_F(PrepareCommand, SuccessPrintsTheSummaryAndLogsIt) {
  const fs::path log = fs::path(std::getenv("XDG_DATA_HOME")) / "test_cli/Debug" /
                       ("Log_" + DatedName(LocalToday(), true) + ".log");
  const std::string logBefore = ReadFile(log);
  const CliRun run =
      Cli({"--origin", Old(), "--name", "ACME", "--type", "custom", "--custom", New()});
  EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("  copied: 3 files, 12 bytes\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Regrouped into the company folder: 3 files, 12 bytes\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("Company table: " + New() + "/AppData/Shared/Data/Ditta.dat\n"),
            std::string::npos);
  EXPECT_TRUE(run.out.ends_with("Result: success\n"));
  EXPECT_EQ(ReadFile(m_dir / "new/AppData/Shared/Data/ACME/FT2010.dat"), "ft2010");
  const std::string logAfter = ReadFile(log);
  ASSERT_GT(logAfter.size(), logBefore.size());
  EXPECT_NE(logAfter.find("  copied: 3 files, 12 bytes\r\n", logBefore.size()), std::string::npos);
}

TEST_F(PrepareCommand, TypesByNameOrNumber) {
  const CliRun byNumber = Cli({"--origin", Old(), "--name", "", "--type", "2", "--custom", New()});
  EXPECT_EQ(byNumber.status, kExitOk) << byNumber.out << byNumber.err;
  EXPECT_NE(byNumber.out.find("Short name: \"\"\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(m_dir / "new/AppData/Shared/Data/FT/a.txt"));
  const CliRun user = Cli({"--origin", Old(), "--name", "ACME", "--type", "0", "--dry-run"});
  EXPECT_NE(user.out.find("Data root: " + std::string(std::getenv("XDG_DATA_HOME")) +
                          "/Quorvantelle3/\n"),
            std::string::npos)
      << user.out;
  const CliRun all = Cli({"--origin", Old(), "--name", "ACME", "--type", "all", "--dry-run"});
  EXPECT_NE(
      all.out.find("Data root: " + std::string(std::getenv("XDG_DATA_DIRS")) + "/Quorvantelle3/\n"),
      std::string::npos)
      << all.out;
}

TEST_F(PrepareCommand, JsonIsOneObject) {
  const CliRun run =
      Cli({"--origin", Old(), "--name", "ACME", "--type", "custom", "--custom", New(), "--json"});
  EXPECT_EQ(run.status, kExitOk);
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["status"], 0);
  EXPECT_EQ(json["shared"]["files"], 3);
  EXPECT_EQ(json["regrouped"]["total"]["files"], 3);
  EXPECT_EQ(json["companyFolder"], New() + "/AppData/Shared/Data/ACME/");
  EXPECT_FALSE(json["companyTable"].is_null());
}

TEST_F(PrepareCommand, DryRunChangesNothing) {
  const auto before = TreeSnapshot(m_dir.path());
  const CliRun run = Cli({"--origin", Old(), "--name", "ACME", "--type", "custom", "--custom",
                          New(), "--dry-run", "--json"});
  EXPECT_EQ(run.status, kExitOk) << run.out;
  EXPECT_EQ(TreeSnapshot(m_dir.path()), before);
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["dryRun"], true);
  EXPECT_EQ(json["shared"]["files"], 3);
  EXPECT_EQ(json["regrouped"]["items"].size(), 3u);
  EXPECT_EQ(json["companyTable"]["file"], New() + "/AppData/Shared/Data/Ditta.dat");
  const CliRun text = Cli(
      {"--origin", Old(), "--name", "ACME", "--type", "custom", "--custom", New(), "--dry-run"});
  EXPECT_NE(text.out.find("  would copy: 3 files, 12 bytes\n"), std::string::npos) << text.out;
  EXPECT_TRUE(text.out.ends_with("Result: the preparation would succeed\n"));
}

TEST_F(PrepareCommand, ProblemsEndWithStatusOne) {
  fs::create_directories(m_dir / "empty");
  const CliRun noShared = Cli({"--origin", (m_dir / "empty").string(), "--name", "ACME", "--type",
                               "custom", "--custom", New()});
  EXPECT_EQ(noShared.status, kExitProblems);
  EXPECT_NE(noShared.out.find("  shared-missing: " + (m_dir / "empty").string() + "/Shared/"),
            std::string::npos)
      << noShared.out;
  EXPECT_TRUE(noShared.out.ends_with("Result: finished with problems\n"));

  ASSERT_EQ(::mkfifo((m_dir / "old/Shared/pipe").c_str(), 0600), 0);
  const CliRun pipe =
      Cli({"--origin", Old(), "--name", "ACME", "--type", "custom", "--custom", New(), "--json"});
  EXPECT_EQ(pipe.status, kExitProblems);
  EXPECT_EQ(nlohmann::json::parse(pipe.out)["problems"][0]["kind"], "not-regular-file");
}

TEST_F(PrepareCommand, RefusalsAndErrorsAreStatusTwo) {
  const CliRun bad =
      Cli({"--origin", Old(), "--name", "../x", "--type", "custom", "--custom", New()});
  EXPECT_EQ(bad.status, kExitError);
  EXPECT_NE(bad.err.find("Denominazione breve non valida: \"../x\""), std::string::npos);
  EXPECT_FALSE(fs::exists(m_dir / "new"));

  const CliRun inside = Cli({"--origin", Old(), "--name", "ACME", "--type", "custom", "--custom",
                             (m_dir / "old/Shared/Data").string()});
  EXPECT_EQ(inside.status, kExitError);
  EXPECT_NE(inside.err.find("installazione originale"), std::string::npos) << inside.err;
}

// A real process under a file-size limit: the kernel refuses the large file as
// a full disk would.
TEST_F(PrepareCommand, AFullDiskIsReportedAsAProblem) {
  WriteFile(m_dir / "old/Shared/Archivio/big.dat", std::string(1024 * 1024, 'b'));
  const std::string command = "trap '' XFSZ; ulimit -f 256; exec '" + std::string(RV_CLI_PATH) +
                              "' prepare --origin '" + Old() + "' --name ACME --type custom " +
                              "--custom '" + New() + "' --json > '" + m_dir.Folder() +
                              "out.json' 2>&1";
  const int status = std::system(("sh -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitProblems) << ReadFile(m_dir / "out.json");
  const auto json = nlohmann::json::parse(ReadFile(m_dir / "out.json"));
  ASSERT_EQ(json["problemCount"], 1);
  EXPECT_EQ(json["problems"][0]["source"], Old() + "/Shared/Archivio/big.dat");
  EXPECT_NE(json["problems"][0]["reason"].get<std::string>().find("File too large"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(m_dir / "new/AppData/Shared/Archivio/big.dat"));
  EXPECT_EQ(ReadFile(m_dir / "new/AppData/Shared/Data/ACME/FT2010.dat"), "ft2010");
}

TEST(PrepareExample, TheExampleInstallationMigrates) {
  TempDir dir;
  const fs::path example = fs::path(RV_SOURCE_DIR) / "examples/old-installation";
  const auto before = TreeSnapshot(example);
  const CliRun run = Cli({"--origin", example.string(), "--name", "ESEMPIO", "--type", "custom",
                          "--custom", dir.Folder() + "nuovo", "--json"});
  EXPECT_EQ(TreeSnapshot(example), before);
  ASSERT_EQ(run.status, kExitOk) << run.out << run.err;
  const auto json = nlohmann::json::parse(run.out);
  std::vector<std::string> regrouped;
  for (const auto& item : json["regrouped"]["items"]) regrouped.push_back(item["name"]);
  EXPECT_EQ(regrouped,
            (std::vector<std::string>{"FT", "DT", "PV", "FT2006.dat", "FT2012.dat", "DT2012.dat",
                                      "PV2015.dat", "FT2020.dat", "AltroFatture.DAT"}));
  const fs::path company = dir / "nuovo/AppData/Shared/Data/ESEMPIO";
  EXPECT_EQ(ReadFile(company / "FT/2019/FT-0012.txt"),
            ReadFile(example / "Shared/FT/2019/FT-0012.txt"));
  EXPECT_FALSE(fs::exists(company / "FT2005.dat"));
  EXPECT_FALSE(fs::exists(company / "DT2021.dat"));
  EXPECT_TRUE(fs::exists(dir / "nuovo/AppData/Shared/Stampe/Prova.txt"));
}

}  // namespace
}  // namespace rv::cli
