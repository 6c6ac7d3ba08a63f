// Report archive writer.
//
// Layout (little-endian; offsets and sizes in report/ArchiveFormat.h):
//
//   for each entry:  local header (30) | name | data (Shrink output or the file)
//   for each entry:  central header (46) | name
//   end record (22)
//
// Each entry is written in one pass through the Shrink encoder with a
// provisional local header (CRC 0, compressed size 0); the header is then
// rewritten in place with the CRC and sizes. When Shrink did not make the file
// smaller, the file is copied again over the Shrink output and the archive is
// cut after it. The central directory is built at the end by walking the local
// headers just written, so no entry is kept in memory.
#include "report/Zip.h"

#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define RV_CRC_BY_CLMUL 1
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>

#include "base/Exception.h"
#include "base/LittleEndian.h"
#include "base/SupportFiles.h"
#include "base/SupportMsg.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "report/ArchiveFormat.h"
#include "report/Shrink.h"

namespace rv {

namespace {

namespace fs = std::filesystem;
using namespace zipformat;

constexpr char kWarningCaption[] = "Warning";

// ---------------------------------------------------------------------------
// Files, unbuffered (the writer has its own buffers). Every failure throws, and
// BuildArchive turns it into the result false.

using platform::File;

[[noreturn]] void IoFailure(const char* what) { Raise<EInOutError>(what); }

void Check(bool ok, const char* what) {
  if (!ok) IoFailure(what);
}

// Up to `size` bytes; 0 at the end of the file.
size_t ReadSome(File& file, uint8_t* data, size_t size) {
  const size_t got = file.Read(data, size);
  if (got < size && file.Failed()) IoFailure("read error");
  return got;
}

void ReadExactly(File& file, uint8_t* data, size_t size) {
  if (ReadSome(file, data, size) != size) IoFailure("unexpected end of the archive");
}

// A failed write names the system's reason (a full disk, say).
void CheckWritten(bool ok) {
  if (ok) return;
  const int error = errno;
  Raise<EInOutError>(error ? std::string("write error: ") + std::strerror(error)
                           : std::string("write error"));
}

void WriteAll(File& file, const void* data, size_t size) { CheckWritten(file.Write(data, size)); }

uint64_t PositionOf(File& file) {
  const std::optional<uint64_t> position = file.Position();
  Check(position.has_value(), "seek error");
  return *position;
}

// Writes a run of bytes from the archive's current position on, and asks the
// disk to start writing every kWriteBehind bytes of it at once: the flush at
// the end then waits for little more than the last of them.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(File& archive) : m_archive(archive), m_start(PositionOf(archive)) {}

  void Write(const void* data, size_t size) {
    WriteAll(m_archive, data, size);
    m_written += size;
    if (m_written - m_started >= kWriteBehind) {
      m_archive.StartWriting(m_start + m_started, m_written - m_started);
      m_started = m_written;
    }
  }
  uint64_t Written() const { return m_written; }

 private:
  static constexpr uint64_t kWriteBehind = 256 << 10;

  File& m_archive;
  uint64_t m_start;        // where the run begins in the archive
  uint64_t m_written = 0;  // bytes of the run written so far
  uint64_t m_started = 0;  // of them, those the disk was asked to write
};

// Passes the encoder's output (and the provisional local headers) to the archive.
class ArchiveSink : public ByteSink {
 public:
  ArchiveSink(std::span<uint8_t> buffer, File& archive) : ByteSink(buffer), m_writer(archive) {}

  // Bytes taken so far, written or waiting in the buffer.
  uint64_t Taken() const { return m_writer.Written() + Pending(); }

 protected:
  void Write(const uint8_t* data, size_t size) override { m_writer.Write(data, size); }

 private:
  ArchiveWriter m_writer;
};

// ---------------------------------------------------------------------------
// CRC-32. zlib's table-driven crc32 takes 2 to 5 % of a build; folding 64
// bytes at a time with carry-less multiplication takes a third of that.

#ifdef RV_CRC_BY_CLMUL
#define RV_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

// x times the two halves of k, added to `next` (polynomials over GF(2)).
RV_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

RV_CLMUL_TARGET inline __m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The CRC register (not inverted) after `size` more bytes. REQUIRES: size >= 64
// and a multiple of 16. The constants are powers of x modulo the CRC-32
// polynomial, bit-reflected, for folding across 512 and 128 bits, the last
// 64 and 32 bits, and the Barrett reduction (the polynomial and its quotient).
RV_CLMUL_TARGET uint32_t FoldCrc(uint32_t crc, const uint8_t* p, size_t size) {
  const __m128i across512 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i across128 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i last32 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load(p + 16);
  __m128i x3 = Load(p + 32);
  __m128i x4 = Load(p + 48);
  for (p += 64, size -= 64; size >= 64; p += 64, size -= 64) {
    x1 = Fold(x1, across512, Load(p));
    x2 = Fold(x2, across512, Load(p + 16));
    x3 = Fold(x3, across512, Load(p + 32));
    x4 = Fold(x4, across512, Load(p + 48));
  }
  x1 = Fold(Fold(Fold(x1, across128, x2), across128, x3), across128, x4);
  for (; size >= 16; p += 16, size -= 16) x1 = Fold(x1, across128, Load(p));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, across128, 0x10));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                     _mm_clmulepi64_si128(_mm_and_si128(x1, low32), last32, 0x00));
  __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
  q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, q), 1));
}
#endif

}  // namespace

