/*
 * Builds the report runner for a run without a screen: it writes the report lines to the error
 * stream, packs an archive with the report text and no image, and prints where the text, the
 * archive and the log lie.
 */
#include "report/BatchReport.h"

#include <ostream>

#include "base/Log.h"
#include "platform/Path.h"
#include "report/ReportArchive.h"
#include "report/ReportText.h"
#include "report/Zip.h"

namespace rv {

ReportWindowRunner MakeBatchReportWindow(std::ostream& err) {
  return [&err](const TReportRequest& request, const std::string& extended, TReportSender*) {
    DeleteReportFiles();
    for (const std::string& line : WriteReport(request, extended)) err << line << "\n";

    const std::string folder = ReportFolder();
    TZip zip;
    zip.OnError = [&err](TZip&, const std::string& message) { err << message << "\n"; };
    // An empty image path adds no image, since IsFile rejects empty paths.
    const ReportArchive archive = BuildReportArchive(zip, "");
    err << "Report text: " << platform::DisplayPath(folder + kReportTextFile) << "\n";
    // The archive line is printed only if the archive was built; the zip's own errors have already
    // gone through OnError.
    if (archive.built) err << "Report archive: " << platform::DisplayPath(archive.path) << "\n";
    err << "Log: " << platform::DisplayPath(TLog(folder).FileName()) << "\n";
  };
}

}  // namespace rv
