// The memory bound of a loading table: a file whose records would take more
// than the bound fails with EOutOfMemory before the store grows past it.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/Exception.h"
#include "table/RecordStore.h"
#include "table/StreamFormat.h"
#include "table/TableTestSupport.h"

namespace rv {
namespace {

using test::Column;
using test::TempDir;

// Sets the bound for one test and puts the default back.
class ScopedTableMemoryLimit {
 public:
  explicit ScopedTableMemoryLimit(size_t bytes) { SetTableMemoryLimit(bytes); }
  ~ScopedTableMemoryLimit() { SetTableMemoryLimit(0); }
};

const std::string kCrafted = std::string(RV_SOURCE_DIR) +
                             "/tests/fuzz/regressions/table_load/nulls-256-string8192-2000-records";

struct LoadOutcome {
  std::string error;      // "" when the load went through
  std::string className;  // of the exception
  int records = 0;        // in the table afterwards
  size_t recordBytes = 0;
};

LoadOutcome Load(const std::string& file, size_t limit, bool keepNone = false) {
  ScopedTableMemoryLimit bound(limit);
  TqrmMemTable table;
  TqrmBinaryStreamFormat format;
  if (keepNone) table.OnLoadRecord = [](TqrmMemTable&, bool& accept) { accept = false; };
  LoadOutcome outcome;
  try {
    table.LoadFromFileViaFormat(file, &format);
  } catch (const Exception& error) {
    outcome.error = error.what();
    outcome.className = error.ClassName();
  }
  outcome.records = table.Active() ? table.RecordCount() : 0;
  outcome.recordBytes = table.Store().RecordBytes();
  return outcome;
}

std::string OutOfMemory(size_t records, size_t recordBytes, size_t limit) {
  return "Out of memory: " + std::to_string(records) + " records of " +
         std::to_string(recordBytes) + " bytes would take more than the " + std::to_string(limit) +
         " bytes a table may use";
}

TEST(MemoryBound, TheBoundStopsTheLoadAtTheRecordThatWouldPassIt) {
  TempDir dir;
  const std::string file = (dir / "wide.dat").string();
  std::vector<std::vector<std::string>> rows(10, {"a", "\x01", "c", "\x01"});
  test::WriteTableFile(
      file,
      {{"A", ftString, 4000}, {"B", ftString, 4000}, {"C", ftString, 4000}, {"D", ftString, 4000}},
      rows);
  const size_t r = Load(file, size_t{1} << 30).recordBytes;
  ASSERT_GT(r, 16000u);
  struct Case {
    size_t limit;
    bool keepNone;      // every record is refused by OnLoadRecord as it loads
    std::string error;  // "" when all ten load (or are refused)
  } cases[] = {
      {10 * r, false, ""},
      {10 * r - 1, false, OutOfMemory(10, r, 10 * r - 1)},
      {3 * r + r / 2, false, OutOfMemory(4, r, 3 * r + r / 2)},
      {r - 1, false, OutOfMemory(1, r, r - 1)},
      // A refused record gives its memory back: one at a time fits.
      {r, true, ""},
  };
  for (const Case& c : cases) {
    const LoadOutcome outcome = Load(file, c.limit, c.keepNone);
    EXPECT_EQ(outcome.error, c.error) << c.limit;
    EXPECT_EQ(outcome.className, c.error.empty() ? "" : "EOutOfMemory") << c.limit;
    // A failed load keeps the records it reached, all within the bound.
    EXPECT_LE(static_cast<size_t>(outcome.records) * r, c.limit);
    if (c.error.empty()) {
      EXPECT_EQ(outcome.records, c.keepNone ? 0 : 10) << c.limit;
    }
  }
}

// 2,000 null records of 256 String(8192) fields: 4 GB asked for by 530 KB of
// file. With a small bound it fails at once, and the memory of the process
// stays near the bound.
TEST(MemoryBound, ACraftedFileOfHugeNullRecordsFailsCleanly) {
  const LoadOutcome outcome = Load(kCrafted, size_t{16} << 20);
  EXPECT_EQ(outcome.className, "EOutOfMemory");
  EXPECT_EQ(outcome.error, OutOfMemory(8, outcome.recordBytes, size_t{16} << 20));
  EXPECT_GT(outcome.recordBytes, size_t{256} * 8192);
}

TEST(MemoryBound, TheDefaultIsBoundedAndASettingReplacesIt) {
  const size_t byDefault = TableMemoryLimit();
  EXPECT_GT(byDefault, 0u);
  EXPECT_LE(byDefault, kDefaultTableMemoryCap);
  {
    ScopedTableMemoryLimit bound(12345);
    EXPECT_EQ(TableMemoryLimit(), 12345u);
    EXPECT_THROW(CheckTableMemory(2, 6173), EOutOfMemory);
    EXPECT_NO_THROW(CheckTableMemory(2, 6172));
    EXPECT_NO_THROW(CheckTableMemory(size_t{1} << 40, 0));
  }
  EXPECT_EQ(TableMemoryLimit(), byDefault);
}

}  // namespace
}  // namespace rv
