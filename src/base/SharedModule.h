// The reporter's entry: catch handlers hand a report request to ReportException,
// which decides by the level what the user sees.
//
//   level <= DialogLevel (0)   the report window, then a box with DisplayedMessage
//   level == MessageLevel (1)  an error box with DisplayedMessage, if any
//   level >= 2                 nothing
//
// It lives in base/ rather than beside the report window so that the table
// loader (table/upgrade/), which reports from here, needs nothing above its own
// layer. The report
// window is put in place by whoever owns one (ReportWindowSeam): the GUI its
// dialog, ruviziziv-cli a writer to standard error (report/BatchReport.h).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/Seam.h"

namespace rv {

inline constexpr int8_t DialogLevel = 0;
inline constexpr int8_t MessageLevel = 1;

// What a catch handler knows of the exception it reports.
struct TReportRequest {
  std::string DisplayedMessage;                     // for the user; may be empty
  std::string ExceptionMessage;                     // the exception's own message
  std::string FunctionName;                         // of the reporting handler, written by hand
  int32_t Line = 0;                                 // of the reporting handler
  std::string Module;                               // source file of the reporting handler
  const std::exception* ExceptionObject = nullptr;  // may be null; valid inside the handler only
  const void* ExceptionAddress = nullptr;           // code address of the throw
  std::string ThrowExceptionName;                   // from the throw record of the thread
  std::string ThrowModule;
  std::string ThrowLine = "0";
  int8_t Level = DialogLevel;
};

// Builds a request inside a catch handler of `error`. The address is the one
// Raise gave the exception (null for an exception not of our hierarchy); items
// 8 to 10 come from the thread's throw record ("", "", "0" when none).
TReportRequest MakeReportRequest(std::string displayedMessage, const std::exception& error,
                                 std::string functionName, int32_t line, std::string module,
                                 int8_t level);

// Sends a finished report somewhere; the program sets none.
class TReportSender {
 public:
  virtual ~TReportSender() = default;
  virtual bool Send(const std::vector<std::string>& lines,
                    const std::vector<std::string>& attachments) = 0;
};

// The process-wide sender (platform/Seam.h): none unless a host puts one in
// place.
extern Seam<TReportSender> ReportSenderSeam;
TReportSender* ReportSender();

// Shows the report window for a request and returns when it was closed. May
// throw: a failure of the window's sequence reaches the caller of ReportException.
using ReportWindowRunner =
    std::function<void(const TReportRequest&, const std::string& extended, TReportSender* sender)>;
// The report window (platform/Seam.h); without one, a level 0 report shows
// the exception's message in an error box.
extern Seam<const ReportWindowRunner> ReportWindowSeam;

// Where a code address lies, as the report prints it. Addresses are printed
// relative to their module's load address, so they fit 8 hex digits on 64-bit
// systems and mean the same from run to run.
struct ReportAddress {
  std::string moduleName;    // file name of the module, without folder
  std::uint64_t offset = 0;  // address - the module's load address
  bool inModule = false;
};
// An address in no module is given the program's own file name and the address
// less 0x1000 (a null address stays 0).
ReportAddress LocateReportAddress(const void* address);
// At least 8 upper-case hexadecimal digits, zero-filled.
std::string HexAddress(std::uint64_t value);

// `text` cut to at most `max` bytes, never inside a UTF-8 sequence (the report's
// fixed-size buffers become such cuts).
std::string CutUtf8(std::string text, size_t max);

// The exception's description for the report: "No message" without an object,
// else "Exception <class> in module <file> at <offset>.\n<message>" with a
// final "." added to a message that lacks one; the message part is empty for
// an object not of our hierarchy. At most 2047 bytes.
std::string ExtendedMessage(const TReportRequest& request);

// Never rethrows the reported exception and never ends the program; returns
// when the user is done.
void ReportException(const TReportRequest& request);
void ShowExceptionReport(const TReportRequest& request, TReportSender* sender);

}  // namespace rv
