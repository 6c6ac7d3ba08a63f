// ruviziziv-cli zip and png, run as the support staff run them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ArchiveTestSupport.h"
#include "TestSupport.h"

namespace rv::test {
namespace {

namespace fs = std::filesystem;

int Cli(const std::string& arguments, std::string* output = nullptr) {
  return RunCommand(Quoted(std::string(RV_CLI_PATH)) + " " + arguments, output);
}

TEST(ArchiveCliTest, ZipExitStatusTellsHowTheBuildEnded) {
  TempDir dir;
  WriteFile(dir / "in" / "a.txt", "abcabcabcabcabcabcabcabcabcabcabcabc");
  WriteFile(dir / "in" / (std::string(90, 'x') + ".txt"), "long name");
  const std::string a = Quoted(dir / "in" / "a.txt");
  const std::string out = Quoted(dir / "out.zip");
  std::string output;

  EXPECT_EQ(Cli("zip " + out + " " + a, &output), 0) << output;
  EXPECT_EQ(output, "");
  ExtractWithBoth(dir / "out.zip", dir / "x");
  EXPECT_EQ(ReadFile(dir / "x" / "unzip" / "a.txt"), ReadFile(dir / "in" / "a.txt"));
  // An existing archive is replaced.
  EXPECT_EQ(Cli("zip " + out + " " + Quoted(dir / "in" / "*"), &output), 1);
  EXPECT_EQ(output, "Cannot open \"" + std::string(80, 'x') + "\", go just next...\n");
  EXPECT_EQ(ReadArchive(ReadFile(dir / "out.zip")).size(), 1u);

  EXPECT_EQ(Cli("zip " + out + " " + Quoted(dir / "in" / "none.txt"), &output), 1);
  EXPECT_EQ(output, "No files for compress !\n\"" + (dir / "in" / "none.txt").string() +
                        "\": no such file\n");
  EXPECT_EQ(Cli("zip " + Quoted(dir / "no" / "out.zip") + " " + a, &output), 2);
  EXPECT_EQ(output, "Cannot open file \"" + (dir / "no" / "out.zip").string() + "\"\n\"" +
                        (dir / "no" / "out.zip").string() + "\": its folder does not exist\n");
  EXPECT_EQ(Cli("zip " + out, &output), 64);
  EXPECT_EQ(Cli("zip", &output), 64);
}

TEST(ArchiveCliTest, PngConvertsWithAnyLevelAndFailsWithStatus2) {
  TempDir dir;
  WriteFile(dir / "a.bmp", SmallBmp());
  const std::string bmp = Quoted(dir / "a.bmp");
  std::string output;
  EXPECT_EQ(Cli("png " + bmp + " " + Quoted(dir / "nine.png"), &output), 0) << output;
  for (const char* level : {"9", "10", "99999999999999999999"}) {
    EXPECT_EQ(Cli("png " + bmp + " " + Quoted(dir / "l.png") + " " + level, &output), 0) << level;
    EXPECT_EQ(ReadFile(dir / "l.png"), ReadFile(dir / "nine.png")) << level;
  }
  EXPECT_EQ(Cli("png " + bmp + " " + Quoted(dir / "zero.png") + " 0", &output), 0);
  EXPECT_EQ(Cli("png " + bmp + " " + Quoted(dir / "l.png") + " -5", &output), 0);
  EXPECT_EQ(ReadFile(dir / "l.png"), ReadFile(dir / "zero.png"));
  EXPECT_EQ(RunCommand("pngcheck " + Quoted(dir / "nine.png"), &output), 0) << output;

  EXPECT_EQ(Cli("png " + Quoted(dir / "none.bmp") + " " + Quoted(dir / "x.png"), &output), 2);
  EXPECT_EQ(output, "Cannot convert \"" + (dir / "none.bmp").string() + "\" to the PNG file \"" +
                        (dir / "x.png").string() + "\": no such file\n");
  EXPECT_FALSE(fs::exists(dir / "x.png"));
  EXPECT_EQ(Cli("png " + bmp + " " + Quoted(dir / "x.png") + " nine", &output), 64);
  EXPECT_EQ(Cli("png " + bmp, &output), 64);
  EXPECT_FALSE(fs::exists(dir / "x.png"));
}

// After the writer's own text, standard error names why nothing (or less)
// was written.
TEST(ArchiveCliTest, FailuresNameTheirReason) {
  TempDir dir;
  const std::string bmp = SmallBmp();
  WriteFile(dir / "a.bmp", bmp);
  WriteFile(dir / "text.bmp", "plain text, not a picture");
  WriteFile(dir / "short.bmp", bmp.substr(0, bmp.size() - 5));
  std::string rle = bmp;
  rle[30] = 1;  // BI_RLE8
  WriteFile(dir / "rle.bmp", rle);
  fs::create_directories(dir / "folder.bmp");
  ASSERT_EQ(::mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);
  struct Case {
    std::string source;
    std::string target;
    std::string reason;
  } png[] = {
      {"text.bmp", "x.png", "not a BMP file"},
      {"short.bmp", "x.png", "truncated pixel data"},
      {"rle.bmp", "x.png",
       "a BMP header, bit depth or compression the reader does not take, or a damaged one"},
      {"folder.bmp", "x.png", "a folder, not a file"},
      {"pipe.bmp", "x.png", "a device, pipe or socket, not a regular file"},
      {"a.bmp", "a.bmp", "the target is the source file"},
      {"a.bmp", "folder.bmp", "the PNG file cannot replace the target"},
      {"a.bmp", "none/x.png", "the PNG file cannot be created"},
  };
  std::string output;
  for (const Case& c : png) {
    const std::string source = (dir / c.source).string(), target = (dir / c.target).string();
    EXPECT_EQ(Cli("png " + Quoted(source) + " " + Quoted(target), &output), 2) << c.source;
    EXPECT_EQ(output, "Cannot convert \"" + source + "\" to the PNG file \"" + target +
                          "\": " + c.reason + "\n");
  }
  EXPECT_FALSE(fs::exists(dir / "x.png"));
  EXPECT_EQ(ReadFile(dir / "a.bmp"), bmp);

  const std::string out = (dir / "out.zip").string();
  EXPECT_EQ(
      Cli("zip " + Quoted(out) + " " + Quoted(dir / "folder.bmp") + " " + Quoted(dir / "pipe.bmp"),
          &output),
      1);
  EXPECT_EQ(output, "No files for compress !\n\"" + (dir / "folder.bmp").string() +
                        "\": a folder, not a file\n\"" + (dir / "pipe.bmp").string() +
                        "\": a device, pipe or socket, not a regular file\n");
  EXPECT_EQ(Cli("zip " + Quoted(dir / "folder.bmp") + " " + Quoted(dir / "a.bmp"), &output), 2);
  EXPECT_NE(output.find("\"" + (dir / "folder.bmp").string() + "\": a folder, not a file\n"),
            std::string::npos)
      << output;
}

}  // namespace
}  // namespace rv::test
