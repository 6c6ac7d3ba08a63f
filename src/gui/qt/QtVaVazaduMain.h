// TFormVaVazaduMain: the program's one window. It collects the old
// installation's folder, the installation type and the company's short name,
// asks for confirmation and runs the preparation (app/Preparazione.h) on a
// worker thread, following it on the progress bar.
//
// Thread rules: the window lives on the GUI thread. During a run the worker
// only calls Esegui and posts progress; every control is touched on the GUI
// thread. A run cannot outlive the window: closing is refused while it runs,
// and the destructor waits for it.
#pragma once

#include <QWidget>
#include <cstdint>
#include <mutex>

#include "app/Preparazione.h"
#include "gui/Dialogs.h"
#include "support/SupportMsg.h"

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace rv {

class TDC;
class TDirectoryEdit;
class TRadioGroup;

inline constexpr char kConfirmCaption[] = "Conferma operazione";
inline constexpr char kSuccessText[] =
    "Preparazione conclusa con successo. E' ora possibile installare Quorvantelle 3.3.0.";
inline constexpr char kSuccessCaption[] = "Operazione completata";
inline constexpr char kProblemsCaption[] = "Preparazione non completata";
inline constexpr char kBusyText[] =
    "La preparazione dei dati \u00e8 in corso: la finestra si potr\u00e0 chiudere al termine.";

class TFormVaVazaduMain : public QWidget {
  Q_OBJECT

 public:
  explicit TFormVaVazaduMain(QWidget* parent = nullptr);
  ~TFormVaVazaduMain() override;

  // The controls, in declaration order; owned by the window.
  QFrame* Panel1;
  QFrame* Panel2;
  QFrame* Panel3;
  QPushButton* BtnAggiorna;
  TDirectoryEdit* EditS_PercorsoOrigine;
  QLabel* Label1;
  QFrame* Panel4;
  QProgressBar* Progresso;
  TRadioGroup* Check_Installazione;
  TDirectoryEdit* EditS_PercorsoPersonalizzato;
  QFrame* Panel5;
  QLabel* Label2;
  QLineEdit* EditS_DenominazioneBreve;

  // Event handlers. Each runs through RunHandler when Qt calls it; called
  // directly they throw what they raise.
  void FormShow();
  void Check_InstallazioneClick();
  void BtnAggiornaClick();

  // Fills EditS_PercorsoOrigine from the settings (the registry on Windows).
  // Throws "Invalid data type for 'InstallationPath'" for a value that is not
  // a string, leaving the field as it was.
  void LeggiPercorsoInstallazione();

  // Starts the preparation of installation type `tipo` with the fields'
  // texts and returns; the run ends in the background. An unsafe short name
  // is refused (thrown) before anything is touched.
  void PreparaAggiornamento(std::uint8_t tipo);

  bool Running() const { return m_worker != nullptr; }

 signals:
  // A run has ended and its outcome has been shown (for tests and tools).
  void RunEnded(int status);

 protected:
  // The run, on the worker thread: the preparation with the day's log.
  // Tests override it to pace or fake a run. May throw. A class that
  // overrides it must let a run end before its own destructor finishes.
  virtual PreparationSummary Esegui(const PreparationRequest& request,
                                    const ProgressCallback& progress);

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void SetRunning(bool running);
  void PostProgress(const CopyProgress& progress);  // worker thread
  void ShowProgress();
  void EndRun();
  void ShowProblems(const PreparationSummary& summary);

  QtMessagePresenter m_presenter;
  ScopedMessagePresenter m_presenterScope{m_presenter};
  QThread* m_worker = nullptr;
  PreparationSummary m_summary;  // written by the worker, read once it has ended

  std::mutex m_progressMutex;  // guards the two below
  CopyProgress m_progress;     // the latest progress of the run
  bool m_progressPosted = false;
};

// The window of the program, the data module and the report window, set by
// the program's entry for its whole run (null before).
extern TFormVaVazaduMain* FormVaVazaduMain;
extern TDC* DC;

// The bar's value for a progress report: the Shared copy fills it to 90 by
// files done of the total, the regrouping to 99, the end to 100.
int ProgressPercent(const CopyProgress& progress);

// The warning of a run that ended with problems (its details are the run's
// summary); `logFile` is the day's log, "" when unknown.
std::string ProblemsText(const PreparationSummary& summary, const std::string& logFile);

}  // namespace rv
