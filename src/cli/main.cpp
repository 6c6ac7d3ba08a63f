/*
 * Turns argc and argv into strings with ProgramArguments, runs the command line on std::cout and
 * std::cerr, and tells it whether standard error is a terminal; RunCli's result is the exit
 * status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "platform/Arguments.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args = rv::platform::ProgramArguments(argc, argv);
  return rv::cli::RunCli(args, std::cout, std::cerr,
                         rv::platform::Platform::Default().IsTerminal(stderr));
}
