// The report "window" of ruviziziv-cli, where there is no screen: a level 0
// report writes "ExcpText.txt" and the day's log as the window does, prints the
// lines on the error stream, packs "Excp.exc" with the text alone (no
// screenshot to attach) and says where the files are.
#pragma once

#include <iosfwd>

#include "base/SharedModule.h"

namespace rv {

// The runner to put in ReportWindowSeam's place. `err` must outlive it. The
// sender is not called: nothing asked for the report to be sent.
ReportWindowRunner MakeBatchReportWindow(std::ostream& err);

}  // namespace rv
