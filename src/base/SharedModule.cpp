/*
 * Turns a caught exception into a report request and presents it by level. MakeReportRequest
 * copies the handler's details and the thread's throw record. ExtendedMessage describes the
 * exception at its module-relative address through LocateReportAddress and HexAddress.
 * ShowExceptionReport then runs the installed report window, or an error box, followed by a
 * message box.
 */
#include "base/SharedModule.h"

#include <cinttypes>
#include <cstdio>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#endif

#include "base/Exception.h"
#include "base/SupportFiles.h"
#include "base/SupportMsg.h"
#include "platform/Platform.h"

namespace rv {

namespace {

// The formatter's buffer holds 2048 characters with the terminating NUL.
constexpr size_t kExtendedMessageMax = 2047;
// Where an address in no module is taken to lie from.
constexpr std::uint64_t kNoModuleBase = 0x1000;

// The C++ name of the object's class ("std::runtime_error"), for objects that
// carry no name of their own.
std::string TypeName(const std::exception& error) {
  // typeid of a reference gives the dynamic type, so a derived object caught as std::exception
  // yields its own name. The raw name is returned when demangling fails or cxxabi.h is absent.
  const char* raw = typeid(error).name();
#if __has_include(<cxxabi.h>)
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
  if (status == 0 && demangled) return demangled.get();
#endif
  return raw;
}

}  // namespace

std::string CutUtf8(std::string text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  // Step back over continuation bytes to the start of the sequence that does not fit.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

TReportRequest MakeReportRequest(std::string displayedMessage, const std::exception& error,
                                 std::string functionName, int32_t line, std::string module,
                                 int8_t level) {
  TReportRequest request;
  request.DisplayedMessage = std::move(displayedMessage);
  request.ExceptionMessage = error.what();
  request.FunctionName = std::move(functionName);
  request.Line = line;
  request.Module = std::move(module);
  request.ExceptionObject = &error;
  // Only our hierarchy carries a throw address. Any other exception leaves it null, and the report
  // then prints its offset as 0.
  if (const auto* ours = dynamic_cast<const Exception*>(&error))
    request.ExceptionAddress = ours->Address();
  // This is the thread's latest throw, which need not be this exception's: a later Raise on the
  // thread, even one caught elsewhere, replaces it.
  const ThrowRecord& thrown = LastThrowRecord();
  request.ThrowExceptionName = thrown.className;
  request.ThrowModule = thrown.file;
  request.ThrowLine = std::to_string(thrown.line);
  request.Level = level;
  return request;
}

constinit Seam<TReportSender> ReportSenderSeam;
constinit Seam<const ReportWindowRunner> ReportWindowSeam;

TReportSender* ReportSender() { return ReportSenderSeam.Find(); }

ReportAddress LocateReportAddress(const void* address) {
  ReportAddress located;
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  auto& system = platform::Platform::Default();
  if (address) {
    if (const auto module = system.ModuleOfAddress(address); module && !module->path.empty()) {
      located.moduleName = NamePart(module->path);
      located.offset = value - module->base;
      located.inModule = true;
      return located;
    }
  }
  located.moduleName = NamePart(system.ExecutablePath());
  // Below the assumed base an address is printed as it is rather than wrapped.
  located.offset = value >= kNoModuleBase ? value - kNoModuleBase : value;
  return located;
}

std::string HexAddress(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%08" PRIX64, value);
  return text;
}

std::string ExtendedMessage(const TReportRequest& request) {
  if (!request.ExceptionObject) return "No message";
  const auto* ours = dynamic_cast<const Exception*>(request.ExceptionObject);
  const std::string className = ours ? ours->ClassName() : TypeName(*request.ExceptionObject);
  std::string message = ours ? ours->what() : "";
  if (!message.empty() && message.back() != '.') message += '.';
  const ReportAddress where = LocateReportAddress(request.ExceptionAddress);
  return CutUtf8("Exception " + className + " in module " + where.moduleName + " at " +
                     HexAddress(where.offset) + ".\n" + message,
                 kExtendedMessageMax);
}

void ReportException(const TReportRequest& request) {
  ShowExceptionReport(request, ReportSender());
}

void ShowExceptionReport(const TReportRequest& request, TReportSender* sender) {
  // Only level 1 takes this box, and only with a displayed message. The return below then ends
  // every level above 0, so levels 2 and up show nothing.
  if (request.Level > DialogLevel && request.Level <= MessageLevel &&
      !request.DisplayedMessage.empty())
    ShowErrorMessage(request.DisplayedMessage);
  if (request.Level > DialogLevel) return;

  const std::string extended = ExtendedMessage(request);
  const ReportWindowRunner* window = ReportWindowSeam.Find();
  // An installed but empty std::function counts as no window. The fallback box prefers the
  // exception's own message and uses the extended text only when that message is empty.
  if (window && *window)
    (*window)(request, extended, sender);
  else
    ShowErrorMessage(request.ExceptionMessage.empty() ? extended : request.ExceptionMessage);

  // Shown after the window or box returns, with a title naming the reporting handler's source file
  // and line.
  if (!request.DisplayedMessage.empty())
    ShowMessageBox(
        request.DisplayedMessage,
        "Errore nell'applicazione - (" + request.Module + "," + std::to_string(request.Line) + ")",
        kMbIconError);
}

}  // namespace rv
