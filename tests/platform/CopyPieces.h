// A file copy as the run makes one, from the platform's pieces, for the tests
// of those pieces on each system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/Path.h"
#include "platform/Platform.h"

namespace rv::test {

// Copies `name` of `from` to `as` in `to`: the source opened for reading (a
// link not followed), the target created exclusively (with `exact`, given
// `attributes` as they are; else the source's, as a new file gets them), the
// content copied and the target finished. 0 or the first error; `written`
// gets the bytes copied.
inline int CopyAt(const platform::FolderRef& from, const platform::FolderRef& to,
                  const std::string& name, const std::string& as, bool exact = false,
                  std::uint32_t attributes = 0, std::uint64_t* written = nullptr) {
  platform::Platform& os = platform::Platform::Default();
  platform::NodeInfo info;
  int error = 0;
  const std::unique_ptr<platform::OpenFile> in = os.OpenForReading(from, name, false, info, error);
  if (!in) return error;
  std::unique_ptr<platform::OpenFile> out =
      os.CreateExclusive(to, as, exact ? attributes : info.attributes, exact, error);
  if (!out) return error;
  std::uint64_t bytes = 0;
  if (!os.CopyData(*in, *out, info.size, bytes, error)) return error;
  if (written) *written = bytes;
  return os.FinishFile(std::move(out), info.modified, true, error) ? 0 : error;
}

// The same from the path `from` to the path `to`, their folders opened as
// folders the user chose.
inline int CopyBetween(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::uint64_t* written = nullptr) {
  platform::Platform& os = platform::Platform::Default();
  int error = 0;
  const platform::FolderRef source = os.OpenFolder(platform::TextOf(from.parent_path()), error);
  if (!source) return error;
  const platform::FolderRef target = os.OpenFolder(platform::TextOf(to.parent_path()), error);
  if (!target) return error;
  return CopyAt(source, target, platform::TextOf(from.filename()), platform::TextOf(to.filename()),
                false, 0, written);
}

}  // namespace rv::test
