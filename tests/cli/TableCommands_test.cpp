#include <gtest/gtest.h>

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

CliRun Cli(std::vector<std::string> args) {
  args.insert(args.begin(), "ruviziziv-cli");
  std::ostringstream out, err;
  const int status = cli::RunCli(args, out, err);
  return {status, out.str(), err.str()};
}

const std::string kExample =
    std::string(RV_SOURCE_DIR) + "/examples/old-installation/Shared/Data/Ditta.dat";

TEST(TableCommands, DumpAsJson) {
  const CliRun run = Cli({"table", "dump", kExample, "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto dump = nlohmann::json::parse(run.out);
  EXPECT_EQ(dump["fileVersion"], 250);
  EXPECT_EQ(dump["fields"].size(), 10u);
  ASSERT_EQ(dump["records"].size(), 2u);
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
  test::WriteFile(bad, "TPF0\x0C\xFF\xFF\xFF\xFF");
  const CliRun run = Cli({"table", "check", bad});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, bad + ": Stream read error\n");  // 4 GB claimed, nothing allocated
  EXPECT_EQ(Cli({"table", "check"}).status, 64);
}

TEST(TableCommands, SaveAsBringsOldFilesToTheCurrentVersionAndBackByteForByte) {
  test::TempDir dir;
  const std::string current = (dir / "current.dat").string();
  const std::string again = (dir / "again.dat").string();
  ASSERT_EQ(Cli({"table", "save-as", kExample, current}).status, 0);
  EXPECT_EQ(test::ReadFile(current).substr(4, 3), test::Bytes({0x03, 0xFB, 0x00}));
  ASSERT_EQ(Cli({"table", "save-as", current, again}).status, 0);
  EXPECT_EQ(test::ReadFile(again), test::ReadFile(current));

  // A version 100 file too.
  test::TagBuilder old;
  old.Signature().List().Field(100, "A", "Integer", 0, 10).Field(100, "B", "String", 3, 3).End();
  old.List().Int(1).Text("abc").Int(-2).Text("").End();
  const std::string v100 = (dir / "v100.dat").string();
  test::WriteFile(v100, old);
  ASSERT_EQ(Cli({"table", "save-as", v100, current}).status, 0);
  const CliRun dump = Cli({"table", "dump", current, "--json"});
  const auto json = nlohmann::json::parse(dump.out);
  EXPECT_EQ(json["records"][1]["values"]["A"], -2);
  EXPECT_EQ(json["records"][1]["values"]["B"], "");

  const std::string before = test::ReadFile(again);
  const CliRun missing = Cli({"table", "save-as", (dir / "none.dat").string(), again});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(test::ReadFile(again), before);
}

}  // namespace
}  // namespace rv
