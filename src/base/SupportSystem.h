// Which system runs the program and where its special folders lie.
//
// On Windows the version comes from the version record and the fixed name table
// below; on Linux `OSName()` is PRETTY_NAME of os-release and `ServicePack()` the
// kernel release, and `OSCode()` is 0 (no Windows version).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace rv {

// Platform identifiers of the Windows version record.
inline constexpr std::uint32_t kVerPlatformWin32Windows = 1;
inline constexpr std::uint32_t kVerPlatformWin32Nt = 2;
inline constexpr std::uint32_t kVerPlatformWin32Ce = 3;

// The version code of the Windows name table: the first row that matches wins;
// only the low 16 bits of `build` count. 0 when no row matches.
int WindowsVersionCode(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor,
                       std::uint32_t build);

// The name of a code of the table; "unknown Windows version" for 0 and any other.
std::string WindowsVersionName(int code);

// The version of the running system, read once per process (thread-safe).
class TOSInfo {
 public:
  TOSInfo();
  int OSCode() const;
  std::string OSName() const;
  std::string ServicePack() const;
};

// One special folder of the shell.
struct StructSysPathInfo {
  std::string Path;   // file-system path without trailing separator; "" when none
  std::string Extra;  // never filled
  std::int32_t IconIndex = 0;
  std::int32_t OpenIconIndex = 0;
  // The shell's item identifier list on Windows (released with the record);
  // always empty elsewhere. Nothing reads it.
  std::shared_ptr<void> IdList;
};

// Describes a special folder by its CSIDL value (26 application data, 35 the
// application data of all users). An unknown folder gives an empty Path.
StructSysPathInfo GetSpecialFolderInfo(int folderId);

}  // namespace rv
