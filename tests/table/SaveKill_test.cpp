// A save killed at any moment: `table save-as` of a table of some megabytes
// over an existing, different table, killed with SIGKILL at random moments.
// Whenever it dies, the target is the old table or the new one, whole.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "TestSupport.h"
#include "table/TableTestSupport.h"

namespace rv {
namespace save_kill_test {

using test::Column;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

std::vector<std::vector<std::string>> MakeRows(const std::string& tag, int count) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < count; ++i)
    rows.push_back(
        {std::to_string(i), tag + " " + std::to_string(i), std::string(180, 'a' + i % 26)});
  return rows;
}

// Starts `ruviziziv-cli table save-as source target`, its output thrown away.
pid_t StartSaveAs(const std::string& source, const std::string& target) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(RV_CLI_PATH, RV_CLI_PATH, "table", "save-as", source.c_str(), target.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Exit status of the finished child, or 128 + its signal.
int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SaveKill, AKilledSaveLeavesTheOldTableOrTheNewOne) {
  const test::TestSeed seed;
  TempDir dir;
  const std::vector<Column> columns = {
      {"Codice", ftInteger, 0}, {"Nome", ftString, 40}, {"Note", ftString, 200}};
  const std::string source = (dir / "new.dat").string();
  const std::string target = (dir / "Ditta.dat").string();
  test::WriteTableFile(source, columns, MakeRows("new", 25000));
  test::WriteTableFile(target, columns, MakeRows("old", 2000));
  const std::string oldBytes = ReadFile(target);

  // One whole run: the new bytes.
  ASSERT_EQ(Wait(StartSaveAs(source, target)), 0);
  const std::string newBytes = ReadFile(target);
  ASSERT_NE(newBytes, oldBytes);
  ASSERT_GT(newBytes.size(), size_t{4} << 20) << "a table of some megabytes";

  // Each run is killed once the new file beside the target has grown to a
  // random size (one that it never reaches: once it is whole, while it is
  // synced and renamed, or after), whatever the speed of the machine.
  std::mt19937_64 random(seed);
  for (int run = 0; run < 20; ++run) {
    WriteFile(target, oldBytes);
    const std::uint64_t killAt = random() % (newBytes.size() + newBytes.size() / 10);
    const pid_t pid = StartSaveAs(source, target);
    std::uint64_t seen = 0;  // size of the new file when the kill was sent
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(dir.path(), ignored))
        if (entry.path().extension() == ".tmp") seen = entry.file_size(ignored);
      if (seen >= std::min<std::uint64_t>(killAt, newBytes.size())) {
        ::kill(pid, SIGKILL);
        status = Wait(pid);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const std::string bytes = ReadFile(target);
    EXPECT_TRUE(bytes == oldBytes || bytes == newBytes)
        << "run " << run << ", killed at " << seen << " of " << newBytes.size()
        << " bytes: the target is neither table (" << bytes.size() << " bytes)";
    // Whichever it is, it loads in full.
    TqrmMemTable table;
    TqrmBinaryStreamFormat format;
    EXPECT_EQ(test::ErrorOf([&] { table.LoadFromFileViaFormat(target, &format); }), "(no error)")
        << "run " << run;
    for (const auto& entry : fs::directory_iterator(dir.path()))  // what a killed run left
      if (entry.path().extension() == ".tmp") fs::remove(entry.path());
  }
}

}  // namespace save_kill_test
}  // namespace rv

#endif
