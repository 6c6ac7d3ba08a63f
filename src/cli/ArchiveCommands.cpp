#include <CLI/CLI.hpp>

#include "cli/Commands.h"

namespace rv::cli {

// Placeholder until the archive writer lands.
void AddArchiveCommands(CLI::App&, Context&) {}

}  // namespace rv::cli
