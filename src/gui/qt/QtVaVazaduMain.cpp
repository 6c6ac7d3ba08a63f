#include "gui/VaVazaduMain.h"

#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QThread>
#include <algorithm>
#include <utility>

#include "gui/Controls.h"
#include "gui/RunHandler.h"
#include "support/Log.h"
#include "support/SupportFiles.h"
#include "table/Exception.h"

namespace rv {

// The registry accessor's error.
RV_EXCEPTION_CLASS(ERegistryException, Exception);

TFormVaVazaduMain* FormVaVazaduMain = nullptr;
TDC* DC = nullptr;

namespace {

constexpr int kClientWidth = 462;
constexpr int kClientHeight = 271;

std::string UnknownError() { return "Errore imprevisto"; }

}  // namespace

int ProgressPercent(const CopyProgress& progress) {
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
  return 0;
}

std::string ProblemsText(const PreparationSummary& summary, const std::string& logFile) {
  std::string text = "La preparazione dei dati \u00e8 terminata con dei problemi: ";
  text += "i dati non sono pronti per Quorvantelle 3.3.0.\n";
  std::uint64_t notCopied = summary.problemCount;
  if (!summary.sharedFound) {
    text += "\nL'installazione originale non contiene la cartella Shared (" + summary.sharedSource +
            "): non \u00e8 stato copiato nulla.";
    if (notCopied > 0) --notCopied;
  }
  if (notCopied > 0) {
    text += "\nFile e cartelle non copiati: " + std::to_string(notCopied) + ".";
  }
  if (!summary.logError.empty()) {
    text += "\n\nIl riepilogo non \u00e8 stato scritto nel registro (" + summary.logError + ").";
  } else if (!logFile.empty()) {
    text += "\n\nIl riepilogo \u00e8 nel registro di oggi:\n" + logFile;
  }
  text += "\n\nI problemi sono elencati nei dettagli. Risolverli e ripetere la preparazione.";
  return text;
}

TFormVaVazaduMain::TFormVaVazaduMain(QWidget* parent) : QWidget(parent) {
  setObjectName("FormVaVazaduMain");
  setWindowTitle(QStringLiteral("Preparazione aggiornamento Quorvantelle 3.3"));
  // A dialog border: fixed size, no minimise or maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFont(FormFont());
  setFixedSize(kClientWidth, kClientHeight);
  CreateControls();
}

TFormVaVazaduMain::~TFormVaVazaduMain() {
  if (m_worker) m_worker->wait();
  delete m_worker;
}

void TFormVaVazaduMain::CreateControls() {
  Panel1 = MakePanel(this, "Panel1", {0, 235, 462, 36}, PanelBevel::kNone);
  Panel2 = MakePanel(this, "Panel2", {0, 0, 462, 47}, PanelBevel::kRaisedInLoweredOut);
  Panel3 = MakePanel(Panel1, "Panel3", {346, 0, 116, 36}, PanelBevel::kNone);

  BtnAggiorna = new QPushButton(QStringLiteral("Aggiorna!"), Panel3);
  BtnAggiorna->setObjectName("BtnAggiorna");
  BtnAggiorna->setGeometry(2, 3, 112, 32);
  QFont bold = BtnAggiorna->font();
  bold.setBold(true);
  BtnAggiorna->setFont(bold);

  EditS_PercorsoOrigine = new TDirectoryEdit(FolderDialogKind::kNative, Panel2);
  EditS_PercorsoOrigine->setObjectName("EditS_PercorsoOrigine");
  EditS_PercorsoOrigine->setGeometry(164, 12, 288, 21);
  EditS_PercorsoOrigine->SetDialogCaption(QStringLiteral("Percorso installazione originale"));

  Label1 = new QLabel(QStringLiteral("Percorso installazione originale"), Panel2);
  Label1->setObjectName("Label1");
  Label1->move(9, 15);
  Label1->adjustSize();

  Panel4 = MakePanel(this, "Panel4", {0, 194, 462, 41}, PanelBevel::kRaisedInLoweredOut);
  Progresso = new QProgressBar(Panel4);
  Progresso->setObjectName("Progresso");
  Progresso->setGeometry(10, 9, 444, 23);
  Progresso->setRange(0, 100);
  Progresso->setValue(0);
  Progresso->setTextVisible(false);

  Check_Installazione = new TRadioGroup(this);
  Check_Installazione->setObjectName("Check_Installazione");
  Check_Installazione->setTitle(QStringLiteral("Tipologia installazione"));
  Check_Installazione->setGeometry(0, 47, 462, 106);
  Check_Installazione->SetItems({QStringLiteral("Utente corrente"),
                                 QStringLiteral("Tutti gli utenti"),
                                 QStringLiteral("Personalizzato")});
  Check_Installazione->SetItemIndex(0);

  // Over the radio group, beside its third item.
  EditS_PercorsoPersonalizzato = new TDirectoryEdit(FolderDialogKind::kQt, this);
  EditS_PercorsoPersonalizzato->setObjectName("EditS_PercorsoPersonalizzato");
  EditS_PercorsoPersonalizzato->setGeometry(110, 123, 343, 21);
  EditS_PercorsoPersonalizzato->SetDialogCaption(QStringLiteral("Percorso personalizzato"));
  EditS_PercorsoPersonalizzato->setEnabled(false);
  EditS_PercorsoPersonalizzato->raise();

  Panel5 = MakePanel(this, "Panel5", {0, 153, 462, 41}, PanelBevel::kRaisedInLoweredOut);
  Label2 = new QLabel(QStringLiteral("Denominazione breve azienda"), Panel5);
  Label2->setObjectName("Label2");
  Label2->move(10, 13);
  Label2->adjustSize();
  EditS_DenominazioneBreve = new QLineEdit(Panel5);
  EditS_DenominazioneBreve->setObjectName("EditS_DenominazioneBreve");
  EditS_DenominazioneBreve->setGeometry(164, 10, 288, 21);

  // Tab order: the button's panel first, then the top panel, the radio group,
  // the custom folder and the short name's panel.
  QWidget::setTabOrder(BtnAggiorna, EditS_PercorsoOrigine);
  QWidget* previous = EditS_PercorsoOrigine;
  for (int i = 0; i < Check_Installazione->Items().size(); ++i) {
    QWidget::setTabOrder(previous, Check_Installazione->Button(i));
    previous = Check_Installazione->Button(i);
  }
  QWidget::setTabOrder(previous, EditS_PercorsoPersonalizzato);
  QWidget::setTabOrder(EditS_PercorsoPersonalizzato, EditS_DenominazioneBreve);
  BtnAggiorna->setFocus();

  connect(BtnAggiorna, &QPushButton::clicked, this,
          [this] { RunHandler([this] { BtnAggiornaClick(); }); });
  connect(Check_Installazione, &TRadioGroup::Click, this,
          [this] { RunHandler([this] { Check_InstallazioneClick(); }); });
}

void TFormVaVazaduMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;  // the window system's, not a show()
  if (const QScreen* screen = this->screen()) {
    move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
  }
  RunHandler([this] { FormShow(); });
}

