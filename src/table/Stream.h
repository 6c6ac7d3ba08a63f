// Byte streams the table formats read and write: a file and a memory stream
// behind one small interface.
#pragma once

#include <cstdint>
#include <string>

#include "platform/File.h"

namespace rv {

enum class SeekOrigin { Begin, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to `count` bytes; fewer only at the end of the stream.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes all `count` bytes or throws EWriteError ("Stream write error").
  virtual void Write(const void* buffer, size_t count) = 0;
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, SeekOrigin::Begin); }
};

class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : m_bytes(std::move(bytes)) {}

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(m_bytes.size()); }
  void SetSize(int64_t size) override;

  const std::string& Bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
  size_t m_position = 0;
};

// A file opened unbuffered: the tagged reader and writer do the buffering.
// A file opened for reading must be a regular file (a pipe is refused).
class TFileStream final : public TStream {
 public:
  enum class Mode {
    Read,       // existing file, read only; else "Cannot open file %s"
    ReadWrite,  // existing file, read and write; else "Cannot open file %s"
    Create,     // new or truncated file, read and write; else "Cannot create file %s"
    CreateNew,  // like Create, but fails when the file exists
  };
  TFileStream(const std::string& fileName, Mode mode);
  // Takes over a file already open for reading and writing, named `fileName`.
  TFileStream(platform::File file, const std::string& fileName);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

  // Pushes written bytes to the disk (fsync); throws EWriteError on failure.
  void Flush();
  // Closes the file now; throws EWriteError when the system reports an error
  // (a late write error), so that a file that may be damaged is never taken as
  // written. Afterwards the stream cannot be used.
  void Close();
  const std::string& FileName() const { return m_fileName; }

 private:
  platform::File m_file;
  std::string m_fileName;
  int64_t m_unsynced = 0;  // bytes written since the disk was last asked to start writing
};

}  // namespace rv
