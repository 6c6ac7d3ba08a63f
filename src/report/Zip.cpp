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

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>

#include "platform/File.h"
#include "platform/Path.h"
#include "report/ArchiveFormat.h"
#include "report/Shrink.h"
#include "support/SupportFiles.h"
#include "support/SupportMsg.h"
#include "table/Exception.h"
#include "table/LittleEndian.h"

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

void WriteAll(File& file, const void* data, size_t size) {
  Check(file.Write(data, size), "write error");
}

uint64_t PositionOf(File& file) {
  const std::optional<uint64_t> position = file.Position();
  Check(position.has_value(), "seek error");
  return *position;
}

// Passes the encoder's output (and the provisional local headers) to the archive.
class ArchiveSink : public ByteSink {
 public:
  ArchiveSink(std::span<uint8_t> buffer, File& archive) : ByteSink(buffer), m_archive(archive) {}

  // Bytes taken so far, written or waiting in the buffer.
  uint64_t Taken() const { return m_written + Pending(); }

 protected:
  void Write(const uint8_t* data, size_t size) override {
    WriteAll(m_archive, data, size);
    m_written += size;
  }

 private:
  File& m_archive;
  uint64_t m_written = 0;
};

// ---------------------------------------------------------------------------
// Directory listing.

bool IsSeparator(char c) { return IsPathSeparator(c); }

