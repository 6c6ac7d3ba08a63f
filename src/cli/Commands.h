// ruviziziv-cli: one file per command family, all registered on one CLI11 app.
// Output goes to the streams of the context so tests can run commands in-process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace rv::cli {

// Exit statuses of every command.
enum ExitStatus : int {
  kExitOk = 0,
  kExitProblems = 1,  // finished, but something went wrong along the way
  kExitError = 2,     // stopped by an error; its message is on standard error
  kExitUsage = 64,    // wrong usage
};

struct Context {
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;  // `err` shows on a terminal: progress may be drawn on it
  int status = kExitOk;        // set by the command that ran
};

void AddTableCommands(CLI::App& app, Context& context);
void AddPrepareCommand(CLI::App& app, Context& context);
void AddArchiveCommands(CLI::App& app, Context& context);  // zip and png
void AddReportCommand(CLI::App& app, Context& context);

// Parses and runs one command line (args[0] is the program name). Errors of the
// program become kExitError with their message on `err`; never throws.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           bool errIsTerminal = false);

}  // namespace rv::cli
