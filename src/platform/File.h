// Files as the program reads and writes them: File, the one handle every file
// goes through (a table file, the report archive, a bitmap, a log), and
// ReplacementFile, the one way a file is replaced without ever leaving it half
// written. No OS header leaks into this file; posix/PosixFile.cpp implements
// File for POSIX systems. Opening, writing, syncing, closing and the rename of
// a replacement go through Platform::Default(), so a test can make them fail.
//
// Thread rules: an object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace rv::platform {

// An open file, closed when the object goes. Unbuffered: the table streams,
// the archive writer and the PNG writer buffer themselves.
class File {
 public:
  using Mode = FileMode;

  File() = default;
  File(const std::string& path, Mode mode);
  // The file at `place`, never through a link at its name (a place without a
  // folder is its path).
  File(const FilePlace& place, Mode mode);
  // A file the platform opened (Platform::OpenForReading, CreateExclusive),
  // as `mode` uses it; not open when `file` is null.
  static File Of(std::unique_ptr<OpenFile> file, Mode mode = Mode::kRead);
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsOpen() const { return m_file != nullptr; }
  // The system's error code of a failed open, 0 otherwise.
  int OpenError() const { return m_openError; }

  // Up to `size` bytes from the current position; fewer only at the end of
  // the file or on an error (Failed() tells which).
  size_t Read(void* data, size_t size);
  // Exactly `size` bytes at `offset`; false when the file does not hold them.
  bool ReadAt(std::uint64_t offset, void* data, size_t size);
  // All `size` bytes, or false.
  bool Write(const void* data, size_t size);
  bool Seek(std::uint64_t position);
  bool SeekEnd();
  std::optional<std::uint64_t> Position();
  std::optional<std::uint64_t> Size();
  // Cuts (or extends) the file to `size` bytes; the position is not moved.
  bool Truncate(std::uint64_t size);
  // Pushes what was written to the disk and waits for it.
  bool Sync();
  // Asks the system to start writing `length` bytes from `offset` to the disk
  // now, without waiting: a big file then has little left for Sync(). A hint.
  void StartWriting(std::uint64_t offset, std::uint64_t length);
  // The identity of the open file (see FileId); nullopt when unknown.
  std::optional<FileId> Id() const;
  // Whether a read or write has failed.
  bool Failed() const;
  // The errno value of the last Write(), Sync() or Close() that failed; 0
  // when none has (or the system gave no code).
  int Error() const { return m_error; }
  // Closes now; false when the system reported an error (a late write error).
  bool Close();

 private:
  bool Failure();  // Error() into errno too; false

  std::FILE* m_file = nullptr;
  int m_openError = 0;
  bool m_writeFailed = false;  // a Write() did not write everything
  int m_error = 0;             // see Error()
};

// A new file written beside `target` and renamed over it by Commit(), so a
// failure never leaves a partial target: until Commit() the target is as it
// was, and the new file is removed when the object goes uncommitted. A target
// that is a symbolic link is replaced through the link.
class ReplacementFile {
 public:
  explicit ReplacementFile(const std::string& target);
  // The file at `place`, replaced in its held folder: a link at its name is
  // replaced itself, never followed.
  explicit ReplacementFile(const FilePlace& place);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Whether the new file could be created.
  bool IsCreated() const { return m_created; }
  // The new file, open for reading and writing (unbuffered); it can be taken once.
  File TakeFile() { return std::move(m_file); }
  // Renames the new file over the target, with the permissions of an existing
  // target. REQUIRES: the file taken is closed (after Sync() where the content
  // must survive a crash). False when the rename failed (the target is as it was).
  bool Commit();
  // The errno value of the failed creation or Commit(); 0 when unknown.
  int Error() const { return m_error; }

 private:
  void CreateBeside(const std::string& target);

  std::string m_target;  // the file replaced (a link's target)
  std::string m_path;    // the new file
  FolderRef m_folder;    // the folder of both, when held (then m_name and m_newName)
  std::string m_name;
  std::string m_newName;
  File m_file;             // until taken
  bool m_created = false;  // m_path is ours to remove
  bool m_committed = false;
  int m_error = 0;  // see Error()
};

}  // namespace rv::platform
