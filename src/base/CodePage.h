// Table files hold single-byte Windows-1252 text, so a file moves unchanged
// between Windows and Linux; the program's own text is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace rv {

// Characters Windows-1252 lacks, and bytes that are not valid UTF-8, become '?'.
std::string Utf8ToWindows1252(std::string_view utf8);
// The five bytes Windows-1252 leaves undefined map to the C1 controls of the same value.
std::string Windows1252ToUtf8(std::string_view bytes);

}  // namespace rv
