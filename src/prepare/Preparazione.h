// The preparation of the data for Quorvantelle 3.3: data root, copy of the old
// Shared tree, regrouping of one company's documents and the registration of
// the company in Ditta.dat. The window and the batch command both run it.
//
// Thread rules: a TPreparazione may run on any thread (the window runs it off
// its UI thread). It changes no process-wide state (no current directory, no
// globals); one object must not be used by two threads at once. The file
// copies of a tree are made by worker threads of its own (PreparationRequest::
// jobs), but the progress callback is called only from the thread that runs
// the preparation, one call at a time, in the walk's order.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "base/SupportSystem.h"
#include "platform/Platform.h"
#include "prepare/PreparationSummary.h"

namespace rv {

class CopyExecutor;
class RunTrees;
struct CopyResult;
struct TreeWalk;
namespace platform {
class FolderLock;
}  // namespace platform

// The inputs of the main window, used as typed.
struct PreparationRequest {
  std::string percorsoOrigine;  // folder of the old installation
  InstallationType tipoInstallazione = InstallationType::kCurrentUser;
  std::string percorsoPersonalizzato;  // the custom folder (InstallationType::kCustom)
  std::string denominazioneBreve;      // the company's short name (UTF-8)
  // The current year, which decides the last yearly files regrouped (this
  // year's and the next's); 0 reads it from the clock. Tests set it.
  int annoCorrente = 0;
  // Files copied at once (1 to kMaxCopyJobs; 1 copies one after the other on
  // the preparation's thread). Several pay off when the old installation is on
  // a server share, where each file waits on the network.
  unsigned jobs = 8;
  // Every copied file read back and compared with the original (see
  // CopyOptions::verify); off for those who need the raw speed.
  bool verify = true;
  // The waits before a copy whose failure may pass is tried again; tests set
  // them to nothing.
  std::vector<std::chrono::milliseconds> retryWaits = {std::chrono::milliseconds(500),
                                                       std::chrono::milliseconds(1000),
                                                       std::chrono::milliseconds(2000)};
};
inline constexpr unsigned kMaxCopyJobs = 64;

struct CopyProgress {
  enum class Phase { kCopyingShared, kRegrouping, kRegistering, kDone };
  Phase phase = Phase::kCopyingShared;
  std::uint64_t done = 0;   // files copied so far (regrouping: steps done)
  std::uint64_t total = 0;  // files the walk of the old tree found to copy (regrouping: steps)
  std::uint64_t bytes = 0;  // bytes copied so far in this phase
  std::string current;      // the file just handled
  // The whole run so far, both copies: files handled (copied or failed) and
  // bytes written, to set against a plan's totals.
  std::uint64_t runFiles = 0;
  std::uint64_t runBytes = 0;
  // The whole run as its plan foresaw it, files and bytes to write (0: no
  // plan), and the seconds left once the rate is steady (-1 before).
  std::uint64_t planFiles = 0;
  std::uint64_t planBytes = 0;
  std::int64_t secondsLeft = -1;
  // A file in use, or a share that dropped a request: the copy waits this
  // many milliseconds before it tries `waitingFor` again (0: no wait).
  std::string waitingFor;
  std::int64_t waitMilliseconds = 0;
};
// Called after every file of the copies (in the regrouping also after each
// folder and yearly name, as a step). An exception it throws stops the run.
using ProgressCallback = std::function<void(const CopyProgress&)>;

inline constexpr char kProductFolder[] = "Quorvantelle3";
// The yearly files regrouped run from this year to the current year plus one.
inline constexpr int kFirstYear = 2006;
// The characters DenominazioneBreve keeps (its field size in the company table).
inline constexpr size_t kMaxShortNameLength = 32;

// Refusals of VerificaRichiesta that name a folder rather than the short name,
// so that a window can point at the field to correct: the old installation's
// folder (missing, not one, not given), and the data root (the custom folder
// not given, or overlapping the old installation).
RV_EXCEPTION_CLASS(EOriginRefused, Exception);
RV_EXCEPTION_CLASS(EDataRootRefused, Exception);

class TPreparazione {
 public:
  explicit TPreparazione(PreparationRequest request, ProgressCallback progress = {});
  ~TPreparazione();

  // The whole run: the checks of VerificaRichiesta, data root, Shared copy,
  // regrouping, registration. Throws the error that stops it (a refusal, a data
  // root that cannot be created or that another run holds, "Unable to create
  // directory", the table engine's errors); Summary() then holds what was done
  // up to there, the message and the step it stopped at (`stop`).
  //
  // While it runs it holds the lock of the data root folder
  // (platform::Platform::TryLockFolder), so two runs into one data root, of
  // one user or of two, of one computer or of two, never interleave; nothing
  // is left in the data root for the lock.
  void PreparaAggiornamento();

