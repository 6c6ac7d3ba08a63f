#include "platform/Arguments.h"

namespace rv::platform {

// The bytes as the shell passed them: a POSIX file name is any byte string.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace rv::platform
