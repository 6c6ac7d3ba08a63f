#include <CLI/CLI.hpp>

#include "cli/Commands.h"

namespace rv::cli {

// Placeholder until the preparation lands.
void AddPrepareCommand(CLI::App&, Context&) {}

}  // namespace rv::cli
