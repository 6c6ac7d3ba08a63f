/*
 * Drives the main window's preparation. A click checks the request, runs a dry run on a worker
 * thread to make a plan, asks for confirmation, then runs the real preparation on a new worker and
 * shows the outcome box. The form reaches controls only through MainView. Worker results come back
 * through the view's UiThread Post, and a posted task is dropped when its outcome is no longer
 * m_outcome. m_state goes from kIdle to kConfirming for the plan and kRunning for the copy, then
 * back to kIdle, or to kDone after success; worker progress is merged under m_progressMutex so at
 * most one display update is pending.
 */
#include "gui/VaVazaduMain.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "base/Exception.h"
#include "base/Log.h"
#include "base/SupportFiles.h"
#include "gui/Dialogs.h"
#include "gui/ExceptMessage.h"
#include "gui/RunHandler.h"
#include "gui/Texts.h"
#include "platform/Path.h"
#include "prepare/TreeCopy.h"

namespace rv {

// The registry accessor's error.
RV_EXCEPTION_CLASS(ERegistryException, Exception);

namespace {

// The radio items, in the order of InstallationType.
const char* const kItems[] = {texts::kItemUtente, texts::kItemTutti, texts::kItemPersonalizzato};

bool IsCustom(int itemIndex) { return itemIndex == static_cast<int>(InstallationType::kCustom); }

// The error a run stopped with, as the report of the stop box shows it: the
// message, the class and the place of the throw on the worker thread.
class RecordedException : public Exception {
 public:
  // The stored class name is reported in place of this class's own, so the report names the class
  // the worker threw.
  RecordedException(const std::string& message, std::string className)
      : Exception(message), m_className(std::move(className)) {}
  const char* ClassName() const noexcept override { return m_className.c_str(); }