bool HasWildcards(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

struct FoundFile {
  std::string name;
  bool regular = false;  // a plain file (after links); folders, devices, pipes are not
};

bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

// Every directory entry `pattern` names in `folder`, sorted by name. A pattern
// without wildcards names one path and is looked at directly.
std::vector<FoundFile> ListMatches(const std::string& folder, const std::string& pattern) {
  std::vector<FoundFile> found;
  if (!HasWildcards(pattern)) {
    std::error_code ec;
    const fs::path path = platform::PathOf(folder + pattern);
    if (!pattern.empty() && fs::exists(fs::status(path, ec)))
      found.push_back({pattern, IsRegularFile(path)});
    return found;
  }
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : platform::PathOf(folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = platform::TextOf(it->path().filename());
    if (!MatchesWildcard(pattern, name)) continue;
    found.push_back({std::move(name), IsRegularFile(it->path())});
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
// Rule A: the comparison of base names and extensions.

uint8_t Capital(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  // Windows-1250 small letters and their capitals.
  static constexpr std::array<std::pair<uint8_t, uint8_t>, 22> kCapitals = {{
      {0xFC, 0xDC}, {0xE9, 0xC9}, {0xEF, 0xCF}, {0xE4, 0xC4}, {0xE8, 0xC8}, {0xEC, 0xCC},
      {0xE5, 0xC5}, {0xBE, 0xBC}, {0x9E, 0x8E}, {0xF4, 0xD4}, {0xF6, 0xD6}, {0xF9, 0xD9},
      {0xFD, 0xDD}, {0x9D, 0x8D}, {0xE1, 0xC1}, {0xED, 0xCD}, {0xF3, 0xD3}, {0xFA, 0xDA},
      {0xF2, 0xD2}, {0x9A, 0x8A}, {0xF8, 0xD8}, {0xE0, 0xC0},
  }};
  for (const auto& [small, capital] : kCapitals)
    if (c == small) return capital;
  return c;
}

std::string BaseName(const std::string& name) { return name.substr(0, name.find('.')); }

std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1, 3);
}

fs::path FullPath(const std::string& path) {
  std::error_code ec;
  fs::path full = fs::absolute(platform::PathOf(path), ec);
  return ec ? platform::PathOf(path) : full.lexically_normal();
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
    m_arcFull = FullPath(m_zip.ArcName);
    for (const std::string& entry : m_zip.Files) {
      size_t cut = entry.size();
      while (cut > 0 && !IsSeparator(entry[cut - 1])) --cut;
      const std::string folder = entry.substr(0, cut);
      const std::vector<FoundFile> found = ListMatches(folder, entry.substr(cut));
      if (found.empty() || !found.front().regular) continue;  // no file by that name
      for (const FoundFile& file : found) {
        if (!file.regular || IsArchiveItself(folder, file.name)) continue;
        AddToList(folder, file.name);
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

  // Rule A: same folder, and base name and extension alike under the wildcard rule.
  bool IsArchiveItself(const std::string& folder, const std::string& name) const {
    const fs::path found = FullPath(folder + name);
    if (platform::TextOf(found.parent_path()) != platform::TextOf(m_arcFull.parent_path()))
      return false;
    const std::string foundName = platform::TextOf(found.filename());
    const std::string arcName = platform::TextOf(m_arcFull.filename());
    return ZipWildcardMatch(BaseName(foundName), BaseName(arcName)) &&
           ZipWildcardMatch(Extension(foundName), Extension(arcName));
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
    File archive(m_zip.ArcName, m_zip.Overwrite ? File::Mode::kCreate : File::Mode::kCreateNew);
    if (!archive.IsOpen()) {
      Report("Cannot open file \"" + m_zip.ArcName + "\"");
      return false;
    }
    for (const ListEntry& entry : m_list) WriteEntry(archive, entry);
    WriteDirectory(archive);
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
    // The archive is never read into itself, whatever name leads to it.
    std::error_code ec;
    const std::optional<platform::FileId> inputId = input.Id();
    if ((inputId && inputId == archive.Id()) ||
        fs::equivalent(platform::PathOf(path), platform::PathOf(m_zip.ArcName), ec))
      return;
    // Plain ZIP holds 32-bit sizes and offsets: a larger archive cannot be written.
    const uint64_t headerOffset = PositionOf(archive);
    if (entry.size > kMaxFieldValue32 || headerOffset > kMaxFieldValue32)
      IoFailure("too large for the archive format");
    const uint64_t dataOffset = headerOffset + kLocalHeaderSize + entry.name.size();

    uint8_t header[kLocalHeaderSize];
    PutLocalHeader(header, entry, kMethodShrunk, 0, 0, static_cast<uint32_t>(entry.size));
    uLong crc = crc32(0, nullptr, 0);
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
      crc = crc32(0, nullptr, 0);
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
        crc = crc32(crc, block, static_cast<uInt>(got));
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
    PutLocalHeader(header, entry, stored ? kMethodStored : kMethodShrunk,
                   static_cast<uint32_t>(crc),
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
  void CopyStored(File& archive, File& input, uint64_t count, uLong crc) {
    Check(input.Seek(0), "seek error");
    uLong again = crc32(0, nullptr, 0);
    uint8_t* block = m_readBuffer.get();
    while (count > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(count, kBufferSize));
      const size_t got = ReadSome(input, block, want);
      if (got == 0) IoFailure("the file became shorter while it was packed");
      WriteAll(archive, block, got);
      again = crc32(again, block, static_cast<uInt>(got));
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
  fs::path m_arcFull;                        // ArcName as a full path, for rule A
  std::vector<ListEntry> m_list;             // the working list, sorted by name
  std::unique_ptr<uint8_t[]> m_readBuffer;   // kBufferSize bytes
  std::unique_ptr<uint8_t[]> m_writeBuffer;  // kBufferSize bytes
  std::unique_ptr<ShrinkEncoder> m_encoder;  // its tables live as long as the build
};

}  // namespace

bool ZipWildcardMatch(const std::string& a, const std::string& b) {
  // reachable[i][j]: the rest a[i..] and b[j..] have a common match. Filled
  // from the ends; the texts are file name parts, so the table stays small.
  const size_t n = a.size(), m = b.size();
  std::vector<uint8_t> reachable((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint8_t& { return reachable[i * (m + 1) + j]; };
  for (size_t i = n + 1; i-- > 0;) {
    for (size_t j = m + 1; j-- > 0;) {
      bool ok = false;
      if (i == n && j == m) {
        ok = true;
      } else {
        if (i < n && a[i] == '*') ok = at(i + 1, j) || (j < m && at(i, j + 1));
        if (!ok && j < m && b[j] == '*') ok = at(i, j + 1) || (i < n && at(i + 1, j));
        if (!ok && i < n && j < m && a[i] != '*' && b[j] != '*') {
          const uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[j]);
          if (x == '?' || y == '?' || Capital(x) == Capital(y)) ok = at(i + 1, j + 1);
        }
      }
      at(i, j) = ok;
    }
  }
  return at(0, 0);
}

bool TZip::BuildArchive() {
  if (m_building) return false;
  m_building = true;
  FailureReason.clear();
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
