/*
 * Builds the error report's text lines, writes them to the report text file and the day's log, and
 * places the exception's address inside a section of its module. CheckedFile gives byte reads that
 * are checked against the file's length, Fields decodes fixed-width integers in a header's byte
 * order, and the two ElfLayout tables give the field offsets for each ELF class. WriteReport calls
 * BuildReportLines, which calls ModuleSectionOffset for the optional Map line. That function uses
 * FindPeSection on the loaded headers under Windows and FindElfSection on the module's file
 * elsewhere.
 */
#include "report/ReportText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/Exception.h"
#include "base/Log.h"
#include "base/SupportFiles.h"
#include "base/SupportMsg.h"
#include "base/SupportSystem.h"
#include "platform/Path.h"
#include "platform/Platform.h"
#include "table/Stream.h"

namespace rv {

namespace {

constexpr size_t kModulePathMax = 63;  // the map line's path buffer holds 64 with the NUL
constexpr size_t kSeparatorWidth = 80;

// ELF identification and the fields we read, at their offsets in the
// 32-bit and 64-bit ELF headers.
constexpr unsigned char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr int kElfClass32 = 1;
constexpr int kElfClass64 = 2;
constexpr int kElfDataMsb = 2;
constexpr std::uint32_t kPtLoad = 1;
constexpr std::uint32_t kShtNull = 0;
constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint64_t kShfAlloc = 0x2;
constexpr std::uint64_t kShfTls = 0x400;
constexpr std::uint16_t kPnXnum = 0xFFFF;
constexpr std::uint64_t kLoadPage = 0x1000;

// PE image headers: where the NT headers start (e_lfanew), and the fields we
// read at their offsets in the NT headers and in a section header.
constexpr std::uint64_t kPeLfanew = 60;
constexpr std::uint64_t kPeSignature = 0x00004550;   // "PE\0\0"
constexpr std::uint64_t kPeSectionCount = 6;         // NumberOfSections
constexpr std::uint64_t kPeOptionalHeaderSize = 20;  // SizeOfOptionalHeader
constexpr std::uint64_t kPeFileHeaderEnd = 24;       // signature + file header
constexpr std::uint64_t kPeSectionHeaderSize = 40;
constexpr std::uint64_t kPeVirtualSize = 8;
constexpr std::uint64_t kPeVirtualAddress = 12;
constexpr std::uint64_t kPeRawDataSize = 16;
[[maybe_unused]] constexpr size_t kPeHeaderPage = 0x1000;

// Reads byte ranges of a file, each checked against the file's length first.
class CheckedFile {
 public:
  // Finds the length by seeking to the end; if opening or tellg fails, m_open stays false and
  // every later Read returns false.
  explicit CheckedFile(const std::string& path) : m_in(path, std::ios::binary) {
    if (!m_in) return;
    m_in.seekg(0, std::ios::end);
    const auto end = m_in.tellg();
    if (end < 0) return;
    m_size = static_cast<std::uint64_t>(end);
    m_open = true;
  }

  // False (and `out` untouched) when the range does not lie inside the file.
  bool Read(std::uint64_t offset, std::uint64_t count, std::string& out) {
    // Tests count against m_size - offset rather than offset + count, so a huge count cannot wrap
    // around: with size 100, offset 90 and count 20, 20 > 10 and the read is refused.
    if (!m_open || offset > m_size || count > m_size - offset) return false;
    std::string bytes(static_cast<size_t>(count), '\0');
    // Clears eof or fail flags left by the seek to the end or by an earlier read, so the seekg
    // that follows can succeed.
    m_in.clear();
    m_in.seekg(static_cast<std::streamoff>(offset));
    if (!m_in.read(bytes.data(), static_cast<std::streamsize>(count))) return false;
    out = std::move(bytes);
    return true;
  }

 private:
  std::ifstream m_in;
  std::uint64_t m_size = 0;
  bool m_open = false;
};

// Fixed-width unsigned fields of one header, in the file's byte order.
class Fields {
 public:
  Fields(const std::string& bytes, bool bigEndian) : m_bytes(bytes), m_bigEndian(bigEndian) {}
  // REQUIRES: at + width <= size of the bytes (callers read whole headers).
  std::uint64_t Get(size_t at, size_t width) const {
    std::uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      const auto byte = static_cast<unsigned char>(m_bytes[at + (m_bigEndian ? i : width - 1 - i)]);
      value = (value << 8) | byte;
    }
    return value;
  }