  // The same run without touching the disk: the same steps, each worked out
  // instead of done, so the summary tells what the run would copy and regroup
  // and how Ditta.dat would be upgraded. Throws for the same refusals and
  // errors, except that an error of the company table step is only noted in
  // the summary (its `error`, status 2).
  void PianificaAggiornamento();

  const PreparationSummary& Summary() const { return m_summary; }
  PreparationSummary& Summary() { return m_summary; }

  // Data root. The *Dati* forms create the folder when it is missing.
  static StructSysPathInfo LeggiCartellaSpeciale(int folderId);
  static std::string CartellaAppDataUtente();
  static std::string CartellaAppDataComune();
  static std::string CartellaDatiUtente(const std::string& name);
  static std::string CartellaDatiComune(const std::string& name);
  // The data root of a type, ending with '/'. With `create` the per-user folder
  // is created for every type (and the common one for all users); a custom
  // one is `custom` + "/AppData/", neither tested nor created.
  static std::string CartellaDati(InstallationType tipo, const std::string& custom, bool create);

  // The current directory + "/".
  static std::string CartellaCorrente();
  // Entries matching `pattern` (e.g. folder + "/*"), each prefixed by the
  // pattern's folder as written, "." and ".." included; unsorted.
  static std::vector<std::string> ElencoFile(const std::string& pattern);

  // Copies the tree of `origine` into `destinazione` (created as files arrive):
  // the tree is walked first (prepare/TreeCopy.h), then the copies are made.
  // Failures are counted and named in Summary().problems; the copy goes on.
  // Within a run both lie in the run's trees (prepare/ConfinedTree.h); outside a
  // run `origine` is the tree read and the nearest folder of `destinazione`
  // that exists the one written, and a link is followed only where it stays
  // inside `origine`, never back to a folder being copied nor into a folder
  // being written (so a target inside the source is left out of the walk).
  CopyStats CopiaCartella(const std::string& origine, const std::string& destinazione,
                          bool sovrascrivi);

  // Copies folder + name into target + name when that is a file; else nothing.
  CopyStats CopiaFileSeEsiste(const std::string& sorgente, const std::string& destinazione,
                              const std::string& nome);

  // Refuses (throws rv::Exception, in Italian) a request that would name the
  // company differently in its folder and in its table, or write into the old
  // installation: the short name rules (VerificaDenominazioneBreve), then the
  // fields of the folders (VerificaPercorsi), then the folders themselves (the
  // data root may not coincide with the old installation's folder nor lie
  // inside it, nor hold it; links resolved). The message names the one rule
  // broken first. Reads the disk (to resolve links), writes nothing. The
  // window calls it before asking for confirmation; every run calls it first.
  static void VerificaRichiesta(const PreparationRequest& request);

  // Refuses (throws) a short name that cannot name the company alike as a
  // folder on Windows and Linux and in the company table: empty; a character
  // the table's code page (Windows-1252) lacks, or bytes that are not UTF-8;
  // a control character (C0, DEL, C1); a path separator or a character Windows
  // forbids; more than kMaxShortNameLength characters; "." or ".."; the name
  // of a file beside the company folder (Ditta.dat, AltroFatture.DAT, a yearly
  // file), in any case; a reserved device name of Windows (CON, COM1, COM¹,
  // CONIN$, "lpt1.txt", ...); a final dot or blank; a leading blank. One
  // message per rule, naming the first rule broken in that order.
  static void VerificaDenominazioneBreve(const std::string& name);

  // Refuses a request whose folders are not given or cannot be the old
  // installation, naming the field: an empty or blank origin, an origin that
  // does not exist or is not a folder (EOriginRefused); with type 2 an empty
  // or blank custom folder (EDataRootRefused). Without these a run would read
  // and write relative to the current drive's root.
  static void VerificaPercorsi(const PreparationRequest& request);

  // The names regrouped from the data folder, in the order they are copied:
  // for every year from kFirstYear to `annoCorrente` + 1, FT, DT and PV +
  // year + ".dat"; then "AltroFatture.DAT". 0 takes the year from the clock.
  static std::vector<std::string> FileRaggruppati(int annoCorrente = 0);
  // The current year in the local time zone.
  static int AnnoCorrente();

