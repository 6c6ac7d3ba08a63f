#include "report/Zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "TestSupport.h"
#include "base/RecordingMessagePresenter.h"
#include "base/SupportMsg.h"
#include "image/SupportGraphics.h"
#include "report/Shrink.h"

namespace rv::test {
namespace {

namespace fs = std::filesystem;

// Sets a file's modification time to a local date and time.
void SetLocalTime(const fs::path& file, int year, int month, int day, int hour, int minute,
                  int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  const auto system = std::chrono::system_clock::from_time_t(std::mktime(&local));
  fs::last_write_time(file, std::chrono::file_clock::from_sys(system));
}

// A TZip whose errors are collected instead of shown.
struct Build {
  TZip zip;
  std::vector<std::string> errors;
  explicit Build(const fs::path& archive, std::vector<std::string> files = {}) {
    zip.ArcName = archive.string();
    zip.Files = std::move(files);
    zip.Overwrite = true;
    zip.OnError = [this](TZip& sender, const std::string& text) {
      EXPECT_EQ(&sender, &zip);
      errors.push_back(text);
    };
  }
  bool Run() { return zip.BuildArchive(); }
};

std::vector<std::string> Names(const std::vector<ArchiveEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

std::set<std::string> FolderContents(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

std::string PngOfAScreen(const TempDir& dir) {
  // A small BMP with flat areas and noise, converted as the report does it.
  std::string bmp = "BM";
  const int width = 160, height = 120, stride = width * 3;
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bmp += static_cast<char>(v >> (8 * i));
  };
  le(54 + stride * height, 4), le(0, 4), le(54, 4);
  le(40, 4), le(width, 4), le(height, 4), le(1, 2), le(24, 2), le(0, 4), le(0, 4);
  le(0, 4), le(0, 4), le(0, 4), le(0, 4);
  std::mt19937 rng(3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool window = x > 20 && x < 120 && y > 15 && y < 90;
      le(window ? 0xF0F0F0 : (rng() & 0xFFFFFF), 3);
    }
  WriteFile(dir / "screen.bmp", bmp);
  EXPECT_TRUE(ConvertBmpToPng((dir / "screen.bmp").string(), (dir / "screen.png").string()));
  return ReadFile(dir / "screen.png");
}

// The folding path takes whole 16-byte blocks from 64 bytes on and leaves the
// rest to zlib: every split of length and alignment must give zlib's value.
TEST(ZipTest, Crc32GivesZlibsValueAtEveryLengthAndAlignment) {
  const TestSeed seed;
  std::mt19937 rng(seed);
  const std::string bytes = RandomBytes(rng, 20000);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t offset = 0; offset < 16; offset += 5) {
    for (size_t size = 0; size <= 300; ++size) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", size " << size);
      const std::string part = bytes.substr(offset, size);
      ASSERT_EQ(ZipCrc32(0, data + offset, size), Crc32(part));
      // Continued from the CRC of the bytes before, as a build does block by block.
      ASSERT_EQ(ZipCrc32(ZipCrc32(0, data, offset), data + offset, size),
                Crc32(bytes.substr(0, offset + size)));
    }
  }
  EXPECT_EQ(ZipCrc32(0, data, bytes.size()), Crc32(bytes));
}