void TFormVaVazaduMain::closeEvent(QCloseEvent* event) {
  if (!Running()) {
    event->accept();
    return;
  }
  // Closing would end the program in the middle of the copy.
  event->ignore();
  ShowBox(this, {kBusyText, windowTitle().toStdString(), kMbOk | kMbIconInformation, {}});
}

void TFormVaVazaduMain::FormShow() { LeggiPercorsoInstallazione(); }

void TFormVaVazaduMain::LeggiPercorsoInstallazione() {
  // On Windows this is HKCU\Software\Sorvelta\Quorvantelle; elsewhere the INI
  // file $XDG_CONFIG_HOME/Sorvelta/Quorvantelle.conf.
  const QSettings settings(QStringLiteral("Sorvelta"), QStringLiteral("Quorvantelle"));
  const QString key = QStringLiteral("InstallationPath");
  if (!settings.contains(key)) {
    EditS_PercorsoOrigine->clear();
    return;
  }
  // A string is what Qt gives for REG_SZ and REG_EXPAND_SZ (not expanded) and
  // for a plain INI value (quote it when it holds a comma). Anything else is
  // not one: a DWORD or QWORD, multi-string or binary value; in an INI file a
  // comma-separated list, an @ByteArray(...), @Variant(...) or other @-typed
  // value, or @Invalid().
  const QVariant value = settings.value(key);
  if (value.typeId() != QMetaType::QString) {
    Raise<ERegistryException>(FormatText("Invalid data type for '%s'", {key.toStdString()}));
  }
  EditS_PercorsoOrigine->setText(value.toString());
}

void TFormVaVazaduMain::Check_InstallazioneClick() {
  if (Check_Installazione->ItemIndex() == 2) {
    EditS_PercorsoPersonalizzato->setEnabled(true);
  } else {
    EditS_PercorsoPersonalizzato->setEnabled(false);
    EditS_PercorsoPersonalizzato->setText(QString());
  }
}

