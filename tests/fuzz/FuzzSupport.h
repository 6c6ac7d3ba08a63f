// Helpers shared by the fuzz targets.
//
// A target runs one input at a time in one process. What it must hand to an API
// that only reads files goes into a scratch folder of the process, reused for
// every input; it lies in /dev/shm when there is one, so that the many small
// writes and flushes of a run never reach a disk.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace rv::fuzz {

namespace fs = std::filesystem;

class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code error;
    const fs::path shm = "/dev/shm";
    const fs::path base = fs::is_directory(shm, error) ? shm : fs::temp_directory_path();
    m_path = base / ("rv-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(m_path, error);
    fs::create_directories(m_path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// The folder of this process, made on first use and removed at exit.
inline const fs::path& Scratch() {
  static const ScratchFolder folder;
  return folder.Path();
}

inline void WriteBytes(const fs::path& file, const uint8_t* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
    std::abort();
  }
}

inline std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Points the user folders the program may touch at the scratch folder, so that
// nothing a target runs writes below the real home.
inline void IsolateUserFolders() {
  const std::string base = Scratch().string();
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"})
    ::setenv(name, (base + "/" + name).c_str(), 1);
}

// `bytes` with every byte outside printable ASCII as \xNN, for messages.
inline std::string Printable(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// A broken invariant: says which and aborts, so libFuzzer keeps the input.
[[noreturn]] inline void Fail(std::string_view what) {
  std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace rv::fuzz
