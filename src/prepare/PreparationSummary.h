// What one run of the preparation did (or, for a dry run, would do), and its
// text and JSON renderings. The batch command prints it, the window shows it,
// and every real run appends it to the day's log in the debug folder.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "prepare/Cause.h"
#include "prepare/Registration.h"

namespace rv {

// Where the data go: the per-user folder, the all-users folder, or a folder
// the user names (the window's radio items and the batch command's --type, in
// this order).
enum class InstallationType : std::uint8_t { kCurrentUser = 0, kAllUsers = 1, kCustom = 2 };

// How a run ended (with a plan: would end). Its value is the batch command's
// exit status and the JSON's "status".
enum class RunStatus {
  kSuccess = 0,   // the data are ready
  kProblems = 1,  // finished, with copies that failed or no Shared folder
  kStopped = 2,   // stopped by an error, or the company left unregistered
};

// A copy that did not happen, or a part of the old tree left out.
struct CopyProblem {
  enum class Kind {
    kSharedMissing,     // the old installation has no Shared folder
    kCopyFailed,        // the file could not be copied (reason says why)
    kNotRegularFile,    // a device, pipe or socket: not copied
    kBrokenLink,        // a link that leads nowhere (or an entry that vanished)
    kUnlistableFolder,  // a folder whose entries cannot be read
    kLinkLoop,          // a link back to a folder being copied: not followed
    kTargetInSource,    // a folder the copy is writing into: not read again
    kOutsideLink,       // a link of the old installation that leads outside it: not followed
    kDataRootLink,      // a link in the data root the run may not follow or write through
    kUnreachable,       // a folder that cannot be reached (no permission, gone)
  };
  CopyProblem() = default;
  CopyProblem(Kind aKind, std::string aSource, std::string aTarget, std::string aReason,
              Cause aCause = {})
      : kind(aKind),
        source(std::move(aSource)),
        target(std::move(aTarget)),
        reason(std::move(aReason)),
        cause(std::move(aCause)) {}

  Kind kind = Kind::kCopyFailed;
  std::string source;
  std::string target;
  std::string reason;
  Cause cause;  // the reason as a kind, for the window
};

const char* ProblemKindName(CopyProblem::Kind kind);

// A link that stood below the data root before the run wrote anything: the
// run follows it to where it led then, unless it is refused.
struct DataRootLink {
  std::string path;         // where it stands
  std::string leadsTo;      // the final path of what it leads to; "" when nowhere
  bool folder = false;      // it leads to a folder
  platform::FileId target;  // the identity of what it leads to
  std::string refusal;      // why the run may not go on with it (Italian); "" when it may
};

// Counters of one tree or file copy.
struct CopyStats {
  std::uint64_t files = 0;  // copied (dry run: would be copied)
  std::uint64_t bytes = 0;
  std::uint64_t unchanged = 0;  // source and target were one file: nothing written
  std::uint64_t kept = 0;       // target present and not to be replaced
  std::uint64_t failed = 0;     // problems met on the way
  CopyStats& operator+=(const CopyStats& other);
};

// One regrouped document folder or yearly file.
struct RegroupItem {
  std::string name;  // "FT", "FT2010.dat", "AltroFatture.DAT"
  bool folder = false;
  CopyStats stats;
};

// The message of a run stopped by an error that gave none (the window says it
// in its own words).
inline constexpr char kUnknownErrorMessage[] = "unknown error";

struct PreparationSummary {
  // What was asked.
  bool dryRun = false;
  std::string origin;
  InstallationType type = InstallationType::kCurrentUser;
  std::string customFolder;
  std::string shortName;

  // Where it went (filled once the data root is known).
  std::string root;
  std::string sharedSource;
  std::string sharedTarget;
  std::string companyFolder;

  // The links below the data root, found before anything was written.
  std::vector<DataRootLink> links;

  bool sharedFound = false;
  CopyStats shared;
  // Files of the Shared copy whose target was already there and was (would be)
  // replaced, and the bytes they held: the data root already held data.
  std::uint64_t replacedFiles = 0;
  std::uint64_t replacedBytes = 0;
  std::vector<RegroupItem> regrouped;
  CopyStats regroupedTotal;
  // The years of the yearly files looked for (FT, DT, PV + year + ".dat");
  // 0 when the run stopped before.
  int firstYear = 0;
  int lastYear = 0;

  // Files the run read back after writing them and found equal to their
  // originals, which did not change meanwhile (a plan: none).
  std::uint64_t verifiedFiles = 0;
  std::uint64_t verifiedBytes = 0;

  // The room the run needs on the data root's volume, and the room there is;
  // `volume` empty when it could not be read.
  struct Space {
    std::string volume;
    std::uint64_t needed = 0;  // what the copies and the company table write, with the margin
    std::uint64_t free = 0;
    bool fits = true;  // false: the run is refused
  };
  Space space;

