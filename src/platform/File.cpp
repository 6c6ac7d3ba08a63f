// The parts of the file layer that every system shares: the standard library's,
// and the platform's operations (Platform::Default()) that a test can make fail.
#include <cerrno>
#include <filesystem>
#include <random>

#include "platform/File.h"
#include "platform/Path.h"

namespace rv::platform {

namespace fs = std::filesystem;

namespace {

// What a file that replaces none is created with: read and write for all with
// the process's mask applied (POSIX mode bits), no marks (Windows attributes).
#if defined(_WIN32)
constexpr std::uint32_t kNewFileAttributes = 0;
#else
// For example, a process mask of 022 turns 0666 into 0644 on the new file.
constexpr std::uint32_t kNewFileAttributes = 0666;
#endif

}  // namespace

File::File(const std::string& path, Mode mode) {
  // On failure m_file stays null and m_openError holds the system's code, so IsOpen() and
  // OpenError() report it.
  m_file = Platform::Default().OpenStream(path, mode, m_openError);
}

File::File(const FilePlace& place, Mode mode) {
  if (!place.folder) {
    m_file = Platform::Default().OpenStream(place.path, mode, m_openError);
  } else {
    m_file = Platform::Default().OpenStreamAt(*place.folder, place.name, mode, m_openError);
  }
}

File File::Of(std::unique_ptr<OpenFile> file, Mode mode) {
  File opened;
  // A null `file` leaves `opened` not open, so callers only need to test IsOpen().
  if (file) opened.m_file = Platform::Default().StreamOf(std::move(file), mode);
  return opened;
}

File::File(File&& other) noexcept
    : m_file(other.m_file),
      m_openError(other.m_openError),
      m_writeFailed(other.m_writeFailed),
      m_error(other.m_error) {
  // Only one object may close the stream; the moved-from File then closes nothing in its
  // destructor.
  other.m_file = nullptr;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The stream this object holds is closed before it takes the other's, so it is not leaked; the
    // self-check keeps a self-move from closing its own stream.
    Close();
    m_file = other.m_file;
    m_openError = other.m_openError;
    m_writeFailed = other.m_writeFailed;
    m_error = other.m_error;
    other.m_file = nullptr;
  }
  return *this;
}

File::~File() { Close(); }

// The code of a failed call is also left in errno, as stdio leaves it, for
// callers that name the system's reason.
bool File::Failure() {
  // Failure() always returns false, so `call() || Failure()` returns the call's own result and
  // sets errno only when the call failed.
  errno = m_error;
  return false;
}

bool File::Close() {
  if (!m_file) return true;
  std::FILE* file = m_file;
  // m_file is cleared before the platform close, so a second Close() or the destructor returns
  // true without closing the stream twice, even after a failed close.
  m_file = nullptr;
  return Platform::Default().CloseStream(file, m_error) || Failure();
}

bool File::Failed() const { return m_file && (m_writeFailed || std::ferror(m_file) != 0); }

bool File::Write(const void* data, size_t size) {
  // A zero-byte write succeeds without reaching the platform, even on a closed file.
  if (size == 0 || Platform::Default().WriteStream(m_file, data, size, m_error)) return true;
  m_writeFailed = true;
  return Failure();
}

bool File::Sync() { return Platform::Default().SyncStream(m_file, m_error) || Failure(); }

ReplacementFile::ReplacementFile(const std::string& target) { CreateBeside(target); }

void ReplacementFile::CreateBeside(const std::string& target) {
  m_target = target;
  std::error_code error;
  // The link is resolved so that the rename replaces the file it points to, not the link.
  if (fs::is_symlink(PathOf(m_target), error))
    m_target = TextOf(fs::weakly_canonical(PathOf(m_target), error));
  const fs::path place = PathOf(m_target);
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  // For "shot.png" each attempt tries a hidden ".shot.png.<16 hex digits>.tmp" beside it (21
  // characters plus the terminator fit in 24); only EEXIST leads to another attempt, any other
  // error stops at once.
  for (int attempt = 0; attempt < 100 && !m_created; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                  static_cast<unsigned long long>(generator()));
    m_path = TextOf(place.parent_path() / PathOf("." + TextOf(place.filename()) + suffix));
    m_file = File(m_path, File::Mode::kCreateNew);  // never an existing file
    m_created = m_file.IsOpen();
    m_error = m_file.OpenError();
    if (!m_created && m_error != EEXIST) break;
  }
}

ReplacementFile::ReplacementFile(const FilePlace& place)
    : m_target(place.path), m_folder(place.folder), m_name(place.name) {
  if (!m_folder) {
    CreateBeside(place.path);
    return;
  }
  Platform& os = Platform::Default();
  // The new file gets the permissions of the file it replaces, or a new
  // file's.
  NodeInfo replaced;
  int error = 0;
  // The old file's attributes are used only when a regular file already sits at the name;
  // otherwise kNewFileAttributes applies.
  const bool exact =
      os.LookUp(*m_folder, m_name, false, replaced, error) && replaced.kind == EntryKind::kFile;
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  for (int attempt = 0; attempt < 100 && !m_created; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                  static_cast<unsigned long long>(generator()));
    m_newName = "." + m_name + suffix;
    std::unique_ptr<OpenFile> file = os.CreateExclusive(
        m_folder, m_newName, exact ? replaced.attributes : kNewFileAttributes, exact, error);
    m_created = file != nullptr;
    if (m_created) m_file = File::Of(std::move(file), File::Mode::kCreateNew);
    if (!m_created && ErrorCauseOf(error) != ErrorCause::kExists) break;
  }
  if (!m_created) m_error = FileErrorOf(error);
  // Creation counts only if File::Of also produced an open stream.
  m_created = m_created && m_file.IsOpen();
  m_path = m_folder->Path() + "/" + m_newName;
}

ReplacementFile::~ReplacementFile() {
  m_file.Close();
  // Only a file this object created and never renamed is removed; the target is never touched.
  if (m_created && !m_committed) {
    if (m_folder) {
      int ignored = 0;
      Platform::Default().RemoveAt(*m_folder, m_newName, ignored);
    } else {
      std::error_code ignored;
      fs::remove(PathOf(m_path), ignored);
    }
  }
}

bool ReplacementFile::Commit() {
  if (!m_created) return false;
  // A taken file that its holder has already closed closes here as a success.
  if (!m_file.Close()) {
    m_error = m_file.Error();
    return false;
  }
  if (m_folder) {
    int error = 0;
    m_committed = Platform::Default().RenameAt(*m_folder, m_newName, m_name, error);
    if (!m_committed) m_error = FileErrorOf(error);
    return m_committed;
  }
  std::error_code error;
  const fs::file_status target = fs::status(PathOf(m_target), error);
  // The new file gets an existing target's permissions before the rename; a failure here is
  // ignored and does not stop the rename.
  if (fs::exists(target)) fs::permissions(PathOf(m_path), target.permissions(), error);
  m_committed = Platform::Default().RenameFile(m_path, m_target, m_error);
  return m_committed;
}

}  // namespace rv::platform
