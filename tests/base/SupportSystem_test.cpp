// The Windows name table row by row with its edges, and the Linux answers.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/utsname.h>
#endif

#include "TestSupport.h"
#include "base/SupportSystem.h"

namespace rv {
namespace {

// WindowsVersionCode maps platform id, major, minor and build to a code, 0 meaning unknown, and
// WindowsVersionName turns the code into text. In the rows, platform 1 with minor below 10 is
// decided by build thresholds at 950, 951 and 1081; minor 10 by thresholds at 1998, 1999 and 2183;
// minor 90 is ME. Platform 2 goes by major and minor alone, and platform 3 takes any numbers. Of
// 0x000403B6 only 0x03B6, that is 950, counts.
TEST(SupportSystem, WindowsNameTable) {
  struct Case {
    std::uint32_t platform, major, minor, build;
    int code;
    const char* name;
  } cases[] = {
      // Windows 95 family: minor below 10, decided by the build.
      {1, 4, 0, 950, 1, "Windows 95"},
      {1, 4, 0, 900, 0, "unknown Windows version"},  // below 950 matches no row
      {1, 4, 0, 949, 0, "unknown Windows version"},
      {1, 4, 0, 951, 2, "Windows 95 SP1"},
      {1, 4, 9, 1080, 2, "Windows 95 SP1"},
      {1, 4, 3, 1081, 3, "Windows 95 OSR2"},
      {1, 4, 0, 0x000403B6, 1, "Windows 95"},  // only the low 16 bits of the build count
      // Windows 98 family: minor 10.
      {1, 4, 10, 1998, 4, "Windows 98"},
      {1, 4, 10, 1997, 0, "unknown Windows version"},
      {1, 4, 10, 1999, 5, "Windows 98 SP1"},
      {1, 4, 10, 2182, 5, "Windows 98 SP1"},
      {1, 4, 10, 2183, 6, "Windows 98 SE"},
      {1, 4, 10, 2222, 6, "Windows 98 SE"},
      {1, 4, 90, 3000, 7, "Windows ME"},
      {1, 4, 11, 2222, 0, "unknown Windows version"},
      {1, 5, 0, 950, 0, "unknown Windows version"},
      // NT family: build plays no part.
      {2, 3, 51, 1057, 101, "Windows NT 3.51"},
      {2, 3, 50, 0, 0, "unknown Windows version"},
      {2, 4, 0, 1381, 102, "Windows NT 4"},
      {2, 5, 0, 2195, 103, "Windows 2000"},
      {2, 5, 1, 2600, 104, "Windows XP"},
      {2, 5, 2, 3790, 105, "Windows Server 2003"},
      {2, 6, 0, 6002, 106, "Windows Vista"},  // server editions included
      {2, 6, 1, 7601, 107, "Windows 7"},
      {2, 6, 2, 9200, 0, "unknown Windows version"},
      {2, 6, 3, 9600, 0, "unknown Windows version"},
      {2, 10, 0, 19045, 0, "unknown Windows version"},
      {2, 4, 10, 1998, 0, "unknown Windows version"},  // a 9x number on NT
      // CE: anything.
      {3, 0, 0, 0, 201, "Windows CE"},
      {3, 7, 99, 65535, 201, "Windows CE"},
      // Other platforms.
      {0, 4, 0, 950, 0, "unknown Windows version"},
      {4, 6, 1, 7601, 0, "unknown Windows version"},
  };
  for (const Case& c : cases) {
    const int code = WindowsVersionCode(c.platform, c.major, c.minor, c.build);
    EXPECT_EQ(code, c.code) << c.platform << " " << c.major << "." << c.minor << "." << c.build;
    // The name is looked up from the returned code, so each row checks the name table as well.
    EXPECT_EQ(WindowsVersionName(code), c.name) << code;
  }
  // A code found in no row gives the same text as 0.
  EXPECT_EQ(WindowsVersionName(42), "unknown Windows version");
}

#ifndef _WIN32
// The Windows answers: tests/base/win32/WindowsPaths_test.cpp and
// tests/platform/win32/Win32Platform_test.cpp.
TEST(SupportSystem, LinuxNameAndRelease) {
  // On Linux the service pack is the kernel release that uname reports, and the code is always 0.
  TOSInfo info;
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ(info.ServicePack(), names.release);
  EXPECT_EQ(info.OSCode(), 0);
  const std::string osRelease = rv::test::ReadFile("/etc/os-release");
  const auto at = osRelease.find("PRETTY_NAME=");
  if (at != std::string::npos) {
    // 12 is the length of "PRETTY_NAME=", and the value runs to the end of its line; a quoted
    // value loses its first and last characters, and the check is skipped when the file has no
    // such key.
    std::string value = osRelease.substr(at + 12, osRelease.find('\n', at) - at - 12);
    if (!value.empty() && value.front() == '"') value = value.substr(1, value.size() - 2);
    EXPECT_EQ(info.OSName(), value);
  }
}

TEST(SupportSystem, SpecialFolders) {
  // Id 26 answers with XDG_DATA_HOME as it stands, which TestMain points at the scratch folder,
  // and id 35 with XDG_DATA_DIRS.
  const StructSysPathInfo appData = GetSpecialFolderInfo(26);
  EXPECT_EQ(appData.Path, std::getenv("XDG_DATA_HOME"));
  EXPECT_EQ(appData.Extra, "");
  EXPECT_EQ(GetSpecialFolderInfo(35).Path, std::getenv("XDG_DATA_DIRS"));
  // An id with no mapping gives an empty path and zero icon indexes rather than failing.
  const StructSysPathInfo unknown = GetSpecialFolderInfo(0x28);
  EXPECT_EQ(unknown.Path, "");
  EXPECT_EQ(unknown.IconIndex, 0);
  EXPECT_EQ(unknown.OpenIconIndex, 0);
}
#endif

}  // namespace
}  // namespace rv
