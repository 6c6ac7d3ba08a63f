#include "base/SupportFiles.h"

#include <ctime>

#include "base/Exception.h"
#include "base/SupportSystem.h"
#include "platform/Platform.h"

namespace rv {

namespace {

constexpr char kSeparator = kPathSeparator;

// Where the folder part of `path` ends: its last separator (or, on Windows,
// drive colon); npos when there is none.
size_t FolderEnd(const std::string& path) {
#ifdef _WIN32
  return path.find_last_of("\\/:");
#else
  return path.rfind(kSeparator);
#endif
}

platform::Platform& Os() { return platform::Platform::Default(); }

std::string ExecutableBaseName() { return FileNameWithoutExt(Os().ExecutablePath()); }

std::string EnsureFolder(const std::string& path) {
  if (!DirectoryExists(path)) ForceDirectories(path);
  return path;
}

// Names compare as the file system compares them: without case on Windows
// (ASCII letters; the system folds the rest too), exactly elsewhere.
bool SameNameChar(char a, char b) {
#ifdef _WIN32
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return lower(a) == lower(b);
#else
  return a == b;
#endif
}

#ifdef _WIN32
constexpr char kSeparators[] = "\\/";  // the characters IsPathSeparator accepts
#endif

// Whether `path` (its trailing separators taken off) names a place that no
// folder creation can make: nothing, the root, and on Windows a drive ("C:")
// or a share ("\\server\share").
bool IsRootText(const std::string& path) {
  if (path.empty()) return true;
#ifdef _WIN32
  if (path.back() == ':') return true;
  if (path.size() > 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    const size_t share = path.find_first_of(kSeparators, 2);
    return share == std::string::npos ||
           path.find_first_of(kSeparators, share + 1) == std::string::npos;
  }
#endif
  return false;
}

}  // namespace

std::string GetUserAppDataFolder() {
  return GetSpecialFolderInfo(platform::kCsidlAppData).Path + kSeparator;
}

std::string GetAppFolder() {
  return EnsureFolder(GetUserAppDataFolder() + ExecutableBaseName() + kSeparator);
}

std::string GetAppSubfolder(const std::string& name) {
  return EnsureFolder(GetUserAppDataFolder() + ExecutableBaseName() + kSeparator + name +
                      kSeparator);
}

std::string FolderPart(const std::string& path) {
  const size_t end = FolderEnd(path);
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

std::string NamePart(const std::string& path) {
  const size_t end = FolderEnd(path);
  return end == std::string::npos ? path : path.substr(end + 1);
}

std::string FileNameWithoutExt(const std::string& path) {
  const std::string name = NamePart(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool MatchesWildcard(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  // Greedy match with backtracking to the last '*'.
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || SameNameChar(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> TrovaFile(const std::string& pattern, bool directoriesOnly,
                                   bool fullPaths) {
  std::vector<std::string> list;
  const std::string folder = FolderPart(pattern);
  const std::string mask = NamePart(pattern);
  std::vector<platform::DirEntry> entries;
  if (!Os().ListDirectory(folder, entries)) return list;
  for (const auto& entry : entries) {
    if (!MatchesWildcard(mask, entry.name)) continue;
    if (directoriesOnly && entry.kind != platform::EntryKind::kDirectory) continue;
    list.push_back(fullPaths ? folder + entry.name : entry.name);
  }
  return list;
}

std::string LeggiCartellaCorrente() {
  std::string current = Os().CurrentDirectory();
  if (current.empty() || !IsPathSeparator(current.back())) current += kSeparator;
  return current;
}

std::string DatedName(std::chrono::year_month_day date, bool yearFirst) {
  const std::string year = std::to_string(static_cast<int>(date.year()));
  const std::string month = std::to_string(static_cast<unsigned>(date.month()));
  const std::string day = std::to_string(static_cast<unsigned>(date.day()));
  return yearFirst ? year + "_" + month + "_" + day : day + "_" + month + "_" + year;
}

std::chrono::year_month_day LocalToday() {
  const std::tm local = Os().LocalTime(std::time(nullptr));
  return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

bool DirectoryExists(const std::string& path) {
  return !path.empty() && Os().GetEntryKind(path) == platform::EntryKind::kDirectory;
}

void ForceDirectories(const std::string& dir, bool strict, FolderMaker& maker) {
  if (dir.empty()) {
    if (strict) Raise<EInOutError>("Unable to create directory");
    return;
  }
  std::string path = dir;
  while (!path.empty() && IsPathSeparator(path.back())) path.pop_back();
  if (IsRootText(path) || maker.Exists(path)) return;
  // A relative path's first folder has the current directory as its parent,
  // which is there: the climb ends with it instead of at an empty parent.
  const std::string parent = FolderPart(path);
  if (!parent.empty()) ForceDirectories(parent, strict, maker);
  maker.Create(path);
}

void ForceDirectories(const std::string& dir, bool strict) {
  struct DiskFolders final : FolderMaker {
    bool Exists(const std::string& folder) override { return DirectoryExists(folder); }
    void Create(const std::string& folder) override {
      int ignored = 0;
      Os().CreateFolder(folder, ignored);
    }
  } disk;
  ForceDirectories(dir, strict, disk);
}

}  // namespace rv
