// The writers of the batch command (zip, png, table save-as) against planted
// cases: an output that is one of the inputs by another name (a link, a hard
// link, the same path twice), a disk that fills up, a rename that is refused,
// inputs that are not files, names that only look like the archive. Each case
// checks the exit status, standard error, and every file of the scratch folder
// afterwards: the inputs as they were, the output replaced whole or left as it
// was, nothing left behind and nothing else removed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "cli/Commands.h"
#include "platform/FaultPlatform.h"
#include "platform/Path.h"
#include "report/ArchiveTestSupport.h"
#include "table/TableTestSupport.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace rv::cli {
namespace writers_test {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Every entry below `dir`: a folder, a link and where it leads, or a file's bytes.
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(dir).generic_string();
    if (it->is_symlink()) {
      out[name] = "-> " + fs::read_symlink(it->path()).generic_string();
    } else if (it->is_directory()) {
      out[name] = "folder";
    } else if (it->is_regular_file()) {
      out[name] = ReadFile(it->path());
    } else {
      out[name] = "not a file";
    }
  }
  return out;
}

std::vector<std::string> EntryNames(const fs::path& archive) {
  std::vector<std::string> names;
  for (const auto& entry : test::ReadArchive(ReadFile(archive))) names.push_back(entry.name);
  return names;
}

// What a planting step could not make here (a symbolic link without the
// right to make one, say) skips its case.
bool Made(const std::function<void()>& make) {
  try {
    make();
    return true;
  } catch (const fs::filesystem_error&) {
    return false;
  }
}

struct Planted {
  const char* name;
  // Makes the case's files below the scratch folder; false when it cannot be
  // made on this system.
  std::function<bool(const TempDir&)> plant;
  std::vector<std::string> args;  // after the program name; '@' is the scratch folder
  std::function<void(test::FaultPlatform&)> faults;
  int status;
  std::string err;     // all of standard error, '@' the scratch folder
  std::string output;  // the file written, below the scratch folder
  // The archive's entries when the output is written; with none, the output
  // (and everything else) must be exactly as it was.
  std::vector<std::string> entries;
};