 private:
  const std::string& m_bytes;
  bool m_bigEndian;
};

// Where the fields of the headers lie in one ELF class.
struct ElfLayout {
  // Offsets are into the file header (phoff..shnum), a section header (sh*) and a program header
  // (p*); shMinSize and pMinSize are the entry sizes the reads need.
  size_t headerSize, word;  // file header size; size of an address field
  size_t phoff, shoff, phentsize, phnum, shentsize, shnum;
  size_t shType, shFlags, shAddr, shSize, shInfo, shMinSize;
  size_t pType, pVaddr, pMinSize;
};
// 32-bit values in member order: for example the program header offset is at 28, sh_size at 20 in
// a section entry, and a section entry is 40 bytes.
constexpr ElfLayout kElf32 = {52, 4, 28, 32, 42, 44, 46, 48, 4, 8, 12, 20, 28, 40, 0, 8, 32};
// 64-bit values: the program header offset is at 32, the section header offset at 40, sh_size at
// 32, p_vaddr at 16, and a section entry is 64 bytes.
constexpr ElfLayout kElf64 = {64, 8, 32, 40, 54, 56, 58, 60, 4, 8, 16, 32, 44, 64, 0, 16, 56};

}  // namespace

std::string ReportFolder() { return GetAppSubfolder("Debug"); }

// Removal errors go to an ignored error_code, so nothing throws and the result is always true.
bool DeleteReportFiles() {
  const std::string folder = ReportFolder();
  for (const char* name : {kReportBmpFile, kReportPngFile, kReportTextFile}) {
    std::error_code ignored;
    std::filesystem::remove(platform::PathOf(folder + name), ignored);
  }
  return true;
}

std::string ReportDateTime(std::time_t when) {
  const platform::UserDateTime text =
      platform::UserDateTimeText(platform::Platform::Default().LocalTime(when));
  return text.date + " - " + text.time;
}

std::string OSDescription() {
  const TOSInfo info;
  return info.OSName() + " " + info.ServicePack();
}

std::vector<std::string> BuildReportLines(const TReportRequest& request,
                                          const std::string& extended) {
  std::vector<std::string> lines;
  // Eleven is the most lines a report has, reached when the Map line is added.
  lines.reserve(11);
  lines.push_back("Errore livello " + std::to_string(request.Level) + " in " + ApplicationTitle() +
                  "(" + AppName + ")");
  lines.push_back(ReportDateTime(std::time(nullptr)) + ": '" + request.ExceptionMessage + "'.");
  lines.push_back("Messaggio visualizzato: '" + request.DisplayedMessage + "'.");
  lines.push_back("Eccezione: '" + request.ExceptionMessage + "'.");
  lines.push_back("Indirizzo: '" +
                  HexAddress(LocateReportAddress(request.ExceptionAddress).offset) + "'.");
  lines.push_back("Eccezione estesa: '" + extended + "'.");
  lines.push_back("Throw: " + request.ThrowExceptionName + ", modulo " + request.ThrowModule +
                  ", riga " + request.ThrowLine + ".");
  lines.push_back("Catch: Modulo " + request.Module + ", riga " + std::to_string(request.Line) +
                  ", funzione " + request.FunctionName + ".");
  lines.push_back("AppUserDir: '" + GetAppFolder() + "'");
  lines.push_back(std::string("App: ") + AppVersion + " Arc:" + ArcVersion +
                  " OS: " + OSDescription());
  // The Map line is added only when the address can be placed in a section.
  if (const auto map = ModuleSectionOffset(request.ExceptionAddress))
    lines.push_back("Map: " + map->modulePath + " " + std::to_string(map->section) + " 0x" +
                    HexAddress(map->offset));
  return lines;
}

