// Every text the two windows show, written once: the captions and labels
// below, and the texts of the main window's boxes and progress, made from a
// run's summary (Texts.cpp). The Qt and the Win32 front end take captions,
// labels and messages from here; a front end writes no user-visible text of
// its own. Italian, UTF-8. The batch command says the same facts in English
// (cli/PrepareCommand.cpp, prepare/PreparationSummary.cpp), from the same
// summary and StopFacts.
#pragma once

#include <string>

namespace rv::texts {

// The program's name in box captions (not the executable's file name).
inline constexpr char kProgramName[] = "RuViziziv";

// Main window.
inline constexpr char kMainTitle[] = "Preparazione aggiornamento Quorvantelle 3.3";
inline constexpr char kLabelOrigine[] = "Percorso installazione originale";
inline constexpr char kGroupInstallazione[] = "Tipologia installazione";
inline constexpr char kItemUtente[] = "Utente corrente";
inline constexpr char kItemTutti[] = "Tutti gli utenti";
inline constexpr char kItemPersonalizzato[] = "Personalizzato";
inline constexpr char kLabelDenominazione[] = "Denominazione breve azienda";
inline constexpr char kBtnAggiorna[] = "Aggiorna!";
// The same captions on the window's controls, with the letter of their
// Alt+letter key ('&' before it, shown underlined): the field after a label,
// a radio item, the button. One letter each.
inline constexpr char kLabelOrigineKey[] = "&Percorso installazione originale";
inline constexpr char kItemUtenteKey[] = "&Utente corrente";
inline constexpr char kItemTuttiKey[] = "&Tutti gli utenti";
inline constexpr char kItemPersonalizzatoKey[] = "P&ersonalizzato";
inline constexpr char kLabelDenominazioneKey[] = "&Denominazione breve azienda";
inline constexpr char kBtnAggiornaKey[] = "&Aggiorna!";
inline constexpr char kBrowseButton[] = "...";
inline constexpr char kBrowseTooltip[] = "Sfoglia";
inline constexpr char kBrowseOrigineCaption[] = "Percorso installazione originale";
inline constexpr char kBrowsePersonalizzatoCaption[] = "Percorso personalizzato";

// InstallationPath of a type that is no text (a number, a list, binary data).
inline constexpr char kInstallationPathNotText[] =
    "Il percorso della vecchia installazione che Quorvantelle ha registrato (InstallationPath) "
    "non \u00e8 un testo e non si pu\u00f2 usare. Scrivere o scegliere la cartella della "
    "vecchia installazione di Quorvantelle, quella che contiene la cartella Shared.";

// Under the bar while the plan is made, before the question.
inline constexpr char kPlanningText[] = "Controllo di ci\u00f2 che sar\u00e0 copiato...";

inline constexpr char kConfirmCaption[] = "Conferma operazione";
inline constexpr char kConfirmQuestion[] = "Preparare i dati per l'installazione '";
inline constexpr char kSuccessText[] =
    "Preparazione conclusa con successo. E' ora possibile installare Quorvantelle 3.3.0.";
inline constexpr char kSuccessCaption[] = "Operazione completata";
inline constexpr char kProblemsCaption[] = "Preparazione non completata";
inline constexpr char kStoppedCaption[] = "Preparazione interrotta";
inline constexpr char kNotStartedCaption[] = "Preparazione non avviata";
inline constexpr char kBusyText[] =
    "La preparazione dei dati \u00e8 in corso: la finestra si potr\u00e0 chiudere al termine.";
inline constexpr char kReportButton[] = "Crea rapporto per l'assistenza";
inline constexpr char kUnknownError[] = "Errore imprevisto";
// The error the support switch --report-test raises to open the report window.
inline constexpr char kReportTestError[] = "Errore di prova del rapporto per l'assistenza";

// Report window.
inline constexpr char kReportTitle[] = "Errore nell'applicazione";
inline constexpr char kTitoloErrore[] = " Info errore";
inline constexpr char kChkAllegaImmagine[] = "Non allegare immagine";
inline constexpr char kBtnChiudi[] = "Chiudi";
inline constexpr char kBtnInvia[] = "Invia";
inline constexpr char kBtnSalva[] = "Salva";
inline constexpr char kBtnMostraImmagine[] = "...";
// The help text of the report window: three source lines, the second empty,
// with the panel's mark-up.
inline constexpr const char* kAiutoLines[] = {
    "Si \u00e8 verificato un errore inatteso nell'applicazione. L'errore rappresenta una "
    "anomalia del programma che pu\u00f2 derivare da incongruenze ed omissioni nel codice, "
    "manomissioni volontarie o involantarie dei file di supporto o da confilitti non previsti "
    "con il sistema ospitante.",
    "",
    "<b>Assistenza:</b> Ai fini di garantire una pi\u00f9 rapida comprensione ed analisi del "
    "problema verificatosi \u00e8 possibile salvare le informazioni dell'errore in un file di "
    "testo tramite il pulsante <b>Salva</b> e inviarlo via mail all'assistenza Sorvelta.  Se la "
    "connessione internet \u00e8 attiva, \u00e8 possibile inviare direttamente il messaggio di "
    "errore premendo il pulsante <b>Invia</b>.",
};
// The help text of a report made for a failure of the machine (a full disk,
// a file in use, ...): the program did nothing wrong.
inline constexpr const char* kAiutoMachineLines[] = {
    "La preparazione si \u00e8 fermata per una causa esterna al programma (il disco, i "
    "permessi, un file in uso da un altro programma o la rete), indicata nel messaggio "
    "precedente con ci\u00f2 che occorre fare. Non si tratta di un errore del programma.",
    "",
    "<b>Assistenza:</b> se il problema resta, salvare queste informazioni con il pulsante "
    "<b>Salva</b> e inviarle via mail all'assistenza Sorvelta, oppure premere il pulsante "
    "<b>Invia</b> per preparare il messaggio.",
};
inline constexpr char kSaveReportCaption[] = "Salva il rapporto per l'assistenza";
inline constexpr char kSaveReportFilter[] = "Archivio del rapporto (*.exc)";
inline constexpr char kSaveReportPattern[] = "*.exc";
inline constexpr char kSaveReportExtension[] = "exc";

// Message box buttons, as an Italian Windows names them.
inline constexpr char kButtonOk[] = "OK";
inline constexpr char kButtonCancel[] = "Annulla";
inline constexpr char kButtonAbort[] = "Interrompi";
inline constexpr char kButtonRetry[] = "Riprova";
inline constexpr char kButtonIgnore[] = "Ignora";
inline constexpr char kButtonYes[] = "S\u00ec";
inline constexpr char kButtonNo[] = "No";
// The same with the letter that presses them ('&' before it, shown underlined):
// S and N answer a question, as on an Italian Windows.
inline constexpr char kButtonYesKey[] = "&S\u00ec";
inline constexpr char kButtonNoKey[] = "&No";
inline constexpr char kShowDetails[] = "Mostra dettagli...";
inline constexpr char kHideDetails[] = "Nascondi dettagli...";

}  // namespace rv::texts

