/*
 * Holds the process-wide report sender and report window behind one mutex, and turns a caught
 * exception into what the user sees. MakeReportRequest fills a request from the catch site and the
 * thread's throw record. ReportException passes that request, with the current sender, to
 * ShowExceptionReport. ShowExceptionReport chooses by level between an error box, the installed
 * window (or a fallback box) and showing nothing.
 */
#include "support/SharedModule.h"

#include <mutex>

#include "support/SupportMsg.h"
#include "table/Exception.h"

namespace rv {

namespace {

std::mutex g_mutex;
TReportSender* g_sender = nullptr;
ReportWindowRunner g_window;

}  // namespace

TReportRequest MakeReportRequest(std::string displayedMessage, const std::exception& error,
                                 std::string functionName, int32_t line, std::string module,
                                 int8_t level) {
  TReportRequest request;
  request.DisplayedMessage = std::move(displayedMessage);
  request.ExceptionMessage = error.what();
  request.FunctionName = std::move(functionName);
  request.Line = line;
  request.Module = std::move(module);
  // Points at the caught exception, so the request must not be used after the catch handler that
  // built it has ended.
  request.ExceptionObject = &error;
  const ThrowRecord& thrown = LastThrowRecord();
  request.ThrowExceptionName = thrown.className;
  request.ThrowModule = thrown.file;
  request.ThrowLine = std::to_string(thrown.line);
  request.Level = level;
  return request;
}

TReportSender* ReportSender() {
  std::lock_guard lock(g_mutex);
  return g_sender;
}

void SetReportSender(TReportSender* sender) {
  std::lock_guard lock(g_mutex);
  g_sender = sender;
}

void SetReportWindow(ReportWindowRunner runner) {
  std::lock_guard lock(g_mutex);
  g_window = std::move(runner);
}

std::string ExtendedMessage(const TReportRequest& request) {
  if (!request.ExceptionObject) return "No message";
  const auto* ours = dynamic_cast<const Exception*>(request.ExceptionObject);
  // Only this library's Exception contributes its text; any other std::exception gives an empty
  // message, e.g. "Exception std::exception.\n", while "boom" from an Exception becomes "boom."
  // after its class name.
  std::string message = ours ? request.ExceptionObject->what() : "";
  if (!message.empty() && message.back() != '.') message += '.';
  return "Exception " + std::string(ours ? ours->ClassName() : "std::exception") + ".\n" + message;
}

void ReportException(const TReportRequest& request) {
  ShowExceptionReport(request, ReportSender());
}

void ShowExceptionReport(const TReportRequest& request, TReportSender* sender) {
  if (request.Level > DialogLevel && request.Level <= MessageLevel &&
      !request.DisplayedMessage.empty())
    ShowErrorMessage(request.DisplayedMessage);
  if (request.Level > DialogLevel) return;

  const std::string extended = ExtendedMessage(request);
  // The runner is copied under the lock and called outside it, so a window that itself calls
  // ReportSender or SetReportWindow does not lock the non-recursive mutex a second time.
  ReportWindowRunner window;
  {
    std::lock_guard lock(g_mutex);
    window = g_window;
  }
  if (window)
    window(request, extended, sender);
  else
    ShowErrorMessage(request.ExceptionMessage.empty() ? extended : request.ExceptionMessage);

  if (!request.DisplayedMessage.empty())
    ShowMessageBox(
        request.DisplayedMessage,
        "Errore nell'applicazione - (" + request.Module + "," + std::to_string(request.Line) + ")",
        kMbIconError);
}

}  // namespace rv