std::vector<std::string> WriteReport(const TReportRequest& request, const std::string& extended) {
  std::vector<std::string> lines = BuildReportLines(request, extended);
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  {
    TFileStream file(ReportFolder() + kReportTextFile, TFileStream::Mode::Create);
    file.Write(bytes.data(), bytes.size());
  }
  LogReport(lines);
  return lines;
}

bool LogReport(const std::vector<std::string>& lines) {
  // Only rv's Exception is caught and turned into false; any other exception propagates.
  try {
    const TLog log(ReportFolder());
    log.WriteLines(lines);
    log.WriteLine(std::string(kSeparatorWidth, '-'));
    return true;
  } catch (const Exception&) {
    return false;
  }
}

std::optional<ModuleSection> ModuleSectionOffset(const void* address) {
  if (!address) return std::nullopt;
  const auto module = platform::Platform::Default().ModuleOfAddress(address);
  if (!module || module->path.empty()) return std::nullopt;
  // The offset from the module's load base is what both section finders take.
  const std::uint64_t offset = reinterpret_cast<std::uintptr_t>(address) - module->base;
#ifdef _WIN32
  // The loaded image's own headers, at its base: the loader maps at least their
  // first page for every module.
  const std::string headers(reinterpret_cast<const char*>(module->base), kPeHeaderPage);
  // Windows reads the PE headers from the loaded image in memory, not from disk.
  const auto hit = FindPeSection(headers, offset);
#else
  // Other platforms parse the module's file on disk, so the result follows that file's headers.
  const auto hit = FindElfSection(module->path, offset);
#endif
  if (!hit) return std::nullopt;
  // The path is cut to kModulePathMax bytes by CutUtf8 before it is stored.
  return ModuleSection{CutUtf8(module->path, kModulePathMax), hit->section, hit->offset};
}

std::optional<SectionHit> FindElfSection(const std::string& path, std::uint64_t offsetFromBase) {
  CheckedFile file(path);
  std::string ident;
  // These 16 bytes are e_ident; compare returns nonzero when the first four differ from the magic.
  if (!file.Read(0, 16, ident) || ident.compare(0, 4, reinterpret_cast<const char*>(kElfMagic), 4))
    return std::nullopt;
  // ident[4] is the class and ident[5] the data encoding; any encoding other than MSB is read as
  // little-endian.
  const int elfClass = ident[4];
  if (elfClass != kElfClass32 && elfClass != kElfClass64) return std::nullopt;
  const ElfLayout& layout = elfClass == kElfClass64 ? kElf64 : kElf32;
  const bool bigEndian = ident[5] == kElfDataMsb;

  std::string header;
  if (!file.Read(0, layout.headerSize, header)) return std::nullopt;
  const Fields head(header, bigEndian);
  const std::uint64_t phoff = head.Get(layout.phoff, layout.word);
  const std::uint64_t shoff = head.Get(layout.shoff, layout.word);
  const std::uint64_t phentsize = head.Get(layout.phentsize, 2);
  std::uint64_t phnum = head.Get(layout.phnum, 2);
  const std::uint64_t shentsize = head.Get(layout.shentsize, 2);
  std::uint64_t shnum = head.Get(layout.shnum, 2);
  // A file without a section table, or with entries too small to hold the fields read, cannot
  // place the address.
  if (shoff == 0 || shentsize < layout.shMinSize) return std::nullopt;

  // Counts that do not fit their 16-bit fields live in section 0.
  std::string first;
  // Entry 0 is read on every call, so a section table offset beyond the file fails here even when
  // the counts fit.
  if (!file.Read(shoff, shentsize, first)) return std::nullopt;
  const Fields zero(first, bigEndian);
  // Extended numbering: a section count of 0 means the real count is in entry 0's size field, and
  // a program header count of 0xFFFF means the real count is in its info field.
  if (shnum == 0) shnum = zero.Get(layout.shSize, layout.word);
  if (phnum == kPnXnum) phnum = zero.Get(layout.shInfo, 4);

  // The load address is the page of the first loaded segment.
  std::uint64_t imageStart = 0;
  // The first PT_LOAD's address is rounded down to its page. For example, p_vaddr 0x400040 gives
  // 0x400000, and p_vaddr 0 gives 0, so the module offset is then used directly as the address.
  if (phoff != 0 && phentsize >= layout.pMinSize) {
    for (std::uint64_t i = 0; i < phnum; ++i) {
      std::string entry;
      if (!file.Read(phoff + i * phentsize, phentsize, entry)) return std::nullopt;
      const Fields program(entry, bigEndian);
      if (program.Get(layout.pType, 4) == kPtLoad) {
        imageStart = program.Get(layout.pVaddr, layout.word) & ~(kLoadPage - 1);
        break;
      }
    }
  }
  const std::uint64_t address = imageStart + offsetFromBase;

  std::string table;
  // The 0xFFFFFF cap keeps shnum * shentsize far below 64-bit overflow, since shentsize is at most
  // 0xFFFF; the whole table is then read at once.
  if (shnum > 0xFFFFFF || !file.Read(shoff, shnum * shentsize, table)) return std::nullopt;
  for (std::uint64_t i = 0; i < shnum; ++i) {
    const std::string entry = table.substr(i * shentsize, shentsize);
    const Fields section(entry, bigEndian);
    const auto type = section.Get(layout.shType, 4);
    const std::uint64_t flags = section.Get(layout.shFlags, layout.word);
    // Only sections that occupy the loaded image; thread-local zero-fill
    // sections share addresses with what follows them.
    if (type == kShtNull || !(flags & kShfAlloc) || (type == kShtNobits && (flags & kShfTls)))
      continue;
    const std::uint64_t start = section.Get(layout.shAddr, layout.word);
    const std::uint64_t size = section.Get(layout.shSize, layout.word);
    // Written as address - start <= size so that start + size cannot overflow; the end is
    // included. With start 0x1000 and size 0x200, address 0x1200 is a hit at offset 0x200.
    if (address >= start && address - start <= size)
      return SectionHit{static_cast<int>(i), address - start};
  }
  return std::nullopt;
}

