// ruviziziv-cli report [--level N] [--message TEXT]: lets support staff check
// that error reporting works on a machine and collect the report text. It
// raises a test exception of our hierarchy, catches it and reports it at level
// N (default 0) with TEXT as the message for the user:
//
//   N <= 0  the report lines, "ExcpText.txt", the log entry and "Excp.exc"
//           (text only), then TEXT as the box after the window would show it
//   N == 1  TEXT as the error box would show it ("caption: text")
//   N >= 2  nothing
//
// Everything goes to standard error; the exit status is 0 in each case.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>
#include <source_location>
#include <string>

#include "base/Exception.h"
#include "base/SharedModule.h"
#include "base/SupportMsg.h"
#include "cli/Commands.h"
#include "report/BatchReport.h"

namespace rv::cli {

namespace {

struct ReportOptions {
  int level = DialogLevel;
  std::string message;
};

// Boxes as text lines on the command's error stream.
class StreamMessagePresenter : public MessagePresenter {
 public:
  explicit StreamMessagePresenter(std::ostream& err) : m_err(err) {}
  int ShowMessageBox(const std::string& text, const std::string& caption,
                     uint32_t /*flags*/) override {
    m_err << caption << ": " << text << "\n";
    return kIdOk;
  }

 private:
  std::ostream& m_err;
};

[[noreturn]] void RaiseTestException() {
  Raise<Exception>("Test exception raised by ruviziziv-cli report");
}

void RunReportCommand(const ReportOptions& options, Context& context) {
  StreamMessagePresenter boxes(context.err);
  const Scoped scopedBoxes(MessageBoxSeam, boxes);
  const Scoped window(ReportWindowSeam, MakeBatchReportWindow(context.err));
  try {
    RaiseTestException();
  } catch (const Exception& error) {
    const auto here = std::source_location::current();
    ReportException(MakeReportRequest(options.message, error, "RunReportCommand",
                                      static_cast<int32_t>(here.line()), here.file_name(),
                                      static_cast<int8_t>(options.level)));
  }
  context.status = kExitOk;
}

}  // namespace

void AddReportCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* command = app.add_subcommand(
      "report", "Raise a test exception and report it as the program would, on standard error");
  command
      ->add_option("--level", options->level,
                   "Report level: 0 or below the full report, 1 the error box, 2 and above "
                   "nothing")
      ->check(CLI::Range(-128, 127));
  command->add_option("--message", options->message, "The message for the user");
  command->callback([options, &context] { RunReportCommand(*options, context); });
}

}  // namespace rv::cli
