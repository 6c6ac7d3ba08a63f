/*
 * Maps the fields of a Windows version record to a fixed code and name, and answers TOSInfo's
 * questions from one platform release record read once per process. WindowsVersionCode tests rows
 * in order: the 9x family by minor number and build, then the NT family by major and minor number,
 * then CE. WindowsVersionName turns a code back into text. TOSInfo keeps no state of its own, and
 * each of its methods reads the shared static block. GetSpecialFolderInfo fills only Path, from
 * the platform.
 */
#include "base/SupportSystem.h"

#include "platform/Platform.h"

namespace rv {

int WindowsVersionCode(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor,
                       std::uint32_t build) {
  // Only the low word counts: a build reported as 0x040A03B6 is read as 0x03B6, which is 950.
  build &= 0xFFFF;
  if (platformId == kVerPlatformWin32Windows && major == 4) {
    // A 9x record with minor 0 and a build below 950 matches no row here, fails the NT and CE
    // tests and gives 0.
    if (minor < 10) {
      if (build == 950) return 1;
      if (build > 950 && build <= 1080) return 2;
      if (build > 1080) return 3;
    }
    if (minor == 10) {
      if (build == 1998) return 4;
      if (build > 1998 && build < 2183) return 5;
      if (build >= 2183) return 6;
    }
    if (minor == 90) return 7;
  }
  if (platformId == kVerPlatformWin32Nt) {
    if (major == 3 && minor == 51) return 101;
    if (major == 4 && minor == 0) return 102;
    if (major == 5 && minor == 0) return 103;
    if (major == 5 && minor == 1) return 104;
    if (major == 5 && minor == 2) return 105;
    if (major == 6 && minor == 0) return 106;
    if (major == 6 && minor == 1) return 107;
  }
  if (platformId == kVerPlatformWin32Ce) return 201;
  return 0;
}

std::string WindowsVersionName(int code) {
  switch (code) {
    case 1:
      return "Windows 95";
    case 2:
      return "Windows 95 SP1";
    case 3:
      return "Windows 95 OSR2";
    case 4:
      return "Windows 98";
    case 5:
      return "Windows 98 SP1";
    case 6:
      return "Windows 98 SE";
    case 7:
      return "Windows ME";
    case 101:
      return "Windows NT 3.51";
    case 102:
      return "Windows NT 4";
    case 103:
      return "Windows 2000";
    case 104:
      return "Windows XP";
    case 105:
      return "Windows Server 2003";
    case 106:
      return "Windows Vista";
    case 107:
      return "Windows 7";
    case 201:
      return "Windows CE";
    default:
      return "unknown Windows version";
  }
}

namespace {

// The version block: filled once, before the first reader, never changed after.
const platform::OSRelease& VersionBlock() {
  // A function-local static is initialised once, thread-safely, on the first call, and every later
  // call returns the same record.
  static const platform::OSRelease block = platform::Platform::Default().GetOSRelease();
  return block;
}

}  // namespace

// Construction only forces that first read, so the record is fetched when a TOSInfo is made rather
// than at its first question.
TOSInfo::TOSInfo() { VersionBlock(); }

int TOSInfo::OSCode() const {
  const platform::OSRelease& block = VersionBlock();
  if (block.windowsPlatformId == 0) return 0;  // not Windows, or no record
  return WindowsVersionCode(block.windowsPlatformId, block.windowsMajor, block.windowsMinor,
                            block.windowsBuild);
}

std::string TOSInfo::OSName() const {
  const platform::OSRelease& block = VersionBlock();
  // A Windows record whose numbers match no row gives the unknown-version text, not the record's
  // name.
  if (block.windowsPlatformId != 0) return WindowsVersionName(OSCode());
  // Off Windows the release name is used, or the unknown-version text when that name is empty.
  return block.name.empty() ? WindowsVersionName(0) : block.name;
}

std::string TOSInfo::ServicePack() const { return VersionBlock().release; }

StructSysPathInfo GetSpecialFolderInfo(int folderId) {
  StructSysPathInfo info;
  info.Path = platform::Platform::Default().SpecialFolderPath(folderId);
  return info;
}

}  // namespace rv
