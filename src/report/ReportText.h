// The error report's text: the 10 or 11 lines a report prints, the file
// "ExcpText.txt" and the day's log that keep them, and the map line that places
// the exception's address in its module's sections.
//
// Everything here runs on the thread that reports; nothing keeps state.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/SharedModule.h"

namespace rv {

// Files of a report, in the debug folder (GetAppSubfolder("Debug")).
inline constexpr char kReportTextFile[] = "ExcpText.txt";
inline constexpr char kReportBmpFile[] = "ExcpScreen.bmp";
inline constexpr char kReportPngFile[] = "ExcpScreen.png";
inline constexpr char kReportArchiveFile[] = "Excp.exc";

// The debug folder, created if missing, ending with '/'.
std::string ReportFolder();

// Deletes the text and both screenshot files of the previous report; missing
// files and files that cannot be deleted are ignored. The archive stays.
bool DeleteReportFiles();

// The report's lines, in order:
//   1  Errore livello <level> in <title>(<AppName>)
//   2  <date> - <time>: '<ExceptionMessage>'.
//   3  Messaggio visualizzato: '<DisplayedMessage>'.
//   4  Eccezione: '<ExceptionMessage>'.
//   5  Indirizzo: '<address relative to its module, 8 hex digits>'.
//   6  Eccezione estesa: '<extended>'.          (keeps the extended message's LF)
//   7  Throw: <class>, modulo <file>, riga <line>.
//   8  Catch: Modulo <module>, riga <line>, funzione <function>.
//   9  AppUserDir: '<GetAppFolder()>'           (no period)
//  10  App: <AppVersion> Arc:<ArcVersion> OS: <OSDescription()>
//  11  Map: <module path> <section> 0x<offset>  (only when the address is placed)
std::vector<std::string> BuildReportLines(const TReportRequest& request,
                                          const std::string& extended);

// The date in the user's short date format and the time in the user's long time
// format (the locale of the environment, LC_TIME), as "<date> - <time>".
std::string ReportDateTime(std::time_t when);

// Builds the lines, saves them to "ExcpText.txt" (replacing it; every line
// followed by CR LF) and appends them to the day's log; returns them for the
// window to show. A file that cannot be written throws EFCreateError or
// EWriteError before anything is logged.
std::vector<std::string> WriteReport(const TReportRequest& request, const std::string& extended);

// Appends the lines to the day's log of the debug folder with one time stamp,
// then a line of 80 '-'. False when the log could not be written.
bool LogReport(const std::vector<std::string>& lines);

// OSName() + " " + ServicePack(), the blank even when the second is empty.
std::string OSDescription();

// An address placed in its module's file the way a linker map places it.
struct ModuleSection {
  std::string modulePath;    // the module's file, cut to 63 bytes
  int section = 0;           // ELF: index in the section header table, as `readelf -S`
                             // numbers it; PE: index in the section table + 1
  std::uint64_t offset = 0;  // address - the section's address
};
std::optional<ModuleSection> ModuleSectionOffset(const void* address);

// The section of the ELF file `path` that holds the address `offsetFromBase`
// bytes above the module's load address: the first allocated section, in table
// order, whose extent [address, address + size] holds it (both ends included).
// nullopt when the file cannot be read, is not ELF, or no section holds it.
// Every read is checked against the file's length.
struct SectionHit {
  int section = 0;
  std::uint64_t offset = 0;
};
std::optional<SectionHit> FindElfSection(const std::string& path, std::uint64_t offsetFromBase);

// The section of a PE image (a Windows module as loaded) that holds the
// address `offsetFromBase` bytes above the image's base. `headers` are the
// image's first bytes (DOS header, NT headers, section table). The first
// section in table order whose extent [virtual address, virtual address + the
// larger of raw size and virtual size] holds the offset (both ends included)
// gives its number (index + 1) and the offset within it. nullopt when the bytes
// are no PE headers, a field points outside them, or no section holds it.
std::optional<SectionHit> FindPeSection(const std::string& headers, std::uint64_t offsetFromBase);

}  // namespace rv
