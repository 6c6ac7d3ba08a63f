// A platform that forwards every call to another one, so that a platform made
// for a test (one that fails on purpose, or waits as a share does) overrides
// only the calls it changes.
//
// Thread rules: as the platform it forwards to.
#pragma once

#include "platform/Platform.h"

namespace rv::platform {

// Each pure virtual of Platform is overridden with a bare forward (same arguments, same result,
// nothing checked or kept between), so a test platform derived from it overrides only the calls it
// changes. Platform gives no default bodies, so a method added to Platform without a forward here
// leaves PlatformWrapper abstract, and no test platform built on it compiles until the forward is
// written.
class PlatformWrapper : public Platform {
 public:
  // `target` must outlive the wrapper.
  explicit PlatformWrapper(Platform& target) : m_target(target) {}

  // Lets an override do its own step and then call the real operation, e.g. refuse the third
  // WriteStream and pass the others to Target(). A wrapper may wrap another wrapper, and Target()
  // gives the next one in.
  Platform& Target() const { return m_target; }

  // The forwards call m_target, not Platform::Default(), so a wrapper put in PlatformSeam does not
  // reach itself again. An override that calls Default() would.
  std::string SpecialFolderPath(int csidl) override { return m_target.SpecialFolderPath(csidl); }
  std::string ExecutablePath() override { return m_target.ExecutablePath(); }
  std::string CurrentDirectory() override { return m_target.CurrentDirectory(); }
  bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries) override {
    return m_target.ListDirectory(folder, entries);
  }
  EntryKind GetEntryKind(const std::string& path) override { return m_target.GetEntryKind(path); }
  std::optional<FileId> GetFileId(const std::string& path) override {
    return m_target.GetFileId(path);
  }
  std::optional<std::uint64_t> GetFileSize(const std::string& path) override {
    return m_target.GetFileSize(path);
  }
  bool CanRead(const std::string& path) override { return m_target.CanRead(path); }
  std::optional<std::uint64_t> ReadableFileSize(const std::string& path) override {
    return m_target.ReadableFileSize(path);
  }
  bool CreateFolder(const std::string& path, int& error) override {
    return m_target.CreateFolder(path, error);
  }
  std::FILE* OpenRegularFileForReading(const std::string& path) override {
    return m_target.OpenRegularFileForReading(path);
  }
  std::FILE* OpenStream(const std::string& path, FileMode mode, int& error) override {
    return m_target.OpenStream(path, mode, error);
  }
  // `error` is passed through by reference, so the target's code reaches the caller unchanged. An
  // override that fails on its own must set it itself (FailWith), or ErrorCauseOf and
  // DescribeError see whatever the caller left there.
  bool WriteStream(std::FILE* stream, const void* data, size_t size, int& error) override {
    return m_target.WriteStream(stream, data, size, error);
  }
  bool SyncStream(std::FILE* stream, int& error) override {
    return m_target.SyncStream(stream, error);
  }
  bool CloseStream(std::FILE* stream, int& error) override {
    return m_target.CloseStream(stream, error);
  }
  bool RenameFile(const std::string& from, const std::string& to, int& error) override {
    return m_target.RenameFile(from, to, error);
  }
  // The LockAttempt comes back by value, so its lock object moves to the caller, and the lock is
  // held for as long as the caller keeps it, not the wrapper.
  LockAttempt TryLockFolder(const Folder& folder, LockUse use) override {
    return m_target.TryLockFolder(folder, use);
  }
  FolderRef OpenFolder(const std::string& path, int& error) override {
    return m_target.OpenFolder(path, error);
  }
  FolderRef OpenFolderAt(const FolderRef& parent, const std::string& name, bool followLink,
                         int& error) override {
    return m_target.OpenFolderAt(parent, name, followLink, error);
  }
  bool ListFolder(const Folder& folder, std::vector<DirEntry>& entries, int& error) override {
    return m_target.ListFolder(folder, entries, error);
  }
  bool LookUp(const Folder& parent, const std::string& name, bool followLink, NodeInfo& info,
              int& error) override {
    return m_target.LookUp(parent, name, followLink, info, error);
  }
  bool MakeFolder(const Folder& parent, const std::string& name, int& error) override {
    return m_target.MakeFolder(parent, name, error);
  }
  std::unique_ptr<OpenFile> OpenForReading(const FolderRef& parent, const std::string& name,
                                           bool followLink, NodeInfo& info, int& error) override {
    return m_target.OpenForReading(parent, name, followLink, info, error);
  }
  std::unique_ptr<OpenFile> CreateExclusive(const FolderRef& parent, const std::string& name,
                                            std::uint32_t attributes, bool exact,
                                            int& error) override {
    return m_target.CreateExclusive(parent, name, attributes, exact, error);
  }
  bool CopyData(OpenFile& source, OpenFile& target, std::uint64_t size, std::uint64_t& bytes,
                int& error) override {
    return m_target.CopyData(source, target, size, bytes, error);
  }
  bool FinishFile(std::unique_ptr<OpenFile> target, std::int64_t modified, bool sync,
                  int& error) override {
    // The OpenFile is moved on to the target, so an override that wants to look at the file must
    // do so before forwarding. Afterwards it is the target's. StreamOf below is the same.
    return m_target.FinishFile(std::move(target), modified, sync, error);
  }
  bool RenameAt(const Folder& folder, const std::string& from, const std::string& to,
                int& error) override {
    return m_target.RenameAt(folder, from, to, error);
  }
  bool RemoveAt(const Folder& folder, const std::string& name, int& error) override {
    return m_target.RemoveAt(folder, name, error);
  }
  std::FILE* OpenStreamAt(const Folder& folder, const std::string& name, FileMode mode,
                          int& error) override {
    return m_target.OpenStreamAt(folder, name, mode, error);
  }
  bool ReadAt(OpenFile& file, std::uint64_t offset, void* data, size_t size, size_t& got,
              int& error) override {
    return m_target.ReadAt(file, offset, data, size, got, error);
  }
  bool WriteAll(OpenFile& file, const void* data, size_t size, int& error) override {
    return m_target.WriteAll(file, data, size, error);
  }
  bool Describe(OpenFile& file, NodeInfo& info, int& error) override {
    return m_target.Describe(file, info, error);
  }
  bool GetVolumeSpace(const std::string& path, VolumeSpace& space, int& error) override {
    return m_target.GetVolumeSpace(path, space, error);
  }
  // A failure code a test makes up is judged here by the target, unless this is overridden too,
  // which decides whether the run tries it again.
  bool MayPass(int error) override { return m_target.MayPass(error); }
  std::FILE* StreamOf(std::unique_ptr<OpenFile> file, FileMode mode) override {
    return m_target.StreamOf(std::move(file), mode);
  }
  OSRelease GetOSRelease() override { return m_target.GetOSRelease(); }
  bool IsTerminal(std::FILE* stream) override { return m_target.IsTerminal(stream); }
  std::tm LocalTime(std::time_t when) override { return m_target.LocalTime(when); }
  std::optional<ModuleInfo> ModuleOfAddress(const void* address) override {
    return m_target.ModuleOfAddress(address);
  }

 private:
  // Held by reference: the wrapper neither owns nor copies its target. System() lives for the
  // whole process; any other target must outlive the wrapper.
  Platform& m_target;
};

}  // namespace rv::platform
