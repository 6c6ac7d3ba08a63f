// Helpers shared by the tests: scratch folders and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/Platform.h"

#ifdef _WIN32
// The C runtime of Windows has _putenv_s in place of the POSIX pair.
inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name)) return 0;
  return _putenv_s(name, value);
}
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

namespace rv::test {

namespace fs = std::filesystem;

// The seed of a random test: RV_TEST_SEED when set (to repeat a run), else a
// fresh one. While the object lives, every failure of the test names the seed
// (a gtest trace), so a failure seen once can be replayed; it is also printed.
// One seed per test: a second TestSeed in the same test gives the same value.
//
//   const rv::test::TestSeed seed;
//   std::mt19937 random(seed);
class TestSeed {
 public:
  TestSeed() : m_value(PerTest()), m_trace(__FILE__, __LINE__, Text(m_value)) {
    std::printf("random seed: %u (RV_TEST_SEED=%u repeats it)\n", m_value, m_value);
  }
  TestSeed(const TestSeed&) = delete;
  TestSeed& operator=(const TestSeed&) = delete;

  std::uint32_t value() const { return m_value; }
  operator std::uint32_t() const { return m_value; }

 private:
  static std::string Text(std::uint32_t value) {
    return "random seed " + std::to_string(value) + " (RV_TEST_SEED=" + std::to_string(value) +
           " repeats this run)";
  }
  static std::uint32_t PerTest() {
    static std::string lastTest;
    static std::uint32_t lastSeed = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "";
    if (!test.empty() && test == lastTest) return lastSeed;
    const char* fixed = std::getenv("RV_TEST_SEED");
    lastSeed = fixed && *fixed ? static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10))
                               : std::random_device{}();
    lastTest = test;
    return lastSeed;
  }

  std::uint32_t m_value;
  ::testing::ScopedTrace m_trace;
};

// A fresh folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    const char* scratch = std::getenv("RV_TEST_SCRATCH");
    const fs::path base = scratch ? fs::path(scratch) : fs::temp_directory_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "t";
    for (char& c : name)
      if (c == '/') c = '_';
    m_path = base / (name + "-" + std::to_string(counter++));
    fs::remove_all(m_path);
    fs::create_directories(m_path);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return m_path; }
  fs::path operator/(const std::string& name) const { return m_path / name; }
  // The folder as text, ending with the separator, the form the program joins
  // names to.
  std::string Folder() const {
    return m_path.string() + static_cast<char>(fs::path::preferred_separator);
  }

 private:
  fs::path m_path;
};

// Runs with `dir` as the working directory and puts the old one back.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : m_old(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(m_old); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path m_old;
};

// A summary's text, JSON or log with the data volume's free space taken out:
// it moves with whatever else writes there meanwhile.
inline std::string WithoutFreeSpace(const std::string& text) {
  static const std::regex line(R"(\d+ bytes free)"), field(R"("free": \d+)");
  return std::regex_replace(std::regex_replace(text, line, "N bytes free"), field, "\"free\": 0");
}

// The lock a run takes on its data root, on the folder at `path` (links
// followed).
inline platform::LockAttempt LockFolderAt(const std::string& path) {
  platform::Platform& os = platform::Platform::Default();
  int error = 0;
  const platform::FolderRef folder = os.OpenFolder(path, error);
  if (folder) return os.TryLockFolder(*folder, platform::LockUse::kHold);
  platform::LockAttempt attempt;
  attempt.error = error;
  attempt.message = platform::SystemErrorText(error);
  return attempt;
}

inline std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Runs a shell command (cmd.exe on Windows); returns its exit status and fills
// `output` with what it printed on either stream.
inline int RunCommand(const std::string& command, std::string* output = nullptr) {
#ifdef _WIN32
  // cmd /c drops the outer quotes of a line that starts with one: add a pair.
  std::FILE* pipe = _popen(("\"" + command + " 2>&1\"").c_str(), "rb");
#else
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
#endif
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, got);
#ifdef _WIN32
  const int status = _pclose(pipe);
  if (output) *output = text;
  return status;
#else
  const int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// A path quoted for the shell.
inline std::string Quoted(const std::string& path) {
#ifdef _WIN32
  return "\"" + path + "\"";  // a Windows path holds no double quote
#else
  std::string q = "'";
  for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
#endif
}
inline std::string Quoted(const fs::path& path) { return Quoted(path.string()); }

}  // namespace rv::test
