// ruviziziv-cli report, run as support staff run it: each level of the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "TestSupport.h"
#include "report/ArchiveTestSupport.h"

namespace rv::test {
namespace {

namespace fs = std::filesystem;

class ReportCommand : public testing::Test {
 protected:
  void SetUp() override { fs::remove_all(Debug()); }

  // The command's debug folder below the scratch home the tests run in.
  static fs::path Debug() {
    return fs::path(std::getenv("XDG_DATA_HOME")) / "ruviziziv-cli" / "Debug";
  }
  static int Report(const std::string& arguments, std::string* output) {
    return RunCommand(Quoted(std::string(RV_CLI_PATH)) + " report " + arguments, output);
  }
};

TEST_F(ReportCommand, LevelZeroWritesTheReportAndPrintsIt) {
  std::string output;
  ASSERT_EQ(Report("--message 'Archivio danneggiato'", &output), 0) << output;

  const std::string text = ReadFile(Debug() / "ExcpText.txt");
  std::string printed;  // the text as it was printed: LF where the file has CR LF
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) printed += text[i];
  ASSERT_EQ(output.rfind(printed, 0), 0u) << output;

  const std::string source = "src/cli/ReportCommand.cpp";
  EXPECT_NE(text.find("Errore livello 0 in ruviziziv-cli(RuViziziv)\r\n"), std::string::npos);
  EXPECT_NE(text.find("Messaggio visualizzato: 'Archivio danneggiato'.\r\n"), std::string::npos);
  const std::regex expected(
      "Indirizzo: '([0-9A-F]{8})'\\.\r\n"
      "Eccezione estesa: 'Exception Exception in module ruviziziv-cli at \\1\\.\n"
      "Test exception raised by ruviziziv-cli report\\.'\\.\r\n"
      "Throw: Exception, modulo [^\r]*" +
      source +
      ", riga [0-9]+\\.\r\n"
      "Catch: Modulo [^\r]*" +
      source +
      ", riga ([0-9]+), funzione RunReportCommand\\.\r\n"
      "AppUserDir: '[^\r]*/ruviziziv-cli/'\r\n"
      "App: 1\\.2\\.0 Arc:1\\.2\\.0 OS: [^\r]*\r\n"
      "Map: [^\r]*ruviziziv-cli [0-9]+ 0x[0-9A-F]{8}\r\n$");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(text, match, expected)) << text;

  // Then where the files are, and the message as the box after the window shows it.
  EXPECT_NE(output.find("Report text: " + (Debug() / "ExcpText.txt").string() + "\n"),
            std::string::npos);
  EXPECT_NE(output.find("Report archive: " + (Debug() / "Excp.exc").string() + "\n"),
            std::string::npos);
  const std::regex after("Errore nell'applicazione - \\([^\n]*" + source + "," + match[2].str() +
                         "\\): Archivio danneggiato\n$");
  EXPECT_TRUE(std::regex_search(output, after)) << output;

  // The archive holds the text alone, and real tools extract it unchanged.
  const std::vector<ArchiveEntry> entries = ReadArchive(ReadFile(Debug() / "Excp.exc"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "ExcpText.txt");
  TempDir out;
  ExtractWithBoth(Debug() / "Excp.exc", out.path());
  EXPECT_EQ(ReadFile(out / "unzip" / "ExcpText.txt"), text);
  EXPECT_EQ(ReadFile(out / "7z" / "ExcpText.txt"), text);

  // The log holds the lines with one stamp, then the separator.
  std::string log;
  for (const auto& entry : fs::directory_iterator(Debug()))
    if (entry.path().extension() == ".log") log = ReadFile(entry.path());
  EXPECT_NE(log.find(": Messaggio visualizzato: 'Archivio danneggiato'.\r\n"), std::string::npos);
  EXPECT_NE(log.find(": " + std::string(80, '-') + "\r\n"), std::string::npos);

  // A second report starts from new files: the text is replaced, the log grows.
  ASSERT_EQ(Report("--level -128", &output), 0) << output;
  EXPECT_EQ(ReadFile(Debug() / "ExcpText.txt").rfind("Errore livello -128 in ", 0), 0u);
  EXPECT_EQ(output.find("Errore nell'applicazione"), std::string::npos);  // no message, no box
}

TEST_F(ReportCommand, HigherLevelsShowTheBoxOrNothing) {
  const struct {
    std::string arguments;
    std::string output;
  } cases[] = {
      {"--level 1 --message 'Archivio danneggiato'",
       "ruviziziv-cli - Errore: Archivio danneggiato\n"},
      {"--level 1", ""},
      {"--level 2 --message 'Archivio danneggiato'", ""},
      {"--level 127 --message x", ""},
  };
  for (const auto& c : cases) {
    std::string output;
    EXPECT_EQ(Report(c.arguments, &output), 0) << c.arguments;
    EXPECT_EQ(output, c.output) << c.arguments;
    EXPECT_FALSE(fs::exists(Debug() / "ExcpText.txt")) << c.arguments;
    EXPECT_FALSE(fs::exists(Debug() / "Excp.exc")) << c.arguments;
  }
  for (const char* wrong : {"--level 128", "--level -129", "--level uno", "--message"}) {
    std::string output;
    EXPECT_EQ(Report(wrong, &output), 64) << wrong;
  }
}

}  // namespace
}  // namespace rv::test
