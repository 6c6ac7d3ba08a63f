// The advisory file lock of the platform layer: exclusive between handles and
// processes, never waiting, and gone with its holder however it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "TestSupport.h"
#include "platform/Platform.h"

namespace rv::platform {
namespace {

using rv::test::ReadFile;
using rv::test::TempDir;
using rv::test::WriteFile;

Platform& Os() { return Platform::Default(); }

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
      const LockAttempt attempt = Os().TryLockFile(path);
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

TEST(FileLock, IsExclusiveBetweenHandlesAndComesBackWhenReleased) {
  TempDir dir;
  const std::string path = (dir / "RuViziziv.lock").string();
  LockAttempt first = Os().TryLockFile(path);
  ASSERT_TRUE(first.lock) << first.message;
  EXPECT_EQ(ReadFile(path), "") << "created, and left empty";
  // A second handle of this same process is refused at once.
  const LockAttempt second = Os().TryLockFile(path);
  EXPECT_FALSE(second.lock);
  EXPECT_TRUE(second.busy);
  EXPECT_EQ(second.error, 0);
  first.lock.reset();
  const LockAttempt third = Os().TryLockFile(path);
  EXPECT_TRUE(third.lock);
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << "the file stays";
}

TEST(FileLock, AnExistingFileKeepsItsContent) {
  TempDir dir;
  WriteFile(dir / "x.lock", "content");
  EXPECT_TRUE(Os().TryLockFile((dir / "x.lock").string()).lock);
  EXPECT_EQ(ReadFile(dir / "x.lock"), "content");
}

TEST(FileLock, FailuresAreErrorsNotBusy) {
  TempDir dir;
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  for (const std::string& path : {(dir / "missing/x.lock").string(), (dir / "folder").string()}) {
    const LockAttempt attempt = Os().TryLockFile(path);
    EXPECT_FALSE(attempt.lock) << path;
    EXPECT_FALSE(attempt.busy) << path;
    EXPECT_NE(attempt.error, 0) << path;
    EXPECT_FALSE(attempt.message.empty()) << path;
  }
  // A pipe at the path must not hold the caller up (no reader, no writer).
  const LockAttempt onFifo = Os().TryLockFile(fifo);
  EXPECT_FALSE(onFifo.busy);
}

TEST(FileLock, AnotherProcessHoldsItUntilKilled) {
  TempDir dir;
  const std::string path = (dir / "RuViziziv.lock").string();
  LockingChild child(path);
  ASSERT_TRUE(child.Locked());
  const LockAttempt whileHeld = Os().TryLockFile(path);
  EXPECT_TRUE(whileHeld.busy);
  EXPECT_FALSE(whileHeld.lock);
  child.Kill();  // SIGKILL: no destructor runs, the system drops the lock
  EXPECT_TRUE(Os().TryLockFile(path).lock);
}

}  // namespace
}  // namespace rv::platform
