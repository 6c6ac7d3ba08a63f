/*
 * Packs the report text, with an optional image, into the archive in the report folder, and copies
 * that archive to a chosen target. The copy writes through a replacement file committed only at
 * the end, so any failure returns false with the error code.
 */
#include "report/ReportArchive.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Platform.h"
#include "report/ReportText.h"

namespace rv {

namespace {

// An empty path or a filesystem error counts as not a file.
bool IsFile(const std::string& path) {
  std::error_code ignored;
  return !path.empty() && std::filesystem::is_regular_file(platform::PathOf(path), ignored);
}

}  // namespace

ReportArchive BuildReportArchive(TZip& zip, const std::string& imagePath) {
  const std::string folder = ReportFolder();
  const std::string text = folder + kReportTextFile;
  ReportArchive archive;
  archive.path = folder + kReportArchiveFile;
  zip.ArcName = archive.path;
  zip.Files.clear();
  // Either file is left out when missing, so the archive may hold only the text.
  if (IsFile(imagePath)) zip.Files.push_back(imagePath);
  if (IsFile(text)) zip.Files.push_back(text);
  zip.Overwrite = true;
  // Built needs both the writer's success and the file really present afterwards.
  archive.built = zip.BuildArchive() && IsFile(archive.path);
  return archive;
}

bool SaveReportArchiveAs(const std::string& archive, const std::string& target, int& error) {
  error = 0;
  platform::File from(archive, platform::File::Mode::kRead);
  if (!from.IsOpen()) {
    error = from.OpenError();
    return false;
  }
  const std::optional<platform::FileId> targetId = platform::Platform::Default().GetFileId(target);
  // Saving the archive onto itself counts as done, with nothing written.
  if (targetId && targetId == from.Id()) return true;
  platform::ReplacementFile replacement(target);
  platform::File to = replacement.TakeFile();
  if (!to.IsOpen()) {
    error = to.OpenError();
    return false;
  }
  std::vector<char> block(1 << 16);
  // Reads 64 KiB blocks until Read gives 0, at end of file or on error; Failed() below tells these
  // apart.
  for (size_t got; (got = from.Read(block.data(), block.size())) > 0;) {
    if (!to.Write(block.data(), got)) {
      error = to.Error();
      return false;
    }
  }
  if (from.Failed()) {
    error = from.Error();
    return false;
  }
  // Sync and Close must both succeed before Commit replaces the target.
  if (!to.Sync() || !to.Close()) {
    error = to.Error();
    return false;
  }
  if (!replacement.Commit()) {
    error = replacement.Error();
    return false;
  }
  return true;
}

}  // namespace rv
