// The status line of `prepare` on a terminal.
#include "cli/ProgressLine.h"

#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"
#include "cli/Commands.h"

namespace rv::cli {
namespace {

using namespace std::chrono_literals;
using Phase = CopyProgress::Phase;

// Sets only the five fields the tests vary. Every other CopyProgress field keeps its default.
CopyProgress Step(Phase phase, std::uint64_t done, std::uint64_t total, std::uint64_t bytes,
                  std::string current) {
  CopyProgress progress;
  progress.phase = phase;
  progress.done = done;
  progress.total = total;
  progress.bytes = bytes;
  progress.current = std::move(current);
  return progress;
}

// Counts UTF-8 characters: every byte except a continuation byte (10xxxxxx) counts once, so
// "Città" is 5 characters, not 6 bytes. The width limit is measured this way.
size_t Characters(const std::string& text) {
  size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

TEST(ProgressLine, DescribesEachPhaseWithinTheWidth) {
  // An over-long path with a two-byte character, so the expected line is cut from the left with
  // "..." and still ends in a whole "Città/".
  const std::string deep = "/srv/vecchia/Shared/" + std::string(80, 'x') + "/Citt\xc3\xa0/a.dat";
  const struct {
    CopyProgress progress;
    double rate;
    std::string line;
  } cases[] = {
      {Step(Phase::kCopyingShared, 12, 340, 3 * 1024 * 1024 + 200 * 1024, "/old/Shared/Data/FT/a"),
       1536, "Copying Shared: 12/340 files, 3.2 MiB, 1.5 KiB/s  /old/Shared/Data/FT/"},
      {Step(Phase::kCopyingShared, 1, 2, 999, "a.dat"), 0,
       "Copying Shared: 1/2 files, 999 B, 0 B/s"},
      {Step(Phase::kCopyingShared, 5, 9, 5ull << 40, deep), 2.5 * (1 << 30),
       "Copying Shared: 5/9 files, 5.0 TiB, 2.5 GiB/s  ...xxxxxxxxxxxxxxxxxxxxxx/Citt\xc3\xa0/"},
      {Step(Phase::kRegrouping, 3, 49, 0, "/new/Shared/Data/FT2006.dat"), 0,
       "Regrouping the company's files: 3/49  /new/Shared/Data/"},
      {Step(Phase::kRegistering, 1, 1, 0, "/new/Shared/Data/Ditta.dat"), 0,
       "Registering the company in Ditta.dat"},
      {Step(Phase::kDone, 0, 0, 0, ""), 0, ""},
  };
  // Each line must match exactly and also fit 79 characters. Sizes: 3 MiB + 200 KiB shows as 3.2
  // MiB, and a rate of 1536 as 1.5 KiB/s. Only the folder of the current file is shown. kDone
  // gives an empty line.
  for (const auto& c : cases) {
    const std::string line = ProgressLine::Describe(c.progress, c.rate, 79);
    EXPECT_EQ(line, c.line);
    EXPECT_LE(Characters(line), 79u) << line;
  }
}

// Redrawn at most every interval within a phase, at once on a new phase; a
// shorter line blanks what the longer one left; the end erases the line.
TEST(ProgressLine, RedrawsAFewTimesASecondAndErasesAtTheEnd) {
  std::ostringstream out;
  // The clock is a captured variable advanced by hand, so redraw timing is deterministic.
  auto now = std::chrono::steady_clock::time_point{};
  ProgressLine line(
      out, [&now] { return now; }, 200ms, 79);
  // Each redraw starts with a carriage return, so counting them counts draws.
  const auto draws = [&out] {
    const std::string text = out.str();
    return std::count(text.begin(), text.end(), '\r');
  };

  // The first update always draws at once.
  line.Update(Step(Phase::kCopyingShared, 1, 4, 1000, "/old/Shared/Data/a"));
  EXPECT_EQ(out.str(), "\rCopying Shared: 1/4 files, 1000 B, 0 B/s  /old/Shared/Data/");
  now += 100ms;
  // Only 100 ms since the last draw, under the 200 ms interval, so nothing is drawn.
  line.Update(Step(Phase::kCopyingShared, 2, 4, 2000, "/old/Shared/Data/b"));
  EXPECT_EQ(draws(), 1);
  now += 150ms;
  // 250 ms since the last draw, so it redraws. 4096 bytes over 250 ms from the clock's start give
  // 16384 B/s, shown as 16.0 KiB/s.
  line.Update(Step(Phase::kCopyingShared, 3, 4, 4096, "/o/c"));
  EXPECT_EQ(draws(), 2);
  // The previous line had 59 characters and this one 51, so 8 trailing blanks cover the leftover
  // text.
  EXPECT_TRUE(out.str().ends_with("\rCopying Shared: 3/4 files, 4.0 KiB, 16.0 KiB/s  /o/" +
                                  std::string(8, ' ')))
      << out.str();
  now += 10ms;
  // Only 10 ms later, but a new phase is drawn at once.
  line.Update(Step(Phase::kRegistering, 1, 1, 0, ""));
  EXPECT_EQ(draws(), 3);
  // Emptying the stream leaves only the erase output to compare.
  out.str("");
  line.Update(Step(Phase::kDone, 1, 1, 0, ""));
  // The erase writes 59 blanks between two returns, matching the 59-character first line.
  EXPECT_EQ(out.str(), "\r" + std::string(59, ' ') + "\r");
  out.str("");
  line.Clear();
  EXPECT_EQ(out.str(), "");  // nothing left to erase
}

// One 6-byte file in the origin, so `prepare` copies 1 of 1 files, 6 B.
class PrepareProgress : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteFile(m_dir / "old/Shared/Data/FT2010.dat", "ft2010"); }
  struct Run {
    int status;
    std::string out, err;
  };
  Run Prepare(bool terminal, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "ruviziziv-cli", "prepare", "--origin", (m_dir / "old").string(), "--name", "ACME",
        "--type",        "custom",  "--custom", (m_dir / "new").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream out, err;
    // RunCli runs in-process. The flag stands for whether standard error is a terminal.
    const int status = RunCli(args, out, err, terminal);
    return {status, out.str(), err.str()};
  }
  test::TempDir m_dir;
};

TEST_F(PrepareProgress, OnATerminalTheLineIsDrawnAndErasedBeforeTheSummary) {
  const Run run = Prepare(true);
  EXPECT_EQ(run.status, kExitOk) << run.err;
  // The progress line goes to standard error and opens with a return and the copy phase.
  EXPECT_TRUE(run.err.starts_with("\rCopying Shared: 1/1 files, 6 B")) << run.err;
  // It ends with blanks and a return: the line is erased before the summary is printed.
  EXPECT_TRUE(run.err.ends_with(std::string(" ") + "\r")) << run.err;
  EXPECT_EQ(run.out.find('\r'), std::string::npos);  // the summary is untouched
  EXPECT_TRUE(run.out.ends_with("Result: success\n"));
}

TEST_F(PrepareProgress, NothingWithoutATerminalOrWithJson) {
  // Without a terminal, or with --json, no progress line is written at all.
  EXPECT_EQ(Prepare(false).err, "");
  const Run json = Prepare(true, {"--json"});
  EXPECT_EQ(json.status, kExitOk);
  EXPECT_EQ(json.err, "");
}

}  // namespace
}  // namespace rv::cli