std::optional<SectionHit> FindPeSection(const std::string& headers, std::uint64_t offsetFromBase) {
  // Each field read is bounds-checked against the header bytes and little-endian; a field outside
  // them yields nullopt, which the callers treat as failure.
  const auto field = [&headers](std::uint64_t at, size_t width) -> std::optional<std::uint64_t> {
    if (at > headers.size() || width > headers.size() - at) return std::nullopt;
    return Fields(headers, false).Get(static_cast<size_t>(at), width);
  };
  // A buffer shorter than two bytes also fails this compare.
  if (headers.compare(0, 2, "MZ") != 0) return std::nullopt;
  const auto ntHeaders = field(kPeLfanew, 4);
  // A missing e_lfanew, or a signature that cannot be read, compares unequal to kPeSignature and
  // also returns nullopt.
  if (!ntHeaders || field(*ntHeaders, 4) != kPeSignature) return std::nullopt;
  const auto sections = field(*ntHeaders + kPeSectionCount, 2);
  const auto optionalSize = field(*ntHeaders + kPeOptionalHeaderSize, 2);
  if (!sections || !optionalSize) return std::nullopt;
  // The section table follows the 4-byte signature, the 20-byte file header and the optional
  // header, whose size comes from the file header.
  const std::uint64_t table = *ntHeaders + kPeFileHeaderEnd + *optionalSize;
  for (std::uint64_t i = 0; i < *sections; ++i) {
    const std::uint64_t entry = table + i * kPeSectionHeaderSize;
    const auto virtualSize = field(entry + kPeVirtualSize, 4);
    const auto virtualAddress = field(entry + kPeVirtualAddress, 4);
    const auto rawSize = field(entry + kPeRawDataSize, 4);
    if (!virtualSize || !virtualAddress || !rawSize) return std::nullopt;
    // Sections whose raw size is larger than their virtual size still count over the larger
    // extent.
    const std::uint64_t extent = std::max(*rawSize, *virtualSize);
    if (offsetFromBase >= *virtualAddress && offsetFromBase - *virtualAddress <= extent)
      return SectionHit{static_cast<int>(i + 1), offsetFromBase - *virtualAddress};
  }
  return std::nullopt;
}

}  // namespace rv
