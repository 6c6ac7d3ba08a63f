/*
 * Builds the Italian texts that the windows show: the progress line, the confirmation before a
 * run, the note after a good run, the texts after a run with problems or a stop, and the messages
 * about the support report. Each public function reads a PreparationSummary, or the progress and
 * the plan, and assembles strings. Helpers in the unnamed namespace share the pieces: counts and
 * sizes in Italian form, quoting, the first-three listing, the sentence about the log, the problem
 * lines and the company table lines. Details are lines joined by newlines.
 */
#include "gui/Texts.h"

#include <algorithm>
#include <vector>

#include "base/Exception.h"
#include "base/SupportFiles.h"
#include "gui/VaVazaduMain.h"
#include "platform/Path.h"
#include "prepare/Cause.h"
#include "report/ReportText.h"

namespace rv {

namespace {

using Step = PreparationSummary::RunStop::Step;

// Every count and size in these texts goes through these two wrappers, so all of them share one
// format.
std::string Count(std::uint64_t value) { return ItalianCount(value); }
std::string Bytes(std::uint64_t value) { return ItalianSize(value); }

std::string Files(std::uint64_t count) { return Count(count) + " file"; }

// Why the log could not be written, in Italian (its own words, in English, are
// in the details).
std::string LogCause(const PreparationSummary& summary) {
  // kOther gives nothing, so the sentence ends without a parenthesis.
  if (summary.logCause == platform::ErrorCause::kOther) return "";
  return std::string(" (") + platform::ErrorCauseText(summary.logCause) + ")";
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Where the summary went: the log it was written to (as shown), or why it
// was not; "" when there is no log to name.
std::string LogSentence(const PreparationSummary& summary, const std::string& shownLog) {
  // A log error comes first: when writing failed, no log path is shown even if one was given.
  if (!summary.logError.empty())
    return "\n\nIl riepilogo non \u00e8 stato scritto nel registro" + LogCause(summary) + ".";
  if (!shownLog.empty()) return "\n\nIl riepilogo \u00e8 nel registro di oggi:\n" + shownLog;
  return "";
}

// At most three of `names` named, one a line after `label`, and the rest counted.
std::string FirstThree(const std::string& label, const std::vector<std::string>& names) {
  std::string text;
  // With five names, three lines follow, then "e altri 2.".
  for (size_t i = 0; i < names.size() && i < 3; ++i) text += "\n" + label + names[i];
  if (names.size() > 3) text += "\n  e altri " + Count(names.size() - 3) + ".";
  return text;
}

// "Provincia: 'ROMA' → 'RO'" for every value cut.
std::vector<std::string> CutValues(const CompanyTableOutcome& table) {
  std::vector<std::string> lines;
  for (const ValueProblem& value : table.values) {
    // Unreadable values are listed on their own in CompanyTableDetail, so only truncated values go
    // here.
    if (value.unreadable) continue;
    lines.push_back(value.column + ": " + Quoted(value.oldValue) + " \u2192 " +
                    Quoted(value.newValue));
  }
  return lines;
}

std::string ProblemLine(const CopyProblem& problem) {
  // The cause in Italian where the system gave a common one; its own words,
  // in the system's language, are in the log.
  const std::string why = problem.cause.Known() ? " (" + CauseText(problem.cause) + ")" : "";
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
      // This kind names the target, the link inside the data folder; every other kind names the
      // source.
      return "Collegamento nella cartella dei dati, non seguito: " + problem.target;
    case CopyProblem::Kind::kUnreachable:
      return "Cartella che non si pu\u00f2 raggiungere: " + problem.source + why;
  }
  // Reached only for a kind value outside the cases above.
  return problem.source + why;
}

// Why the company table was left as it was, in Italian (the engine's own
// message is the details' first line when it stopped the run).
std::string TableErrorLine(const CompanyTableOutcome& table) {
  // A known cause is added only for a failed save; any other failed step gives the bare line.
  if (table.failedStep == CompanyTableStep::kStructure)
    return "  non aggiornata: la sua struttura non si pu\u00f2 convertire in quella nuova";
  if (table.failedStep == CompanyTableStep::kValues)
    return "  non aggiornata: un valore non si pu\u00f2 convertire nel nuovo tipo del campo";
  if (table.failedStep == CompanyTableStep::kSave) {
    return "  non aggiornata: non si pu\u00f2 salvare" +
           (table.cause.Known() ? " (" + CauseText(table.cause) + ")" : std::string());
  }
  return "  non aggiornata";
}

// What the company table step did, in a few Italian lines.
std::vector<std::string> CompanyTableDetail(const PreparationSummary& summary) {
  std::vector<std::string> lines;
  const CompanyTableOutcome& table = summary.companyTable;
  // Without a table file there are no lines at all, so AddCompanyTableDetail adds not even its
  // blank line.
  if (table.file.empty()) return lines;
  lines.push_back("Tabella delle ditte: " + platform::DisplayPath(table.file));
  // A failed copy or read ends the detail here, with no column counts and no values.
  if (table.failedStep == CompanyTableStep::kCopy) {
    lines.push_back(
        "  non copiata dall'installazione originale (vedere sopra): la denominazione breve non "
        "\u00e8 stata scritta");
    return lines;
  }
  if (table.failedStep == CompanyTableStep::kRead) {
    lines.push_back(
        "  non si pu\u00f2 leggere: il file \u00e8 danneggiato o di un formato sconosciuto");
    return lines;
  }
  const ColumnCounts counts = CountColumns(table);
  if (!table.fileExisted) {
    // A dry run always says the table will be created; a real run says created only when the table
    // was registered.
    lines.push_back(summary.dryRun     ? "  non presente: sar\u00e0 creata nuova"
                    : table.registered ? "  non presente: creata nuova"
                                       : "  non presente");
  } else if (table.structureDiffered) {
    // "aggiornata" only for a real run that registered the table; otherwise the structure is still
    // to be updated.
    lines.push_back(std::string(table.registered && !summary.dryRun
                                    ? "  aggiornata alla nuova struttura: "
                                    : "  da aggiornare alla nuova struttura: ") +
                    Count(counts.added) + " campi aggiunti, " + Count(counts.changed) +
                    " modificati");
  } else {
    lines.push_back("  gi\u00e0 nella struttura attuale");
  }
  for (const std::string& cut : CutValues(table)) lines.push_back("  valore troncato: " + cut);
  for (const ValueProblem& value : table.values) {
    if (!value.unreadable) continue;
    lines.push_back("  valore illeggibile: record " +
                    Count(static_cast<std::uint64_t>(value.record)) + ", " + value.column + ": " +
                    Quoted(value.oldValue));
  }
  if (!table.error.empty()) lines.push_back(TableErrorLine(table));
  return lines;
}

// The company table's lines after the others, a blank line between.
void AddCompanyTableDetail(const PreparationSummary& summary, std::vector<std::string>& lines) {
  const std::vector<std::string> table = CompanyTableDetail(summary);
  if (table.empty()) return;
  // The empty string becomes a blank line once Joined puts newlines between lines.
  lines.emplace_back();
  lines.insert(lines.end(), table.begin(), table.end());
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    // A newline goes before every line but the first: no trailing newline, and an empty list gives
    // "".
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// "circa 2 minuti rimanenti".
std::string TimeLeftText(std::int64_t seconds) {
  // Minutes are rounded to the nearest: 89 s gives 1 minute, 90 s gives 2. From 120 minutes hours
  // are rounded the same way, 150 minutes giving 3, so the hour form is always plural.
  if (seconds < 60) return "meno di un minuto rimanente";
  const std::int64_t minutes = (seconds + 30) / 60;
  if (minutes < 120)
    return minutes == 1 ? "circa 1 minuto rimanente"
                        : "circa " + std::to_string(minutes) + " minuti rimanenti";
  return "circa " + std::to_string((minutes + 30) / 60) + " ore rimanenti";
}

std::string SecondsText(std::int64_t milliseconds) {
  // Rounds to tenths and writes them after a comma, dropping ",0": 1250 ms gives "1,3 secondi",
  // and 950 or 1000 ms gives "1 secondo".
  const std::int64_t tenths = (milliseconds + 50) / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "," + std::to_string(tenths % 10);
  return text + (tenths == 10 ? " secondo" : " secondi");
}

// What the user can do about a stop (StopFacts chose it: by its cause first,
// then its step).
std::string NextStep(const StopFacts& stop) {
  const std::string again = ", poi ripetere la preparazione.";
  // Remedies without a text of their own leave the switch and get the general sentence; the
  // company table remedy does not end with the request to repeat the run.
  switch (stop.remedy) {
    case Remedy::kWait:
      return std::string("attendere che l'altra preparazione finisca, poi premere di nuovo \"") +
             texts::kBtnAggiorna + "\".";
    case Remedy::kFreeSpace:
      return "liberare spazio sul disco della cartella dei dati, o scegliere una cartella su un "
             "altro disco" +
             again;
    case Remedy::kGetPermission:
      return "chiedere all'amministratore del computer il permesso di scrivere nella cartella "
             "dei dati, o sceglierne un'altra" +
             again;
    case Remedy::kWritableDisk:
      return "la cartella dei dati \u00e8 su un disco di sola lettura: sceglierne un'altra" + again;
    case Remedy::kCloseProgram:
      return "chiudere il programma che tiene aperto il file (per esempio Quorvantelle, anche "
             "su un altro computer)" +
             again;
    case Remedy::kCheckDevice:
      return "controllare il disco o la connessione di rete della cartella dei dati" + again;
    case Remedy::kConnectDrive:
      return "collegare il disco o l'unit\u00e0 di rete della cartella dei dati, o scegliere "
             "un'altra cartella" +
             again;
    case Remedy::kOtherFolder:
      return "scegliere per i dati un'altra cartella" + again;
    case Remedy::kRemoveLink:
      return "togliere dalla cartella dei dati il collegamento indicato, o scegliere un'altra "
             "cartella" +
             again;
    case Remedy::kCheckCompanyTable:
      return "la tabella delle ditte della vecchia installazione \u00e8 danneggiata o di un "
             "formato che il programma non conosce: non installare Quorvantelle 3.3 e inviare "
             "all'assistenza Sorvelta il registro di oggi.";
    case Remedy::kCorrectRequest:
    case Remedy::kFixDataRoot:
    case Remedy::kFixCopy:
    case Remedy::kFixSave:
    case Remedy::kAskSupport:
      break;
  }
  return "risolvere la causa indicata e ripetere la preparazione.";
}

}  // namespace

ProgressWords ProgressText(const CopyProgress& progress, const PlannedCopy& planned) {
  ProgressWords words;
  // The registering and done phases return a status alone, with an empty folder.
  switch (progress.phase) {
    case CopyProgress::Phase::kCopyingShared:
      words.status = "Copia di Shared: ";
      break;
    case CopyProgress::Phase::kRegrouping:
      words.status = "Documenti della ditta: ";
      break;
    case CopyProgress::Phase::kRegistering:
      words.status = "Aggiornamento della tabella delle ditte";
      return words;
    case CopyProgress::Phase::kDone:
      words.status = "Preparazione terminata";
      return words;
  }
  // "1.234 di 4.210 file, 12,5 MB di 120,5 MB": the run so far, against its plan.
  const auto of = [](const std::string& done, std::uint64_t total, const std::string& text) {
    // A zero total in the plan leaves out the " di" part, and the total shown is the larger of
    // plan and run, so a run past its plan never shows more done than total.
    return total > 0 ? done + " di " + text : done;
  };
  words.status += of(Count(progress.runFiles), planned.files,
                     Count(std::max(planned.files, progress.runFiles))) +
                  " file, " +
                  of(Bytes(progress.runBytes), planned.bytes,
                     Bytes(std::max(planned.bytes, progress.runBytes)));
  // A negative estimate means none, and nothing is added.
  if (progress.secondsLeft >= 0) words.status += ", " + TimeLeftText(progress.secondsLeft);
  if (!progress.waitingFor.empty()) {
    // A file in use or a share that dropped a request: the copy waits, then
    // tries again. Short, to fit beside the button: the file's name only (one
    // still in use at the end is named in full among the problems).
    words.folder = NamePart(progress.waitingFor) + " occupato, nuovo tentativo fra " +
                   SecondsText(std::max<std::int64_t>(progress.waitMilliseconds, 100));
    return words;
  }
  std::string folder = FolderPart(progress.current);
  while (folder.size() > 1 && IsPathSeparator(folder.back())) folder.pop_back();
  words.folder = platform::DisplayPath(folder);
  return words;
}

std::string ConfirmationText(const std::string& itemCaption, const PreparationSummary* plan) {
  std::string text = texts::kConfirmQuestion + itemCaption + "'";
  // Without a plan the text is only the question with the item's caption quoted.
  if (!plan) return text;
  text += "\n\nCartella dei dati: " + platform::DisplayPath(plan->root);
  // The links the run will follow, each to where it leads, and the old
  // installation's links that lead outside it and will not be followed.
  for (const DataRootLink& link : plan->links) {
    text += "\nCollegamento nella cartella dei dati: " + platform::DisplayPath(link.path) +
            " \u2192 " + (link.leadsTo.empty() ? "(nulla)" : platform::DisplayPath(link.leadsTo));
  }
  std::vector<std::string> outside, inUse;
  for (const CopyProblem& problem : plan->problems) {
    // The two checks are independent, so one problem can appear in both lists.
    if (problem.kind == CopyProblem::Kind::kOutsideLink)
      outside.push_back(platform::DisplayPath(problem.source));
    if (problem.cause.found == Cause::Found::kStillInUse)
      inUse.push_back(platform::DisplayPath(problem.source));
  }
  text += FirstThree("Collegamento che porta fuori dalla vecchia installazione, non seguito: ",
                     outside);
  // Without Shared the warning takes the place of the line on what will be copied.
  if (!plan->sharedFound) {
    text += "\n\nAttenzione: la cartella " + Quoted(platform::DisplayPath(plan->origin)) +
            " non contiene la cartella Shared, quindi probabilmente non \u00e8 la vecchia "
            "installazione di Quorvantelle: non sar\u00e0 copiato nulla. Controllare il "
            "percorso installazione originale prima di rispondere S\u00ec.\n";
  } else {
    text += "\nDa copiare: " + Files(plan->shared.files) + ", " + Bytes(plan->shared.bytes) + ".";
  }
  // The space line appears only when the plan knows the volume.
  if (!plan->space.volume.empty()) {
    text += "\nSpazio necessario su " + platform::DisplayPath(plan->space.volume) + ": " +
            Bytes(plan->space.needed) + ", liberi " + Bytes(plan->space.free) + ".";
  }
  text += FirstThree("File aperto in un altro programma: ", inUse);
  if (!inUse.empty()) {
    text +=
        "\nChiudere Quorvantelle su tutti i computer prima di rispondere S\u00ec: un file "
        "ancora aperto non sar\u00e0 copiato.";
  }
  if (plan->replacedFiles > 0) {
    text += "\nLa cartella dei dati contiene gi\u00e0 dati: " + Files(plan->replacedFiles) + " (" +
            Bytes(plan->replacedBytes) + ") saranno sostituiti dalla copia.";
  }
  if (plan->regroupedTotal.files > 0) {
    text += "\nDocumenti da raggruppare nella cartella della ditta: " +
            Files(plan->regroupedTotal.files) + ", " + Bytes(plan->regroupedTotal.bytes) + ".";
  }
  const CompanyTableOutcome& table = plan->companyTable;
  text += "\nDenominazione breve nella tabella delle ditte: ";
  // When the short name replaces another, both are shown, old to new.
  text += table.replacesShortName
              ? Quoted(table.previousShortName) + " \u2192 " + Quoted(plan->shortName) + "."
              : Quoted(plan->shortName) + ".";
  // A record number above zero means another record already has the same short name.
  if (table.sameShortNameRecord > 0) {
    text += "\nAttenzione: " + Quoted(table.sameShortName) +
            " \u00e8 gi\u00e0 il nome breve della ditta del record " +
            Count(static_cast<std::uint64_t>(table.sameShortNameRecord)) +
            ": le due ditte avrebbero la stessa cartella dei documenti.";
  }
  const std::vector<std::string> cut = CutValues(table);
  if (!cut.empty()) {
    text += "\nValori che saranno troncati:";
    for (const std::string& line : cut) text += "\n  " + line;
  }
  return text;
}

std::string SuccessNote(const PreparationSummary& summary) {
  std::string note;
  // Starts empty; the verified copies are named only when there are some.
  if (summary.verifiedFiles > 0) {
    note += "\n\nCopie verificate, uguali agli originali: " + Files(summary.verifiedFiles) + ", " +
            Bytes(summary.verifiedBytes) + ".";
  }
  const CompanyTableOutcome& table = summary.companyTable;
  const std::vector<std::string> cut = CutValues(table);
  // The company table paragraph appears only for truncated values or a replaced short name.
  if (cut.empty() && !table.replacesShortName) return note;
  note += "\n\nNella tabella delle ditte:";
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
    // The missing Shared folder has its own sentence, so one is taken off the count of things not
    // copied, never below zero.
    if (notCopied > 0) --notCopied;
  }
  if (notCopied > 0) text += "\nFile e cartelle non copiati: " + Count(notCopied) + ".";
  text += LogSentence(summary, logFile);
  text += "\n\nI problemi sono elencati nei dettagli. Risolverli e ripetere la preparazione.";
  return text;
}

std::string ProblemsDetails(const PreparationSummary& summary) {
  std::vector<std::string> lines;
  for (const CopyProblem& problem : summary.problems) lines.push_back(ProblemLine(problem));
  // The summary may keep fewer problems than it counts; the rest are summed up in one line.
  if (summary.problemCount > summary.problems.size()) {
    lines.push_back("... e altri " + Count(summary.problemCount - summary.problems.size()) +
                    " problemi (tutti nel registro).");
  }
  AddCompanyTableDetail(summary, lines);
  return Joined(lines);
}

std::string StopCaption(const PreparationSummary& summary) {
  // A run that touched the data gets the stopped caption, otherwise the not-started one.
  return StopFactsOf(summary).touched ? texts::kStoppedCaption : texts::kNotStartedCaption;
}

std::string StopText(const PreparationSummary& summary, const std::string& logFile,
                     bool reportButton) {
  const StopFacts stop = StopFactsOf(summary);
  std::string text = stop.dryRun ? "La preparazione dei dati non pu\u00f2 essere eseguita"
                                 : "La preparazione dei dati si \u00e8 interrotta";
  // A busy data folder overrides the opening sentence whatever the dry-run flag.
  if (stop.step == Step::kBusy) text = "La preparazione dei dati non \u00e8 stata avviata";
  text += ": i dati non sono pronti per Quorvantelle 3.3.0.\n\n";
  const std::string path = Quoted(platform::DisplayPath(stop.path));
  const std::string cause = stop.cause.Known() ? ": " + CauseText(stop.cause) : "";
  switch (stop.step) {
    case Step::kBusy:
      text += "Un'altra preparazione sta scrivendo nella stessa cartella dei dati " + path +
              ". Non \u00e8 stato toccato nulla.";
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
    // Every other step shows the error itself; an empty or unknown one is replaced by the general
    // unknown-error text.
    default:
      text += "Errore: " +
              ExceptionDisplayText(summary.error.empty() || summary.error == kUnknownErrorMessage
                                       ? texts::kUnknownError
                                       : summary.error);
      break;
  }
  // Files already copied and the log are reported only for a real run that got past the busy
  // check.
  if (!stop.dryRun && stop.step != Step::kBusy) {
    if (summary.shared.files > 0 && !summary.sharedTarget.empty()) {
      text += "\n\nGi\u00e0 copiati: " + Files(summary.shared.files) + " in " +
              platform::DisplayPath(summary.sharedTarget);
      if (summary.regroupedTotal.files > 0) {
        text += " e " + Files(summary.regroupedTotal.files) + " nella cartella della ditta " +
                platform::DisplayPath(summary.companyFolder);
      }
      text += ". Restano dove sono; una nuova preparazione li sostituisce.";
    } else {
      text += "\n\nNon \u00e8 stato copiato nulla.";
    }
    // The summary's own log file is preferred to the one the caller passed.
    const std::string log = summary.logFile.empty() ? logFile : summary.logFile;
    text += LogSentence(summary, platform::DisplayPath(log));
  }
  text += "\n\nCosa fare: " + NextStep(stop);
  // The hint about the report button follows the next step and shows only when the caller asks for
  // it.
  if (reportButton) {
    text += " Se il problema resta, premere \"";
    text += texts::kReportButton;
    text += "\" e inviare il rapporto all'assistenza Sorvelta.";
  }
  return text;
}

std::string StopDetails(const PreparationSummary& summary) {
  std::vector<std::string> lines;
  // The first line is the run's error, or the company table's error when the run has none.
  lines.push_back("Messaggio del programma: " +
                  (summary.error.empty() ? summary.companyTable.error : summary.error));
  for (const CopyProblem& problem : summary.problems) lines.push_back(ProblemLine(problem));
  AddCompanyTableDetail(summary, lines);
  return Joined(lines);
}

namespace {

constexpr char kReportSavedIn[] = "Il rapporto per l'assistenza \u00e8 stato salvato nel file:\n";

}  // namespace

std::string ReportSavedText(const std::string& file) {
  return kReportSavedIn + platform::DisplayPath(file);
}

std::string ReportNotSavedText(const std::string& file, const std::string& cause,
                               const std::string& archive) {
  // The cause is added in parentheses only when given; the archive is offered as the file to
  // attach instead.
  return "Il rapporto per l'assistenza non \u00e8 stato salvato nel file:\n" +
         platform::DisplayPath(file) + (cause.empty() ? "" : "\n(" + cause + ")") +
         "\n\nScegliere un'altra cartella, oppure allegare alla mail per l'assistenza "
         "il file:\n" +
         platform::DisplayPath(archive);
}

std::string ReportMailSubject() {
  // The subject is built from AppName and AppVersion.
  return std::string("Rapporto di errore di ") + AppName + " " + AppVersion;
}

std::string ReportMailIntroduction() {
  // Names the archive file that the message is meant to carry.
  return "In allegato il rapporto di errore (" + std::string(kReportArchiveFile) +
         "): il testo qui sotto e, se non escluso, l'immagine dello schermo.\n";
}

std::string ReportToAttachText(const std::string& archive) {
  return kReportSavedIn + platform::DisplayPath(archive) +
         "\n\nAllegare questo file a un messaggio di posta elettronica per l'assistenza Sorvelta.";
}

std::string NoImageViewerText(const std::string& image) {
  // The image's path is given so the user can open it some other way.
  return "Nessun programma \u00e8 disponibile per aprire l'immagine. L'immagine \u00e8 nel "
         "file:\n" +
         platform::DisplayPath(image);
}

}  // namespace rv