void TFormVaVazaduMain::BtnAggiornaClick() {
  if (Running()) return;
  const int index = Check_Installazione->ItemIndex();
  const QString item = index >= 0 ? Check_Installazione->Items().at(index) : QString();
  const std::string question = "Preparare i dati per l'installazione '" + item.toStdString() + "'";
  if (ShowBox(this, {question, kConfirmCaption, kMbYesNo | kMbIconQuestion, {}}) == kIdYes) {
    PreparaAggiornamento(static_cast<std::uint8_t>(index));
  }
}

void TFormVaVazaduMain::PreparaAggiornamento(std::uint8_t tipo) {
  if (Running()) return;
  PreparationRequest request;
  request.percorsoOrigine = EditS_PercorsoOrigine->text().toStdString();
  request.tipoInstallazione = tipo;
  request.percorsoPersonalizzato = EditS_PercorsoPersonalizzato->text().toStdString();
  request.denominazioneBreve = EditS_DenominazioneBreve->text().toStdString();
  // The short name becomes a folder name: refused here, before anything is
  // written (the preparation checks it again).
  TPreparazione::VerificaDenominazioneBreve(request.denominazioneBreve);

  {
    std::lock_guard lock(m_progressMutex);
    m_progress = CopyProgress{};
    m_progressPosted = false;
  }
  m_summary = PreparationSummary{};
  Progresso->setValue(0);
  m_worker = QThread::create([this, request = std::move(request)] {
    // Nothing may escape the thread: whatever is thrown becomes the error.
    try {
      m_summary = Esegui(request, [this](const CopyProgress& progress) { PostProgress(progress); });
    } catch (const std::exception& error) {
      m_summary.error = *error.what() ? error.what() : UnknownError();
    } catch (...) {
      m_summary.error = UnknownError();
    }
  });
  connect(m_worker, &QThread::finished, this, [this] { RunHandler([this] { EndRun(); }); });
  SetRunning(true);
  m_worker->start();
}

PreparationSummary TFormVaVazaduMain::Esegui(const PreparationRequest& request,
                                             const ProgressCallback& progress) {
  return EseguiPreparazione(request, false, progress);
}

void TFormVaVazaduMain::SetRunning(bool running) {
  BtnAggiorna->setEnabled(!running);
  EditS_PercorsoOrigine->setEnabled(!running);
  Check_Installazione->setEnabled(!running);
  EditS_PercorsoPersonalizzato->setEnabled(!running && Check_Installazione->ItemIndex() == 2);
  EditS_DenominazioneBreve->setEnabled(!running);
  if (running) {
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
  }
}

void TFormVaVazaduMain::PostProgress(const CopyProgress& progress) {
  {
    std::lock_guard lock(m_progressMutex);
    m_progress = progress;
    if (m_progressPosted) return;  // one update pending is enough: it reads the latest
    m_progressPosted = true;
  }
  QMetaObject::invokeMethod(
      this, [this] { ShowProgress(); }, Qt::QueuedConnection);
}

void TFormVaVazaduMain::ShowProgress() {
  CopyProgress progress;
  {
    std::lock_guard lock(m_progressMutex);
    progress = m_progress;
    m_progressPosted = false;
  }
  if (Running()) Progresso->setValue(ProgressPercent(progress));
}

void TFormVaVazaduMain::EndRun() {
  if (!m_worker) return;
  m_worker->wait();
  m_worker->deleteLater();
  m_worker = nullptr;
  PreparationSummary summary = std::move(m_summary);
  m_summary = PreparationSummary{};
  SetRunning(false);

  const int status = summary.Status();
  if (status == 0) {
    Progresso->setValue(100);
    ShowBox(this, {kSuccessText, kSuccessCaption, kMbOk | kMbIconInformation, {}});
    emit RunEnded(status);
    close();
    return;
  }
  if (status == 1) {
    Progresso->setValue(100);
    ShowProblems(summary);
  } else {
    ShowException(summary.error);
  }
  emit RunEnded(status);
}

void TFormVaVazaduMain::ShowProblems(const PreparationSummary& summary) {
  std::string logFile;
  try {
    logFile = QDir::cleanPath(QString::fromStdString(TLog(GetAppSubfolder("Debug")).FileName()))
                  .toStdString();
  } catch (const std::exception&) {
    // The warning goes out without the log's name.
  }
  ShowBox(this, {ProblemsText(summary, logFile), kProblemsCaption, kMbOk | kMbIconWarning,
                 SummaryText(summary)});
}

}  // namespace rv