namespace rv {

struct CopyProgress;        // prepare/Preparazione.h
struct PreparationSummary;  // prepare/PreparationSummary.h
struct PlannedCopy;         // gui/VaVazaduMain.h

// The words under the bar for a progress report: the phase with the files
// and bytes done of the plan's, and the folder being copied.
struct ProgressWords {
  std::string status;
  std::string folder;
};
ProgressWords ProgressText(const CopyProgress& progress, const PlannedCopy& planned);

// The texts of the window's boxes, from a run's summary. `logFile` is the
// day's log as shown to the user ("" when unknown).
std::string ConfirmationText(const std::string& itemCaption, const PreparationSummary* plan);
// Part of a success text after the standard one: the copies verified, and
// what the run changed in the company table (values cut, the short name
// replaced); "" when nothing.
std::string SuccessNote(const PreparationSummary& summary);
std::string ProblemsText(const PreparationSummary& summary, const std::string& logFile);
// Italian, one line per problem (what, where, why), then the upgrade detail.
std::string ProblemsDetails(const PreparationSummary& summary);
// The stop box's text: what stopped, where, the cause, what is left, the
// log, and what to do next (by the cause); the report button named when the
// box has it.
std::string StopText(const PreparationSummary& summary, const std::string& logFile,
                     bool reportButton);
std::string StopDetails(const PreparationSummary& summary);
// "Preparazione interrotta", or "Preparazione non avviata" when nothing was
// touched (a plan, another run holding the data root).
std::string StopCaption(const PreparationSummary& summary);

// The report window's boxes and mail. Files as the user chose or sees them.
std::string ReportSavedText(const std::string& file);
// `cause`: why, in a few Italian words ("" when unknown); `archive`: the
// report's own archive, to attach by hand.
std::string ReportNotSavedText(const std::string& file, const std::string& cause,
                               const std::string& archive);
std::string ReportMailSubject();
// The mail's first line and an empty one; the report's lines follow.
std::string ReportMailIntroduction();
// No mail program: where the archive is, to attach it to a mail.
std::string ReportToAttachText(const std::string& archive);
std::string NoImageViewerText(const std::string& image);

}  // namespace rv
