// A platform for tests that forwards everything to another (the system's by
// default) and makes each file operation wait first, as a server share makes
// every request wait on the network: the tree copy then has several copies
// under way at once, and they end in another order than they began, without
// mounting anything. It counts the copies under way, the most there ever were
// and the threads that made them, and the threads that listed folders. Put it in place with
// InstallSlowness.
//
// Thread rules: every member may be called from several threads at once.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/PlatformWrapper.h"

namespace rv::test {

class SlowPlatform final : public platform::PlatformWrapper {
 public:
  using DirEntry = platform::DirEntry;
  using EntryKind = platform::EntryKind;
  using FileId = platform::FileId;
  using FileMode = platform::FileMode;

  // Every operation on a path waits `latency`; a file copy waits it `spread`
  // times over at most, by a factor taken from the file's name (the same name
  // always waits as long), so that copies end out of their order.
  explicit SlowPlatform(std::chrono::microseconds latency, unsigned spread = 1,
                        platform::Platform& next = platform::Platform::System())
      : PlatformWrapper(next), m_latency(latency), m_spread(std::max(spread, 1u)) {}

  // The most copies that were ever under way at once.
  int PeakCopies() const {
    std::lock_guard lock(m_mutex);
    return m_peak;
  }
  // Copies made so far.
  int Copies() const {
    std::lock_guard lock(m_mutex);
    return m_copies;
  }
  // The threads that made copies.
  std::set<std::thread::id> CopyThreads() const {
    std::lock_guard lock(m_mutex);
    return m_threads;
  }
  // The threads that listed folders.
  std::set<std::thread::id> ListingThreads() const {
    std::lock_guard lock(m_mutex);
    return m_listingThreads;
  }
  // The most folders that were ever being listed at once.
  int PeakListings() const {
    std::lock_guard lock(m_mutex);
    return m_peakListings;
  }

  // --- Platform: every call that asks the disk waits ---

  bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries) override {
    Listed();
    return Target().ListDirectory(folder, entries);
  }
  bool ListFolder(const platform::Folder& folder, std::vector<DirEntry>& entries,
                  int& error) override {
    Listed();
    return Target().ListFolder(folder, entries, error);
  }
  EntryKind GetEntryKind(const std::string& path) override {
    Wait(1);
    return Target().GetEntryKind(path);
  }
  std::optional<FileId> GetFileId(const std::string& path) override {
    Wait(1);
    return Target().GetFileId(path);
  }
  std::optional<std::uint64_t> GetFileSize(const std::string& path) override {
    Wait(1);
    return Target().GetFileSize(path);
  }
  bool CanRead(const std::string& path) override {
    Wait(1);
    return Target().CanRead(path);
  }
  std::optional<std::uint64_t> ReadableFileSize(const std::string& path) override {
    Wait(1);
    return Target().ReadableFileSize(path);
  }
  bool CreateFolder(const std::string& path, int& error) override {
    Wait(1);
    return Target().CreateFolder(path, error);
  }
  bool MakeFolder(const platform::Folder& parent, const std::string& name, int& error) override {
    Wait(1);
    return Target().MakeFolder(parent, name, error);
  }
  platform::FolderRef OpenFolder(const std::string& path, int& error) override {
    Wait(1);
    return Target().OpenFolder(path, error);
  }
  platform::FolderRef OpenFolderAt(const platform::FolderRef& parent, const std::string& name,
                                   bool followLink, int& error) override {
    Wait(1);
    return Target().OpenFolderAt(parent, name, followLink, error);
  }
  bool LookUp(const platform::Folder& parent, const std::string& name, bool followLink,
              platform::NodeInfo& info, int& error) override {
    Wait(1);
    return Target().LookUp(parent, name, followLink, info, error);
  }
  std::unique_ptr<platform::OpenFile> OpenForReading(const platform::FolderRef& parent,
                                                     const std::string& name, bool followLink,
                                                     platform::NodeInfo& info,
                                                     int& error) override {
    Wait(1);
    return Target().OpenForReading(parent, name, followLink, info, error);
  }
  std::unique_ptr<platform::OpenFile> CreateExclusive(const platform::FolderRef& parent,
                                                      const std::string& name,
                                                      std::uint32_t attributes, bool exact,
                                                      int& error) override {
    Wait(1);
    return Target().CreateExclusive(parent, name, attributes, exact, error);
  }
  // The copy of the content: the request that waits longest, by the source's name.
  bool CopyData(platform::OpenFile& source, platform::OpenFile& target, std::uint64_t size,
                std::uint64_t& bytes, int& error) override {
    Begin();
    Wait(1 + NameHash(source.Path()) % m_spread);
    const bool result = Target().CopyData(source, target, size, bytes, error);
    End();
    return result;
  }
  // A verified copy reads through ReadAt: its first read of a file (the
  // source, then the target read back) is the request that waits longest.
  bool ReadAt(platform::OpenFile& file, std::uint64_t offset, void* data, size_t size, size_t& got,
              int& error) override {
    if (offset != 0) return Target().ReadAt(file, offset, data, size, got, error);
    Begin();
    Wait(1 + NameHash(file.Path()) % m_spread);
    const bool result = Target().ReadAt(file, offset, data, size, got, error);
    End();
    return result;
  }
  std::FILE* OpenRegularFileForReading(const std::string& path) override {
    Wait(1);
    return Target().OpenRegularFileForReading(path);
  }
  std::FILE* OpenStream(const std::string& path, FileMode mode, int& error) override {
    Wait(1);
    return Target().OpenStream(path, mode, error);
  }
  std::FILE* OpenStreamAt(const platform::Folder& folder, const std::string& name, FileMode mode,
                          int& error) override {
    Wait(1);
    return Target().OpenStreamAt(folder, name, mode, error);
  }
  bool RenameFile(const std::string& from, const std::string& to, int& error) override {
    Wait(1);
    return Target().RenameFile(from, to, error);
  }
  bool RenameAt(const platform::Folder& folder, const std::string& from, const std::string& to,
                int& error) override {
    Wait(1);
    return Target().RenameAt(folder, from, to, error);
  }

