// A platform for tests that forwards everything to the system's and fails the
// operations a test names, as a full or failing disk, a file removed by someone
// else or a refused rename would: the write that fills the disk, a folder that
// cannot be made, a file that vanishes between the listing and its copy.
// Put it in place with InstallFaults (a Scoped on PlatformSeam). It forwards to the
// system's platform, or to another test platform (a SlowPlatform) below it.
//
// Thread rules: every member may be called from several threads at once (the
// preparation copies files on worker threads); faults are set before the run.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/PlatformWrapper.h"

namespace rv::test {

class FaultPlatform final : public platform::PlatformWrapper {
 public:
  using DirEntry = platform::DirEntry;
  using EntryKind = platform::EntryKind;
  using FileId = platform::FileId;
  using FileMode = platform::FileMode;

  explicit FaultPlatform(platform::Platform& next = platform::Platform::System())
      : PlatformWrapper(next) {}

  // --- Faults; names are file names (the last part of a path), a name ending
  // in '*' standing for every name that begins with the rest ---

  // The `n`th write from now (1 = the next) fails with `error`, after writing
  // half of its bytes as a disk that fills up in the middle of a write does.
  void FailWrite(int n, int error) {
    std::lock_guard lock(m_mutex);
    m_failWriteAt = m_writes + n;
    m_writeError = error;
  }
  // Every write from the `n`th on fails (the disk stays full).
  void FailWritesFrom(int n, int error) {
    FailWrite(n, error);
    std::lock_guard lock(m_mutex);
    m_stayFull = true;
  }
  void FailSync(int error) { Set(m_syncError, error); }
  // The close reports `error` (a late write error); the stream is closed.
  void FailClose(int error) { Set(m_closeError, error); }
  void FailRename(int error) { Set(m_renameError, error); }
  // Opening or creating a file of this name fails.
  void FailOpen(const std::string& name, int error) { Add(m_failOpen, name, error); }
  // Creating a folder of this name fails with `error` (the system's code).
  void FailCreateFolder(const std::string& name, int error) { Add(m_failFolder, name, error); }
  // Listing a folder of this name fails.
  void FailListing(const std::string& name) { Add(m_failListing, name, EACCES); }
  // The copy of a file of this name fails with `error` after writing part of
  // the target (the copy must remove it).
  void FailCopy(const std::string& name, int error) { Add(m_failCopy, name, error); }
  // A file of this name is removed just before its copy, as if someone deleted
  // it after the listing.
  void VanishBeforeCopy(const std::string& name) { Add(m_vanish, name, ENOENT); }

  // Writes so far (successful or not): a clean run tells how many a save makes.
  int Writes() const {
    std::lock_guard lock(m_mutex);
    return m_writes;
  }

  // --- Platform: the calls a fault above names ---

  bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries) override {
    if (Match(m_failListing, folder)) return false;
    return Target().ListDirectory(folder, entries);
  }
  bool ListFolder(const platform::Folder& folder, std::vector<DirEntry>& entries,
                  int& error) override {
    if (const int fault = Match(m_failListing, folder.Path())) {
      error = fault;
      return false;
    }
    return Target().ListFolder(folder, entries, error);
  }
  bool CreateFolder(const std::string& path, int& error) override {
    if (const int fault = Match(m_failFolder, path)) {
      error = fault;
      return false;
    }
    return Target().CreateFolder(path, error);
  }
  bool MakeFolder(const platform::Folder& parent, const std::string& name, int& error) override {
    if (const int fault = Match(m_failFolder, name)) {
      error = fault;
      return false;
    }
    return Target().MakeFolder(parent, name, error);
  }
  std::unique_ptr<platform::OpenFile> OpenForReading(const platform::FolderRef& parent,
                                                     const std::string& name, bool followLink,
                                                     platform::NodeInfo& info,
                                                     int& error) override {
    if (Match(m_vanish, name)) Target().RemoveAt(*parent, name, error);
    if (const int fault = Match(m_failOpen, name)) {
      error = fault;
      return nullptr;
    }
    return Target().OpenForReading(parent, name, followLink, info, error);
  }
  std::unique_ptr<platform::OpenFile> CreateExclusive(const platform::FolderRef& parent,
                                                      const std::string& name,
                                                      std::uint32_t attributes, bool exact,
                                                      int& error) override {
    if (const int fault = Match(m_failOpen, name)) {
      error = fault;
      return nullptr;
    }
    return Target().CreateExclusive(parent, name, attributes, exact, error);
  }
  // A checked copy writes through WriteAll: the target (or the file written
  // beside it to replace it) fails halfway as a full disk would.
  bool WriteAll(platform::OpenFile& file, const void* data, size_t size, int& error) override {
    const int fault = Match(m_failCopy, WrittenFor(file.Path()));
    if (!fault) return Target().WriteAll(file, data, size, error);
    if (size / 2 > 0) Target().WriteAll(file, data, size / 2, error);
    return platform::FailWith(fault, error);
  }
  bool CopyData(platform::OpenFile& source, platform::OpenFile& target, std::uint64_t size,
                std::uint64_t& bytes, int& error) override {
    const bool copied = Target().CopyData(source, target, size, bytes, error);
    // The target holds what was written before the failure: the copy must
    // take it back.
    if (const int fault = Match(m_failCopy, source.Path())) return platform::FailWith(fault, error);
    return copied;
  }
  std::FILE* OpenRegularFileForReading(const std::string& path) override {
    if (const int error = Match(m_failOpen, path)) {
      errno = error;
      return nullptr;
    }
    return Target().OpenRegularFileForReading(path);
  }
  std::FILE* OpenStream(const std::string& path, FileMode mode, int& error) override {
    if (const int fault = Match(m_failOpen, path)) {
      error = fault;
      return nullptr;
    }
    return Target().OpenStream(path, mode, error);
  }
  std::FILE* OpenStreamAt(const platform::Folder& folder, const std::string& name, FileMode mode,
                          int& error) override {
    if (const int fault = Match(m_failOpen, name)) {
      error = fault;
      return nullptr;
    }
    return Target().OpenStreamAt(folder, name, mode, error);
  }
  bool WriteStream(std::FILE* stream, const void* data, size_t size, int& error) override {
    int fault = 0;
    {
      std::lock_guard lock(m_mutex);
      ++m_writes;
      if (m_failWriteAt > 0 &&
          (m_writes == m_failWriteAt || (m_stayFull && m_writes > m_failWriteAt)))
        fault = m_writeError;
    }
    if (!fault) return Target().WriteStream(stream, data, size, error);
    if (size / 2 > 0) Target().WriteStream(stream, data, size / 2, error);
    return platform::FailWith(fault, error);
  }
  bool SyncStream(std::FILE* stream, int& error) override {
    if (const int fault = Get(m_syncError)) return platform::FailWith(fault, error);
    return Target().SyncStream(stream, error);
  }
  bool CloseStream(std::FILE* stream, int& error) override {
    const bool closed = Target().CloseStream(stream, error);
    if (const int fault = Get(m_closeError)) return platform::FailWith(fault, error);
    return closed;
  }
  bool RenameFile(const std::string& from, const std::string& to, int& error) override {
    if (const int fault = Get(m_renameError)) return platform::FailWith(fault, error);
    return Target().RenameFile(from, to, error);
  }
  bool RenameAt(const platform::Folder& folder, const std::string& from, const std::string& to,
                int& error) override {
    if (const int fault = Get(m_renameError)) {
      error = fault;
      return false;
    }
    return Target().RenameAt(folder, from, to, error);
  }

 private:
  struct Rule {
    std::string name;
    int error;
  };

  static bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
  }

  // The file a written file stands for: itself, or the one it is written
  // beside to replace (".NAME.<16 hex digits>.tmp").
  static std::string WrittenFor(const std::string& path) {
    const std::string name = NameOf(path);
    constexpr size_t kSuffix = 1 + 16 + 4;  // ".<hex>.tmp"
    if (name.size() > kSuffix + 1 && name.front() == '.' && name.ends_with(".tmp"))
      return name.substr(1, name.size() - 1 - kSuffix);
    return name;
  }

  static std::string NameOf(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.pop_back();
    size_t start = trimmed.size();
    while (start > 0 && !IsSeparator(trimmed[start - 1])) --start;
    return trimmed.substr(start);
  }

  void Set(int& field, int value) {
    std::lock_guard lock(m_mutex);
    field = value;
  }
  int Get(const int& field) const {
    std::lock_guard lock(m_mutex);
    return field;
  }
  void Add(std::vector<Rule>& rules, const std::string& name, int error) {
    std::lock_guard lock(m_mutex);
    rules.push_back({name, error});
  }
  // The error of the rule that names `path`'s file, 0 when none does.
  int Match(const std::vector<Rule>& rules, const std::string& path) const {
    const std::string name = NameOf(path);
    std::lock_guard lock(m_mutex);
    for (const Rule& rule : rules) {
      const bool prefix = !rule.name.empty() && rule.name.back() == '*';
      if (prefix ? name.starts_with(rule.name.substr(0, rule.name.size() - 1)) : name == rule.name)
        return rule.error;
    }
    return 0;
  }

  mutable std::mutex m_mutex;
  int m_writes = 0;
  int m_failWriteAt = 0;  // the write that fails; 0: none
  int m_writeError = 0;
  bool m_stayFull = false;
  int m_syncError = 0;
  int m_closeError = 0;
  int m_renameError = 0;
  std::vector<Rule> m_failOpen;
  std::vector<Rule> m_failFolder;
  std::vector<Rule> m_failListing;
  std::vector<Rule> m_failCopy;
  std::vector<Rule> m_vanish;
};

// A FaultPlatform in the place of Platform::Default() while it lives.
class InstallFaults {
 public:
  explicit InstallFaults(platform::Platform& next = platform::Platform::System())
      : m_faults(next), m_scope(platform::PlatformSeam, m_faults) {}
  FaultPlatform* operator->() { return &m_faults; }
  FaultPlatform& operator*() { return m_faults; }

 private:
  FaultPlatform m_faults;
  Scoped<platform::Platform> m_scope;
};

}  // namespace rv::test
