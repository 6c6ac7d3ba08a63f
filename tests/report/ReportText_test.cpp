/*
 * Tests of the error report text. They cover the ten or eleven lines BuildReportLines produces,
 * date formatting under a fixed time zone and locale, and the map line checked against readelf.
 * They also run FindElfSection over hand-built ELF files, and check how WriteReport, LogReport and
 * DeleteReportFiles treat the report folder. The fixture empties the report folder before each
 * test and pins the application title to "Prog" for its lifetime, so the first line and the log
 * contents are predictable.
 */
#include "report/ReportText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>

#include "ReportTestSupport.h"
#include "TestSupport.h"
#include "base/Exception.h"
#include "base/Log.h"
#include "base/SupportFiles.h"
#include "base/SupportMsg.h"
#include "base/SupportSystem.h"
#include "platform/Platform.h"

namespace rv::test {
namespace {

namespace fs = std::filesystem;

// Raises through the project's Raise so the exception carries a throw address inside this program;
// it is marked maybe_unused because only the non-Windows map-line test calls it.
[[noreturn, maybe_unused]] void ThrowDiskFull() { Raise<EInOutError>("Disk full"); }

class ReportTextTest : public testing::Test {
 protected:
  // Removing the folder keeps reports and logs left by earlier tests out of the file and log
  // checks.
  void SetUp() override { fs::remove_all(ReportFolder()); }

  static std::string Folder() { return ReportFolder(); }
  // Concatenates every file whose name starts with "Log_" (rfind at position 0 is a prefix test),
  // in whatever order the directory iterator yields them.
  static std::string LogText() {
    std::string all;
    for (const auto& entry : fs::directory_iterator(Folder()))
      if (entry.path().filename().string().rfind("Log_", 0) == 0) all += ReadFile(entry.path());
    return all;
  }