  bool registrationRan = false;  // the company table was loaded (or planned) for registration
  // What happened (would happen) to the company table; its `file` is empty when
  // the run did not get that far.
  CompanyTableOutcome companyTable;

  // The first problems, named; problemCount counts them all.
  static constexpr size_t kMaxNamedProblems = 200;
  std::vector<CopyProblem> problems;
  std::uint64_t problemCount = 0;

  std::string error;          // the message that stopped the run; "" when it ran to its end
  bool dataRootBusy = false;  // another run held the data root's lock: nothing was touched

  // Where and why the run stopped (would stop), for the window's explanation;
  // set whenever `error` is.
  struct RunStop {
    enum class Step {
      kNone,          // the run went to its end
      kRefused,       // a refusal of TPreparazione::VerificaRichiesta: nothing touched
      kBusy,          // another run holds the data root: nothing touched
      kDataRoot,      // the data root cannot be created (or locked)
      kCopy,          // the copy stopped ("Unable to create directory", ...)
      kCompanyTable,  // Ditta.dat cannot be read or upgraded
      kSave,          // Ditta.dat cannot be saved
      kOther,
    };
    Step step = Step::kNone;
    std::string path;  // the file or folder that failed ("" when none)
    Cause cause;
  };
  RunStop stop;

  std::string logFile;   // the day's log the summary was appended to ("" when none)
  std::string logError;  // why the summary could not be appended to the log
  platform::ErrorCause logCause = platform::ErrorCause::kOther;  // the same as a kind

  void AddProblem(CopyProblem problem);
  // The data are ready only with the company registered: a run that went to
  // its end with the company table left as it was (its report's `error` says
  // why) stopped too, whatever it copied.
  RunStatus Status() const;
  // Where and why the run stopped (would stop): `stop`, or for a run that went
  // to its end without registering the company, the step of the company
  // table that failed (kCopy when the table could not be copied, with the
  // copy's cause).
  RunStop Stopped() const;
};

// What the user can do about a stop: chosen by its cause first (a full disk
// wants space, whichever step met it), then by its step.
enum class Remedy : std::uint8_t {
  kWait,               // another run holds the data root
  kFreeSpace,          // the disk, or the user's share of it, is full
  kGetPermission,      // no permission to write
  kWritableDisk,       // the data root is on a read-only disk
  kCloseProgram,       // another program holds the file
  kCheckDevice,        // the disk or the network failed, or is not ready
  kConnectDrive,       // the drive or folder is not there
  kOtherFolder,        // the name or the path cannot be used there
  kRemoveLink,         // a link stands where none is followed
  kCorrectRequest,     // refused: the message says what to change
  kFixDataRoot,        // the data root cannot be made, for a cause not known
  kFixCopy,            // the copy stopped, for a cause not known
  kCheckCompanyTable,  // the old company table is damaged or unknown
  kFixSave,            // the company table cannot be saved, for a cause not known
  kAskSupport,         // an error the program did not foresee
};

// A stop (with a plan: the stop foreseen) as both front ends explain it, the
// window in Italian and the batch command in English: the facts, worked out
// once from the summary, without words.
struct StopFacts {
  using Step = PreparationSummary::RunStop::Step;
  Step step = Step::kNone;  // as PreparationSummary::Stopped() gives it
  std::string path;         // the file or folder that failed ("" when none)
  Cause cause;
  Remedy remedy = Remedy::kAskSupport;
  bool dryRun = false;
  // The run may have written into the data root: false for a plan, a refusal
  // and a data root another run holds, where nothing was touched.
  bool touched = false;
  // The machine stopped it (the disk, permissions, a file in use, the network,
  // another run), not a fault of the program.
  bool machine = false;
  // What the run had copied when it stopped, and where to, is the summary's
  // (shared and sharedTarget, regroupedTotal and companyFolder).
};
StopFacts StopFactsOf(const PreparationSummary& summary);

// A count as an Italian reader writes it ("1.234"), and a size ("120,5 MB",
// "812 byte"), as the window and the messages give them.
std::string ItalianCount(std::uint64_t value);
std::string ItalianSize(std::uint64_t bytes);

// "refused", "busy", "data-root", "copy", "company-table", "save", "other";
// "" for kNone.
const char* StopStepName(PreparationSummary::RunStop::Step step);

// The summary as lines of text (no line ends), for the console and the log.
std::vector<std::string> SummaryLines(const PreparationSummary& summary);
std::string SummaryText(const PreparationSummary& summary);  // lines joined with '\n'

// The summary as one JSON object; invalid UTF-8 in names becomes U+FFFD.
std::string SummaryJson(const PreparationSummary& summary, int indent = 2);

// Appends the summary to the day's log in the debug folder. Never throws: a
// failure is kept in summary.logError.
void AppendSummaryToLog(PreparationSummary& summary);

}  // namespace rv
