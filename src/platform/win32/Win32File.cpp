// Windows side of platform::File: 64-bit offsets through the C runtime's
// _fseeki64 and _chsize_s, and the identity from the file's handle. Opening,
// writing and syncing are the platform's (win32/Win32Platform.cpp).
#include <io.h>

#include "platform/File.h"
#include "platform/win32/Win32Support.h"

namespace rv::platform {

size_t File::Read(void* data, size_t size) { return std::fread(data, 1, size, m_file); }

bool File::ReadAt(std::uint64_t offset, void* data, size_t size) {
  return Seek(offset) && std::fread(data, 1, size, m_file) == size;
}

bool File::Seek(std::uint64_t position) {
  return ::_fseeki64(m_file, static_cast<__int64>(position), SEEK_SET) == 0;
}

bool File::SeekEnd() { return ::_fseeki64(m_file, 0, SEEK_END) == 0; }

std::optional<std::uint64_t> File::Position() {
  const __int64 position = ::_ftelli64(m_file);
  if (position < 0) return std::nullopt;
  return static_cast<std::uint64_t>(position);
}

std::optional<std::uint64_t> File::Size() {
  if (std::fflush(m_file) != 0) return std::nullopt;
  const __int64 size = ::_filelengthi64(::_fileno(m_file));
  if (size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

bool File::Truncate(std::uint64_t size) {
  return std::fflush(m_file) == 0 &&
         ::_chsize_s(::_fileno(m_file), static_cast<__int64>(size)) == 0;
}

void File::StartWriting(std::uint64_t offset, std::uint64_t length) {
  // Windows has no write-behind request; the cache manager writes lazily.
  (void)offset;
  (void)length;
}

std::optional<FileId> File::Id() const {
  if (!m_file) return std::nullopt;
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(m_file)));
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return win32::IdOfHandle(handle);
}

}  // namespace rv::platform
