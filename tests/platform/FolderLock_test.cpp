// The folder lock of the platform layer: exclusive between handles and
// processes, never waiting, gone with its holder however it ends, and leaving
// nothing in the folder it locks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "TestSupport.h"
#include "platform/Platform.h"
#include "prepare/TreeTestSupport.h"

namespace rv::platform {
namespace {

namespace fs = std::filesystem;
using rv::test::TempDir;
using rv::test::TreeSnapshot;
using rv::test::WriteFile;

// A child process that takes the lock on `path`, says so through a pipe and
// then waits to be killed.
class LockingChild {
 public:
  explicit LockingChild(const std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(fds[0]);
      const LockAttempt attempt = test::LockFolderAt(path);
      const char taken = attempt.lock ? 'y' : 'n';
      if (::write(fds[1], &taken, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    char taken = 0;
    m_locked = m_pid > 0 && ::read(fds[0], &taken, 1) == 1 && taken == 'y';
    ::close(fds[0]);
  }
  ~LockingChild() { Kill(); }
  bool Locked() const { return m_locked; }
  void Kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  bool m_locked = false;
};

TEST(FolderLock, IsExclusiveBetweenHandlesAndLeavesTheFolderAsItWas) {
  TempDir dir;
  WriteFile(dir / "root/Shared/Data/a.dat", "a");
  const std::string root = (dir / "root").string();
  const auto before = TreeSnapshot(dir.path());
  LockAttempt first = test::LockFolderAt(root);
  ASSERT_TRUE(first.lock) << first.message;
  EXPECT_EQ(TreeSnapshot(dir.path()), before) << "nothing is written for the lock";
  // A second handle of this same process is refused at once, however the
  // folder is named: a trailing slash, a link to it.
  fs::create_directory_symlink(dir / "root", dir / "link");
  for (const std::string& path : {root, root + "/", (dir / "link").string()}) {
    const LockAttempt second = test::LockFolderAt(path);
    EXPECT_FALSE(second.lock) << path;
    EXPECT_TRUE(second.busy) << path;
    EXPECT_EQ(second.error, 0) << path;
  }
  // Another folder, even one inside it, is another lock.
  EXPECT_TRUE(test::LockFolderAt((dir / "root/Shared").string()).lock);
  first.lock.reset();
  EXPECT_TRUE(test::LockFolderAt(root).lock);
  fs::remove(dir / "link");
  EXPECT_EQ(TreeSnapshot(dir.path()), before);
}

TEST(FolderLock, WhatIsNoFolderIsAnErrorNotBusy) {
  TempDir dir;
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(dir / "file", "content");
  // A pipe at the path must not hold the caller up (no reader, no writer).
  for (const std::string& path :
       {(dir / "missing").string(), (dir / "file").string(), fifo, (dir / "file/sub").string()}) {
    const LockAttempt attempt = test::LockFolderAt(path);
    EXPECT_FALSE(attempt.lock) << path;
    EXPECT_FALSE(attempt.busy) << path;
    EXPECT_NE(attempt.error, 0) << path;
    EXPECT_FALSE(attempt.message.empty()) << path;
  }
  EXPECT_EQ(rv::test::ReadFile(dir / "file"), "content");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(FolderLock, AnotherProcessHoldsItUntilKilled) {
  TempDir dir;
  const std::string path = dir.path().string();
  LockingChild child(path);
  ASSERT_TRUE(child.Locked());
  const LockAttempt whileHeld = test::LockFolderAt(path);
  EXPECT_TRUE(whileHeld.busy);
  EXPECT_FALSE(whileHeld.lock);
  child.Kill();  // SIGKILL: no destructor runs, the system drops the lock
  EXPECT_TRUE(test::LockFolderAt(path).lock);
}

}  // namespace
}  // namespace rv::platform