uint32_t ZipCrc32(uint32_t crc, const uint8_t* data, size_t size) {
#ifdef RV_CRC_BY_CLMUL
  static const bool clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  if (clmul && size >= 64) {
    const size_t whole = size & ~size_t{15};
    crc = ~FoldCrc(~crc, data, whole);
    data += whole;
    size -= whole;
  }
#endif
  return static_cast<uint32_t>(crc32_z(crc, data, size));
}

namespace {

// ---------------------------------------------------------------------------
// Directory listing.

bool IsSeparator(char c) { return IsPathSeparator(c); }

bool HasWildcards(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

platform::Platform& Os() { return platform::Platform::Default(); }

struct FoundFile {
  std::string name;
  platform::EntryKind kind = platform::EntryKind::kMissing;  // after links
};

// Every directory entry `pattern` names in `folder`, sorted by name. A pattern
// without wildcards names one path and is looked at directly.
std::vector<FoundFile> ListMatches(const std::string& folder, const std::string& pattern) {
  std::vector<FoundFile> found;
  if (!HasWildcards(pattern)) {
    const platform::EntryKind kind =
        pattern.empty() ? platform::EntryKind::kMissing : Os().GetEntryKind(folder + pattern);
    if (kind != platform::EntryKind::kMissing) found.push_back({pattern, kind});
    return found;
  }
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : platform::PathOf(folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = platform::TextOf(it->path().filename());
    if (!MatchesWildcard(pattern, name)) continue;
    const platform::EntryKind kind = Os().GetEntryKind(folder + name);
    found.push_back({std::move(name), kind});
  }
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
}

// Modification time in MS-DOS form (local time, two-second steps, 1980..2107).
void DosDateTime(const fs::path& path, uint16_t& date, uint16_t& time) {
  date = (1 << 5) | 1;  // 1980-01-01, if the time cannot be read
  time = 0;
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (ec) return;
  const auto system = std::chrono::file_clock::to_sys(written);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
  const std::tm local = platform::Platform::Default().LocalTime(seconds);
  const int year = local.tm_year + 1900;
  if (year < 1980) return;
  if (year > 2107) {
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                               (std::min(local.tm_sec, 59) / 2));
}

// ---------------------------------------------------------------------------
// The working list.

struct ListEntry {
  std::string folder;      // cut to kMaxFolderLength
  std::string name;        // cut to kMaxNameLength
  uint64_t size = 0;       // from the listing
  uint16_t date = 0;       // MS-DOS date, local time
  uint16_t time = 0;       // MS-DOS time, local time
  bool folderCut = false;  // the folder was longer than kMaxFolderLength
};

int16_t ProgressPercent(uint64_t counter, uint64_t size) {
  if (size == 0) return 100;  // the file grew after it was listed empty
  const uint64_t scaled = counter * 100;
  uint64_t q = scaled / size;
  const uint64_t twiceRest = 2 * (scaled % size);
  if (twiceRest > size || (twiceRest == size && (q & 1) != 0)) ++q;  // halves to even
  return static_cast<int16_t>(std::min<uint64_t>(q, INT16_MAX));
}

// One build: the state that lives from BuildArchive's start to its end.
class Builder {
 public:
  explicit Builder(TZip& zip) : m_zip(zip) {}

  bool Run() {
    if (!Prepare()) return true;
    return Write();
  }

 private:
  void Report(const std::string& text) {
    if (m_zip.OnError)
      m_zip.OnError(m_zip, text);
    else
      ShowMessageBox(text, kWarningCaption, kMbOk | kMbIconWarning);
  }

  static bool FileExists(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(platform::PathOf(path), ec);
    return fs::exists(status) && !fs::is_directory(status);
  }

  // Preparation: false when the build ends here (with the result true).
  bool Prepare() {
    if (FileExists(m_zip.ArcName) && !m_zip.Overwrite) {
      Report(FormatText("No overwite rights for file %s!", {m_zip.ArcName}));
      return false;
    }
    if (m_zip.Files.empty()) {
      Report("No files for compress !");
      return false;
    }
    // The archive is found by identity, whatever name leads to it: a file of
    // another name that merely looks like it is packed. A pattern that finds
    // it leaves it out; naming it as a file to pack is refused, since the
    // build would replace that file.
    m_arcId = Os().GetFileId(m_zip.ArcName);
    for (const std::string& entry : m_zip.Files) {
      size_t cut = entry.size();
      while (cut > 0 && !IsSeparator(entry[cut - 1])) --cut;
      const std::string folder = entry.substr(0, cut);
      const std::string pattern = entry.substr(cut);
      const std::vector<FoundFile> found = ListMatches(folder, pattern);
      if (found.empty()) {
        LeaveOut(entry, HasWildcards(pattern)
                            ? "no file matches"
                            : platform::NotAFileReason(platform::EntryKind::kMissing));
      }
      for (const FoundFile& file : found) {
        const std::string path = folder + file.name;
        if (file.kind != platform::EntryKind::kFile) {
          LeaveOut(path, platform::NotAFileReason(file.kind));
        } else if (!IsTheArchive(path)) {
          AddToList(folder, file.name);
        } else if (!HasWildcards(pattern)) {
          Raise<Exception>("the same file as \"" + path + "\", one of the files to pack");
        }
      }
    }
    try {
      m_readBuffer = std::make_unique<uint8_t[]>(kBufferSize);
      m_writeBuffer = std::make_unique<uint8_t[]>(kBufferSize);
    } catch (const std::bad_alloc&) {
      return false;
    }
    try {
      m_encoder = std::make_unique<ShrinkEncoder>();
    } catch (const std::bad_alloc&) {
      Report("Not enough memory to allocate LZW data structures!");
      return false;
    }
    return true;
  }

  bool IsTheArchive(const std::string& path) const {
    return m_arcId && Os().GetFileId(path) == m_arcId;
  }

  void LeaveOut(const std::string& path, const std::string& reason) {
    m_zip.LeftOut.push_back({path, reason});
  }

  // Rule B: sorted by name, bytes unsigned; a name met again replaces the entry.
  void AddToList(const std::string& folder, const std::string& name) {
    try {
      ListEntry entry;
      entry.folder = folder.substr(0, kMaxFolderLength);
      entry.folderCut = folder.size() > kMaxFolderLength;
      entry.name = name.substr(0, kMaxNameLength);
      const fs::path path = platform::PathOf(folder + name);
      std::error_code ec;
      const uintmax_t size = fs::file_size(path, ec);
      entry.size = ec ? 0 : size;
      DosDateTime(path, entry.date, entry.time);
      auto at =
          std::lower_bound(m_list.begin(), m_list.end(), entry.name,
                           [](const ListEntry& e, const std::string& n) { return e.name < n; });
      if (at != m_list.end() && at->name == entry.name)
        *at = std::move(entry);
      else
        m_list.insert(at, std::move(entry));
    } catch (const std::bad_alloc&) {
      Report("Not enough memory to process all filenames!");
    }
  }

  bool Write() {
    if (m_list.empty()) {
      Report("No files for compress !");
      return true;
    }
    // Written beside the archive and renamed over it once whole: a build that
    // fails (a full disk, a file that changes) leaves the file that was there
    // as it was, and removes only its own new file.
    std::optional<platform::ReplacementFile> replacement;
    File archive;
    if (Os().GetEntryKind(m_zip.ArcName) != platform::EntryKind::kDirectory) {
      replacement.emplace(m_zip.ArcName);
      archive = replacement->TakeFile();
    }
    if (!archive.IsOpen()) {
      Report("Cannot open file \"" + m_zip.ArcName + "\"");
      return false;
    }
    for (const ListEntry& entry : m_list) WriteEntry(archive, entry);
    WriteDirectory(archive);
    CheckWritten(archive.Sync() && archive.Close());
    Check(replacement->Commit(), "the new archive cannot replace the file there");
    return true;
  }

  void PutLocalHeader(std::span<uint8_t> header, const ListEntry& entry, uint16_t method,
                      uint32_t crc, uint32_t compressed, uint32_t uncompressed) {
    le::Put<uint32_t>(header, 0, kLocalHeaderSignature);
    le::Put<uint16_t>(header, kLocalVersionNeeded, kVersionNeeded);
    le::Put<uint16_t>(header, kLocalFlags, 0);
    le::Put<uint16_t>(header, kLocalMethod, method);
    le::Put<uint16_t>(header, kLocalTime, entry.time);
    le::Put<uint16_t>(header, kLocalDate, entry.date);
    le::Put<uint32_t>(header, kLocalCrc32, crc);
    le::Put<uint32_t>(header, kLocalCompressedSize, compressed);
    le::Put<uint32_t>(header, kLocalUncompressedSize, uncompressed);
    le::Put<uint16_t>(header, kLocalNameLength, static_cast<uint32_t>(entry.name.size()));
    le::Put<uint16_t>(header, kLocalExtraLength, 0);
  }

  void WriteEntry(File& archive, const ListEntry& entry) {
    const std::string path = entry.folder + entry.name;
    // A cut folder names another place: such a file is not opened at all.
    File input;
    if (!entry.folderCut) input = File(path, File::Mode::kRead);
    if (!input.IsOpen()) {
      Report("Cannot open \"" + entry.name + "\", go just next...");
      return;
    }
    // Plain ZIP holds 32-bit sizes and offsets: a larger archive cannot be written.
    const uint64_t headerOffset = PositionOf(archive);
    if (entry.size > kMaxFieldValue32 || headerOffset > kMaxFieldValue32)
      IoFailure("too large for the archive format");
    const uint64_t dataOffset = headerOffset + kLocalHeaderSize + entry.name.size();

    uint8_t header[kLocalHeaderSize];
    PutLocalHeader(header, entry, kMethodShrunk, 0, 0, static_cast<uint32_t>(entry.size));
    uint32_t crc = 0;
    uint64_t count = 0;
    // Shrink output that has grown to the listed size can only end as a stored
    // entry, unless the file grew since it was listed: the rest of the file
    // is then only read for its CRC, and in the rare second case shrunk again
    // from the start. (With progress events, every byte goes to the encoder.)
    const bool mayGiveUp = !m_zip.OnProgress && entry.size > 0 && entry.size <= INT32_MAX;
    const auto shrinkPass = [&](bool giveUp) {
      ArchiveSink sink({m_writeBuffer.get(), kBufferSize}, archive);
      sink.Put(header, sizeof header);
      sink.Put(reinterpret_cast<const uint8_t*>(entry.name.data()), entry.name.size());
      const uint64_t limit = dataOffset - headerOffset + entry.size;
      m_encoder->Start(sink);
      crc = 0;
      count = 0;
      bool shrinking = true;
      uint64_t counter = 1;
      uint8_t* block = m_readBuffer.get();
      for (size_t got; (got = ReadSome(input, block, kBufferSize)) != 0;) {
        if (!shrinking) {
          // only the CRC and the count
        } else if (m_zip.OnProgress) {
          for (size_t i = 0; i < got; ++i) {
            m_zip.OnProgress(m_zip, ProgressPercent(++counter, entry.size));
            m_encoder->Put(block[i]);
          }
        } else {
          m_encoder->Put(block, got);
          shrinking = !giveUp || sink.Taken() < limit;
        }
        crc = ZipCrc32(crc, block, got);
        count += got;
        if (count > kMaxFieldValue32) IoFailure("too large for the archive format");
      }
      if (shrinking) m_encoder->Finish();
      sink.Drain();
      return shrinking;
    };
    bool shrunk = shrinkPass(mayGiveUp);
    if (!shrunk && count > entry.size) {
      Check(input.Seek(0) && archive.Seek(headerOffset), "seek error");
      shrunk = shrinkPass(false);
      Check(archive.Truncate(PositionOf(archive)),
            "truncate error");  // the first pass went further
    }

    // The sizes are those of the bytes read, in case the file changed since it was listed.
    const uint64_t compressed = PositionOf(archive) - dataOffset;
    const uint32_t uncompressed = static_cast<uint32_t>(count);
    const bool stored = !shrunk || compressed > kMaxFieldValue32 ||
                        static_cast<int32_t>(static_cast<uint32_t>(compressed)) >=
                            static_cast<int32_t>(uncompressed);
    Check(archive.Seek(headerOffset), "seek error");
    PutLocalHeader(header, entry, stored ? kMethodStored : kMethodShrunk, crc,
                   stored ? uncompressed : static_cast<uint32_t>(compressed), uncompressed);
    WriteAll(archive, header, sizeof header);
    WriteAll(archive, entry.name.data(), entry.name.size());
    if (stored) {
      CopyStored(archive, input, count, crc);
      Check(archive.Truncate(PositionOf(archive)), "truncate error");
    } else {
      Check(archive.SeekEnd(), "seek error");
    }
  }

  // Copies the first `count` bytes of the input again; they must still be the
  // bytes the CRC was computed from.
  void CopyStored(File& archive, File& input, uint64_t count, uint32_t crc) {
    Check(input.Seek(0), "seek error");
    uint32_t again = 0;
    uint8_t* block = m_readBuffer.get();
    ArchiveWriter writer(archive);
    while (count > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(count, kBufferSize));
      const size_t got = ReadSome(input, block, want);
      if (got == 0) IoFailure("the file became shorter while it was packed");
      writer.Write(block, got);
      again = ZipCrc32(again, block, got);
      count -= got;
    }
    if (again != crc) IoFailure("the file changed while it was packed");
  }

  // Builds the central directory from the local headers just written.
  void WriteDirectory(File& archive) {
    Check(archive.SeekEnd(), "seek error");
    const uint64_t directoryOffset = PositionOf(archive);
    uint64_t directorySize = 0;
    uint64_t entries = 0;
    uint8_t local[kLocalHeaderSize];
    uint8_t central[kCentralHeaderSize];
    uint8_t name[kMaxNameLength];
    for (uint64_t position = 0; position < directoryOffset;) {
      Check(archive.Seek(position), "seek error");
      ReadExactly(archive, local, sizeof local);
      const uint32_t nameLength = le::GetOr0<uint16_t>(local, kLocalNameLength);
      if (le::GetOr0<uint32_t>(local) != kLocalHeaderSignature || nameLength > kMaxNameLength ||
          le::GetOr0<uint16_t>(local, kLocalExtraLength) != 0)
        IoFailure("the archive does not read back");
      ReadExactly(archive, name, nameLength);

      le::Put<uint32_t>(central, 0, kCentralHeaderSignature);
      le::Put<uint16_t>(central, kCentralVersionMadeBy, kVersionMadeBy);
      std::copy_n(local + kLocalSharedFirst, kSharedFieldsSize, central + kCentralSharedFields);
      le::Put<uint16_t>(central, kCentralCommentLength, 0);
      le::Put<uint16_t>(central, kCentralDiskStart, 0);
      le::Put<uint16_t>(central, kCentralInternalAttributes, 0);
      le::Put<uint32_t>(central, kCentralExternalAttributes, kExternalAttributes);
      le::Put<uint32_t>(central, kCentralLocalHeaderOffset, static_cast<uint32_t>(position));
      Check(archive.SeekEnd(), "seek error");
      WriteAll(archive, central, sizeof central);
      WriteAll(archive, name, nameLength);

      ++entries;
      directorySize += kCentralHeaderSize + nameLength;
      position += kLocalHeaderSize + nameLength + le::GetOr0<uint32_t>(local, kLocalCompressedSize);
    }
    if (entries > kMaxEntries || directoryOffset > kMaxFieldValue32)
      IoFailure("too large for the archive format");

    uint8_t end[kEndRecordSize];
    le::Put<uint32_t>(end, 0, kEndRecordSignature);
    le::Put<uint16_t>(end, kEndDiskNumber, 0);
    le::Put<uint16_t>(end, kEndDirectoryDisk, 0);
    le::Put<uint16_t>(end, kEndEntriesOnDisk, static_cast<uint32_t>(entries));
    le::Put<uint16_t>(end, kEndEntriesTotal, static_cast<uint32_t>(entries));
    le::Put<uint32_t>(end, kEndDirectorySize, static_cast<uint32_t>(directorySize));
    le::Put<uint32_t>(end, kEndDirectoryOffset, static_cast<uint32_t>(directoryOffset));
    le::Put<uint16_t>(end, kEndCommentLength, 0);
    Check(archive.SeekEnd(), "seek error");
    WriteAll(archive, end, sizeof end);
  }

  TZip& m_zip;
  std::optional<platform::FileId> m_arcId;   // the file at ArcName before the build, if any
  std::vector<ListEntry> m_list;             // the working list, sorted by name
  std::unique_ptr<uint8_t[]> m_readBuffer;   // kBufferSize bytes
  std::unique_ptr<uint8_t[]> m_writeBuffer;  // kBufferSize bytes
  std::unique_ptr<ShrinkEncoder> m_encoder;  // its tables live as long as the build
};

}  // namespace

bool TZip::BuildArchive() {
  if (m_building) return false;
  m_building = true;
  FailureReason.clear();
  LeftOut.clear();
  bool result = false;
  try {
    result = Builder(*this).Run();
  } catch (const std::exception& error) {
    FailureReason = error.what();  // an input/output error or an exception of an event
  } catch (...) {
    FailureReason = "an unexpected error";
  }
  m_building = false;
  return result;
}

}  // namespace rv
