// The program's command-line arguments as UTF-8 text, like every path inside
// the program. On Windows they are taken from the wide command line: the
// `argv` of main() holds them in the ANSI code page, which cannot write every
// name. No OS header leaks into this file.
#pragma once

#include <string>
#include <vector>

namespace rv::platform {

// `argv` of main() (argc entries), as UTF-8 text.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace rv::platform
