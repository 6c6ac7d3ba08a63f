// The seam itself: a replacement platform sees every file operation of File
// and ReplacementFile, and whatever fails, a replaced file is the old one or
// the new one and no new file is left beside it.
#include "platform/FaultPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "TestSupport.h"
#include "platform/CopyPieces.h"
#include "platform/File.h"

namespace rv::platform {
namespace {

using rv::test::FaultPlatform;
using rv::test::InstallFaults;
using rv::test::ReadFile;
using rv::test::TempDir;
using rv::test::WriteFile;
namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PlatformSeam, AScopedReplacesTheDefaultWhileItLivesAndNests) {
  Platform& system = Platform::System();
  EXPECT_EQ(&Platform::Default(), &system);
  {
    FaultPlatform outer;
    Scoped outerScope(PlatformSeam, outer);
    EXPECT_EQ(&Platform::Default(), &outer);
    {
      FaultPlatform inner;
      Scoped innerScope(PlatformSeam, inner);
      EXPECT_EQ(&Platform::Default(), &inner);
      // Every thread sees the replacement.
      Platform* seen = nullptr;
      std::thread([&] { seen = &Platform::Default(); }).join();
      EXPECT_EQ(seen, &inner);
    }
    EXPECT_EQ(&Platform::Default(), &outer);
  }
  EXPECT_EQ(&Platform::Default(), &system);
}

// Replaces `target` with "new content" in two writes, synced, as the table
// save does; false at the first step that fails.
bool Replace(const std::string& target) {
  ReplacementFile replacement(target);
  if (!replacement.IsCreated()) return false;
  File file = replacement.TakeFile();
  if (!file.Write("new ", 4) || !file.Write("content", 7) || !file.Sync() || !file.Close())
    return false;
  return replacement.Commit();
}

TEST(FaultPlatform, AFailedReplacementLeavesTheOldFileAndNothingBeside) {
  struct Case {
    const char* what;
    std::function<void(FaultPlatform&)> fault;
  } cases[] = {
      {"create", [](FaultPlatform& f) { f.FailOpen(".target*", EACCES); }},
      {"first write, disk full", [](FaultPlatform& f) { f.FailWrite(1, ENOSPC); }},
      {"second write, disk full", [](FaultPlatform& f) { f.FailWrite(2, ENOSPC); }},
      {"second write, I/O error", [](FaultPlatform& f) { f.FailWrite(2, EIO); }},
      {"sync", [](FaultPlatform& f) { f.FailSync(EIO); }},
      {"close", [](FaultPlatform& f) { f.FailClose(EIO); }},
      {"rename", [](FaultPlatform& f) { f.FailRename(EACCES); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string target = (dir / "target").string();
    WriteFile(target, "old");
    {
      InstallFaults faults;
      c.fault(*faults);
      EXPECT_FALSE(Replace(target)) << c.what;
    }
    EXPECT_EQ(ReadFile(target), "old") << c.what;
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"target"}) << c.what;
  }
  // Without a fault the same steps replace it, through the replacement too.
  TempDir dir;
  const std::string target = (dir / "target").string();
  WriteFile(target, "old");
  InstallFaults faults;
  EXPECT_TRUE(Replace(target));
  EXPECT_EQ(ReadFile(target), "new content");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(faults->Writes(), 2);
}

TEST(FaultPlatform, AFailedWriteIsSeenByTheFileAndLaterWritesGoOn) {
  TempDir dir;
  InstallFaults faults;
  faults->FailWrite(2, ENOSPC);
  File file((dir / "f").string(), File::Mode::kCreate);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.Write("abcd", 4));
  EXPECT_FALSE(file.Failed());
  errno = 0;
  EXPECT_FALSE(file.Write("efgh", 4));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(file.Failed());
  EXPECT_TRUE(file.Write("ijkl", 4));  // a single fault, not a full disk
  file.Close();
  EXPECT_EQ(ReadFile(dir / "f"), "abcdefijkl");  // half of the failed write landed

  faults->FailWritesFrom(1, EIO);
  File full((dir / "g").string(), File::Mode::kCreate);
  EXPECT_FALSE(full.Write("a", 1));
  EXPECT_FALSE(full.Write("b", 1));
}

TEST(FaultPlatform, OpensAndFolderOperationsFailByName) {
  TempDir dir;
  WriteFile(dir / "src/a.dat", "a");
  WriteFile(dir / "src/b.dat", "b");
  InstallFaults faults;
  faults->FailOpen("a.dat", ENOENT);
  faults->FailCreateFolder("no", EACCES);
  faults->FailListing("src");
  faults->VanishBeforeCopy("b.dat");

  File a((dir / "src/a.dat").string(), File::Mode::kRead);
  EXPECT_FALSE(a.IsOpen());
  EXPECT_EQ(a.OpenError(), ENOENT);
  Platform& os = Platform::Default();
  int error = 0;
  EXPECT_FALSE(os.CreateFolder((dir / "no").string(), error));
  EXPECT_EQ(error, EACCES);
  EXPECT_TRUE(os.CreateFolder((dir / "yes").string(), error));
  std::vector<DirEntry> entries;
  EXPECT_FALSE(os.ListDirectory((dir / "src").string(), entries));
  EXPECT_TRUE(entries.empty());

  EXPECT_EQ(rv::test::CopyBetween(dir / "src/b.dat", dir / "yes/b.dat"), ENOENT);
  EXPECT_FALSE(fs::exists(dir / "src/b.dat"));
  EXPECT_FALSE(fs::exists(dir / "yes/b.dat"));

  // The copy of the content fails after it wrote: what it wrote stays for the
  // run to take back (TreeCopy does), the source as it was.
  faults->FailCopy("c.dat", EIO);
  WriteFile(dir / "src/c.dat", "c");
  EXPECT_EQ(rv::test::CopyBetween(dir / "src/c.dat", dir / "yes/c.dat"), EIO);
  EXPECT_EQ(ReadFile(dir / "src/c.dat"), "c");
}

}  // namespace
}  // namespace rv::platform
