// The reporter's entry: catch handlers hand a report request to ReportException,
// which decides by the level what the user sees.
//
//   level <= DialogLevel (0)  the report window, then a box with DisplayedMessage
//   level == MessageLevel (1) an error box with DisplayedMessage, if any
//   level >= 2                nothing
//
// It lives in support/ rather than beside the report window so that the table
// loader, which reports from here, needs nothing above its own layer; the
// report window is installed by whoever owns it (SetReportWindow).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <vector>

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
  const std::exception* ExceptionObject = nullptr;  // may be null
  const void* ExceptionAddress = nullptr;
  std::string ThrowExceptionName;  // from the throw record of the thread
  std::string ThrowModule;
  std::string ThrowLine = "0";
  int8_t Level = DialogLevel;
};

// Builds a request inside a catch handler of `error`, taking items 8 to 10 from
// the thread's throw record.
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

// The process-wide sender reference (null unless a host sets one).
TReportSender* ReportSender();
void SetReportSender(TReportSender* sender);

// Shows the report window for a request and returns when it was closed.
using ReportWindowRunner =
    std::function<void(const TReportRequest&, const std::string& extended, TReportSender* sender)>;
// Installs the report window; without one, a level 0 report shows the
// exception's message in an error box.
void SetReportWindow(ReportWindowRunner runner);

// The exception's description for the report: "No message" without an object.
std::string ExtendedMessage(const TReportRequest& request);

// Never throws and never ends the program; returns when the user is done.
void ReportException(const TReportRequest& request);
void ShowExceptionReport(const TReportRequest& request, TReportSender* sender);

}  // namespace rv
