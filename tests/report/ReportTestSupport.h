// Helpers of the error report tests: where the system loaded a module, read
// from /proc/self/maps (on Windows from VirtualQuery) rather than through the
// code under test.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#endif

namespace rv::test {

struct MappedModule {
  std::string path;
  std::uintptr_t base = 0;  // lowest address mapped from the file
};

// The file mapped at `address` and its lowest mapping; nullopt for anonymous memory.
#ifdef _WIN32
inline std::optional<MappedModule> MappedModuleOf(const void* address) {
  MEMORY_BASIC_INFORMATION info{};
  if (!::VirtualQuery(address, &info, sizeof info) || !info.AllocationBase ||
      info.Type != MEM_IMAGE)
    return std::nullopt;
  std::vector<wchar_t> path(32768);
  const DWORD n = ::GetModuleFileNameW(static_cast<HMODULE>(info.AllocationBase), path.data(),
                                       static_cast<DWORD>(path.size()));
  if (n == 0) return std::nullopt;
  const std::u8string utf8 = std::filesystem::path(std::wstring(path.data(), n)).u8string();
  return MappedModule{std::string(utf8.begin(), utf8.end()),
                      reinterpret_cast<std::uintptr_t>(info.AllocationBase)};
}
#else
inline std::optional<MappedModule> MappedModuleOf(const void* address) {
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  struct Line {
    std::uintptr_t start, end;
    std::string path;
  };
  std::vector<Line> lines;
  std::ifstream maps("/proc/self/maps");
  for (std::string text; std::getline(maps, text);) {
    std::istringstream in(text);
    std::string range, perms, offset, device, inode, path;
    in >> range >> perms >> offset >> device >> inode;
    std::getline(in >> std::ws, path);
    const size_t dash = range.find('-');
    lines.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                     std::stoull(range.substr(dash + 1), nullptr, 16), path});
  }
  for (const Line& line : lines) {
    if (wanted < line.start || wanted >= line.end) continue;
    if (line.path.empty() || line.path.front() != '/') return std::nullopt;
    MappedModule module{line.path, line.start};
    for (const Line& other : lines)
      if (other.path == line.path && other.start < module.base) module.base = other.start;
    return module;
  }
  return std::nullopt;
}
#endif

}  // namespace rv::test