// The files most cases start from.
void Inputs(const TempDir& dir) {
  WriteFile(dir / "Ditta.dat", "the only company table");
  WriteFile(dir / "a.txt", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  WriteFile(dir / "b.txt", "bbbb");
  WriteFile(dir / "a.bmp", test::SmallBmp());
  test::WriteTableFile((dir / "t.dat").string(), {{"Nome", ftString, 10}}, {{"UNO"}, {"DUE"}});
}

bool WithPrevious(const TempDir& dir, const std::string& name) {
  Inputs(dir);
  WriteFile(dir / name, "the previous file, to be kept");
  return true;
}

bool Symlink(const TempDir& dir, const std::string& target, const std::string& link) {
  Inputs(dir);
  return Made([&] { fs::create_symlink(dir / target, dir / link); });
}

bool HardLink(const TempDir& dir, const std::string& target, const std::string& link) {
  Inputs(dir);
  return Made([&] { fs::create_hard_link(dir / target, dir / link); });
}

std::string Expand(const std::string& text, const TempDir& dir) {
  std::string out;
  for (const char c : text) out += c == '@' ? dir.Folder() : std::string(1, c);
  return out;
}

void RunCase(const Planted& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  if (!c.plant(dir)) {
    std::cout << "[ SKIPPED  ] " << c.name << ": cannot be planted here\n";
    return;
  }
  const auto before = Contents(dir.path());
  std::vector<std::string> args = {"ruviziziv-cli"};
  for (const std::string& arg : c.args) args.push_back(Expand(arg, dir));
  std::ostringstream out, err;
  int status = 0;
  {
    test::InstallFaults faults;
    if (c.faults) c.faults(*faults);
    status = RunCli(args, out, err);
  }
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(err.str(), Expand(c.err, dir));
  auto after = Contents(dir.path());
  if (!c.entries.empty()) {
    EXPECT_EQ(EntryNames(dir / c.output), c.entries);
    after.erase(c.output);
    auto expected = before;
    expected.erase(c.output);
    EXPECT_EQ(after, expected);
  } else {
    EXPECT_EQ(after, before);
  }
}

const char* const kSameAsDitta =
    "The archive \"@out.zip\" was not written\n"
    "\"@out.zip\": the same file as \"@Ditta.dat\", one of the files "
    "to pack\n";

TEST(Writers, ZipNeverReplacesAnInputAndLosesNothingWhenItFails) {
  const std::string noSpace = std::strerror(ENOSPC);
  const Planted cases[] = {
      {"archive is a link to an input",
       [](const TempDir& d) { return Symlink(d, "Ditta.dat", "out.zip"); },
       {"zip", "@out.zip", "@Ditta.dat", "@b.txt"},
       {},
       kExitError,
       kSameAsDitta,
       "",
       {}},
      {"archive is a hard link to an input",
       [](const TempDir& d) { return HardLink(d, "Ditta.dat", "out.zip"); },
       {"zip", "@out.zip", "@Ditta.dat", "@b.txt"},
       {},
       kExitError,
       kSameAsDitta,
       "",
       {}},
      {"archive named again as an input",
       [](const TempDir& d) { return WithPrevious(d, "out.zip"); },
       {"zip", "@a.txt", "@a.txt", "@b.txt"},
       {},
       kExitError,
       "The archive \"@a.txt\" was not written\n"
       "\"@a.txt\": the same file as \"@a.txt\", one of the files to pack\n",
       "",
       {}},
      {"full disk",
       [](const TempDir& d) { return WithPrevious(d, "out.zip"); },
       {"zip", "@out.zip", "@a.txt", "@b.txt"},
       [](test::FaultPlatform& f) { f.FailWritesFrom(1, ENOSPC); },
       kExitError,
       "The archive \"@out.zip\" was not written\n\"@out.zip\": write error: " + noSpace + "\n",
       "",
       {}},
      {"disk full at the last write",
       [](const TempDir& d) { return WithPrevious(d, "out.zip"); },
       {"zip", "@out.zip", "@a.txt"},
       [](test::FaultPlatform& f) { f.FailSync(ENOSPC); },
       kExitError,
       "The archive \"@out.zip\" was not written\n\"@out.zip\": write error: " + noSpace + "\n",
       "",
       {}},
      {"rename refused",
       [](const TempDir& d) { return WithPrevious(d, "out.zip"); },
       {"zip", "@out.zip", "@a.txt"},
       [](test::FaultPlatform& f) { f.FailRename(EACCES); },
       kExitError,
       "The archive \"@out.zip\" was not written\n"
       "\"@out.zip\": the new archive cannot replace the file there\n",
       "",
       {}},
      {"missing input named",
       [](const TempDir& d) { return WithPrevious(d, "out.zip"); },
       {"zip", "@out.zip", "@a.txt", "@none.txt"},
       {},
       kExitProblems,
       "\"@none.txt\": no such file\n",
       "out.zip",
       {"a.txt"}},
      {"folder input named",
       [](const TempDir& d) {
         Inputs(d);
         fs::create_directories(d / "sub");
         return true;
       },
       {"zip", "@out.zip", "@sub", "@b.txt"},
       {},
       kExitProblems,
       "\"@sub\": a folder, not a file\n",
       "out.zip",
       {"b.txt"}},
      {"pattern that finds nothing named",
       [](const TempDir& d) { return WithPrevious(d, "out.zip"); },
       {"zip", "@out.zip", "@*.png", "@b.txt"},
       {},
       kExitProblems,
       "\"@*.png\": no file matches\n",
       "out.zip",
       {"b.txt"}},
#ifndef _WIN32
      {"pipe and device inputs named",
       [](const TempDir& d) {
         Inputs(d);
         return ::mkfifo((d / "pipe").c_str(), 0600) == 0;
       },
       {"zip", "@out.zip", "@pipe", "/dev/null", "@a.txt"},
       {},
       kExitProblems,
       "\"@pipe\": a device, pipe or socket, not a regular file\n"
       "\"/dev/null\": a device, pipe or socket, not a regular file\n",
       "out.zip",
       {"a.txt"}},
#endif
      // Names that look like the archive are other files: packed. The archive
      // a pattern finds is the only one left out.
      {"look-alike names",
       [](const TempDir& d) {
         WriteFile(d / "f/report.zip", "the previous archive");
         WriteFile(d / "f/report.old.zip", "an older archive");
         WriteFile(d / "f/report.zipx", "another format");
         WriteFile(d / "f/a.txt", "a");
#ifndef _WIN32  // one name with the other on Windows
         WriteFile(d / "f/Report.ZIP", "capitals");
#endif
         return true;
       },
       {"zip", "@f/report.zip", "@f/*"},
       {},
       kExitOk,
       "",
       "f/report.zip",
#ifdef _WIN32
       {"a.txt", "report.old.zip", "report.zipx"}},
#else
       {"Report.ZIP", "a.txt", "report.old.zip", "report.zipx"}},
#endif
  };
  for (const Planted& c : cases) RunCase(c);
}

