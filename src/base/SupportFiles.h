// The program's file and folder routines, and its identity constants.
//
// Paths are text; every folder path returned here ends with kPathSeparator
// ('\\' on Windows, '/' elsewhere). Nothing here changes the process's current
// directory, so the routines may run on any thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/Version.h"  // generated from the project's version

namespace rv {

// The separator the program joins paths with, chosen when it is built.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Whether `c` separates folders in a path: kPathSeparator, and on Windows '/'
// as well, which the system accepts in its place.
constexpr bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// Application identity, printed by the error report. AppVersion and ArcVersion
// are distinct constants that hold the same text: the project's version
// (base/Version.h), so that a new version changes both.
inline constexpr char AppName[] = "RuViziziv";
inline constexpr char AppVersion[] = RV_VERSION;
inline constexpr char ArcVersion[] = RV_VERSION;
inline constexpr char AppSeparator[] = " - ";

// The user's application-data folder + "/"; neither tested nor created. "/"
// alone when the system cannot give the folder.
std::string GetUserAppDataFolder();

// GetUserAppDataFolder() + executable base name + "/", created if missing.
std::string GetAppFolder();

// GetAppFolder() + `name` + "/", created if missing (the name is used as given).
// A folder that cannot be created is not reported: the path is returned.
std::string GetAppSubfolder(const std::string& name);

// The file-name part of `path` without its extension ("archivio.tar.gz" gives
// "archivio.tar"; "name." gives "name").
std::string FileNameWithoutExt(const std::string& path);

// Entries of the folder part of `pattern` whose names match its last part
// ('*' any run of characters, '?' one character, "*.*" everything), in the file
// system's order, "." and ".." included when they match. `directoriesOnly`
// keeps folders only; `fullPaths` prefixes each name with the pattern's folder
// exactly as written. A folder that cannot be listed gives an empty list.
std::vector<std::string> TrovaFile(const std::string& pattern, bool directoriesOnly = false,
                                   bool fullPaths = true);

// The current directory + "/" ("/" alone at the root).
std::string LeggiCartellaCorrente();

// The date as "2011_8_30" (year first) or "30_8_2011", without leading zeros.
std::string DatedName(std::chrono::year_month_day date, bool yearFirst);

// Today's local date.
std::chrono::year_month_day LocalToday();

// Splits a path after its last separator: {"dir/", "name"}. The folder part
// keeps its separator; it is "" when there is none. On Windows a drive's colon
// ends the folder part too ("C:name" gives "C:" and "name").
std::string FolderPart(const std::string& path);
std::string NamePart(const std::string& path);

// Whether `name` matches the wildcard `pattern` as a Windows search does
// (case-sensitive on POSIX systems, as their file systems are).
bool MatchesWildcard(const std::string& pattern, const std::string& name);

// The folder existence test: true when `path` names a folder (a trailing '/' is
// accepted; links are followed).
bool DirectoryExists(const std::string& path);

// Creates folder `dir` and its missing parents, outermost first: the climb
// stops at the first folder that exists, at the root (on Windows a drive or a
// share as well) or, for a relative path, at the current directory. A creation
// that fails is not reported. An empty `dir`: the strict form throws
// EInOutError "Unable to create directory", the lenient form does nothing.
void ForceDirectories(const std::string& dir, bool strict = true);

// The folder test and creation ForceDirectories works with: the file system by
// default; a dry run passes one that only records the folders it would create.
class FolderMaker {
 public:
  virtual ~FolderMaker() = default;
  virtual bool Exists(const std::string& folder) = 0;
  virtual void Create(const std::string& folder) = 0;  // a failure is not reported
};
void ForceDirectories(const std::string& dir, bool strict, FolderMaker& maker);

}  // namespace rv
