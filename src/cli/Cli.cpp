/*
 * Builds a fresh CLI11 app on each call, registers every command family against one shared
 * Context, parses the arguments and returns the status that the command which ran left in the
 * context. Help and version requests print to out and succeed; parse errors print to err and give
 * the usage status.
 */
#include <CLI/CLI.hpp>
#include <exception>
#include <ostream>

#include "base/Exception.h"
#include "base/SupportFiles.h"
#include "cli/Commands.h"

namespace rv::cli {

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           bool errIsTerminal) {
  CLI::App app{"RuViziziv: prepares a Quorvantelle installation for version 3.3",
               args.empty() ? "ruviziziv-cli" : args.front()};
  // Exactly one subcommand must be given; none, or two, is a parse error that ends as kExitUsage
  // below.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string(AppName) + " " + AppVersion,
                       "Print the program's name and version and exit");
  Context context{out, err, errIsTerminal};
  AddTableCommands(app, context);
  AddPrepareCommand(app, context);
  AddArchiveCommands(app, context);
  AddReportCommand(app, context);

  // CLI11's vector overload consumes its arguments from the back, so the list is reversed and the
  // program name, now last, is dropped.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  if (!reversed.empty()) reversed.pop_back();  // the program name
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    err << e.what() << "\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return kExitError;
  }
  return context.status;
}

}  // namespace rv::cli