TEST(Writers, PngAndSaveAsNeverReplaceTheirSourceAndLoseNothingWhenTheyFail) {
  const std::string notPng = "Cannot convert \"@a.bmp\" to the PNG file \"@";
  const Planted cases[] = {
      {"png target is a link to the source",
       [](const TempDir& d) { return Symlink(d, "a.bmp", "out.png"); },
       {"png", "@a.bmp", "@out.png"},
       {},
       kExitError,
       notPng + "out.png\": the target is the source file\n",
       "",
       {}},
      {"png target is a hard link to the source",
       [](const TempDir& d) { return HardLink(d, "a.bmp", "out.png"); },
       {"png", "@a.bmp", "@out.png"},
       {},
       kExitError,
       notPng + "out.png\": the target is the source file\n",
       "",
       {}},
      {"png on a full disk",
       [](const TempDir& d) { return WithPrevious(d, "out.png"); },
       {"png", "@a.bmp", "@out.png"},
       [](test::FaultPlatform& f) { f.FailWritesFrom(1, ENOSPC); },
       kExitError,
       notPng + "out.png\": the pixels cannot be read or the PNG file cannot be written\n",
       "",
       {}},
      {"png rename refused",
       [](const TempDir& d) { return WithPrevious(d, "out.png"); },
       {"png", "@a.bmp", "@out.png"},
       [](test::FaultPlatform& f) { f.FailRename(EACCES); },
       kExitError,
       notPng + "out.png\": the PNG file cannot replace the target\n",
       "",
       {}},
      {"save-as onto its source",
       [](const TempDir& d) { return WithPrevious(d, "other.dat"); },
       {"table", "save-as", "@t.dat", "@t.dat"},
       {},
       kExitError,
       "Cannot create file @t.dat: it is the source file @t.dat\n",
       "",
       {}},
      {"save-as onto a hard link to its source",
       [](const TempDir& d) { return HardLink(d, "t.dat", "new.dat"); },
       {"table", "save-as", "@t.dat", "@new.dat"},
       {},
       kExitError,
       "Cannot create file @new.dat: it is the source file @t.dat\n",
       "",
       {}},
      {"save-as onto a link to its source",
       [](const TempDir& d) { return Symlink(d, "t.dat", "new.dat"); },
       {"table", "save-as", "@t.dat", "@new.dat"},
       {},
       kExitError,
       "Cannot create file @new.dat: it is the source file @t.dat\n",
       "",
       {}},
      {"save-as on a full disk",
       [](const TempDir& d) { return WithPrevious(d, "new.dat"); },
       {"table", "save-as", "@t.dat", "@new.dat"},
       [](test::FaultPlatform& f) { f.FailWritesFrom(1, ENOSPC); },
       kExitError,
       "Stream write error\n",
       "",
       {}},
  };
  for (const Planted& c : cases) RunCase(c);
}

}  // namespace writers_test
}  // namespace rv::cli
