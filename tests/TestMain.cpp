// Shared main of the GoogleTest executables: every process gets its own scratch
// home, so nothing a test does reaches the real user's folders.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void PointEnvironmentAtScratch() {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("rv-test-home-" + std::to_string(::getpid()));
  for (const char* sub : {"home", "data", "shared", "config"}) fs::create_directories(root / sub);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (root / "shared").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("RV_TEST_SCRATCH", root.c_str(), 1);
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
