#include <iostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv, argv + argc);
  return rv::cli::RunCli(args, std::cout, std::cerr,
                         rv::platform::Platform::Default().IsTerminal(stderr));
}
