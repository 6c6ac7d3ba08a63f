// POSIX side of platform::File: 64-bit offsets, ftruncate, fstat and, on
// Linux, sync_file_range for writing behind. Opening, writing and syncing are
// the platform's (posix/PosixPlatform.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/File.h"

namespace rv::platform {

// Returns the count fread delivered, which is below `size` at end of file or on error; the two are
// not told apart here.
size_t File::Read(void* data, size_t size) { return std::fread(data, 1, size, m_file); }

bool File::ReadAt(std::uint64_t offset, void* data, size_t size) {
  // Seeks and then reads. Any short read counts as failure, including one that stops at end of
  // file, so true means every one of `size` bytes arrived.
  return Seek(offset) && std::fread(data, 1, size, m_file) == size;
}

bool File::Seek(std::uint64_t position) {
  return ::fseeko(m_file, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool File::SeekEnd() { return ::fseeko(m_file, 0, SEEK_END) == 0; }

std::optional<std::uint64_t> File::Position() {
  const off_t position = ::ftello(m_file);
  if (position < 0) return std::nullopt;
  return static_cast<std::uint64_t>(position);
}

std::optional<std::uint64_t> File::Size() {
  struct stat info {};
  // The flush comes first so that bytes still in stdio's buffer reach the file before fstat
  // measures it. Without it, a tail just written would be left out of the size.
  if (std::fflush(m_file) != 0 || ::fstat(::fileno(m_file), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool File::Truncate(std::uint64_t size) {
  // The flush comes before the cut. Otherwise buffered bytes written out afterwards could land
  // past the new end and make the file long again.
  return std::fflush(m_file) == 0 && ::ftruncate(::fileno(m_file), static_cast<off_t>(size)) == 0;
}

// Only asks the kernel to begin writing the range out; it neither waits nor reports failure. Off
// Linux it does nothing.
void File::StartWriting(std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__)
  ::sync_file_range(::fileno(m_file), static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)length;
#endif
}

std::optional<FileId> File::Id() const {
  struct stat info {};
  // A null stream gives no id. Device plus inode name the file itself, so two paths to one file
  // give equal ids.
  if (!m_file || ::fstat(::fileno(m_file), &info) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace rv::platform
