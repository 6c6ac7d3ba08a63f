// A table save that the disk fails at any point: the error is ours, and the
// file is the old table or the new one, whole, with no new file left beside it.
#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"
#include "platform/FaultPlatform.h"
#include "table/TableTestSupport.h"

namespace rv {
namespace {

using test::Column;
using test::ErrorOf;
using test::FaultPlatform;
using test::InstallFaults;
using test::Rows;
using test::TempDir;
namespace fs = std::filesystem;

// The Note column allows 200 characters so rows can differ in length.
const std::vector<Column> kColumns = {
    {"Codice", ftInteger, 0}, {"Nome", ftString, 60}, {"Note", ftString, 200}};

// `count` rows whose texts carry `tag`, so two tables never share a row.
std::vector<std::vector<std::string>> MakeRows(const std::string& tag, int count) {
  // Notes are 40 to 189 characters of one letter (40 + i % 150), so rows vary in length and a
  // 6000-row table needs many writes.
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < count; ++i)
    rows.push_back(
        {std::to_string(i), tag + " " + std::to_string(i),
         std::string(static_cast<size_t>(40 + i % 150), static_cast<char>('a' + i % 26))});
  return rows;
}

std::vector<std::string> LoadRows(const std::string& file) {
  TqrmMemTable table;
  TqrmBinaryStreamFormat format;
  table.LoadFromFileViaFormat(file, &format);
  return Rows(table);
}

// Lists the folder so a test can check that no temporary file was left beside the table.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

class SaveFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file on disk starts as the 400-row "old" table, while m_table holds 6000 "new" rows. The
    // assert ensures a save's outcome can tell the two apart.
    test::WriteTableFile(m_file, kColumns, MakeRows("old", 400));
    m_oldRows = LoadRows(m_file);
    test::FillTable(m_table, kColumns, MakeRows("new", 6000));  // several 256 KB writes
    m_newRows = Rows(m_table);
    ASSERT_NE(m_oldRows, m_newRows);
  }

  // Saves the new table with `fault` set; returns the error ("(no error)").
  std::string SaveWith(const std::function<void(FaultPlatform&)>& fault) {
    // Faults apply only within this scope, so later loads and file checks run without them.
    // Writes() is read before they go, giving the count of writes a save took.
    InstallFaults faults;
    fault(*faults);
    TqrmBinaryStreamFormat format;
    const std::string error = ErrorOf([&] { m_table.SaveToFileViaFormat(m_file, &format); });
    m_writes = faults->Writes();
    return error;
  }

  TempDir m_dir;
  // m_dir is declared before m_file, so it is already built when m_file takes its path; swapping
  // the two declarations would use it before construction.
  const std::string m_file = (m_dir / "Ditta.dat").string();
  TqrmMemTable m_table;
  std::vector<std::string> m_oldRows;
  std::vector<std::string> m_newRows;
  int m_writes = 0;
};

TEST_F(SaveFaults, AFailureAtEveryWriteLeavesTheOldTable) {
  ASSERT_EQ(SaveWith([](FaultPlatform&) {}), "(no error)");
  // The clean save counts the writes that n runs over. It also replaces the old file, which is why
  // the old table is written again and its bytes kept.
  const int writes = m_writes;
  ASSERT_GT(writes, 3) << "the table must be large enough to be written in pieces";
  const std::string newBytes = test::ReadFile(m_file);
  test::WriteTableFile(m_file, kColumns, MakeRows("old", 400));
  const std::string oldBytes = test::ReadFile(m_file);

  for (int n = 1; n <= writes; ++n) {
    for (const int error : {ENOSPC, EIO}) {
      SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + ", errno " +
                   std::to_string(error));
      // Whichever single write fails, with either errno, the message is the same, the old bytes
      // stay and only Ditta.dat is in the folder.
      EXPECT_EQ(SaveWith([&](FaultPlatform& f) { f.FailWrite(n, error); }), "Stream write error");
      EXPECT_EQ(test::ReadFile(m_file), oldBytes);
      EXPECT_EQ(Names(m_dir.path()), std::vector<std::string>{"Ditta.dat"});
    }
  }
  EXPECT_EQ(LoadRows(m_file), m_oldRows);
  // The table is still whole in memory: the next save writes all of it.
  ASSERT_EQ(SaveWith([](FaultPlatform&) {}), "(no error)");
  EXPECT_EQ(test::ReadFile(m_file), newBytes);
  EXPECT_EQ(LoadRows(m_file), m_newRows);
}

TEST_F(SaveFaults, EveryOtherStepThatFailsLeavesTheOldTable) {
  const std::string cannotCreate = "Cannot create file " + m_file;
  // The temporary file's name starts with ".Ditta.dat", which FailOpen matches. A failure to
  // create it or to rename it over the target gives the create message; failed writes, sync or
  // close give the write message.
  struct Case {
    const char* what;
    std::function<void(FaultPlatform&)> fault;
    std::string error;
  } cases[] = {
      {"the new file cannot be created",
       [](FaultPlatform& f) { f.FailOpen(".Ditta.dat*", ENOSPC); }, cannotCreate},
      {"the disk stays full", [](FaultPlatform& f) { f.FailWritesFrom(2, ENOSPC); },
       "Stream write error"},
      {"sync", [](FaultPlatform& f) { f.FailSync(EIO); }, "Stream write error"},
      {"close", [](FaultPlatform& f) { f.FailClose(EIO); }, "Stream write error"},
      {"rename", [](FaultPlatform& f) { f.FailRename(EACCES); }, cannotCreate},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaveWith(c.fault), c.error) << c.what;
    EXPECT_EQ(LoadRows(m_file), m_oldRows) << c.what;
    EXPECT_EQ(Names(m_dir.path()), std::vector<std::string>{"Ditta.dat"}) << c.what;
  }
}

TEST_F(SaveFaults, ANewFileFailedAtAnyWriteIsNotCreated) {
  // With no file to replace, a failed save must leave the folder empty: no partial target and no
  // temporary file.
  fs::remove(m_file);
  ASSERT_EQ(SaveWith([](FaultPlatform&) {}), "(no error)");
  const int writes = m_writes;
  for (int n = 1; n <= writes; ++n) {
    fs::remove(m_file);
    EXPECT_EQ(SaveWith([&](FaultPlatform& f) { f.FailWrite(n, ENOSPC); }), "Stream write error");
    EXPECT_TRUE(fs::is_empty(m_dir.path())) << "write " << n;
  }
}

}  // namespace
}  // namespace rv
