/*
 * Implements a memory-backed stream and a file-backed stream behind the TStream interface.
 * TMemoryStream keeps its bytes and a cursor in a string, and writing past the end grows the
 * string. TFileStream passes each call to platform::File, turns failures into EFCreateError,
 * EFOpenError or EWriteError, and periodically asks the system to start writing large outputs
 * early.
 */
#include "table/Stream.h"

#include <algorithm>
#include <cstring>

#include "base/Exception.h"

namespace rv {

namespace {

// Big files: the disk starts writing every this many bytes while the rest is
// produced, so the final flush has little left to wait for.
constexpr int64_t kWriteBehind = 8 << 20;

}  // namespace

size_t TMemoryStream::Read(void* buffer, size_t count) {
  // A cursor at or past the end reads nothing and returns 0, without moving.
  if (m_position >= m_bytes.size()) return 0;
  const size_t n = std::min(count, m_bytes.size() - m_position);
  std::memcpy(buffer, m_bytes.data() + m_position, n);
  m_position += n;
  return n;
}

void TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return;
  // A write starting past the end pads the gap with zero bytes. From position 10 in a 4-byte
  // stream, writing 2 bytes leaves a size of 12, with bytes 4 to 9 zero.
  if (m_position + count > m_bytes.size()) m_bytes.resize(m_position + count);
  std::memcpy(m_bytes.data() + m_position, buffer, count);
  m_position += count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = 0;
  if (origin == SeekOrigin::Current) base = static_cast<int64_t>(m_position);
  if (origin == SeekOrigin::End) base = static_cast<int64_t>(m_bytes.size());
  const int64_t target = base + offset;
  // A negative target leaves the cursor where it is, and the current position is returned. A
  // target past the end is accepted.
  if (target >= 0) m_position = static_cast<size_t>(target);
  return static_cast<int64_t>(m_position);
}

void TMemoryStream::SetSize(int64_t size) {
  m_bytes.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  // Shrinking the stream pulls the cursor back to the new end.
  m_position = std::min(m_position, m_bytes.size());
}

TFileStream::TFileStream(const std::string& fileName, Mode mode) : m_fileName(fileName) {
  using FileMode = platform::File::Mode;
  const FileMode fileMode = mode == Mode::Read        ? FileMode::kRead
                            : mode == Mode::ReadWrite ? FileMode::kReadWrite
                            : mode == Mode::Create    ? FileMode::kCreate
                                                      : FileMode::kCreateNew;
  m_file = platform::File(fileName, fileMode);
  if (!m_file.IsOpen()) {
    // Only the create modes pass the system's open error along.
    if (mode == Mode::Create || mode == Mode::CreateNew)
      Raise<EFCreateError>(FormatText("Cannot create file %s", {fileName}), m_file.OpenError());
    Raise<EFOpenError>(FormatText("Cannot open file %s", {fileName}));
  }
}

TFileStream::TFileStream(platform::File file, const std::string& fileName)
    : m_file(std::move(file)), m_fileName(fileName) {
  if (!m_file.IsOpen()) {
    Raise<EFCreateError>(FormatText("Cannot create file %s", {fileName}), m_file.OpenError());
  }
}

TFileStream::~TFileStream() = default;

size_t TFileStream::Read(void* buffer, size_t count) { return m_file.Read(buffer, count); }

void TFileStream::Write(const void* buffer, size_t count) {
  if (!m_file.Write(buffer, count)) Raise<EWriteError>("Stream write error", m_file.Error());
  m_unsynced += static_cast<int64_t>(count);
  // Every 8 MB written, the system is asked to start writing the range just produced, ending at
  // the current position. After the first 8 MB from offset 0, that range is bytes 0 to 8 MB.
  if (m_unsynced >= kWriteBehind) {
    const int64_t end = Position();
    m_file.StartWriting(static_cast<uint64_t>(end - m_unsynced), static_cast<uint64_t>(m_unsynced));
    m_unsynced = 0;
  }
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = 0;
  // A position the file cannot report counts as 0.
  if (origin == SeekOrigin::Current) base = static_cast<int64_t>(m_file.Position().value_or(0));
  if (origin == SeekOrigin::End) base = Size();
  if (base + offset >= 0) m_file.Seek(static_cast<uint64_t>(base + offset));
  return static_cast<int64_t>(m_file.Position().value_or(0));
}

int64_t TFileStream::Size() { return static_cast<int64_t>(m_file.Size().value_or(0)); }

void TFileStream::SetSize(int64_t size) {
  size = std::max<int64_t>(size, 0);
  if (!m_file.Truncate(static_cast<uint64_t>(size))) Raise<EWriteError>("Stream write error");
  // After truncating, a cursor beyond the new size is moved back to it.
  if (Position() > size) m_file.Seek(static_cast<uint64_t>(size));
}

void TFileStream::Flush() {
  if (!m_file.Sync()) Raise<EWriteError>("Stream write error", m_file.Error());
}

void TFileStream::Close() {
  if (!m_file.Close()) Raise<EWriteError>("Stream write error", m_file.Error());
}

}  // namespace rv
