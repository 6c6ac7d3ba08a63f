#include "report/BatchReport.h"

#include <filesystem>
#include <ostream>

#include "platform/Path.h"
#include "report/ReportText.h"
#include "report/Zip.h"
#include "support/Log.h"

namespace rv {

ReportWindowRunner MakeBatchReportWindow(std::ostream& err) {
  return [&err](const TReportRequest& request, const std::string& extended, TReportSender*) {
    DeleteReportFiles();
    for (const std::string& line : WriteReport(request, extended)) err << line << "\n";

    const std::string folder = ReportFolder();
    const std::string text = folder + kReportTextFile;
    TZip zip;
    zip.ArcName = folder + kReportArchiveFile;
    zip.Files = {text};
    zip.Overwrite = true;
    zip.OnError = [&err](TZip&, const std::string& message) { err << message << "\n"; };
    const bool built = zip.BuildArchive();

    const auto normal = [](const std::string& path) {
      return platform::TextOf(platform::PathOf(path).lexically_normal());
    };
    err << "Report text: " << normal(text) << "\n";
    if (built && std::filesystem::exists(platform::PathOf(zip.ArcName)))
      err << "Report archive: " << normal(zip.ArcName) << "\n";
    err << "Log: " << normal(TLog(folder).FileName()) << "\n";
  };
}

}  // namespace rv