TEST(ZipTest, RealReadersGiveBackEveryInput) {
  const TestSeed seed;
  std::mt19937 rng(seed);
  TempDir dir;
  std::string runs;
  for (int i = 0; i < 8; ++i) runs += std::string(150000 + 40000 * i, static_cast<char>(i * 31));
  const std::map<std::string, std::string> files = {
      {"random.bin", RandomBytes(rng, 300000)},  // fills the table many times
      {"runs.bin", runs},
      {"ExcpText.txt", WordText(rng, 400000)},
      {"letters.bin", RandomBytes(rng, 300000, 12)},
      {"empty.dat", ""},
      {"one.dat", "A"},
      {"ExcpScreen.png", PngOfAScreen(dir)},
  };
  const std::map<std::string, int> method = {
      {"random.bin", 0}, {"runs.bin", 1}, {"ExcpText.txt", 1},   {"letters.bin", 1},
      {"empty.dat", 0},  {"one.dat", 0},  {"ExcpScreen.png", 0},
  };
  std::vector<std::string> list;
  for (const auto& [name, bytes] : files) {
    WriteFile(dir / "in" / name, bytes);
    list.push_back((dir / "in" / name).string());
  }
  Build build(dir / "out" / "Excp.exc", list);
  fs::create_directory(dir / "out");
  ASSERT_TRUE(build.Run());
  EXPECT_TRUE(build.errors.empty());

  const std::vector<ArchiveEntry> entries = ReadArchive(ReadFile(dir / "out" / "Excp.exc"));
  ASSERT_EQ(entries.size(), files.size());
  for (const ArchiveEntry& e : entries) {
    SCOPED_TRACE(e.name);
    const std::string& original = files.at(e.name);
    EXPECT_EQ(e.method, method.at(e.name));
    EXPECT_EQ(e.uncompressed, original.size());
    EXPECT_EQ(e.crc, Crc32(original));
    if (e.method == 1) {
      EXPECT_LT(e.compressed, e.uncompressed);
    }
  }
  EXPECT_EQ(entries[0].name, "ExcpScreen.png");  // byte order: capitals first
  EXPECT_EQ(entries[1].name, "ExcpText.txt");

  ExtractWithBoth(dir / "out" / "Excp.exc", dir / "x");
  for (const char* reader : {"7z", "unzip"})
    for (const auto& [name, bytes] : files)
      EXPECT_EQ(ReadFile(dir / "x" / reader / name), bytes) << reader << " " << name;

  const std::string listing = PythonListing(dir / "out" / "Excp.exc", dir / "x" / "python");
  EXPECT_NE(listing.find("empty.dat 0 00000000 0 0 "), std::string::npos) << listing;
  EXPECT_NE(listing.find("one.dat 0 " + std::string("d3d99e8b") + " 1 1 "), std::string::npos)
      << listing;
  for (const auto& [name, bytes] : files)
    if (method.at(name) == 0) {
      EXPECT_EQ(ReadFile(dir / "x" / "python" / name), bytes) << name;
    }
}

