// Shared main of the GoogleTest executables: every process gets its own scratch
// home, so nothing a test does reaches the real user's folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

void SetEnv(const char* name, const std::filesystem::path& value) {
#ifdef _WIN32
  // The shell's special folders do not follow the environment on Windows: the
  // test script gives each run a throwaway Wine prefix instead.
  _putenv_s(name, value.string().c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void PointEnvironmentAtScratch() {
  namespace fs = std::filesystem;
#ifdef _WIN32
  const int pid = ::_getpid();
#else
  const int pid = static_cast<int>(::getpid());
#endif
  const fs::path root = fs::temp_directory_path() / ("rv-test-home-" + std::to_string(pid));
  for (const char* sub : {"home", "data", "shared", "config"}) fs::create_directories(root / sub);
  SetEnv("HOME", root / "home");
  SetEnv("XDG_DATA_HOME", root / "data");
  SetEnv("XDG_DATA_DIRS", root / "shared");
  SetEnv("XDG_CONFIG_HOME", root / "config");
  SetEnv("RV_TEST_SCRATCH", root);
}

}  // namespace

int main(int argc, char** argv) {
  PointEnvironmentAtScratch();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(std::getenv("RV_TEST_SCRATCH"), ignored);
  return result;
}