 private:
  const Scoped<const std::string> m_title{ApplicationTitleSeam, std::string("Prog")};
};

// ExceptionAddress keeps its default here; with a null address no section is found, so the report
// has 10 lines instead of 11.
TReportRequest Request() {
  TReportRequest request;
  request.DisplayedMessage = "";
  request.ExceptionMessage = "Disk full";
  request.FunctionName = "IntegraCampiVecchi";
  request.Line = 408;
  request.Module = "D:\\Progetti\\Support\\SupportDB";
  request.ThrowExceptionName = "EInOutError";
  request.ThrowModule = "src/base/Log.cpp";
  request.ThrowLine = "33";
  request.Level = 0;
  return request;
}

TEST_F(ReportTextTest, LinesCharacterByCharacter) {
  TReportRequest request = Request();
  const std::time_t before = std::time(nullptr);
  std::vector<std::string> lines = BuildReportLines(request, "No message");
  const std::time_t after = std::time(nullptr);
  const TOSInfo os;
  ASSERT_EQ(lines.size(), 10u);  // a null address is placed in no section
  EXPECT_EQ(lines[0], "Errore livello 0 in Prog(RuViziziv)");
  EXPECT_TRUE(lines[1] == ReportDateTime(before) + ": 'Disk full'." ||
              lines[1] == ReportDateTime(after) + ": 'Disk full'.")
      << lines[1];
  EXPECT_EQ(lines[2], "Messaggio visualizzato: ''.");
  EXPECT_EQ(lines[3], "Eccezione: 'Disk full'.");
  EXPECT_EQ(lines[4], "Indirizzo: '00000000'.");
  EXPECT_EQ(lines[5], "Eccezione estesa: 'No message'.");
  EXPECT_EQ(lines[6], "Throw: EInOutError, modulo src/base/Log.cpp, riga 33.");
  EXPECT_EQ(lines[7],
            "Catch: Modulo D:\\Progetti\\Support\\SupportDB, riga 408, funzione "
            "IntegraCampiVecchi.");
  EXPECT_EQ(lines[8], "AppUserDir: '" + GetAppFolder() + "'");
  EXPECT_EQ(lines[9], "App: 1.2.0 Arc:1.2.0 OS: " + os.OSName() + " " + os.ServicePack());
  EXPECT_EQ(OSDescription(), os.OSName() + " " + os.ServicePack());

  request.Level = -3;
  request.DisplayedMessage = "Archivio danneggiato";
  // The test pins that this address is printed as 000002AB rather than with all its digits.
  request.ExceptionAddress = reinterpret_cast<const void*>(0x12AB);  // in no module
  lines = BuildReportLines(request, "Exception EInOutError in module x at 000002AB.\nDisk full.");
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "Errore livello -3 in Prog(RuViziziv)");
  EXPECT_EQ(lines[2], "Messaggio visualizzato: 'Archivio danneggiato'.");
  EXPECT_EQ(lines[4], "Indirizzo: '000002AB'.");
  EXPECT_EQ(lines[5],
            "Eccezione estesa: 'Exception EInOutError in module x at 000002AB.\nDisk full.'.");
}

#ifndef _WIN32  // POSIX time zones and locales; ELF and readelf
TEST_F(ReportTextTest, DateAndTimeFollowTheLocale) {
  const char* oldTz = std::getenv("TZ");
  // The value is copied before setenv runs, since the pointer getenv returned need not stay valid
  // after the environment changes.
  const std::string savedTz = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  setenv("LC_ALL", "C", 1);
  // With TZ=UTC and the C locale the format is month/day/two-digit year, then " - " and the
  // 24-hour time.
  EXPECT_EQ(ReportDateTime(1709647629), "03/05/24 - 14:07:09");  // 2024-03-05 14:07:09 UTC
  unsetenv("LC_ALL");
  oldTz ? setenv("TZ", savedTz.c_str(), 1) : unsetenv("TZ");
  tzset();
}

// Line 11 for an address inside our own code, checked against the section
// table readelf prints for this program.
TEST_F(ReportTextTest, MapLinePlacesTheAddressAsReadelfDoes) {
  TReportRequest request;
  std::vector<std::string> lines;
  try {
    ThrowDiskFull();
  } catch (const Exception& error) {
    // The request is built inside the handler while the exception is alive; its pointer is cleared
    // afterwards so nothing refers to the destroyed object.
    request = MakeReportRequest("", error, "Test", 1, "mod", 0);
    lines = BuildReportLines(request, ExtendedMessage(request));
    request.ExceptionObject = nullptr;  // gone with the handler
  }
  // The throw address lies in this program, so the extra "Map:" line is present.
  ASSERT_EQ(lines.size(), 11u);

  const std::string program = platform::Platform::Default().ExecutablePath();
  const auto mapped = MappedModuleOf(request.ExceptionAddress);
  ASSERT_TRUE(mapped);
  std::string header;
  ASSERT_EQ(RunCommand("readelf -h -W " + Quoted(program), &header), 0);
  // A position-independent program's addresses in the file count from its load address.
  auto address = reinterpret_cast<std::uint64_t>(request.ExceptionAddress);
  // Section addresses that readelf prints for a DYN program count from 0, so the runtime address
  // is made relative to the lowest mapping of the file.
  if (header.find("DYN (") != std::string::npos) address -= mapped->base;

  std::string table;
  ASSERT_EQ(RunCommand("readelf -S -W " + Quoted(program), &table), 0);
  std::istringstream rows(table);
  std::string expected;
  for (std::string row; std::getline(rows, row);) {
    const size_t open = row.find('['), close = row.find(']');
    // Skips rows without a "[n]" index and the column header row, which contains "Nr]".
    if (open == std::string::npos || close == std::string::npos ||
        row.find("Nr]") != std::string::npos)
      continue;
    const int number = std::stoi(row.substr(open + 1, close - open - 1));
    std::istringstream fields(row.substr(close + 1));
    std::string name, type, addr, off, size, es, flags;
    fields >> name >> type >> addr >> off >> size >> es >> flags;
    const std::uint64_t start = std::stoull(addr, nullptr, 16);
    const std::uint64_t length = std::stoull(size, nullptr, 16);
    // Only allocated sections (flag 'A') count, and the end is inclusive (offset equal to the size
    // still matches). The address < start test runs first, so the unsigned subtraction cannot
    // wrap.
    if (flags.find('A') == std::string::npos || address < start || address - start > length)
      continue;
    char offset[32];
    std::snprintf(offset, sizeof offset, "%08llX",
                  static_cast<unsigned long long>(address - start));
    // The expected line holds the program path cut to 63 bytes, the readelf section number, and
    // the offset as 8 upper-case hex digits.
    expected = "Map: " + program.substr(0, 63) + " " + std::to_string(number) + " 0x" + offset;
    EXPECT_EQ(name, ".text");
    break;
  }
  EXPECT_EQ(lines[10], expected);
}
#endif

// A small ELF file: sections [1] 0x1000+0x100 and [2] 0x1100+0x50 that touch,
// a thread-local zero-fill section over [2], and an unallocated one at 0.
std::string SmallElf(bool is64, bool bigEndian) {
  // Word size, ELF header size and section-header entry size differ between the 32-bit and 64-bit
  // layouts.
  const size_t word = is64 ? 8 : 4, headerSize = is64 ? 64 : 52, entry = is64 ? 64 : 40;
  // For big-endian files the same bytes are written in reverse position order, e.g. 0x1000 of
  // width 4 becomes 00 00 10 00.
  auto put = [&](std::string& out, size_t at, std::uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i)
      out[at + (bigEndian ? width - 1 - i : i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  struct Section {
    std::uint32_t type;
    std::uint64_t flags, addr, size;
  } sections[] = {{0, 0, 0, 0},
                  {1, 0x6, 0x1000, 0x100},
                  {1, 0x6, 0x1100, 0x50},
                  {8, 0x403, 0x1100, 0x40},
                  {1, 0, 0, 0x2000}};
  const size_t count = std::size(sections);
  std::string elf(headerSize + count * entry, '\0');
  elf.replace(0, 4,
              "\x7F"
              "ELF");
  // Standard ident bytes: class (1 = 32-bit, 2 = 64-bit), data encoding (1 = little-endian, 2 =
  // big-endian) and version 1.
  elf[4] = is64 ? 2 : 1;
  elf[5] = bigEndian ? 2 : 1;
  elf[6] = 1;
  put(elf, is64 ? 40 : 32, headerSize, word);  // e_shoff
  put(elf, is64 ? 58 : 46, entry, 2);          // e_shentsize
  put(elf, is64 ? 60 : 48, count, 2);          // e_shnum
  for (size_t i = 0; i < count; ++i) {
    const size_t at = headerSize + i * entry;
    // Type, flags, address and size are the only header fields filled in; names and file offsets
    // stay zero.
    put(elf, at + 4, sections[i].type, 4);
    put(elf, at + 8, sections[i].flags, word);
    put(elf, at + (is64 ? 16 : 12), sections[i].addr, word);
    put(elf, at + (is64 ? 32 : 20), sections[i].size, word);
  }
  return elf;
}

TEST(ElfSectionTest, InclusiveEndsTableOrderAndOnlyLoadedSections) {
  TempDir dir;
  // All four combinations of word size and byte order go through the same cases.
  for (const bool is64 : {true, false}) {
    for (const bool bigEndian : {false, true}) {
      const std::string path = (dir / "module").string();
      const std::string elf = SmallElf(is64, bigEndian);
      WriteFile(path, elf);
      const struct {
        std::uint64_t address;
        int section;  // 0: none
        std::uint64_t offset;
      } cases[] = {
          {0x1000, 1, 0}, {0x10FF, 1, 0xFF}, {0x1100, 1, 0x100},  // the end belongs to [1]
          {0x1101, 2, 1}, {0x1150, 2, 0x50}, {0x1151, 0, 0},
          {0x10, 0, 0},  // only the unallocated section is there
      };
      for (const auto& c : cases) {
        const auto hit = FindElfSection(path, c.address);
        const std::string what = std::to_string(c.address) + (is64 ? " 64" : " 32");
        ASSERT_EQ(hit.has_value(), c.section != 0) << what;
        if (hit) {
          EXPECT_EQ(hit->section, c.section) << what;
          EXPECT_EQ(hit->offset, c.offset) << what;
        }
      }
      // A cut file is never read beyond its end.
      for (size_t length = 0; length < elf.size(); ++length) {
        WriteFile(path, elf.substr(0, length));
        EXPECT_FALSE(FindElfSection(path, 0x1000)) << length;
      }
    }
  }
  EXPECT_FALSE(FindElfSection((dir / "missing").string(), 0x1000));
  WriteFile(dir / "text", std::string(200, 'x'));
  // Two hundred 'x' bytes are long enough for a header but lack the ELF magic.
  EXPECT_FALSE(FindElfSection((dir / "text").string(), 0x1000));
}

TEST_F(ReportTextTest, WriteReportReplacesTheTextAndAppendsToTheLog) {
  TReportRequest request = Request();
  const std::vector<std::string> first = WriteReport(request, "No message");
  request.ExceptionMessage = "Second";
  const std::vector<std::string> second = WriteReport(request, "Exception E in module m at 0.\nX.");

  std::string expected;
  // The text file holds only the second report, each line ended by CRLF.
  for (const auto& line : second) expected += line + "\r\n";
  EXPECT_EQ(ReadFile(Folder() + kReportTextFile), expected);  // the LF of line 6 stays bare
  EXPECT_NE(expected.find("at 0.\nX.'.\r\n"), std::string::npos);

  const std::string log = LogText();
  const std::string separator = ": " + std::string(80, '-') + "\r\n";
  const size_t firstAt = log.find(": " + first[3] + "\r\n");
  const size_t secondAt = log.find(": " + second[3] + "\r\n");
  ASSERT_NE(firstAt, std::string::npos);
  ASSERT_NE(secondAt, std::string::npos);
  // One separator of 80 dashes lies between the two reports and another follows the second, so one
  // is written after each report.
  EXPECT_LT(firstAt, log.find(separator));
  EXPECT_LT(log.find(separator), secondAt);
  EXPECT_NE(log.find(separator, secondAt), std::string::npos);
}

TEST_F(ReportTextTest, FailuresOfTheTextThrowAndOfTheLogOnlyReturnFalse) {
  // A folder where the text file should be: nothing reaches the log.
  fs::create_directories(Folder() + kReportTextFile);
  // The text file is written before the log, so its failure throws EFCreateError and leaves the
  // log empty.
  EXPECT_THROW(WriteReport(Request(), "No message"), EFCreateError);
  EXPECT_EQ(LogText(), "");
  fs::remove_all(Folder() + kReportTextFile);

  // A folder where today's log should be.
  const std::string log = TLog(Folder()).FileName();
  // A folder at today's log path makes the log write fail. LogReport reports that with false, and
  // WriteReport neither throws nor skips the text file.
  fs::create_directories(log);
  EXPECT_FALSE(LogReport({"a"}));
  EXPECT_NO_THROW(WriteReport(Request(), "No message"));
  EXPECT_TRUE(fs::is_regular_file(Folder() + kReportTextFile));
}

TEST_F(ReportTextTest, DeleteReportFilesKeepsTheArchive) {
  for (const char* name : {kReportTextFile, kReportBmpFile, kReportPngFile, kReportArchiveFile})
    WriteFile(Folder() + name, "x");
  // The text, BMP and PNG files go and the archive stays. A second call with nothing left to
  // remove still returns true.
  EXPECT_TRUE(DeleteReportFiles());
  EXPECT_TRUE(DeleteReportFiles());  // nothing left to delete
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Folder()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{kReportArchiveFile});
}

}  // namespace
}  // namespace rv::test
