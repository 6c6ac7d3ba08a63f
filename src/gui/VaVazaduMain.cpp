#include "gui/VaVazaduMain.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "gui/Dialogs.h"
#include "gui/RunHandler.h"
#include "gui/Texts.h"
#include "platform/Path.h"
#include "support/Log.h"
#include "support/SupportFiles.h"
#include "table/Exception.h"

namespace rv {

// The registry accessor's error.
RV_EXCEPTION_CLASS(ERegistryException, Exception);

TFormVaVazaduMain* FormVaVazaduMain = nullptr;
TDC* DC = nullptr;

namespace {

const char* const kItems[] = {texts::kItemUtente, texts::kItemTutti, texts::kItemPersonalizzato};

// The error a run stopped with, as the report of the stop box shows it: the
// message, the class and the place of the throw on the worker thread.
class RecordedException : public Exception {
 public:
  RecordedException(const std::string& message, std::string className)
      : Exception(message), m_className(std::move(className)) {}
  const char* ClassName() const noexcept override { return m_className.c_str(); }

 private:
  std::string m_className;
};

std::string Count(std::uint64_t value) { return ItalianCount(value); }
std::string Bytes(std::uint64_t value) { return ItalianSize(value); }

std::string Files(std::uint64_t count) { return Count(count) + " file"; }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// "Provincia: 'ROMA' → 'RO'" for every value cut.
std::vector<std::string> CutValues(const CompanyTableReport& table) {
  std::vector<std::string> lines;
  for (const ValueProblem& value : table.values) {
    if (value.unreadable) continue;
    lines.push_back(value.column + ": " + Quoted(value.oldValue) + " \u2192 " +
                    Quoted(value.newValue));
  }
  return lines;
}

std::string ProblemLine(const CopyProblem& problem) {
  // The Italian cause where the system's error is a common one.
  const std::string& reason = problem.cause.empty() ? problem.reason : problem.cause;
  const std::string why = reason.empty() ? "" : " (" + reason + ")";
  switch (problem.kind) {
    case CopyProblem::Kind::kSharedMissing:
      return "Cartella Shared mancante nell'installazione originale: " + problem.source;
    case CopyProblem::Kind::kCopyFailed:
      return "Copia non riuscita: " + problem.source + " \u2192 " + problem.target + why;
    case CopyProblem::Kind::kNotRegularFile:
      return "Non copiato, non \u00e8 un file normale (dispositivo, pipe o socket): " +
             problem.source;
    case CopyProblem::Kind::kBrokenLink:
      return "Collegamento che non porta a nulla, non copiato: " + problem.source + why;
    case CopyProblem::Kind::kUnlistableFolder:
      return "Cartella di cui non si pu\u00f2 leggere il contenuto: " + problem.source + why;
    case CopyProblem::Kind::kLinkLoop:
      return "Collegamento a una cartella gi\u00e0 in copia, non seguito: " + problem.source;
    case CopyProblem::Kind::kTargetInSource:
      return "Cartella in cui si sta copiando, non copiata di nuovo: " + problem.source;
    case CopyProblem::Kind::kOutsideLink:
      return "Collegamento che porta fuori dalla vecchia installazione, non seguito: " +
             problem.source;
    case CopyProblem::Kind::kDataRootLink:
      return "Collegamento nella cartella dei dati, non seguito: " + problem.target;
    case CopyProblem::Kind::kUnreachable:
      return "Cartella che non si pu\u00f2 raggiungere: " + problem.source + why;
  }
  return problem.source + why;
}

// What the company table step did, in a few Italian lines.
std::vector<std::string> CompanyTableDetail(const PreparationSummary& summary) {
  std::vector<std::string> lines;
  const CompanyTableReport& table = summary.companyTable;
  if (table.file.empty()) return lines;
  lines.push_back("Tabella delle ditte: " + platform::DisplayPath(table.file));
  size_t added = 0, changed = 0;
  for (const ColumnChange& column : table.columns) {
    if (column.kind == ColumnChange::Kind::Added) ++added;
    if (column.kind == ColumnChange::Kind::Changed) ++changed;
  }
  if (!table.fileExisted) {
    lines.push_back("  non presente: creata nuova");
  } else if (table.structureDiffered) {
    lines.push_back("  aggiornata alla nuova struttura: " + Count(added) + " campi aggiunti, " +
                    Count(changed) + " modificati");
  } else {
    lines.push_back("  gi\u00e0 nella struttura attuale");
  }
  for (const std::string& cut : CutValues(table)) lines.push_back("  valore troncato: " + cut);
  if (!table.error.empty()) lines.push_back("  non aggiornata: " + table.error);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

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

std::string ConfirmationText(const std::string& itemCaption, const PreparationSummary* plan) {
  std::string text = texts::kConfirmQuestion + itemCaption + "'";
  if (!plan) return text;
  text += "\n\nCartella dei dati: " + platform::DisplayPath(plan->root);
  // The links the run will follow, each to where it leads, and the old
  // installation's links that lead outside it and will not be followed.
  for (const DataRootLink& link : plan->links) {
    text += "\nCollegamento nella cartella dei dati: " + platform::DisplayPath(link.path) +
            " \u2192 " + (link.leadsTo.empty() ? "(nulla)" : platform::DisplayPath(link.leadsTo));
  }
  size_t outside = 0;
  for (const CopyProblem& problem : plan->problems) {
    if (problem.kind != CopyProblem::Kind::kOutsideLink) continue;
    if (++outside <= 3) {
      text += "\nCollegamento che porta fuori dalla vecchia installazione, non seguito: " +
              platform::DisplayPath(problem.source);
    }
  }
  if (outside > 3) text += "\n  e altri " + Count(outside - 3) + ".";
  if (!plan->sharedFound) {
    text +=
        "\nL'installazione originale non contiene la cartella Shared: non sar\u00e0 copiato "
        "nulla.";
  } else {
    text += "\nDa copiare: " + Files(plan->shared.files) + ", " + Bytes(plan->shared.bytes) + ".";
  }
  if (plan->replacedFiles > 0) {
    text += "\nLa cartella dei dati contiene gi\u00e0 dati: " + Files(plan->replacedFiles) + " (" +
            Bytes(plan->replacedBytes) + ") saranno sostituiti dalla copia.";
  }
  if (!plan->regrouped.empty()) {
    text +=
        "\nDocumenti da raggruppare nella cartella della ditta: " + Count(plan->regrouped.size()) +
        ".";
  }
  const CompanyTableReport& table = plan->companyTable;
  text += "\nDenominazione breve nella tabella delle ditte: ";
  text += table.replacesShortName
              ? Quoted(table.previousShortName) + " \u2192 " + Quoted(plan->shortName) + "."
              : Quoted(plan->shortName) + ".";
  const std::vector<std::string> cut = CutValues(table);
  if (!cut.empty()) {
    text += "\nValori che saranno troncati:";
    for (const std::string& line : cut) text += "\n  " + line;
  }
  return text;
}

std::string SuccessNote(const PreparationSummary& summary) {
  const CompanyTableReport& table = summary.companyTable;
  const std::vector<std::string> cut = CutValues(table);
  if (cut.empty() && !table.replacesShortName) return "";
  std::string note = "\n\nNella tabella delle ditte:";
  if (table.replacesShortName) {
    note += "\n  la denominazione breve " + Quoted(table.previousShortName) +
            " \u00e8 stata sostituita da " + Quoted(summary.shortName) + ";";
  }
  if (!cut.empty()) {
    note += "\n  alcuni valori sono stati troncati:";
    for (const std::string& line : cut) note += "\n    " + line;
  }
  return note;
}

std::string ProblemsText(const PreparationSummary& summary, const std::string& logFile) {
  std::string text = "La preparazione dei dati \u00e8 terminata con dei problemi: ";
  text += "i dati non sono pronti per Quorvantelle 3.3.0.\n";
  std::uint64_t notCopied = summary.problemCount;
  if (!summary.sharedFound) {
    text += "\nL'installazione originale non contiene la cartella Shared (" +
            platform::DisplayPath(summary.sharedSource) + "): non \u00e8 stato copiato nulla.";
    if (notCopied > 0) --notCopied;
  }
  if (notCopied > 0) text += "\nFile e cartelle non copiati: " + Count(notCopied) + ".";
  if (!summary.logError.empty()) {
    text += "\n\nIl riepilogo non \u00e8 stato scritto nel registro (" + summary.logError + ").";
  } else if (!logFile.empty()) {
    text += "\n\nIl riepilogo \u00e8 nel registro di oggi:\n" + logFile;
  }
  text += "\n\nI problemi sono elencati nei dettagli. Risolverli e ripetere la preparazione.";
  return text;
}

std::string ProblemsDetails(const PreparationSummary& summary) {
  std::vector<std::string> lines;
  for (const CopyProblem& problem : summary.problems) lines.push_back(ProblemLine(problem));
  if (summary.problemCount > summary.problems.size()) {
    lines.push_back("... e altri " + Count(summary.problemCount - summary.problems.size()) +
                    " problemi (tutti nel registro).");
  }
  const std::vector<std::string> table = CompanyTableDetail(summary);
  if (!table.empty()) {
    lines.emplace_back();
    lines.insert(lines.end(), table.begin(), table.end());
  }
  return Joined(lines);
}

std::string StopText(const PreparationSummary& summary, const std::string& logFile) {
  using Step = PreparationSummary::RunStop::Step;
  const PreparationSummary::RunStop& stop = summary.stop;
  std::string text = summary.dryRun ? "La preparazione dei dati non pu\u00f2 essere eseguita"
                                    : "La preparazione dei dati si \u00e8 interrotta";
  text += ": i dati non sono pronti per Quorvantelle 3.3.0.\n\n";
  const std::string path = Quoted(platform::DisplayPath(stop.path));
  const std::string cause = stop.cause.empty() ? "" : ": " + stop.cause;
  switch (stop.step) {
    case Step::kBusy:
      text += "Un'altra preparazione sta scrivendo nella stessa cartella dei dati " + path +
              ". Attendere che finisca.";
      break;
    case Step::kDataRoot:
      text += "Non \u00e8 stato possibile creare la cartella dei dati " + path + cause + ".";
      break;
    case Step::kCopy:
      text += "La copia si \u00e8 fermata su " + path + cause + ".";
      break;
    case Step::kCompanyTable:
      text +=
          "La tabella delle ditte " + path + " non si pu\u00f2 leggere o aggiornare" + cause + ".";
      break;
    case Step::kSave:
      text += "La tabella delle ditte " + path + " non si pu\u00f2 salvare" + cause + ".";
      break;
    default:
      text += "Errore: " +
              ExceptionDisplayText(summary.error.empty() ? texts::kUnknownError : summary.error);
      break;
  }
  if (!summary.dryRun) {
    if (summary.shared.files > 0 && !summary.sharedTarget.empty()) {
      text += "\n\nGi\u00e0 copiati: " + Files(summary.shared.files) + " in " +
              platform::DisplayPath(summary.sharedTarget) +
              ". Restano dove sono; una nuova preparazione li sostituisce.";
    } else {
      text += "\n\nNon \u00e8 stato copiato nulla.";
    }
    const std::string log = summary.logFile.empty() ? logFile : summary.logFile;
    if (!summary.logError.empty()) {
      text += "\n\nIl riepilogo non \u00e8 stato scritto nel registro (" + summary.logError + ").";
    } else if (!log.empty()) {
      text += "\n\nIl riepilogo \u00e8 nel registro di oggi:\n" + platform::DisplayPath(log);
    }
  }
  text +=
      "\n\nCosa fare: risolvere la causa indicata e ripetere la preparazione. Se il problema "
      "resta, premere \"";
  text += texts::kReportButton;
  text += "\" e inviare il rapporto all'assistenza Sorvelta.";
  return text;
}

std::string StopDetails(const PreparationSummary& summary) {
  std::vector<std::string> lines;
  lines.push_back("Messaggio del programma: " + summary.error);
  for (const CopyProblem& problem : summary.problems) lines.push_back(ProblemLine(problem));
  const std::vector<std::string> table = CompanyTableDetail(summary);
  if (!table.empty()) {
    lines.emplace_back();
    lines.insert(lines.end(), table.begin(), table.end());
  }
  return Joined(lines);
}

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

TFormVaVazaduMain::TFormVaVazaduMain(MainView& view, InstallationPathReader& settings)
    : m_view(view), m_settings(settings) {
  m_view.SetEnabled(MainControl::kPercorsoPersonalizzato, m_view.ItemIndex() == 2);
  m_view.SetProgress(0);
}

TFormVaVazaduMain::~TFormVaVazaduMain() {
  if (m_worker.joinable()) m_worker.join();
}

PreparationRequest TFormVaVazaduMain::Request(std::uint8_t tipo) const {
  PreparationRequest request;
  request.percorsoOrigine = m_view.Text(MainControl::kPercorsoOrigine);
  request.tipoInstallazione = tipo;
  request.percorsoPersonalizzato = m_view.Text(MainControl::kPercorsoPersonalizzato);
  request.denominazioneBreve = m_view.Text(MainControl::kDenominazioneBreve);
  return request;
}

void TFormVaVazaduMain::FormShow() { LeggiPercorsoInstallazione(); }

void TFormVaVazaduMain::LeggiPercorsoInstallazione() {
  const InstallationPathValue value = m_settings.Read();
  switch (value.kind) {
    case InstallationPathValue::Kind::kMissing:
      m_view.SetText(MainControl::kPercorsoOrigine, "");
      return;
    case InstallationPathValue::Kind::kOtherType:
      Raise<ERegistryException>(FormatText("Invalid data type for '%s'", {kInstallationPathValue}));
    case InstallationPathValue::Kind::kString:
      m_view.SetText(MainControl::kPercorsoOrigine, value.text);
      return;
  }
}

void TFormVaVazaduMain::Check_InstallazioneClick() {
  if (Busy()) return;
  if (m_view.ItemIndex() == 2) {
    m_view.SetEnabled(MainControl::kPercorsoPersonalizzato, true);
  } else {
    m_view.SetEnabled(MainControl::kPercorsoPersonalizzato, false);
    m_view.SetText(MainControl::kPercorsoPersonalizzato, "");
  }
}

void TFormVaVazaduMain::BtnAggiornaClick() {
  if (m_state != State::kIdle || Busy()) return;
  const int index = m_view.ItemIndex();
  if (index < 0 || index > 2) return;
  const PreparationRequest request = Request(static_cast<std::uint8_t>(index));
  // Refused here, before anything is touched (the preparation checks again).
  TPreparazione::VerificaRichiesta(request);
  m_state = State::kConfirming;
  m_tipo = static_cast<std::uint8_t>(index);
  StartWorker(request, true);
}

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

void TFormVaVazaduMain::PreparaAggiornamento(std::uint8_t tipo) {
  if (Busy()) return;
  const PreparationRequest request = Request(tipo);
  TPreparazione::VerificaRichiesta(request);
  m_state = State::kRunning;
  StartWorker(request, false);
}

PreparationSummary TFormVaVazaduMain::Esegui(const PreparationRequest& request, bool dryRun,
                                             const ProgressCallback& progress) {
  return EseguiPreparazione(request, dryRun, progress);
}

void TFormVaVazaduMain::StartWorker(PreparationRequest request, bool dryRun) {
  {
    std::lock_guard lock(m_progressMutex);
    m_progress = CopyProgress{};
    m_progressPosted = false;
  }
  m_dryRun = dryRun;
  m_outcome = std::make_shared<Outcome>();
  m_view.SetProgress(0);
  SetRunning(true);
  m_worker = std::thread([this, request = std::move(request), dryRun, outcome = m_outcome] {
    // Nothing may escape the thread: whatever is thrown becomes the error.
    try {
      ProgressCallback progress;
      if (!dryRun) progress = [this](const CopyProgress& step) { PostProgress(step); };
      outcome->summary = Esegui(request, dryRun, progress);
    } catch (const std::exception& error) {
      outcome->summary.error = *error.what() ? error.what() : texts::kUnknownError;
    } catch (...) {
      outcome->summary.error = texts::kUnknownError;
    }
    if (!outcome->summary.error.empty()) outcome->thrown = LastThrowRecord();
    // The object may be gone when the task runs: it then finds no outcome.
    std::weak_ptr<Outcome> mine = outcome;
    m_view.Ui().Post([this, mine] {
      if (const auto current = mine.lock(); current && current == m_outcome)
        RunHandler([this] { WorkerEnded(); });
    });
  });
}

void TFormVaVazaduMain::SetRunning(bool running) {
  m_view.SetEnabled(MainControl::kAggiorna, !running);
  m_view.SetEnabled(MainControl::kPercorsoOrigine, !running);
  m_view.SetEnabled(MainControl::kInstallazione, !running);
  m_view.SetEnabled(MainControl::kPercorsoPersonalizzato, !running && m_view.ItemIndex() == 2);
  m_view.SetEnabled(MainControl::kDenominazioneBreve, !running);
  m_view.SetBusy(running);
}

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

void TFormVaVazaduMain::ShowProgress() {
  CopyProgress progress;
  {
    std::lock_guard lock(m_progressMutex);
    progress = m_progress;
    m_progressPosted = false;
  }
  if (Busy() && !m_dryRun) m_view.SetProgress(ProgressPercent(progress));
}

void TFormVaVazaduMain::WorkerEnded() {
  if (!m_worker.joinable()) return;
  m_worker.join();
  const std::shared_ptr<Outcome> outcome = std::move(m_outcome);
  SetRunning(false);
  if (m_dryRun) {
    Confirm(outcome->summary, m_tipo);
  } else {
    EndRun(std::move(*outcome));
  }
}

void TFormVaVazaduMain::Confirm(const PreparationSummary& plan, std::uint8_t tipo) {
  if (plan.Status() == 2) {
    // The run would stop: say why now, with nothing touched.
    m_state = State::kIdle;
    MessageBoxContent box;
    box.text = StopText(plan, "");
    box.caption = texts::kStoppedCaption;
    box.flags = kMbOk | kMbIconError;
    box.details = StopDetails(plan);
    CurrentDialogs().ShowBox(box);
    if (onConfirmationEnded) onConfirmationEnded();
    return;
  }
  MessageBoxContent box;
  box.text = ConfirmationText(kItems[tipo], &plan);
  box.caption = texts::kConfirmCaption;
  box.flags = kMbYesNo | kMbIconQuestion;
  if (CurrentDialogs().ShowBox(box) == kIdYes) {
    m_state = State::kIdle;
    PreparaAggiornamento(tipo);
    return;
  }
  m_state = State::kIdle;
  if (onConfirmationEnded) onConfirmationEnded();
}

void TFormVaVazaduMain::EndRun(Outcome outcome) {
  const PreparationSummary& summary = outcome.summary;
  const int status = summary.Status();
  MessageBoxContent box;
  if (status == 0) {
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
  if (status == 1) {
    m_view.SetProgress(100);
    box.text = ProblemsText(summary, DisplayedLogFile());
    box.caption = texts::kProblemsCaption;
    box.flags = kMbOk | kMbIconWarning;
    box.details = ProblemsDetails(summary);
    CurrentDialogs().ShowBox(box);
  } else {
    m_view.SetProgress(0);
    box.text = StopText(summary, DisplayedLogFile());
    box.caption = texts::kStoppedCaption;
    box.flags = kMbOk | kMbIconError;
    box.details = StopDetails(summary);
    box.extraButtons.push_back({kIdReport, texts::kReportButton});
    if (CurrentDialogs().ShowBox(box) == kIdReport) {
      const RecordedException error(
          summary.error, outcome.thrown.className.empty() ? "Exception" : outcome.thrown.className);
      ReportException(StopReportRequest(error, outcome.thrown));
    }
  }
  if (onRunEnded) onRunEnded(status);
}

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