 private:
  std::string m_className;
};

}  // namespace

// The denominator for the bar and its words: for example, 40 shared files and 10 regrouped files
// give 50 planned files.
PlannedCopy PlannedCopyOf(const PreparationSummary& plan) {
  return {plan.shared.files + plan.regroupedTotal.files,
          plan.shared.bytes + plan.regroupedTotal.bytes};
}

// With a plan, the file and byte fractions are averaged and scaled to 98, which leaves 99 for
// registering and 100 for done. For example, 50 files and 1000 bytes planned, with 25 files and
// 800 bytes copied, give (0.5 + 0.8) / 2 = 0.65, so 63.
int ProgressPercent(const CopyProgress& progress, const PlannedCopy& planned) {
  if (progress.phase == CopyProgress::Phase::kDone) return 100;
  if (progress.phase == CopyProgress::Phase::kRegistering) return 99;
  if (planned.files > 0 || planned.bytes > 0) {
    // A dimension with nothing planned counts as complete, and counts past the plan are capped so
    // the bar never exceeds 98.
    const auto part = [](std::uint64_t done, std::uint64_t total) {
      return total == 0 ? 1.0
                        : static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    };
    const double files = part(progress.runFiles, planned.files);
    const double fraction =
        planned.bytes == 0 ? files : (files + part(progress.runBytes, planned.bytes)) / 2;
    return static_cast<int>(98 * fraction);
  }
  // Without a plan, each phase's done/total fills its own band: 0 to 90 for the shared copy and 90
  // to 99 for regrouping. For example, regrouping at 3 of 6 gives 90 + 4 = 94.
  const auto share = [&](int from, int span) {
    if (progress.total == 0) return from;
    const double part = static_cast<double>(std::min(progress.done, progress.total)) /
                        static_cast<double>(progress.total);
    return from + static_cast<int>(span * part);
  };
  switch (progress.phase) {
    case CopyProgress::Phase::kCopyingShared:
      return share(0, 90);
    case CopyProgress::Phase::kRegrouping:
      return share(90, 9);
    case CopyProgress::Phase::kRegistering:
      return 99;
    case CopyProgress::Phase::kDone:
      return 100;
  }
  // Reached only for a phase outside the listed cases.
  return 0;
}

bool IsMachineStop(const PreparationSummary& summary) { return StopFactsOf(summary).machine; }

// Asks the log of the Debug subfolder for its file name and turns it into the path the user sees.
std::string DisplayedLogFile() {
  try {
    return platform::DisplayPath(TLog(GetAppSubfolder("Debug")).FileName());
  } catch (const std::exception&) {
    return "";  // the box goes out without the log's name
  }
}

// What the worker hands back.
struct TFormVaVazaduMain::Outcome {
  PreparationSummary summary;
  ThrowRecord thrown;  // the worker's last throw, when the run stopped
};

// The custom path field starts enabled only when the selected radio item is the custom one.
TFormVaVazaduMain::TFormVaVazaduMain(MainView& view, InstallationPathReader& settings)
    : m_view(view), m_settings(settings) {
  m_view.SetEnabled(MainControl::kPercorsoPersonalizzato, IsCustom(m_view.ItemIndex()));
  m_view.SetProgress(0);
}

// Joining here keeps the worker from outliving the members and view it uses.
TFormVaVazaduMain::~TFormVaVazaduMain() {
  if (m_worker.joinable()) m_worker.join();
}

// Reads the custom path even for the other types; Check_InstallazioneClick empties it when a
// non-custom item is chosen.
PreparationRequest TFormVaVazaduMain::Request(InstallationType tipo) const {
  PreparationRequest request;
  request.percorsoOrigine = m_view.Text(MainControl::kPercorsoOrigine);
  request.tipoInstallazione = tipo;
  request.percorsoPersonalizzato = m_view.Text(MainControl::kPercorsoPersonalizzato);
  request.denominazioneBreve = m_view.Text(MainControl::kDenominazioneBreve);
  return request;
}

// Only the registry error is handled here; any other exception from reading passes to the caller.
void TFormVaVazaduMain::FormShow() {
  try {
    LeggiPercorsoInstallazione();
  } catch (const ERegistryException& error) {
    // Not a fault of the program: the user can type the folder.
    m_view.SetFocus(MainControl::kPercorsoOrigine);
    MessageBoxContent box;
    box.text = error.what();
    box.caption = texts::kProgramName;
    box.flags = kMbOk | kMbIconWarning;
    CurrentDialogs().ShowBox(box);
  }
}

// Every kind sets the field first, so an unusable value leaves it empty rather than stale;
// kOtherType then raises the error that FormShow shows as a warning.
void TFormVaVazaduMain::LeggiPercorsoInstallazione() {
  const InstallationPathValue value = m_settings.Read();
  switch (value.kind) {
    case InstallationPathValue::Kind::kMissing:
      m_view.SetText(MainControl::kPercorsoOrigine, "");
      return;
    case InstallationPathValue::Kind::kOtherType:
      m_view.SetText(MainControl::kPercorsoOrigine, "");
      Raise<ERegistryException>(texts::kInstallationPathNotText);
    case InstallationPathValue::Kind::kString:
      m_view.SetText(MainControl::kPercorsoOrigine, value.text);
      return;
  }
}

// Leaving the custom item empties its path, so a later request carries none.
void TFormVaVazaduMain::Check_InstallazioneClick() {
  if (Busy()) return;
  if (IsCustom(m_view.ItemIndex())) {
    m_view.SetEnabled(MainControl::kPercorsoPersonalizzato, true);
  } else {
    m_view.SetEnabled(MainControl::kPercorsoPersonalizzato, false);
    m_view.SetText(MainControl::kPercorsoPersonalizzato, "");
  }
}

// Ignored while planning, confirming or running, for example on a second click, and when no valid
// item is selected (an index of -1).
void TFormVaVazaduMain::BtnAggiornaClick() {
  if (m_state != State::kIdle || Busy()) return;
  const int index = m_view.ItemIndex();
  if (index < 0 || index >= static_cast<int>(std::size(kItems))) return;
  const auto tipo = static_cast<InstallationType>(index);
  const PreparationRequest request = Request(tipo);
  // Refused here, before anything is touched (the preparation checks again).
  // The box of the refusal comes after this returns: the focus it gives back
  // is the field to correct.
  try {
    TPreparazione::VerificaRichiesta(request);
  } catch (const EOriginRefused&) {
    m_view.SetFocus(MainControl::kPercorsoOrigine);
    throw;
  } catch (const EDataRootRefused&) {
    m_view.SetFocus(tipo == InstallationType::kCustom ? MainControl::kPercorsoPersonalizzato
                                                      : MainControl::kPercorsoOrigine);
    throw;
  } catch (const Exception&) {
    m_view.SetFocus(MainControl::kDenominazioneBreve);
    throw;
  }
  // Starts the dry run; its plan comes back through WorkerEnded to Confirm.
  m_state = State::kConfirming;
  m_tipo = tipo;
  StartWorker(request, true);
}

// Refuses to close while a worker runs or while the confirmation is pending, since closing would
// cut the work short.
bool TFormVaVazaduMain::CloseQuery() {
  if (!Busy() && m_state != State::kConfirming) return true;
  // Closing would end the program in the middle of the work.
  MessageBoxContent box;
  box.text = texts::kBusyText;
  box.caption = texts::kProgramName;
  box.flags = kMbOk | kMbIconInformation;
  CurrentDialogs().ShowBox(box);
  return false;
}

// Checks the request again before the real run; if the check throws, the state and controls are
// left unchanged.
void TFormVaVazaduMain::PreparaAggiornamento(InstallationType tipo) {
  if (Busy()) return;
  const PreparationRequest request = Request(tipo);
  TPreparazione::VerificaRichiesta(request);
  m_state = State::kRunning;
  StartWorker(request, false);
}

// The worker calls the preparation through this one member.
PreparationSummary TFormVaVazaduMain::Esegui(const PreparationRequest& request, bool dryRun,
                                             const ProgressCallback& progress) {
  return EseguiPreparazione(request, dryRun, progress);
}

// Progress is reset before the thread starts, so a stale pending flag cannot swallow the first
// update. The new Outcome replaces m_outcome, so tasks posted for an earlier run no longer match.
void TFormVaVazaduMain::StartWorker(PreparationRequest request, bool dryRun) {
  {
    std::lock_guard lock(m_progressMutex);
    m_progress = CopyProgress{};
    m_progressPosted = false;
  }
  m_dryRun = dryRun;
  m_outcome = std::make_shared<Outcome>();
  m_view.SetProgress(0);
  m_view.SetProgressText(dryRun ? texts::kPlanningText : "", "");
  SetRunning(true);
  m_worker = std::thread([this, request = std::move(request), dryRun, outcome = m_outcome] {
    // Nothing may escape the thread: whatever is thrown becomes the error.
    try {
      ProgressCallback progress;
      // A dry run gets no progress callback; its bar shows only the planning text.
      if (!dryRun) progress = [this](const CopyProgress& step) { PostProgress(step); };
      outcome->summary = Esegui(request, dryRun, progress);
    } catch (const std::exception& error) {
      // An exception with an empty message gets the generic text, so a throw always leaves a
      // non-empty error, which decides whether the throw is recorded.
      outcome->summary.error = *error.what() ? error.what() : texts::kUnknownError;
    } catch (...) {
      outcome->summary.error = texts::kUnknownError;
    }
    // Taken on the worker thread, where the throw happened.
    if (!outcome->summary.error.empty()) outcome->thrown = LastThrowRecord();
    // The object may be gone when the task runs: it then finds no outcome.
    std::weak_ptr<Outcome> mine = outcome;
    m_view.Ui().Post([this, mine] {
      if (const auto current = mine.lock(); current && current == m_outcome)
        RunHandler([this] { WorkerEnded(); });
    });
  });
}

// The custom path field is re-enabled only when the custom item is still selected.
void TFormVaVazaduMain::SetRunning(bool running) {
  m_view.SetEnabled(MainControl::kAggiorna, !running);
  m_view.SetEnabled(MainControl::kPercorsoOrigine, !running);
  m_view.SetEnabled(MainControl::kInstallazione, !running);
  m_view.SetEnabled(MainControl::kPercorsoPersonalizzato, !running && IsCustom(m_view.ItemIndex()));
  m_view.SetEnabled(MainControl::kDenominazioneBreve, !running);
  m_view.SetBusy(running);
}

// Runs on the worker thread. The latest report is always stored, but a task is posted only when
// none is pending: 100 reports before the UI runs give one task, which shows the last report.
void TFormVaVazaduMain::PostProgress(const CopyProgress& progress) {
  {
    std::lock_guard lock(m_progressMutex);
    m_progress = progress;
    if (m_progressPosted) return;  // one update pending is enough: it reads the latest
    m_progressPosted = true;
  }
  std::weak_ptr<Outcome> mine = m_outcome;
  m_view.Ui().Post([this, mine] {
    if (const auto current = mine.lock(); current && current == m_outcome) ShowProgress();
  });
}

// The pending flag is cleared under the lock before the update is shown, so the worker's next
// report posts again.
void TFormVaVazaduMain::ShowProgress() {
  CopyProgress progress;
  {
    std::lock_guard lock(m_progressMutex);
    progress = m_progress;
    m_progressPosted = false;
  }
  // Late updates are dropped once the run has ended, and a dry run shows no percentages.
  if (!Busy() || m_dryRun) return;
  m_view.SetProgress(ProgressPercent(progress, m_planned));
  const ProgressWords words = ProgressText(progress, m_planned);
  m_view.SetProgressText(words.status, words.folder);
}

// A second call after the join does nothing.
void TFormVaVazaduMain::WorkerEnded() {
  if (!m_worker.joinable()) return;
  // The outcome's box waits until every other box (the one that says the
  // window cannot close yet, ...) is gone: one keystroke answers one box.
  if (OpenDialogs() > 0) {
    // The retry checks m_outcome again, so it does nothing if another run has started meanwhile.
    std::weak_ptr<Outcome> mine = m_outcome;
    WhenNoDialogOpen(m_view.Ui(), [this, mine] {
      if (const auto current = mine.lock(); current && current == m_outcome)
        RunHandler([this] { WorkerEnded(); });
    });
    return;
  }
  m_worker.join();
  // Moving the outcome out empties m_outcome, so any progress or completion task still queued for
  // this run fails its comparison.
  const std::shared_ptr<Outcome> outcome = std::move(m_outcome);
  SetRunning(false);
  m_view.SetProgressText("", "");
  if (m_dryRun) {
    // The plan's totals are kept as the denominator for the real run's progress.
    m_planned = PlannedCopyOf(outcome->summary);
    Confirm(outcome->summary, m_tipo);
  } else {
    EndRun(std::move(*outcome));
  }
}

void TFormVaVazaduMain::Confirm(const PreparationSummary& plan, InstallationType tipo) {
  // A stopped plan gets the stop box without a log name or report button, and the form returns to
  // idle.
  if (plan.Status() == RunStatus::kStopped) {
    // The run would stop: say why now, with nothing touched.
    m_state = State::kIdle;
    MessageBoxContent box;
    box.text = StopText(plan, "", false);
    box.caption = StopCaption(plan);
    box.flags = kMbOk | kMbIconError;
    box.details = StopDetails(plan);
    CurrentDialogs().ShowBox(box);
    if (onConfirmationEnded) onConfirmationEnded();
    return;
  }
  MessageBoxContent box;
  box.text = ConfirmationText(kItems[static_cast<size_t>(tipo)], &plan);
  box.caption = texts::kConfirmCaption;
  box.flags = kMbYesNo | kMbIconQuestion;
  // Probably not the old installation: Enter must not start the run.
  if (!plan.sharedFound) box.defaultButton = kIdNo;
  if (CurrentDialogs().ShowBox(box) == kIdYes) {
    // The state is set to idle before the run starts, so a throw from the repeated check leaves
    // the form idle; onConfirmationEnded is not called here because the run reports through
    // onRunEnded.
    m_state = State::kIdle;
    PreparaAggiornamento(tipo);
    return;
  }
  m_state = State::kIdle;
  if (onConfirmationEnded) onConfirmationEnded();
}

void TFormVaVazaduMain::EndRun(Outcome outcome) {
  const PreparationSummary& summary = outcome.summary;
  const RunStatus status = summary.Status();
  MessageBoxContent box;
  // On success the bar shows 100, the form becomes kDone, and the window closes after the box and
  // onRunEnded.
  if (status == RunStatus::kSuccess) {
    m_view.SetProgress(100);
    m_state = State::kDone;
    box.text = std::string(texts::kSuccessText) + SuccessNote(summary);
    box.caption = texts::kSuccessCaption;
    box.flags = kMbOk | kMbIconInformation;
    CurrentDialogs().ShowBox(box);
    if (onRunEnded) onRunEnded(status);
    m_view.Close();
    return;
  }
  m_state = State::kIdle;
  m_view.SetProgress(0);  // the data are not ready: the bar shows no progress
  if (status == RunStatus::kProblems) {
    box.text = ProblemsText(summary, DisplayedLogFile());
    box.caption = texts::kProblemsCaption;
    box.flags = kMbOk | kMbIconWarning;
    box.details = ProblemsDetails(summary);
    CurrentDialogs().ShowBox(box);
  } else {
    // Nothing to report when another run simply holds the data root.
    const bool reportButton = summary.stop.step != PreparationSummary::RunStop::Step::kBusy;
    box.text = StopText(summary, DisplayedLogFile(), reportButton);
    box.caption = StopCaption(summary);
    box.flags = kMbOk | kMbIconError;
    box.details = StopDetails(summary);
    if (reportButton) box.extraButtons.push_back({kIdReport, texts::kReportButton});
    if (CurrentDialogs().ShowBox(box) == kIdReport && reportButton) {
      const RecordedException error(
          summary.error, outcome.thrown.className.empty() ? "Exception" : outcome.thrown.className);
      // The machine failed, not the program: the report window says so.
      const Scoped help(ReportHelpSeam, IsMachineStop(summary) ? ReportHelp::kMachineFailure
                                                               : ReportHelp::kProgramFault);
      ReportException(StopReportRequest(error, outcome.thrown));
    }
  }
  if (onRunEnded) onRunEnded(status);
}

// Builds the support report for a stopped run. The function and module are fixed, while the
// throw's class, file, line and address come from the record. ExceptionObject points at `error`,
// so the caller's exception must outlive the use of the request, as the local in EndRun does.
TReportRequest StopReportRequest(const Exception& error, const ThrowRecord& thrown) {
  TReportRequest request;
  request.ExceptionMessage = error.what();
  request.FunctionName = "TFormVaVazaduMain::PreparaAggiornamento";
  request.Line = __LINE__;
  request.Module = "VaVazaduMain.cpp";
  request.ExceptionObject = &error;
  request.ExceptionAddress = thrown.address;
  request.ThrowExceptionName = thrown.className;
  request.ThrowModule = thrown.file;
  request.ThrowLine = std::to_string(thrown.line);
  request.Level = DialogLevel;
  return request;
}

}  // namespace rv