// Shrink output that the writer would store (it is larger than the input) is
// still a valid stream: wrapped by hand with method 1, both readers decode it.
TEST(ZipTest, ReadersDecodeShrinkOutputOfIncompressibleData) {
  const TestSeed seed;
  std::mt19937 rng(seed);
  TempDir dir;
  const std::string inputs[] = {
      RandomBytes(rng, 250000),
      std::string(3'000'000, 'q') + RandomBytes(rng, 40000) + std::string(50000, 'q'),
  };
  ShrinkEncoder encoder;
  int index = 0;
  for (const std::string& input : inputs) {
    std::vector<uint8_t> buffer(10240);
    std::string compressed;
    class Sink : public ByteSink {
     public:
      Sink(std::vector<uint8_t>& b, std::string& out) : ByteSink(b), m_out(out) {}
      void Write(const uint8_t* data, size_t size) override {
        m_out.append(reinterpret_cast<const char*>(data), size);
      }
      std::string& m_out;
    } sink(buffer, compressed);
    encoder.Start(sink);
    encoder.Put(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    encoder.Finish();
    sink.Drain();
    EXPECT_GE(encoder.PartialClears(), 2);
    const fs::path archive = dir / ("forced" + std::to_string(index) + ".zip");
    WriteFile(archive, HandMadeShrunkArchive("data.bin", input, compressed));
    const fs::path out = dir / ("x" + std::to_string(index++));
    ExtractWithBoth(archive, out);
    EXPECT_EQ(ReadFile(out / "7z" / "data.bin"), input);
    EXPECT_EQ(ReadFile(out / "unzip" / "data.bin"), input);
  }
}

// The whole file pinned byte for byte: a shrunk entry, an entry whose Shrink
// output is exactly as long as the file (stored), the central directory and
// the end record. The same bytes are the example in the format document.
TEST(ZipTest, ExactBytesOfASmallArchive) {
  TempDir dir;
  WriteFile(dir / "a.txt", "aaaaaaaaaa");
  WriteFile(dir / "b.txt", "aaaa");
  SetLocalTime(dir / "a.txt", 2024, 5, 17, 10, 20, 30);
  SetLocalTime(dir / "b.txt", 2024, 5, 17, 10, 20, 31);  // two-second steps: same time
  Build build(dir / "out.zip", {(dir / "b.txt").string(), (dir / "a.txt").string()});
  ASSERT_TRUE(build.Run());
  const std::string expected = Bytes({
      0x50, 0x4B, 0x03, 0x04, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x8F, 0x52, 0xB1, 0x58, 0xF0,
      0xCD, 0x11, 0x4C, 0x05, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
      0x61, 0x2E, 0x74, 0x78, 0x74, 0x61, 0x02, 0x0A, 0x1C, 0x08, 0x50, 0x4B, 0x03, 0x04, 0x0A,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x8F, 0x52, 0xB1, 0x58, 0x45, 0xE5, 0x98, 0xAD, 0x04, 0x00,
      0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x62, 0x2E, 0x74, 0x78, 0x74,
      0x61, 0x61, 0x61, 0x61, 0x50, 0x4B, 0x01, 0x02, 0x0A, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x01,
      0x00, 0x8F, 0x52, 0xB1, 0x58, 0xF0, 0xCD, 0x11, 0x4C, 0x05, 0x00, 0x00, 0x00, 0x0A, 0x00,
      0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x61, 0x2E, 0x74, 0x78, 0x74, 0x50, 0x4B, 0x01, 0x02, 0x0A,
      0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x8F, 0x52, 0xB1, 0x58, 0x45, 0xE5, 0x98, 0xAD,
      0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x62, 0x2E, 0x74, 0x78,
      0x74, 0x50, 0x4B, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x66, 0x00,
      0x00, 0x00, 0x4F, 0x00, 0x00, 0x00, 0x00, 0x00,
  });
  EXPECT_EQ(ReadFile(dir / "out.zip"), expected);
}

// Larger files, each through many partial clears or a long run, and a stored
// one: the whole archive is pinned by its CRC-32 and length, taken from an
// earlier build.
TEST(ZipTest, ExactBytesOfALargerArchive) {
  TempDir dir;
  PinnedInputs in(1980);
  const std::pair<const char*, std::string> files[] = {
      {"noise.bin", in.Noise(100000)},
      {"text.txt", in.Words(300000)},
      {"shot.bmp", in.Pixels(400, 300)},
      {"run.bin", std::string(2000000, 'x') + in.Runs(300000, 300)},
  };
  std::vector<std::string> list;
  for (const auto& [name, bytes] : files) {
    WriteFile(dir / name, bytes);
    SetLocalTime(dir / name, 2024, 5, 17, 10, 20, 30);
    list.push_back((dir / name).string());
  }
  Build build(dir / "out.zip", list);
  ASSERT_TRUE(build.Run());
  const std::string archive = ReadFile(dir / "out.zip");
  EXPECT_EQ(Crc32(archive), 0xD4AFB9E1u);
  EXPECT_EQ(archive.size(), 302264u);
}

TEST(ZipTest, EntriesSortByUnsignedBytesAndALaterFileOfTheSameNameWins) {
  TempDir dir;
  const std::vector<std::string> names = {"b", "B", "a.txt", "a", "\xC3\xA9.txt", "Z", "ab"};
  std::vector<std::string> list;
  for (const std::string& name : names) {
    WriteFile(dir / "in" / name, "content of " + name);
    list.push_back((dir / "in" / name).string());
  }
  WriteFile(dir / "one" / "same.txt", "first");
  WriteFile(dir / "two" / "same.txt", "second, longer");
  SetLocalTime(dir / "one" / "same.txt", 2001, 2, 3, 4, 5, 6);
  SetLocalTime(dir / "two" / "same.txt", 2011, 12, 13, 14, 15, 16);
  for (bool twoLast : {true, false}) {
    SCOPED_TRACE(twoLast ? "two last" : "one last");
    std::vector<std::string> files = list;
    files.push_back((dir / (twoLast ? "one" : "two") / "same.txt").string());
    files.push_back((dir / (twoLast ? "two" : "one") / "same.txt").string());
    Build build(dir / "out.zip", files);
    ASSERT_TRUE(build.Run());
    const auto entries = ReadArchive(ReadFile(dir / "out.zip"));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"B", "Z", "a", "a.txt", "ab", "b",
                                                        "same.txt", "\xC3\xA9.txt"}));
    ExtractWithBoth(dir / "out.zip", dir / "x");
    const std::string winner = twoLast ? "second, longer" : "first";
    EXPECT_EQ(ReadFile(dir / "x" / "7z" / "same.txt"), winner);
    EXPECT_EQ(ReadFile(dir / "x" / "unzip" / "same.txt"), winner);
    const ArchiveEntry& same = entries[6];
    EXPECT_EQ(same.uncompressed, winner.size());
    EXPECT_EQ(same.date,
              twoLast ? ((2011 - 1980) << 9 | 12 << 5 | 13) : ((2001 - 1980) << 9 | 2 << 5 | 3));
    EXPECT_EQ(same.time, twoLast ? (14 << 11 | 15 << 5 | 8) : (4 << 11 | 5 << 5 | 3));
    fs::remove_all(dir / "x");
  }
}

