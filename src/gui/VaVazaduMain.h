// TFormVaVazaduMain: what the program's one window decides, for both front
// ends. It collects the old installation's folder, the installation type and
// the company's short name, checks them, works out the plan and asks for
// confirmation with it, runs the preparation (prepare/Preparazione.h) on a worker
// thread following it on the progress bar, and explains how the run ended.
//
// A front end draws the controls (MainView) and forwards the user's events to
// the handlers here, each through RunHandler; it decides nothing.
//
// States: idle -> confirming (the plan is made on the worker, then the box
// asks) -> running -> done (success: the window closes) or back to idle.
//
// Thread rules: the object lives on the UI thread; every MainView call is made
// there. The worker only runs Esegui and posts to the UI thread. A run cannot
// outlive the object: closing is refused while busy, and the destructor waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/Exception.h"
#include "base/SharedModule.h"
#include "gui/InstallationPath.h"
#include "gui/Texts.h"
#include "gui/UiThread.h"
#include "prepare/Preparazione.h"

namespace rv {

enum class MainControl {
  kPercorsoOrigine,         // EditS_PercorsoOrigine (with its browse button)
  kInstallazione,           // Check_Installazione
  kPercorsoPersonalizzato,  // EditS_PercorsoPersonalizzato (with its browse button)
  kDenominazioneBreve,      // EditS_DenominazioneBreve
  kAggiorna,                // BtnAggiorna
};

// The window as the layer sees it. Called on the UI thread only.
class MainView {
 public:
  virtual ~MainView() = default;
  // Text of one of the three edits (UTF-8).
  virtual std::string Text(MainControl edit) const = 0;
  virtual void SetText(MainControl edit, const std::string& text) = 0;
  // The selected radio item; -1 for none.
  virtual int ItemIndex() const = 0;
  virtual void SetEnabled(MainControl control, bool enabled) = 0;
  // Gives the keyboard focus to a control (an edit: its text selected).
  virtual void SetFocus(MainControl control) = 0;
  virtual void SetProgress(int percent) = 0;  // 0..100
  // The words under the bar: what is being done with its counts, and the
  // folder being copied ("" for none), which the front end may shorten in
  // the middle to fit.
  virtual void SetProgressText(const std::string& status, const std::string& folder) = 0;
  virtual void SetBusy(bool busy) = 0;  // the wait cursor
  // Closes the window, which ends the program.
  virtual void Close() = 0;
  virtual UiThread& Ui() = 0;
};

// What a run is expected to copy, by its plan: the totals the bar and the
// words under it measure the run against.
struct PlannedCopy {
  std::uint64_t files = 0;  // the Shared copy's and the regrouping's
  std::uint64_t bytes = 0;
};

class TFormVaVazaduMain {
 public:
  enum class State { kIdle, kConfirming, kRunning, kDone };

  TFormVaVazaduMain(MainView& view, InstallationPathReader& settings);
  virtual ~TFormVaVazaduMain();
  TFormVaVazaduMain(const TFormVaVazaduMain&) = delete;
  TFormVaVazaduMain& operator=(const TFormVaVazaduMain&) = delete;

  // Event handlers. Each throws what it raises: front ends call them through
  // RunHandler, which shows it with the default error display.
  void FormShow();
  void Check_InstallazioneClick();
  // Checks the inputs (a refusal is thrown before anything is touched, with
  // the focus on the field to correct), then makes the plan in the background
  // and asks for confirmation with it.
  void BtnAggiornaClick();
  // The user asks to close the window: true when it may close now; while a
  // plan or a run is under way a box says why not.
  bool CloseQuery();

  // Fills the origin folder from InstallationPath. A missing value empties it;
  // a value that is not a string empties it too and throws an Italian note
  // that says so (FormShow shows it as a warning, with the focus on the field).
  void LeggiPercorsoInstallazione();

  // Starts the run of installation type `tipo` with the fields' texts and
  // returns; the run ends in the background. Refusals are thrown first.
  void PreparaAggiornamento(InstallationType tipo);

  State GetState() const { return m_state; }
  bool Busy() const { return m_worker.joinable(); }
  // The request the fields make for `tipo`.
  PreparationRequest Request(InstallationType tipo) const;

  // Called on the UI thread when a run has ended and its outcome was shown;
  // for tests and tools.
  std::function<void(RunStatus status)> onRunEnded;
  // Called when the confirmation was answered No or could not be asked.
  std::function<void()> onConfirmationEnded;

 protected:
  // The run (or with `dryRun` the plan), on the worker thread. Tests override
  // it to pace or fake a run. Never throws for the run's own errors.
  virtual PreparationSummary Esegui(const PreparationRequest& request, bool dryRun,
                                    const ProgressCallback& progress);

 private:
  struct Outcome;
  void StartWorker(PreparationRequest request, bool dryRun);
  void SetRunning(bool running);
  void PostProgress(const CopyProgress& progress);  // worker thread
  void ShowProgress();
  void WorkerEnded();
  void Confirm(const PreparationSummary& plan, InstallationType tipo);
  void EndRun(Outcome outcome);

  MainView& m_view;
  InstallationPathReader& m_settings;
  State m_state = State::kIdle;
  bool m_dryRun = false;  // the worker makes the plan, not the run
  InstallationType m_tipo = InstallationType::kCurrentUser;
  std::thread m_worker;
  std::shared_ptr<Outcome> m_outcome;  // written by the worker, read once it has ended
  PlannedCopy m_planned;               // the plan of the run under way

  std::mutex m_progressMutex;  // guards the two below
  CopyProgress m_progress;     // the latest progress of the run
  bool m_progressPosted = false;
};

PlannedCopy PlannedCopyOf(const PreparationSummary& plan);

// The bar's value for a progress report. With a plan, both copies fill it to
// 98 by the run's files and bytes against the plan's (each counting half);
// the company table's registration is 99, the end 100. Without one, the
// Shared copy fills it to 90 by files done of the walk's total, the
// regrouping to 99 by its steps.
int ProgressPercent(const CopyProgress& progress, const PlannedCopy& planned = {});

// The stop came from the machine (the disk, permissions, a file in use, the
// network, another run), not from a fault of the program.
bool IsMachineStop(const PreparationSummary& summary);
// The day's log of the program's debug folder, cleaned for display; "" when
// the folder cannot be had.
std::string DisplayedLogFile();

// The report the stop box's button makes: level 0, for the run's error as it
// was thrown on the worker thread (`thrown`, that thread's throw record).
TReportRequest StopReportRequest(const Exception& error, const ThrowRecord& thrown);

}  // namespace rv