 private:
  // The run, or with `dryRun` its plan: the steps below, in this order, then
  // for a plan the room it needs (CheckSpace).
  void Run(bool dryRun);
  void Begin(bool dryRun);
  void CheckRequest(bool dryRun);
  void OpenRun(bool dryRun);
  TreeWalk WalkShared(bool dryRun);
  void MakeDataRoot(bool dryRun);
  void CopyShared(TreeWalk& walk, bool dryRun);
  void MakeCompanyFolder();
  void Regroup();
  void Register();  // the company table
  void ResolvePaths(bool create);
  static void VerificaCartelle(const std::string& origine, const std::string& root);
  void OpenTrees();
  void SurveyDataRoot();
  void RefuseSharedFolders(const std::vector<platform::FileId>& oldFolders);
  void CreateDataRoot();
  void LockDataRoot();
  // The executor of a run, or for a copy made outside a run one over trees of
  // its own (`trees`, `executor`) around `from` and `to`.
  CopyExecutor& ExecutorFor(const std::string& from, const std::string& to,
                            std::unique_ptr<RunTrees>& trees,
                            std::unique_ptr<CopyExecutor>& executor);
  // Where the run stops, and what it names, if an error comes now.
  void StopsAt(PreparationSummary::RunStop::Step step, std::string path = {}, Cause cause = {});
  void Execute(CopyExecutor& executor, const TreeWalk& walk, bool sovrascrivi, CopyStats& stats);
  // Files copied, and folders read ahead of the walk, at once.
  unsigned Jobs() const { return std::clamp(m_request.jobs, 1u, kMaxCopyJobs); }
  // Reads made at once: a plan only looks files up, and on a share each
  // look-up is a wait on the network, not work, so it waits on more at once.
  unsigned Readers(const CopyExecutor& executor) const;
  void Count(const std::string& from, const std::string& to, const CopyResult& result,
             CopyStats& stats);
  void CheckSpace();
  std::int64_t SecondsLeft() const;
  void TellWait();
  // A progress call; `step` counts one more step of the phase (`done`).
  void TellProgress(CopyProgress::Phase phase, const std::string& current, std::uint64_t bytes,
                    bool step = true);
  // One file copied (or not) by the run: the run's counts, then the progress.
  void TellFile(const std::string& from, const CopyResult& result);

  PreparationRequest m_request;
  ProgressCallback m_progress;
  PreparationSummary m_summary;
  std::unique_ptr<RunTrees> m_trees;         // during a run: the old installation and the data root
  std::unique_ptr<CopyExecutor> m_executor;  // during a run: on the disk, or one that plans
  CopyProgress m_state;                      // the progress reported last
  bool m_tellFiles = false;                  // the tree copy tells each file (the Shared copy)
  std::uint64_t m_regroupSteps = 0;          // progress steps of the regrouping
  std::string m_companyTableKey;             // PathKey of the data root's Ditta.dat
  bool m_companyTableCopied = false;         // the Shared copy brought (would bring) it
  bool m_companyTableCopyFailed = false;     // its copy failed (a problem named already)
  PreparationSummary::RunStop m_stop;        // where the run stops if an error comes now
  std::unique_ptr<platform::FolderLock> m_rootLock;  // held from the first copy to the end
  // What the copies write on the data root's volume: new files, the growth of
  // replaced ones and the largest replacement (written beside its target).
  std::uint64_t m_newBytes = 0;
  std::uint64_t m_growth = 0;
  std::uint64_t m_largestReplacement = 0;
  std::uint64_t m_tableBytes = 0;  // the company table's save
  PreparationSummary m_planned;    // a run's own plan, made before it
  // The old Shared tree as a plan walked it: the run the plan was made for
  // copies from it instead of walking the tree again.
  std::unique_ptr<TreeWalk> m_sharedWalk;
  std::chrono::steady_clock::time_point m_started;  // the first copy of the run
  // A copy's wait before a new try: shown with every progress call until it
  // ends, so that copies ending meanwhile do not hide it.
  struct Wait {
    std::string file;
    std::chrono::milliseconds length{0};
    std::chrono::steady_clock::time_point until;
    bool said = false;  // reported once already: a wait is always said once
  };
  std::mutex m_waitMutex;  // guards m_wait
  Wait m_wait;
  // `progress` with the wait under way, if one is; whether there was one.
  bool AddWait(CopyProgress& progress, bool unsaidOnly);
  // Every folder the data root held before the run (by its survey).
  std::vector<platform::FileId> m_rootFolders;
};

// Runs the preparation (or with `dryRun` its plan) to its end or to the error
// that stops it, and appends the summary to the day's log in the debug folder
// (real runs only: a dry run writes nothing). Never throws for the run's own
// errors: their message is in the summary's `error` (status 2).
PreparationSummary EseguiPreparazione(const PreparationRequest& request, bool dryRun,
                                      ProgressCallback progress = {});

}  // namespace rv
