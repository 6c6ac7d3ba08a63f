// Dated logs written to real files.
#include <gtest/gtest.h>

#include <regex>

#include "TestSupport.h"
#include "base/Exception.h"
#include "base/Log.h"
#include "base/SupportFiles.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using rv::test::ReadFile;
using rv::test::TempDir;
using rv::test::WriteFile;

// Matches a stamp of two-digit fields, a four-digit year and the time to the second, so the tests
// check the form of each line without depending on the clock.
const std::string kStamp = R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)";

TEST(Log, FileNameIsTheDayInTheFolder) {
  TempDir dir;
  const std::string separator(1, kPathSeparator);
  const TLog log(dir.Folder() + "logs" + separator);
  // The expected name is rebuilt from today's date in the year-first form, as the log itself
  // computes it, so the test does not fix a date.
  const std::string expected = dir.Folder() + "logs" + separator + separator + "Log_" +
                               DatedName(LocalToday(), true) + ".log";
  EXPECT_EQ(log.FileName(), expected);  // the debug folder's slash and ours
  EXPECT_TRUE(fs::is_directory(dir / "logs"));
  EXPECT_FALSE(fs::exists(expected));  // created by the first write
  // The file appears only now and holds exactly one line: stamp, colon and blank, the text, then
  // CR LF.
  log.WriteLine("primo");
  EXPECT_TRUE(std::regex_match(ReadFile(expected), std::regex(kStamp + ": primo\r\n")));
}

TEST(Log, LinesAreAppendedWithCrLfAndOneStampPerGroup) {
  TempDir dir;
  WriteFile(dir / "Log_x.log", "earlier\r\n");
  TLog log(dir.path().string());
  // SetPath replaces the dated name, so the earlier line seeded above must survive: writing
  // appends and never truncates.
  log.SetPath(dir.path().string(), "Log_x.log");
  log.WriteLines({"uno", "due", "tre"});
  // A bare LF and a CR LF inside one message both come out as CR LF, and only the message's first
  // line gets a stamp.
  log.WriteLine("riga\ncon a capo\r\ne CR LF");
  TLog second(dir.path().string());  // another report on the same day
  second.SetPath(dir.path().string(), "Log_x.log");
  second.WriteLine("dopo");

  const std::string text = ReadFile(dir / "Log_x.log");
  std::smatch match;
  ASSERT_TRUE(
      std::regex_match(text, match,
                       std::regex("earlier\r\n(" + kStamp + "): uno\r\n(" + kStamp + "): due\r\n(" +
                                  kStamp + "): tre\r\n" + kStamp +
                                  ": riga\r\ncon a capo\r\ne CR LF\r\n" + kStamp + ": dopo\r\n")))
      << text;
  // Groups 1 to 3 capture the stamps of the single WriteLines call, which must be the same; the
  // later stamps are not captured because they may differ.
  EXPECT_EQ(match[1], match[2]);
  EXPECT_EQ(match[2], match[3]);
}

TEST(Log, FailuresRaise) {
  // An empty folder fails at construction, while a folder below a plain file fails only at the
  // first write, and both write forms raise.
  EXPECT_THROW(TLog(""), EInOutError);
  TempDir dir;
  WriteFile(dir / "file", "x");
  TLog log(dir.Folder() + "file/below");  // cannot be created: shown by the write
  EXPECT_THROW(log.WriteLine("x"), EInOutError);
  EXPECT_THROW(log.WriteLines({"x"}), EInOutError);
}

}  // namespace
}  // namespace rv