// The archive is known by its identity: names that only look like it (in
// another case, with another extension or a longer one) are other files and
// are packed; the archive a pattern finds is left out. Patterns list the folder.
TEST(ZipTest, PatternsListTheFolderButNeverTheArchive) {
  TempDir dir;
  const std::vector<std::string> names = {"EXCP.EXC",  "Excp.exc.bak", "Excp.excel", "Excp.tar.exc",
                                          "Excp2.exc", "Excpt.exc",    "a.txt",      "excp.ex"};
  for (const auto& name : names) WriteFile(dir / "f" / name, name);
  WriteFile(dir / "f" / "Excp.exc", "the old archive");
  Build build(dir / "f" / "Excp.exc", {(dir / "f" / "*").string()});
  ASSERT_TRUE(build.Run());
  EXPECT_TRUE(build.errors.empty());
  EXPECT_TRUE(build.zip.LeftOut.empty());
  EXPECT_EQ(Names(ReadArchive(ReadFile(dir / "f" / "Excp.exc"))), names);

  // "*.txt" and "?.txt"; "*.*" also names files without a dot.
  WriteFile(dir / "h" / "x.txt", "1");
  WriteFile(dir / "h" / "yy.txt", "2");
  WriteFile(dir / "h" / "noext", "3");
  const struct {
    std::string pattern;
    std::vector<std::string> names;
  } patterns[] = {
      {"*.txt", {"x.txt", "yy.txt"}},
      {"?.txt", {"x.txt"}},
      {"*.*", {"noext", "x.txt", "yy.txt"}},
      {"no*", {"noext"}},
  };
  for (const auto& p : patterns) {
    Build b(dir / "p.zip", {(dir / "h" / p.pattern).string()});
    ASSERT_TRUE(b.Run()) << p.pattern;
    EXPECT_EQ(Names(ReadArchive(ReadFile(dir / "p.zip"))), p.names) << p.pattern;
  }

  // A folder the pattern finds is left out, named; the files are packed.
  fs::create_directories(dir / "k" / "a-folder");
  WriteFile(dir / "k" / "b.txt", "b");
  Build folderFirst(dir / "k.zip", {(dir / "k" / "*").string()});
  EXPECT_TRUE(folderFirst.Run());
  EXPECT_TRUE(folderFirst.errors.empty());
  ASSERT_EQ(folderFirst.zip.LeftOut.size(), 1u);
  EXPECT_EQ(folderFirst.zip.LeftOut[0].path, (dir / "k" / "a-folder").string());
  EXPECT_EQ(folderFirst.zip.LeftOut[0].reason, "a folder, not a file");
  EXPECT_EQ(Names(ReadArchive(ReadFile(dir / "k.zip"))), std::vector<std::string>{"b.txt"});
}

// Whatever name leads to the archive (a link to its folder, a hard link), a
// pattern's match is left out and a file named to be packed is refused, the
// archive there left as it was.
TEST(ZipTest, TheArchiveIsKnownByItsIdentityThroughLinks) {
  TempDir dir;
  WriteFile(dir / "real" / "a.txt", "some text");
  WriteFile(dir / "real" / "out.zip", "old");
  fs::create_directory_symlink(dir / "real", dir / "link");
  fs::create_hard_link(dir / "real" / "out.zip", dir / "hard.zip");
  Build build(dir / "real" / "out.zip", {(dir / "link" / "*").string()});
  ASSERT_TRUE(build.Run());
  EXPECT_EQ(Names(ReadArchive(ReadFile(dir / "real" / "out.zip"))),
            std::vector<std::string>{"a.txt"});

  WriteFile(dir / "real" / "out.zip", "old");
  fs::remove(dir / "hard.zip");
  fs::create_hard_link(dir / "real" / "out.zip", dir / "hard.zip");
  Build named(dir / "real" / "out.zip",
              {(dir / "real" / "a.txt").string(), (dir / "hard.zip").string()});
  EXPECT_FALSE(named.Run());
  EXPECT_EQ(named.zip.FailureReason,
            "the same file as \"" + (dir / "hard.zip").string() + "\", one of the files to pack");
  EXPECT_TRUE(named.errors.empty());
  EXPECT_EQ(ReadFile(dir / "real" / "out.zip"), "old");
  EXPECT_TRUE(fs::equivalent(dir / "real" / "out.zip", dir / "hard.zip"));
}

