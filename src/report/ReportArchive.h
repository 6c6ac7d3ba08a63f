// The report archive "Excp.exc" of the debug folder, as the report window's
// "Salva" and "Invia" and the batch command's report build it.
#pragma once

#include <string>

#include "report/Zip.h"

namespace rv {

struct ReportArchive {
  std::string path;    // the debug folder + "Excp.exc"
  bool built = false;  // BuildArchive succeeded and the file exists
};

// Builds the archive with `zip` (its ArcName, Files and Overwrite are set here;
// its OnError and OnProgress are the caller's) from the screenshot at
// `imagePath`, when that is not empty and names a file, and "ExcpText.txt",
// when it is a file, in that order.
ReportArchive BuildReportArchive(TZip& zip, const std::string& imagePath);

// Saves a copy of the archive at `archive` as `target` ("Salva"): written
// beside `target`, flushed and renamed over it, so a failure (a full disk)
// leaves a file that was at `target` as it was and removes only the new one.
// A target that is the archive itself, by any name, is left alone (true).
// False when no copy could be saved, with the system's error code in `error`
// (0 when it gave none).
bool SaveReportArchiveAs(const std::string& archive, const std::string& target, int& error);

}  // namespace rv
