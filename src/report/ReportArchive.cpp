#include "report/ReportArchive.h"

#include <filesystem>

#include "platform/Path.h"
#include "report/ReportText.h"

namespace rv {

namespace {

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
  if (IsFile(imagePath)) zip.Files.push_back(imagePath);
  if (IsFile(text)) zip.Files.push_back(text);
  zip.Overwrite = true;
  archive.built = zip.BuildArchive() && IsFile(archive.path);
  return archive;
}

}  // namespace rv
