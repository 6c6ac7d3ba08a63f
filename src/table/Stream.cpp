#include "table/Stream.h"

#include <cstring>
#include <filesystem>

#include "table/Exception.h"

#ifdef _WIN32
#include <io.h>
#define RV_FSEEK _fseeki64
#define RV_FTELL _ftelli64
#define RV_FSYNC(fd) _commit(fd)
#define RV_FILENO _fileno
#else
#include <fcntl.h>
#include <unistd.h>
#define RV_FSEEK fseeko
#define RV_FTELL ftello
#define RV_FSYNC(fd) fsync(fd)
#define RV_FILENO fileno
#endif

namespace rv {

namespace {

#ifdef __linux__
constexpr int64_t kWriteBehind = 8 << 20;
#endif

int ToWhence(SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::Begin:
      return SEEK_SET;
    case SeekOrigin::Current:
      return SEEK_CUR;
    case SeekOrigin::End:
      return SEEK_END;
  }
  return SEEK_SET;
}
}  // namespace

size_t TMemoryStream::Read(void* buffer, size_t count) {
  if (m_position >= m_bytes.size()) return 0;
  const size_t n = std::min(count, m_bytes.size() - m_position);
  std::memcpy(buffer, m_bytes.data() + m_position, n);
  m_position += n;
  return n;
}

void TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return;
  if (m_position + count > m_bytes.size()) m_bytes.resize(m_position + count);
  std::memcpy(m_bytes.data() + m_position, buffer, count);
  m_position += count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = 0;
  if (origin == SeekOrigin::Current) base = static_cast<int64_t>(m_position);
  if (origin == SeekOrigin::End) base = static_cast<int64_t>(m_bytes.size());
  const int64_t target = base + offset;
  if (target >= 0) m_position = static_cast<size_t>(target);
  return static_cast<int64_t>(m_position);
}

void TMemoryStream::SetSize(int64_t size) {
  m_bytes.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  m_position = std::min(m_position, m_bytes.size());
}

TFileStream::TFileStream(const std::string& fileName, Mode mode) : m_fileName(fileName) {
  const char* modeText = mode == Mode::Read        ? "rb"
                         : mode == Mode::ReadWrite ? "r+b"
                         : mode == Mode::Create    ? "w+b"
                                                   : "w+bx";
  m_file = std::fopen(fileName.c_str(), modeText);
  if (!m_file) {
    if (mode == Mode::Create || mode == Mode::CreateNew)
      Raise<EFCreateError>(FormatMessage("Cannot create file %s", {fileName}));
    Raise<EFOpenError>(FormatMessage("Cannot open file %s", {fileName}));
  }
  std::setvbuf(m_file, nullptr, _IONBF, 0);
}

TFileStream::~TFileStream() {
  if (m_file) std::fclose(m_file);
}

size_t TFileStream::Read(void* buffer, size_t count) {
  return std::fread(buffer, 1, count, m_file);
}

void TFileStream::Write(const void* buffer, size_t count) {
  if (count != 0 && std::fwrite(buffer, 1, count, m_file) != count) {
    std::clearerr(m_file);
    Raise<EWriteError>("Stream write error");
  }
#ifdef __linux__
  // Big files: let the disk start writing what is there while the rest is
  // produced, so the final flush has little left to wait for.
  m_unsynced += static_cast<int64_t>(count);
  if (m_unsynced >= kWriteBehind) {
    const int64_t end = RV_FTELL(m_file);
    sync_file_range(RV_FILENO(m_file), end - m_unsynced, m_unsynced, SYNC_FILE_RANGE_WRITE);
    m_unsynced = 0;
  }
#endif
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
  RV_FSEEK(m_file, offset, ToWhence(origin));
  return RV_FTELL(m_file);
}

int64_t TFileStream::Size() {
  const int64_t here = RV_FTELL(m_file);
  RV_FSEEK(m_file, 0, SEEK_END);
  const int64_t size = RV_FTELL(m_file);
  RV_FSEEK(m_file, here, SEEK_SET);
  return size;
}

void TFileStream::SetSize(int64_t size) {
  std::fflush(m_file);
  std::error_code error;
  std::filesystem::resize_file(m_fileName, static_cast<uintmax_t>(std::max<int64_t>(size, 0)),
                               error);
  if (error) Raise<EWriteError>("Stream write error");
  if (RV_FTELL(m_file) > size) RV_FSEEK(m_file, size, SEEK_SET);
}

void TFileStream::Flush() {
  if (std::fflush(m_file) != 0 || RV_FSYNC(RV_FILENO(m_file)) != 0)
    Raise<EWriteError>("Stream write error");
}

}  // namespace rv
