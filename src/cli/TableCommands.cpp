#include <CLI/CLI.hpp>

#include "cli/Commands.h"

namespace rv::cli {

// Placeholder until the table engine lands.
void AddTableCommands(CLI::App&, Context&) {}

}  // namespace rv::cli