 private:
  void Wait(unsigned times) const { std::this_thread::sleep_for(m_latency * times); }
  // A copy's content request begins and ends.
  void Begin() {
    std::lock_guard lock(m_mutex);
    m_peak = std::max(m_peak, ++m_underWay);
    m_threads.insert(std::this_thread::get_id());
  }
  void End() {
    std::lock_guard lock(m_mutex);
    --m_underWay;
    ++m_copies;
  }
  void Listed() {
    {
      std::lock_guard lock(m_mutex);
      m_listingThreads.insert(std::this_thread::get_id());
      m_peakListings = std::max(m_peakListings, ++m_listings);
    }
    Wait(1);
    std::lock_guard lock(m_mutex);
    --m_listings;
  }

  // FNV-1a of the last part of `path`.
  static std::uint32_t NameHash(const std::string& path) {
    size_t start = path.size();
    while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
    std::uint32_t hash = 2166136261u;
    for (size_t i = start; i < path.size(); ++i)
      hash = (hash ^ static_cast<unsigned char>(path[i])) * 16777619u;
    return hash;
  }

  const std::chrono::microseconds m_latency;
  const unsigned m_spread;
  mutable std::mutex m_mutex;  // guards the counters below
  int m_underWay = 0;
  int m_peak = 0;
  int m_listings = 0;  // folders being listed
  int m_peakListings = 0;
  int m_copies = 0;
  std::set<std::thread::id> m_threads;
  std::set<std::thread::id> m_listingThreads;
};

// A SlowPlatform in the place of Platform::Default() while it lives.
class InstallSlowness {
 public:
  explicit InstallSlowness(std::chrono::microseconds latency, unsigned spread = 1)
      : m_slow(latency, spread), m_scope(platform::PlatformSeam, m_slow) {}
  SlowPlatform* operator->() { return &m_slow; }
  SlowPlatform& operator*() { return m_slow; }

 private:
  SlowPlatform m_slow;
  Scoped<platform::Platform> m_scope;
};

}  // namespace rv::test
