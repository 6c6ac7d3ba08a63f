// Paths as the program holds them (UTF-8 text) and as std::filesystem holds
// them. On Windows a path made from a narrow string is read in the ANSI code
// page, which cannot write every name: the conversion goes through UTF-8
// explicitly there. Elsewhere the bytes pass unchanged (a file name need not be
// valid UTF-8 on POSIX systems).
#pragma once

#include <filesystem>
#include <string>

namespace rv::platform {

inline std::filesystem::path PathOf(const std::string& text) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return std::filesystem::path(text);
#endif
}

inline std::string TextOf(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

}  // namespace rv::platform

namespace rv::platform {

// A path as it is shown to the user: "." and ".." parts and doubled
// separators taken out, nothing looked up on the disk.
inline std::string DisplayPath(const std::string& text) {
  return text.empty() ? text : TextOf(PathOf(text).lexically_normal());
}

}  // namespace rv::platform