TEST(ZipTest, ErrorsAreReportedWithTheirTextsAndResults) {
  TempDir dir;
  WriteFile(dir / "in" / "a.txt", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  const std::string a = (dir / "in" / "a.txt").string();
  const std::string arc = (dir / "out.zip").string();

  {  // An existing archive without the right to replace it.
    WriteFile(dir / "out.zip", "keep me");
    Build build(dir / "out.zip", {a});
    build.zip.Overwrite = false;
    EXPECT_TRUE(build.Run());
    EXPECT_EQ(build.errors, std::vector<std::string>{"No overwite rights for file " + arc + "!"});
    EXPECT_EQ(ReadFile(dir / "out.zip"), "keep me");
    fs::remove(dir / "out.zip");
  }
  {  // Overwrite false and no archive yet: written.
    Build build(dir / "out.zip", {a});
    build.zip.Overwrite = false;
    EXPECT_TRUE(build.Run());
    EXPECT_TRUE(build.errors.empty());
    EXPECT_EQ(ReadArchive(ReadFile(dir / "out.zip")).size(), 1u);
    fs::remove(dir / "out.zip");
  }
  const struct {
    const char* name;
    std::vector<std::string> files;
  } nothing[] = {
      {"empty list", {}},
      {"only missing files", {(dir / "in" / "none.txt").string(), (dir / "in" / "*.png").string()}},
      {"only a folder", {(dir / "in").string()}},
  };
  for (const auto& c : nothing) {
    Build build(dir / "out.zip", c.files);
    EXPECT_TRUE(build.Run()) << c.name;
    EXPECT_EQ(build.errors, std::vector<std::string>{"No files for compress !"}) << c.name;
    EXPECT_FALSE(fs::exists(dir / "out.zip")) << c.name;
  }
  {  // The archive cannot be created.
    Build build(dir / "no" / "such" / "out.zip", {a});
    EXPECT_FALSE(build.Run());
    EXPECT_EQ(build.errors,
              std::vector<std::string>{"Cannot open file \"" +
                                       (dir / "no" / "such" / "out.zip").string() + "\""});
  }
  EXPECT_EQ(FolderContents(dir.path()), std::set<std::string>{"in"});
}

// Names over 80 characters are cut and the cut name is then not found; a file
// that disappears before its turn is reported; the others are packed and the
// directory lists only them. With nothing packed the archive is the end record.
TEST(ZipTest, FilesThatCannotBeOpenedAreReportedAndSkipped) {
  TempDir dir;
  const std::string longName = std::string(85, 'n') + ".txt";
  WriteFile(dir / "in" / longName, "long");
  WriteFile(dir / "in" / "a.txt", "first file, packed");
  WriteFile(dir / "in" / "b.txt", "removed while a.txt is packed");
  WriteFile(dir / "in" / "c.txt", "third file, packed");
  Build build(dir / "out.zip", {(dir / "in" / "*").string()});
  bool removed = false;
  build.zip.OnProgress = [&](TZip&, int16_t) {
    if (!removed) removed = fs::remove(dir / "in" / "b.txt");
  };
  ASSERT_TRUE(build.Run());
  EXPECT_EQ(build.errors, (std::vector<std::string>{
                              "Cannot open \"b.txt\", go just next...",
                              "Cannot open \"" + longName.substr(0, 80) + "\", go just next..."}));
  const auto entries = ReadArchive(ReadFile(dir / "out.zip"));
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"a.txt", "c.txt"}));
  ExtractWithBoth(dir / "out.zip", dir / "x");
  EXPECT_EQ(ReadFile(dir / "x" / "unzip" / "c.txt"), "third file, packed");

  Build none(dir / "none.zip", {(dir / "in" / longName).string()});
  ASSERT_TRUE(none.Run());
  EXPECT_EQ(none.errors.size(), 1u);
  EXPECT_EQ(ReadFile(dir / "none.zip"),
            Bytes({0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(PythonListing(dir / "none.zip", dir / "py"), "");
}

// A folder longer than 127 characters is cut; the cut path names another
// place, which is never read: the file is reported instead.
TEST(ZipTest, ACutFolderIsReportedAndNothingElseIsRead) {
  TempDir dir;
  const std::string base = dir.Folder();
  ASSERT_LT(base.size(), 110u);
  const std::string pad(127 - base.size() - 1, 'd');
  const fs::path decoyFolder = base + pad;  // its text with the '/' is exactly 127 characters
  ASSERT_EQ(decoyFolder.string().size() + 1, 127u);
  WriteFile(decoyFolder / "report.txt", "unrelated file");
  WriteFile(decoyFolder / "deeper" / "report.txt", "the file asked for");
  // Cut to 127 characters, ".../dddd/deeper/" becomes ".../dddd/": the decoy's folder.
  Build build(dir / "out.zip", {(decoyFolder / "deeper" / "report.txt").string()});
  ASSERT_TRUE(build.Run());
  EXPECT_EQ(build.errors, std::vector<std::string>{"Cannot open \"report.txt\", go just next..."});
  EXPECT_TRUE(ReadArchive(ReadFile(dir / "out.zip")).empty());
}

TEST(ZipTest, WithoutOnErrorTheTextGoesToAWarningBox) {
  TempDir dir;
  RecordingMessagePresenter presenter;
  Scoped scope(MessageBoxSeam, presenter);
  TZip zip;
  zip.ArcName = (dir / "out.zip").string();
  EXPECT_TRUE(zip.BuildArchive());
  ASSERT_EQ(presenter.Boxes().size(), 1u);
  EXPECT_EQ(presenter.Boxes()[0].text, "No files for compress !");
  EXPECT_EQ(presenter.Boxes()[0].caption, "Warning");
  EXPECT_EQ(presenter.Boxes()[0].flags, kMbOk | kMbIconWarning);
}

TEST(ZipTest, ProgressIsCountTimes100OverSizeRoundedHalfToEven) {
  TempDir dir;
  const struct {
    size_t size;
    std::vector<int16_t> expected;  // first values
    int16_t last;
  } cases[] = {
      {1, {200}, 200},
      {8, {25, 38, 50, 62, 75, 88, 100, 112}, 112},  // 37.5 -> 38, 62.5 -> 62, 112.5 -> 112
      {100, {2, 3, 4}, 101},
      {200, {1, 2, 2, 2, 3}, 100},  // 1.0, 1.5 -> 2, 2.0, 2.5 -> 2, 3.0; 100.5 -> 100
  };
  for (const auto& c : cases) {
    WriteFile(dir / "f.bin", std::string(c.size, 'x'));
    Build build(dir / "out.zip", {(dir / "f.bin").string()});
    std::vector<int16_t> seen;
    build.zip.OnProgress = [&](TZip& sender, int16_t progress) {
      EXPECT_EQ(&sender, &build.zip);
      seen.push_back(progress);
    };
    ASSERT_TRUE(build.Run());
    ASSERT_EQ(seen.size(), c.size);
    EXPECT_EQ(std::vector<int16_t>(seen.begin(), seen.begin() + c.expected.size()), c.expected)
        << c.size;
    EXPECT_EQ(seen.back(), c.last) << c.size;
  }
}

// Files that change under the writer: the entry holds what was read, or the
// build fails; an archive entry never disagrees with its own CRC.
TEST(ZipTest, AFileChangingWhileItIsPackedNeverGivesADamagedEntry) {
  const TestSeed seed;
  std::mt19937 rng(seed);
  TempDir dir;
  {  // Grows after it was listed: packed as read, with its real size.
    const std::string start = WordText(rng, 100), more = WordText(rng, 30000);
    WriteFile(dir / "grows.txt", start);
    Build build(dir / "grows.zip", {(dir / "grows.txt").string()});
    bool appended = false;
    build.zip.OnProgress = [&](TZip&, int16_t) {
      if (appended) return;
      appended = true;
      std::ofstream(dir / "grows.txt", std::ios::app | std::ios::binary) << more;
    };
    ASSERT_TRUE(build.Run());
    const auto entries = ReadArchive(ReadFile(dir / "grows.zip"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].uncompressed, start.size() + more.size());
    ExtractWithBoth(dir / "grows.zip", dir / "x");
    EXPECT_EQ(ReadFile(dir / "x" / "7z" / "grows.txt"), start + more);
    EXPECT_EQ(ReadFile(dir / "x" / "unzip" / "grows.txt"), start + more);
  }
  {  // Listed as noise, then grows by a long compressible tail, with no
     // progress event: the Shrink output passes the listed size, and the
     // whole file must still be shrunk and not stored.
    const std::string noise = RandomBytes(rng, 20000), tail(300000, 't');
    const std::string cutName = std::string(85, 'a') + ".bin";  // reported before grows.bin
    WriteFile(dir / cutName, "x");
    WriteFile(dir / "grows.bin", noise);
    Build build(dir / "tail.zip", {(dir / cutName).string(), (dir / "grows.bin").string()});
    build.zip.OnError = [&](TZip&, const std::string&) {
      std::ofstream(dir / "grows.bin", std::ios::app | std::ios::binary) << tail;
    };
    ASSERT_TRUE(build.Run());
    const auto entries = ReadArchive(ReadFile(dir / "tail.zip"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].method, 1);
    EXPECT_EQ(entries[0].uncompressed, noise.size() + tail.size());
    EXPECT_EQ(entries[0].crc, Crc32(noise + tail));
    ExtractWithBoth(dir / "tail.zip", dir / "t");
    EXPECT_EQ(ReadFile(dir / "t" / "unzip" / "grows.bin"), noise + tail);
  }
  {  // Cut before the stored copy is made: the build fails.
    WriteFile(dir / "shrinks.bin", RandomBytes(rng, 5000));
    Build build(dir / "shrinks.zip", {(dir / "shrinks.bin").string()});
    bool cut = false;
    build.zip.OnProgress = [&](TZip&, int16_t) {
      if (!cut) fs::resize_file(dir / "shrinks.bin", 10), cut = true;
    };
    EXPECT_FALSE(build.Run());
  }
}

TEST(ZipTest, OversizedFilesPipesAndMisbehavingEventsDoNotBreakTheBuild) {
  TempDir dir;
  WriteFile(dir / "a.txt", "text text text text text text");
  {  // Over 4 GiB cannot be described without Zip64: refused before reading.
    std::ofstream(dir / "huge.bin").close();
    fs::resize_file(dir / "huge.bin", (uint64_t{1} << 32) + 1);  // sparse
    Build build(dir / "huge.zip", {(dir / "huge.bin").string()});
    EXPECT_FALSE(build.Run());
    fs::remove(dir / "huge.bin");
    fs::remove(dir / "huge.zip");
  }
  {  // A named pipe is not a file: not listed, and nothing waits for a writer.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    Build build(dir / "pipe.zip", {(dir / "pipe").string(), (dir / "a.txt").string()});
    EXPECT_TRUE(build.Run());
    EXPECT_EQ(Names(ReadArchive(ReadFile(dir / "pipe.zip"))), std::vector<std::string>{"a.txt"});
  }
  {  // A build started from an event of a build is refused; the outer one goes on.
    Build build(dir / "outer.zip", {(dir / "a.txt").string()});
    int nested = 0;
    build.zip.OnProgress = [&](TZip& sender, int16_t) {
      if (nested++ == 0) {
        EXPECT_FALSE(sender.BuildArchive());
      }
    };
    EXPECT_TRUE(build.Run());
    EXPECT_EQ(ReadArchive(ReadFile(dir / "outer.zip")).size(), 1u);
  }
  {  // An exception from an event ends the build with false.
    Build build(dir / "throws.zip", {});
    build.zip.OnError = [](TZip&, const std::string&) { throw std::runtime_error("handler"); };
    EXPECT_FALSE(build.Run());
    Build progress(dir / "throws.zip", {(dir / "a.txt").string()});
    progress.zip.OnProgress = [](TZip&, int16_t) { throw std::runtime_error("handler"); };
    EXPECT_FALSE(progress.Run());
  }
}

}  // namespace
}  // namespace rv::test
