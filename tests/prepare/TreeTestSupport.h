// Helpers for the tests of the tree copy and the preparation: snapshots of real
// folder trees, and real OS conditions that make a copy fail (a file the
// process cannot read, a folder it cannot write, a file-size limit).
#pragma once

#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "TestSupport.h"

namespace rv::test {

// Calls `visit(relative path, lstat)` for every entry below `root`, links not
// followed, in no particular order.
template <class Visit>
void WalkTree(const fs::path& root, const fs::path& folder, Visit&& visit) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    visit(entry.path().lexically_relative(root).string(), st);
    if (S_ISDIR(st.st_mode)) WalkTree(root, entry.path(), visit);
  }
}

// Every entry below `root` with what identifies its state: kind, permissions,
// modification time, content hash or link target.
inline std::map<std::string, std::string> TreeSnapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  WalkTree(root, root, [&](const std::string& name, const struct stat& st) {
    const fs::path path = root / name;
    std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
    if (S_ISLNK(st.st_mode)) {
      state += " -> " + fs::read_symlink(path).string();
    } else if (S_ISREG(st.st_mode)) {
      std::uint64_t hash = 1469598103934665603ull;  // FNV-1a of the content
      for (unsigned char c : ReadFile(path)) hash = (hash ^ c) * 1099511628211ull;
      state += " " + std::to_string(st.st_size) + " " + std::to_string(hash);
    }
    out[name] = state;
  });
  return out;
}

// The relative paths below `root`, folders ending with '/', sorted.
inline std::vector<std::string> TreeListing(const fs::path& root) {
  std::vector<std::string> out;
  WalkTree(root, root, [&](const std::string& name, const struct stat& st) {
    out.push_back(S_ISDIR(st.st_mode) ? name + "/" : name);
  });
  std::sort(out.begin(), out.end());
  return out;
}

// While alive, the calling thread obeys file permissions even when it runs as
// root (capabilities are per thread on Linux: CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH are taken out of its effective set and given back after).
class ObeyFilePermissions {
 public:
  ObeyFilePermissions() {
    if (::geteuid() != 0) return;
    m_header.version = _LINUX_CAPABILITY_VERSION_3;
    m_header.pid = 0;
    if (::syscall(SYS_capget, &m_header, m_saved) != 0) return;
    __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
  }
  ~ObeyFilePermissions() {
    if (m_dropped) ::syscall(SYS_capset, &m_header, m_saved);
  }
  ObeyFilePermissions(const ObeyFilePermissions&) = delete;
  ObeyFilePermissions& operator=(const ObeyFilePermissions&) = delete;

  // Whether permissions now hold for this thread.
  bool Active() const { return ::geteuid() != 0 || m_dropped; }

 private:
  __user_cap_header_struct m_header{};
  __user_cap_data_struct m_saved[2]{};
  bool m_dropped = false;
};

// While alive, no file of the process may grow beyond `bytes`: writes past it
// fail with EFBIG, as on a full disk (the signal it raises is ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::signal(SIGXFSZ, m_oldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_old{};
  sighandler_t m_oldHandler = SIG_DFL;
};

}  // namespace rv::test
