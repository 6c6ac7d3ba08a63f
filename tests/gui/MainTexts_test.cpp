// What the main window's boxes say, made from a run's summary: the question
// with the plan, the note after a success, the problems and the stop, in
// Italian with Italian number formats.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/Texts.h"
#include "gui/VaVazaduMain.h"
#include "platform/Path.h"
#include "prepare/TreeCopy.h"
#include "report/ReportText.h"

namespace rv::test {
namespace {

using platform::ErrorCause;

// True when part occurs anywhere in text. An empty part always counts as found, because
// std::string::find of an empty string returns 0.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Builds a value that was shortened to fit its column: oldValue is what the source held and
// newValue what the table keeps. unreadable keeps its default, so the texts below list it as a
// cut, written "column: 'old' → 'new'".
ValueProblem Cut(const char* column, const char* from, const char* to) {
  ValueProblem value;
  value.column = column;
  value.oldValue = from;
  value.newValue = to;
  return value;
}

// Builds a value that could not be read, with no newValue and an English message. The tests use it
// to check that unreadable values are left out of the cut lists, and that the English message
// never reaches a window text.
ValueProblem Unreadable(const char* column, const char* value) {
  ValueProblem problem;
  problem.column = column;
  problem.oldValue = value;
  problem.unreadable = true;
  problem.message = std::string("'") + value + "' is not a valid date";
  return problem;
}

// Aggregate order is kind, source, target, reason, cause. Callers pass a bare platform::ErrorCause
// as the last argument, which compiles only because Cause can be made from it. An omitted cause
// stays default-constructed, and then no Italian cause is appended to the line.
CopyProblem Problem(CopyProblem::Kind kind, const char* source, const char* target = "",
                    const char* reason = "", Cause cause = {}) {
  return {kind, source, target, reason, cause};
}

// A dry-run plan that found the Shared folder. 126353408 bytes is exactly 120.5 × 1048576, so
// sizes are shown in 1024-based units and this prints as "120,5 MB". The root is written untidily,
// and the tests compare it only through platform::DisplayPath, never as typed. The short name
// carries a non-ASCII letter.
PreparationSummary Plan() {
  PreparationSummary plan;
  plan.dryRun = true;
  plan.root = "/srv/dati//Quorvantelle3/./";
  plan.sharedFound = true;
  plan.shared.files = 1234;
  plan.shared.bytes = 126353408;  // 120.5 MiB
  plan.shortName = "Societ\u00e0 Rossi";
  return plan;
}

// The main window's Alt+letter keys: each caption is the plain one with one
// '&', and no two controls share a letter.
TEST(MainTextsTest, EachKeyedCaptionHasALetterOfItsOwn) {
  // Pairs each keyed caption, which holds one '&' before its Alt letter, with the plain caption
  // shown without a key.
  const std::pair<const char*, const char*> captions[] = {
      {texts::kLabelOrigineKey, texts::kLabelOrigine},
      {texts::kItemUtenteKey, texts::kItemUtente},
      {texts::kItemTuttiKey, texts::kItemTutti},
      {texts::kItemPersonalizzatoKey, texts::kItemPersonalizzato},
      {texts::kLabelDenominazioneKey, texts::kLabelDenominazione},
      {texts::kBtnAggiornaKey, texts::kBtnAggiorna},
  };
  // Lower-cased letters of the captions checked so far. The letter is lowered before the check, so
  // "&A" and "&a" on two controls still count as a clash.
  std::string letters;
  for (const auto& [keyed, plain] : captions) {
    std::string text = keyed;
    // Locate the single '&'. The second find starts just after it, so a caption with two
    // ampersands fails the assertion.
    const size_t amp = text.find('&');
    ASSERT_NE(amp, std::string::npos) << keyed;
    ASSERT_EQ(text.find('&', amp + 1), std::string::npos) << keyed;
    // Cast to unsigned char before std::tolower, because passing a negative char, such as a byte
    // of a multi-byte letter, is undefined behaviour.
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[amp + 1])));
    EXPECT_EQ(letters.find(letter), std::string::npos) << keyed;
    letters += letter;
    // Removing the '&' must give back the plain caption exactly, so the keyed and plain texts
    // cannot drift apart.
    text.erase(amp, 1);
    EXPECT_EQ(text, plain);
  }
}

// With no plan, only the question line is produced, with the chosen item quoted and no trailing
// newline.
TEST(ConfirmationTextTest, WithoutAPlanItIsTheQuestionAlone) {
  EXPECT_EQ(ConfirmationText("Tutti gli utenti", nullptr),
            "Preparare i dati per l'installazione 'Tutti gli utenti'");
}

// Checks the plan lines one by one. Each expected line is wrapped in newlines, so the match cannot
// be a fragment of a longer line.
TEST(ConfirmationTextTest, PlanTellsWhereWhatAndWhatWillBeCut) {
  PreparationSummary plan = Plan();
  // Three regrouped entries, yet the line reports regroupedTotal, 4210 files. The number of
  // entries is not what gets counted.
  plan.regrouped.resize(3);  // folders and yearly names: the files inside count
  plan.regroupedTotal.files = 4210;
  // 3 × 1024 × 1024 bytes prints as "3,0 MB": one decimal with a comma, even when the value is
  // whole.
  plan.regroupedTotal.bytes = 3 * 1024 * 1024;
  // Two cuts and one unreadable value. Only the cuts may be listed, in their given order, each
  // indented two spaces.
  plan.companyTable.values = {Cut("Provincia", "ROMA", "RO"), Unreadable("DataApertura", "ieri"),
                              Cut("Ragione", "Societ\u00e0 lunga", "Societ\u00e0")};
  const std::string text = ConfirmationText("Personalizzato", &plan);
  // The first line runs up to the first newline, so the question must stand alone on it.
  const std::string first = text.substr(0, text.find('\n'));
  EXPECT_EQ(first, "Preparare i dati per l'installazione 'Personalizzato'");
  EXPECT_TRUE(Has(text, "\nCartella dei dati: " + platform::DisplayPath(plan.root) + "\n")) << text;
  EXPECT_TRUE(Has(text, "\nDa copiare: 1.234 file, 120,5 MB.")) << text;
  EXPECT_TRUE(
      Has(text, "\nDocumenti da raggruppare nella cartella della ditta: 4.210 file, 3,0 MB."))
      << text;
  EXPECT_TRUE(Has(text, "'Societ\u00e0 Rossi'")) << text;
  EXPECT_TRUE(Has(text,
                  "\nValori che saranno troncati:\n  Provincia: 'ROMA' \u2192 'RO'\n"
                  "  Ragione: 'Societ\u00e0 lunga' \u2192 'Societ\u00e0'"))
      << text;
  // The unreadable value's text must be absent from the confirmation, even though the plan holds
  // it.
  EXPECT_FALSE(Has(text, "ieri")) << text;  // not cut: the stop box speaks of it
}

// Italian formats: '.' groups thousands, including in byte counts ("1.023 byte"); below 1024 bytes
// there is no decimal; from 1024 up, each unit step is a factor of 1024 with one decimal. So 1536
// gives "1,5 KB", 3<<30 gives "3,0 GB" and 5<<40 gives "5,0 TB".
TEST(ConfirmationTextTest, CountsAndSizesInItalianFormat) {
  const struct {
    std::uint64_t files, bytes;
    const char* line;
  } cases[] = {
      {0, 0, "Da copiare: 0 file, 0 byte."},
      {1, 812, "Da copiare: 1 file, 812 byte."},
      {999, 1023, "Da copiare: 999 file, 1.023 byte."},
      {1000, 1024, "Da copiare: 1.000 file, 1,0 KB."},
      {12345, 1536, "Da copiare: 12.345 file, 1,5 KB."},
      {1234567, 126353408, "Da copiare: 1.234.567 file, 120,5 MB."},
      {7, 3ull << 30, "Da copiare: 7 file, 3,0 GB."},
      {7, 5ull << 40, "Da copiare: 7 file, 5,0 TB."},
  };
  // Each case starts from a fresh Plan(), so only the Shared counts differ between runs.
  for (const auto& c : cases) {
    PreparationSummary plan = Plan();
    plan.shared.files = c.files;
    plan.shared.bytes = c.bytes;
    const std::string text = ConfirmationText("Utente corrente", &plan);
    // The line must sit between newlines, so "0 file, 0 byte." cannot match inside a larger
    // figure.
    EXPECT_TRUE(Has(text, std::string("\n") + c.line + "\n")) << text;
  }
}

// Plan() sets 1234 files to copy. With sharedFound false, that count must still produce no "Da
// copiare" line, only the warning naming the origin folder.
TEST(ConfirmationTextTest, NoSharedFolderSaysNothingWillBeCopied) {
  PreparationSummary plan = Plan();
  plan.sharedFound = false;
  plan.origin = "/media/chiavetta";
  const std::string text = ConfirmationText("Utente corrente", &plan);
  EXPECT_TRUE(Has(text, "\n\nAttenzione: la cartella '" + platform::DisplayPath(plan.origin) +
                            "' non contiene la cartella Shared, quindi probabilmente non \u00e8 "
                            "la vecchia installazione di Quorvantelle: non sar\u00e0 copiato "
                            "nulla."))
      << text;
  // The copy line is suppressed by sharedFound alone, not by zero counts.
  EXPECT_FALSE(Has(text, "Da copiare")) << text;
}

// The note is empty when nothing was cut and no short name was replaced, and an unreadable value
// alone does not make it non-empty. When present, it opens with a blank line and the table
// heading. The replaced-name line ends with ';' and comes before the cuts, which are indented four
// spaces in the order given.
TEST(SuccessNoteTest, NamesTheValuesCutAndTheShortNameReplaced) {
  const struct {
    const char* name;
    std::vector<ValueProblem> values;
    std::string previous;  // the short name replaced; "" for none
    std::string note;
  } cases[] = {
      {"nothing changed", {}, "", ""},
      {"only an unreadable value", {Unreadable("DataApertura", "ieri")}, "", ""},
      {"one cut",
       {Cut("Provincia", "ROMA", "RO")},
       "",
       "\n\nNella tabella delle ditte:\n  alcuni valori sono stati troncati:\n"
       "    Provincia: 'ROMA' \u2192 'RO'"},
      {"two cuts in file order",
       {Cut("Provincia", "ROMA", "RO"), Unreadable("DataApertura", "ieri"),
        Cut("CAP", "001234", "00123")},
       "",
       "\n\nNella tabella delle ditte:\n  alcuni valori sono stati troncati:\n"
       "    Provincia: 'ROMA' \u2192 'RO'\n    CAP: '001234' \u2192 '00123'"},
      {"short name replaced",
       {},
       "BIANCHI",
       "\n\nNella tabella delle ditte:\n  la denominazione breve 'BIANCHI' \u00e8 stata "
       "sostituita da 'ROSSI';"},
      {"both",
       {Cut("Provincia", "ROMA", "RO")},
       "BIANCHI",
       "\n\nNella tabella delle ditte:\n  la denominazione breve 'BIANCHI' \u00e8 stata "
       "sostituita da 'ROSSI';\n  alcuni valori sono stati troncati:\n"
       "    Provincia: 'ROMA' \u2192 'RO'"},
  };
  // replacesShortName is derived from previous being non-empty, so the flag and the old name never
  // disagree within a case.
  for (const auto& c : cases) {
    PreparationSummary summary;
    summary.shortName = "ROSSI";
    summary.companyTable.values = c.values;
    summary.companyTable.previousShortName = c.previous;
    summary.companyTable.replacesShortName = !c.previous.empty();
    // Compared whole, so any extra or reordered line fails. c.name tells which case broke.
    EXPECT_EQ(SuccessNote(summary), c.note) << c.name;
  }
}

// replacedFiles turns on the line that names what the copy will overwrite, with its size in
// parentheses. replacesShortName adds the "old → new" short name line.
TEST(ConfirmationTextTest, SaysWhatTheCopyReplacesAndWhichShortNameGoes) {
  PreparationSummary plan = Plan();
  plan.replacedFiles = 1234;
  plan.replacedBytes = 3 * 1024 * 1024;
  plan.shortName = "ROSSI";
  plan.companyTable.previousShortName = "BIANCHI";
  plan.companyTable.replacesShortName = true;
  const std::string text = ConfirmationText("Utente corrente", &plan);
  EXPECT_TRUE(Has(text,
                  "\nLa cartella dei dati contiene gi\u00e0 dati: 1.234 file (3,0 MB) "
                  "saranno sostituiti dalla copia.\n"))
      << text;
  EXPECT_TRUE(Has(text,
                  "\nDenominazione breve nella tabella delle ditte: 'BIANCHI' \u2192 "
                  "'ROSSI'."))
      << text;

  // Without sameShortNameRecord set, no warning about another record may appear.
  EXPECT_FALSE(Has(text, "record")) << text;

  // Clears both replacements. The overwrite line must then vanish, and the short name line must
  // show only the new name.
  plan.replacedFiles = 0;
  plan.companyTable.replacesShortName = false;
  const std::string fresh = ConfirmationText("Utente corrente", &plan);
  EXPECT_FALSE(Has(fresh, "sostituiti")) << fresh;
  EXPECT_TRUE(Has(fresh, "\nDenominazione breve nella tabella delle ditte: 'ROSSI'.")) << fresh;

  // Another record holds the name already: said before the run.
  plan.companyTable.sameShortNameRecord = 1;
  // The name as the other record holds it. It is quoted in that form in the warning, which follows
  // directly after the short name line.
  plan.companyTable.sameShortName = "Rossi";
  const std::string twice = ConfirmationText("Utente corrente", &plan);
  EXPECT_TRUE(Has(twice,
                  "\nDenominazione breve nella tabella delle ditte: 'ROSSI'.\nAttenzione: 'Rossi' "
                  "\u00e8 gi\u00e0 il nome breve della ditta del record 1: le due ditte avrebbero "
                  "la stessa cartella dei documenti."))
      << twice;
}

// Five links lead out of the old installation, but only three are named. The expected text ends
// with l2 followed by "e altri 2", so the fourth and fifth are only counted.
TEST(ConfirmationTextTest, NamesTheLinksTheRunFollowsAndThoseItLeavesOut) {
  PreparationSummary plan = Plan();
  plan.links.push_back({"/dati/AppData/Shared", "/server/quorvantelle", true, {}, ""});
  // AddProblem, not a direct push, so the summary's own counting decides how many are named and
  // how many are counted.
  for (int i = 0; i < 5; ++i) {
    plan.AddProblem({CopyProblem::Kind::kOutsideLink, "/vecchia/Shared/l" + std::to_string(i),
                     "/dati/AppData/Shared/l" + std::to_string(i), "link"});
  }
  const std::string text = ConfirmationText("Personalizzato", &plan);
  using platform::DisplayPath;
  EXPECT_TRUE(
      Has(text, "\nCollegamento nella cartella dei dati: " + DisplayPath("/dati/AppData/Shared") +
                    " \u2192 " + DisplayPath("/server/quorvantelle") + "\n"))
      << text;
  EXPECT_TRUE(
      Has(text, "\nCollegamento che porta fuori dalla vecchia installazione, non seguito: " +
                    DisplayPath("/vecchia/Shared/l2") + "\n  e altri 2."))
      << text;
  // l3 being absent confirms that naming stops after three.
  EXPECT_FALSE(Has(text, DisplayPath("/vecchia/Shared/l3"))) << text;
}

// The room the run needs and the files another program holds, before the user
// says yes: three named, the rest counted, and what to do.
TEST(ConfirmationTextTest, SaysTheSpaceAndTheFilesInUse) {
  // 1288490189 bytes rounds to 1.2 × 2^30 and shows as "1,2 GB" needed. 838860800 is 800 × 2^20
  // and shows as "800,0 MB" free. The order in the aggregate is path, needed, free.
  PreparationSummary plan = Plan();
  plan.space = {"/srv", 1288490189, 838860800, true};
  // Four in-use copy failures. The first three are named and the fourth becomes "e altri 1",
  // followed by the advice to close the program.
  for (int i = 0; i < 4; ++i) {
    plan.AddProblem({CopyProblem::Kind::kCopyFailed, "/vecchia/Shared/f" + std::to_string(i),
                     "/dati/AppData/Shared/f" + std::to_string(i),
                     "the file is open in another program",
                     Cause(platform::ErrorCause::kInUse, Cause::Found::kStillInUse)});
  }
  // The Cause here carries both kInUse and a Found value, and that Cause is what makes these
  // failures count as files in use.
  const std::string text = ConfirmationText("Personalizzato", &plan);
  using platform::DisplayPath;
  EXPECT_TRUE(
      Has(text, "\nSpazio necessario su " + DisplayPath("/srv") + ": 1,2 GB, liberi 800,0 MB.\n"))
      << text;
  EXPECT_TRUE(
      Has(text, "\nFile aperto in un altro programma: " + DisplayPath("/vecchia/Shared/f2") +
                    "\n  e altri 1.\nChiudere Quorvantelle su tutti i computer"))
      << text;
  // f3 missing from the text shows the list stopped after three names.
  EXPECT_FALSE(Has(text, DisplayPath("/vecchia/Shared/f3"))) << text;
  // Without files in use, nothing about them.
  const PreparationSummary quiet = Plan();
  // A plan with no problems must not mention open files at all.
  EXPECT_FALSE(Has(ConfirmationText("Personalizzato", &quiet), "aperto"));
}

// 13107200 bytes is 12.5 × 1048576, so the verified line reads "12,5 MB". It opens with a blank
// line like the other notes.
TEST(SuccessNoteTest, SaysWhatWasVerified) {
  PreparationSummary summary;
  summary.verifiedFiles = 1234;
  summary.verifiedBytes = 13107200;
  EXPECT_EQ(SuccessNote(summary),
            "\n\nCopie verificate, uguali agli originali: 1.234 file, 12,5 MB.");
}

// Each kind maps to its own Italian line. The English reason never shows. A cause other than the
// default adds an Italian explanation in parentheses, as with kAccessDenied, while a default cause
// adds nothing. kDataRootLink names the target rather than the source.
TEST(ProblemsTextTest, EveryKindOfProblemHasItsOwnItalianLine) {
  using Kind = CopyProblem::Kind;
  const struct {
    CopyProblem problem;
    const char* line;
  } cases[] = {
      {Problem(Kind::kSharedMissing, "/old/Shared"),
       "Cartella Shared mancante nell'installazione originale: /old/Shared"},
      {Problem(Kind::kCopyFailed, "/old/Shared/a.txt", "/new/Shared/a.txt",
               "cannot open source: Permission denied", platform::ErrorCause::kAccessDenied),
       "Copia non riuscita: /old/Shared/a.txt \u2192 /new/Shared/a.txt (permesso negato)"},
      // The system's own words (English on Linux) stay in the log.
      {Problem(Kind::kCopyFailed, "/old/Shared/b.txt", "/new/Shared/b.txt",
               "cannot open source: Exec format error"),
       "Copia non riuscita: /old/Shared/b.txt \u2192 /new/Shared/b.txt"},
      {Problem(Kind::kNotRegularFile, "/old/Shared/fifo"),
       "Non copiato, non \u00e8 un file normale (dispositivo, pipe o socket): /old/Shared/fifo"},
      {Problem(Kind::kBrokenLink, "/old/Shared/rotto", "", "a link that leads nowhere"),
       "Collegamento che non porta a nulla, non copiato: /old/Shared/rotto"},
      {Problem(Kind::kUnlistableFolder, "/old/Shared/chiusa", "", "the folder cannot be read",
               platform::ErrorCause::kAccessDenied),
       "Cartella di cui non si pu\u00f2 leggere il contenuto: /old/Shared/chiusa (permesso "
       "negato)"},
      {Problem(Kind::kLinkLoop, "/old/Shared/giro"),
       "Collegamento a una cartella gi\u00e0 in copia, non seguito: /old/Shared/giro"},
      {Problem(Kind::kTargetInSource, "/old/Shared/nuova"),
       "Cartella in cui si sta copiando, non copiata di nuovo: /old/Shared/nuova"},
      {Problem(Kind::kOutsideLink, "/old/Shared/fuori"),
       "Collegamento che porta fuori dalla vecchia installazione, non seguito: /old/Shared/fuori"},
      {Problem(Kind::kDataRootLink, "/old/Shared/a.txt", "/new/Shared/a.txt"),
       "Collegamento nella cartella dei dati, non seguito: /new/Shared/a.txt"},
      {Problem(Kind::kUnreachable, "/old/Shared/chiusa", "", "the folder cannot be reached",
               platform::ErrorCause::kAccessDenied),
       "Cartella che non si pu\u00f2 raggiungere: /old/Shared/chiusa (permesso negato)"},
  };
  // Collects every case into one summary, to check that combined details are the single lines
  // joined by '\n' in the order added.
  PreparationSummary all;
  std::string expected;
  for (const auto& c : cases) {
    PreparationSummary one;
    one.AddProblem(c.problem);
    EXPECT_EQ(ProblemsDetails(one), c.line);
    all.AddProblem(c.problem);
    // A newline goes before every line except the first, so the expected text has no leading or
    // trailing newline.
    expected += (expected.empty() ? "" : "\n") + std::string(c.line);
  }
  EXPECT_EQ(ProblemsDetails(all), expected);
}

// 205 failures: the first 200 are named, then "... e altri 5 problemi", and only after that comes
// the company table section, so the table is never pushed below an unbounded list.
TEST(ProblemsTextTest, ProblemsComeBeforeTheCompanyTableAndTheRestIsCounted) {
  PreparationSummary summary;
  summary.sharedFound = true;
  // All failures share the same target and reason. Only the source number tells them apart.
  for (int i = 0; i < 205; ++i)
    summary.AddProblem(Problem(CopyProblem::Kind::kCopyFailed,
                               ("/old/Shared/f" + std::to_string(i)).c_str(), "/new", "pieno"));
  summary.companyTable.file = "/new/Shared/Data/Ditta.dat";
  summary.companyTable.fileExisted = true;
  summary.companyTable.structureDiffered = true;
  summary.companyTable.registered = true;
  summary.companyTable.columns = {{ColumnChange::Kind::Added, "Email", "", "String(80)"},
                                  {ColumnChange::Kind::Changed, "CAP", "String(10)", "String(5)"},
                                  {ColumnChange::Kind::Added, "Pec", "", "String(80)"}};
  summary.companyTable.values = {Cut("CAP", "001234", "00123")};
  const std::string details = ProblemsDetails(summary);
  // The trailing space, which comes before the arrow, keeps this from matching a longer name that
  // starts with f199.
  const size_t lastProblem = details.find("/old/Shared/f199 ");
  const size_t rest = details.find("\n... e altri 5 problemi (tutti nel registro).\n");
  const size_t table = details.find(
      "\n\nTabella delle ditte: " + platform::DisplayPath(summary.companyTable.file) + "\n");
  ASSERT_NE(lastProblem, std::string::npos) << details;
  ASSERT_NE(rest, std::string::npos) << details;
  ASSERT_NE(table, std::string::npos) << details;
  EXPECT_LT(lastProblem, rest);
  EXPECT_LT(rest, table);
  EXPECT_FALSE(Has(details, "/old/Shared/f200")) << "only the named problems are listed";
  // The table section counts columns by kind: two Added and one Changed give "2 campi aggiunti, 1
  // modificati".
  EXPECT_TRUE(
      Has(details.substr(table), "aggiornata alla nuova struttura: 2 campi aggiunti, 1 modificati"))
      << details;
  EXPECT_TRUE(Has(details.substr(table), "valore troncato: CAP: '001234' \u2192 '00123'"))
      << details;

  // The short text gives the total, including unnamed problems, and puts the log path on its own
  // line after the sentence naming it.
  const std::string text = ProblemsText(summary, "/home/u/.local/share/x/Debug/Log_2024_05_01.log");
  EXPECT_TRUE(Has(text, "File e cartelle non copiati: 205.")) << text;
  EXPECT_TRUE(Has(text,
                  "Il riepilogo \u00e8 nel registro di oggi:\n"
                  "/home/u/.local/share/x/Debug/Log_2024_05_01.log"))
      << text;
}

// Each case checks which parts appear. A missing Shared folder is reported by itself and not
// counted among files not copied. An empty log path drops the log sentence. A log cause other than
// kOther replaces the path with an Italian reason.
TEST(ProblemsTextTest, TextSaysWhatWasNotCopiedAndWhereTheSummaryIs) {
  const struct {
    const char* name;
    bool sharedFound;
    int problems;
    std::string logFile;
    ErrorCause logError;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"no Shared folder",
       false,
       1,
       "/log/Log_1.log",
       ErrorCause::kOther,
       {"non contiene la cartella Shared (", "): non \u00e8 stato copiato nulla.",
        "registro di oggi:\n/log/Log_1.log"},
       {"File e cartelle non copiati"}},
      {"no Shared folder and two more",
       false,
       3,
       "",
       ErrorCause::kOther,
       {"non contiene la cartella Shared", "File e cartelle non copiati: 2."},
       {"registro"}},
      {"copies failed",
       true,
       1234,
       "/log/Log_1.log",
       ErrorCause::kOther,
       {"File e cartelle non copiati: 1.234."},
       {"cartella Shared"}},
      {"log not written",
       true,
       1,
       "/log/Log_1.log",
       ErrorCause::kDiskFull,
       {"Il riepilogo non \u00e8 stato scritto nel registro (disco pieno)."},
       {"/log/Log_1.log"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PreparationSummary summary;
    summary.sharedFound = c.sharedFound;
    summary.sharedSource = "/old/Shared";
    // The missing-Shared problem is added first, so it is part of problemCount before the padding
    // loop runs.
    if (!c.sharedFound)
      summary.AddProblem(Problem(CopyProblem::Kind::kSharedMissing, "/old/Shared"));
    // Pads with copy failures until problemCount reaches the case's total. In "two more", 3
    // problems are 1 missing folder plus 2 failures, and the expected count is 2.
    while (summary.problemCount < static_cast<std::uint64_t>(c.problems))
      summary.AddProblem(Problem(CopyProblem::Kind::kCopyFailed, "/old/Shared/x"));
    // The log's own words are English; the window says the cause in Italian.
    summary.logCause = c.logError;
    // The English log error is set only together with a real cause. The window must then show the
    // cause in Italian and never these words.
    if (c.logError != ErrorCause::kOther)
      summary.logError = "the summary could not be written to the log";
    const std::string text = ProblemsText(summary, c.logFile);
    EXPECT_FALSE(Has(text, "could not")) << text;
    // rfind with position 0 can match only at the start, so this checks that the text opens with
    // the fixed sentence.
    EXPECT_EQ(text.rfind("La preparazione dei dati \u00e8 terminata con dei problemi", 0), 0u);
    for (const std::string& part : c.present) {
      EXPECT_TRUE(Has(text, part)) << part << "\n" << text;
    }
    for (const std::string& part : c.absent) {
      EXPECT_FALSE(Has(text, part)) << part << "\n" << text;
    }
  }
}

// Ditta.dat held open by another program: its copy fails, so the table is
// not registered. The file is one problem, named once, and the details say
// what happened to the table in Italian.
TEST(ProblemsTextTest, ACompanyTableThatCouldNotBeCopiedIsOneProblemInItalian) {
  // Ditta.dat fails to copy because another program has it open, so the table step fails at kCopy
  // with an English error. Both must come out as Italian.
  PreparationSummary summary;
  summary.sharedFound = true;
  // The failure is added as a problem. The table outcome then points back to it with "vedere
  // sopra" instead of counting it a second time.
  summary.AddProblem({CopyProblem::Kind::kCopyFailed, "/old/Shared/Data/Ditta.dat",
                      "/new/AppData/Shared/Data/Ditta.dat",
                      "cannot open source: The process cannot access the file",
                      platform::ErrorCause::kInUse});
  summary.companyTable.file = "/new/AppData/Shared/Data/Ditta.dat";
  summary.companyTable.error = "the company table was not copied, so it was not registered";
  summary.companyTable.failedStep = CompanyTableStep::kCopy;
  const std::string text = ProblemsText(summary, "");
  // The file counts once in the total, even though both the problem list and the table section
  // speak of it.
  EXPECT_TRUE(Has(text, "File e cartelle non copiati: 1.")) << text;
  const std::string details = ProblemsDetails(summary);
  // The exact details are the problem line with its in-use cause, a blank line, the table heading
  // with the displayed path, and one line saying the table was not copied and the short name not
  // written.
  EXPECT_EQ(details,
            "Copia non riuscita: /old/Shared/Data/Ditta.dat \u2192 "
            "/new/AppData/Shared/Data/Ditta.dat (il file \u00e8 in uso da un altro programma)\n\n"
            "Tabella delle ditte: " +
                platform::DisplayPath(summary.companyTable.file) +
                "\n  non copiata dall'installazione originale (vedere sopra): la denominazione "
                "breve non \u00e8 stata scritta");
  // None of the English error words may leak into the details.
  for (const char* english : {"company", "copied", "cannot", "process"})
    EXPECT_FALSE(Has(details, english)) << english;
}

// The details of the company table in a plan, a run and a stop: what is (or
// will be) there, never a table called new when none was made.
TEST(ProblemsTextTest, TheCompanyTableLineSaysWhatIsThere) {
  // Each case sets the table flags and checks one line. Dry runs use future tense ("sarà creata",
  // "da aggiornare"). A failed save on a new file says only "non presente". A failed value
  // conversion lists the unreadable value with its record number and then the reason.
  const struct {
    const char* name;
    bool dryRun, fileExisted, structureDiffered, registered;
    CompanyTableStep failedStep;
    std::string line;
  } cases[] = {
      {"new, made", false, false, false, true, CompanyTableStep::kNone,
       "  non presente: creata nuova"},
      {"new, planned", true, false, false, true, CompanyTableStep::kNone,
       "  non presente: sar\u00e0 creata nuova"},
      {"new, save failed", false, false, false, false, CompanyTableStep::kSave, "  non presente\n"},
      {"upgraded", false, true, true, true, CompanyTableStep::kNone,
       "  aggiornata alla nuova struttura: "},
      {"to upgrade, planned", true, true, true, true, CompanyTableStep::kNone,
       "  da aggiornare alla nuova struttura: "},
      {"upgrade failed", false, true, true, false, CompanyTableStep::kValues,
       "  da aggiornare alla nuova struttura: 0 campi aggiunti, 0 modificati\n"
       "  valore illeggibile: record 3, DataApertura: 'ieri'\n"
       "  non aggiornata: un valore non si pu\u00f2 convertire nel nuovo tipo del campo"},
      {"unreadable file", false, true, false, false, CompanyTableStep::kRead,
       "  non si pu\u00f2 leggere: il file \u00e8 danneggiato o di un formato sconosciuto"},
  };
  for (const auto& c : cases) {
    PreparationSummary summary;
    summary.dryRun = c.dryRun;
    CompanyTableOutcome& table = summary.companyTable;
    table.file = "/new/Ditta.dat";
    table.fileExisted = c.fileExisted;
    table.structureDiffered = c.structureDiffered;
    table.registered = c.registered;
    table.failedStep = c.failedStep;
    // The English error is filled in only when a step failed, and it must never appear in the
    // details.
    if (c.failedStep != CompanyTableStep::kNone) table.error = "'ieri' is not a valid date";
    // Only kValues gets a value problem, and the record number, 3, appears in its line.
    if (c.failedStep == CompanyTableStep::kValues) {
      ValueProblem bad = Unreadable("DataApertura", "ieri");
      bad.record = 3;
      table.values.push_back(bad);
    }
    const std::string details = ProblemsDetails(summary);
    // A newline is appended so that "  non presente\n" also matches when that line ends the
    // details, and so that nothing may follow "non presente" on the same line.
    EXPECT_TRUE(Has(details + "\n", c.line)) << c.name << "\n" << details;
    EXPECT_FALSE(Has(details, "valid date")) << c.name;
  }
}

TEST(StopTextTest, SaysWhatFailedWhatIsLeftAndWhatToDo) {
  // This path must appear in the text only when the log was written and the run was not a plan.
  const std::string logFile = "/log/Log_2024_05_01.log";
  const struct {
    const char* name;
    bool dryRun;
    std::string error;
    std::uint64_t copied;
    ErrorCause logError;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"stopped after copying",
       false,
       "Disk full",
       3,
       ErrorCause::kOther,
       {"La preparazione dei dati si \u00e8 interrotta: ", "\n\nErrore: Disk full.\n",
        "Gi\u00e0 copiati: 3 file in ", "registro di oggi:\n" + platform::DisplayPath(logFile)},
       {"Non \u00e8 stato copiato nulla"}},
      {"stopped before copying",
       false,
       "Unable to create directory /srv/x.",
       0,
       ErrorCause::kOther,
       {"Errore: Unable to create directory /srv/x.\n", "Non \u00e8 stato copiato nulla."},
       {"Gi\u00e0 copiati", "x.."}},
      {"log not written",
       false,
       "Disk full",
       0,
       ErrorCause::kAccessDenied,
       {"Il riepilogo non \u00e8 stato scritto nel registro (permesso negato)."},
       {logFile}},
      {"no message", false, "", 0, ErrorCause::kOther, {"Errore: Errore imprevisto."}, {}},
      {"an error without a message",
       false,
       kUnknownErrorMessage,
       0,
       ErrorCause::kOther,
       {"Errore: Errore imprevisto."},
       {"unknown"}},
      {"plan that would stop",
       true,
       "Disk full",
       3,
       ErrorCause::kOther,
       {"La preparazione dei dati non pu\u00f2 essere eseguita: ", "Errore: Disk full."},
       {"Gi\u00e0 copiati", "copiato nulla", "registro"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PreparationSummary summary;
    summary.dryRun = c.dryRun;
    summary.error = c.error;
    summary.shared.files = c.copied;
    summary.sharedTarget = "/srv/nuova/AppData/Shared/";
    summary.logCause = c.logError;
    if (c.logError != ErrorCause::kOther)
      summary.logError = "the summary could not be written to the log";
    // The third argument is true for real runs. The tests tie it to whether the closing advice
    // names the report button.
    const std::string text = StopText(summary, logFile, !c.dryRun);
    // Catches the English log error slipping into the box.
    EXPECT_FALSE(Has(text, "could not")) << text;
    for (const std::string& part : c.present) {
      EXPECT_TRUE(Has(text, part)) << part << "\n" << text;
    }
    for (const std::string& part : c.absent) {
      EXPECT_FALSE(Has(text, part)) << part << "\n" << text;
    }
    // When files were already copied in a real run, the text must say where they are, using the
    // displayed target path.
    if (c.copied > 0 && !c.dryRun) {
      EXPECT_TRUE(Has(text, platform::DisplayPath(summary.sharedTarget))) << text;
    }
    // What to do always closes the text; the report button is named where
    // the box has it (not for a plan).
    EXPECT_TRUE(Has(text, "Cosa fare: risolvere la causa indicata e ripetere la preparazione."));
    // The report-button sentence must be present exactly when the run is real. Has returns bool,
    // so EXPECT_EQ compares presence with !dryRun.
    EXPECT_EQ(Has(text,
                  " Se il problema resta, premere \"Crea rapporto per l'assistenza\" e inviare "
                  "il rapporto all'assistenza Sorvelta."),
              !c.dryRun)
        << text;
  }
}

// What was copied before the stop, as the batch command counts it too: the
// Shared tree and the company's regrouped documents.
TEST(StopTextTest, SaysWhatWasCopiedAndRegrouped) {
  // A copy stop with 4 Shared files and 3 regrouped ones. The sentence names both counts, both
  // folders, and that they stay where they are.
  PreparationSummary summary;
  summary.error = "Disk full";
  summary.stop = {PreparationSummary::RunStop::Step::kCopy, "/srv/nuova/AppData/Shared/FT", {}};
  summary.shared.files = 4;
  summary.sharedTarget = "/srv/nuova/AppData/Shared/";
  summary.regroupedTotal.files = 3;
  summary.companyFolder = "/srv/nuova/AppData/Shared/Data/ACME/";
  // An empty log path and no report button, so only the copied-so-far sentence is checked.
  const std::string text = StopText(summary, "", false);
  using platform::DisplayPath;
  EXPECT_TRUE(Has(text, "Gi\u00e0 copiati: 4 file in " + DisplayPath(summary.sharedTarget) +
                            " e 3 file nella cartella della ditta " +
                            DisplayPath(summary.companyFolder) + ". Restano dove sono"))
      << text;
}

// Each step has its own Italian sentence naming the path and, when a cause is set, the Italian
// cause. kOther falls back to "Errore:" plus the engine's message.
TEST(StopTextTest, NamesTheStepThePlaceAndTheCause) {
  using Step = PreparationSummary::RunStop::Step;
  const struct {
    Step step;
    std::string path;
    Cause cause;
    std::string line;
  } cases[] = {
      {Step::kBusy,
       "/srv/nuova/AppData",
       {},
       "Un'altra preparazione sta scrivendo nella stessa cartella dei dati "
       "'/srv/nuova/AppData'. Non \u00e8 stato toccato nulla."},
      {Step::kDataRoot, "/srv/nuova/AppData", ErrorCause::kAccessDenied,
       "Non \u00e8 stato possibile creare la cartella dei dati '/srv/nuova/AppData': permesso "
       "negato."},
      {Step::kCopy, "/srv/nuova/AppData/Shared/Data", ErrorCause::kDiskFull,
       "La copia si \u00e8 fermata su '/srv/nuova/AppData/Shared/Data': disco pieno."},
      {Step::kCompanyTable,
       "/srv/nuova/AppData/Shared/Data/Ditta.dat",
       {},
       "La tabella delle ditte '/srv/nuova/AppData/Shared/Data/Ditta.dat' non si pu\u00f2 "
       "leggere o aggiornare."},
      {Step::kSave, "/srv/nuova/AppData/Shared/Data/Ditta.dat", ErrorCause::kDiskFull,
       "La tabella delle ditte '/srv/nuova/AppData/Shared/Data/Ditta.dat' non si pu\u00f2 "
       "salvare: disco pieno."},
      {Step::kOther, "", {}, "Errore: Disk full."},
  };
  for (const auto& c : cases) {
    PreparationSummary summary;
    summary.error = "Disk full";
    // RunStop aggregate order is step, path, cause. An empty {} leaves the cause at its default,
    // so no cause follows the sentence.
    summary.stop = {c.step, c.path, c.cause};
    const std::string text = StopText(summary, "", true);
    // The path as the system writes it (backslashes on Windows).
    std::string line = c.line;
    // Swaps the raw path in the expected line for its displayed form. The same DisplayPath the
    // code uses is applied, so the test holds on any platform.
    if (!c.path.empty())
      line.replace(line.find(c.path), c.path.size(), platform::DisplayPath(c.path));
    // The step sentence must come right after the heading's closing line and a blank line, and end
    // with a newline.
    EXPECT_TRUE(Has(text, "pronti per Quorvantelle 3.3.0.\n\n" + line + "\n")) << text;
    // The engine's English goes to the details only.
    if (c.step != Step::kOther) {
      // For named steps, the English message is kept out of the box. It appears only in the
      // details.
      EXPECT_FALSE(Has(text, "Disk full")) << text;
    }
    // The details always carry the engine's English message after its Italian label, whatever the
    // step.
    EXPECT_TRUE(Has(StopDetails(summary), "Messaggio del programma: Disk full"));
  }
}

// Each cause the system can give comes with its own next step; a failure of
// the machine is never told as the program's.
TEST(StopTextTest, TheNextStepFollowsTheCause) {
  using Step = PreparationSummary::RunStop::Step;
  // Each cause maps to one next-step sentence. machine is true for steps where the machine failed
  // (save, copy, data root, busy), even with kOther as cause, and false for kCompanyTable and
  // kOther steps.
  const struct {
    Step step;
    ErrorCause cause;
    std::string next;  // after "Cosa fare: "
    bool machine;
  } cases[] = {
      {Step::kSave, ErrorCause::kDiskFull, "liberare spazio sul disco della cartella dei dati",
       true},
      {Step::kSave, ErrorCause::kQuota, "liberare spazio sul disco della cartella dei dati", true},
      {Step::kSave, ErrorCause::kAccessDenied,
       "chiedere all'amministratore del computer il permesso di scrivere", true},
      {Step::kSave, ErrorCause::kReadOnly,
       "la cartella dei dati \u00e8 su un disco di sola lettura: sceglierne un'altra", true},
      {Step::kSave, ErrorCause::kInUse, "chiudere il programma che tiene aperto il file", true},
      {Step::kCopy, ErrorCause::kDeviceError,
       "controllare il disco o la connessione di rete della cartella dei dati", true},
      {Step::kDataRoot, ErrorCause::kNotFound,
       "collegare il disco o l'unit\u00e0 di rete della cartella dei dati", true},
      {Step::kDataRoot, ErrorCause::kExists, "scegliere per i dati un'altra cartella", true},
      {Step::kSave, ErrorCause::kOther, "risolvere la causa indicata e ripetere", true},
      {Step::kBusy, ErrorCause::kOther,
       "attendere che l'altra preparazione finisca, poi premere di nuovo \"Aggiorna!\".", true},
      {Step::kCompanyTable, ErrorCause::kOther,
       "la tabella delle ditte della vecchia installazione \u00e8 danneggiata", false},
      {Step::kOther, ErrorCause::kOther, "risolvere la causa indicata e ripetere", false},
  };
  for (const auto& c : cases) {
    PreparationSummary summary;
    summary.error = "Stream write error";
    summary.stop = {c.step, "/srv/nuova/AppData/Shared/Data/Ditta.dat", c.cause};
    const std::string text = StopText(summary, "", false);
    // The advice must follow a blank line and start with the fixed label.
    EXPECT_TRUE(Has(text, "\n\nCosa fare: " + c.next)) << text;
    if (c.cause != ErrorCause::kOther) {
      // For real causes, the sentence before the advice ends with the cause's own Italian text
      // from ErrorCauseText followed by a period.
      EXPECT_TRUE(Has(text, std::string(": ") + platform::ErrorCauseText(c.cause) + ".")) << text;
    }
    // IsMachineStop follows the step, not just the cause: kSave with kOther counts as the
    // machine's, while kCompanyTable does not.
    EXPECT_EQ(IsMachineStop(summary), c.machine) << text;
    // No case may call the failure unexpected.
    EXPECT_FALSE(Has(text, "inatteso")) << text;
  }
}

// Another run holds the data root: nothing was started, so the box says so,
// and it offers no report.
TEST(StopTextTest, ABusyDataRootIsNotAStoppedRun) {
  // A busy data root means nothing started. The caption and opening must say so, and the text must
  // not mention copying, the report button or the log.
  PreparationSummary summary;
  summary.error = "Un'altra preparazione sta scrivendo nella cartella dei dati";
  summary.stop = {PreparationSummary::RunStop::Step::kBusy, "/srv/nuova/AppData/", {}};
  // The flag that marks the data root as held by another run, set alongside the kBusy step.
  summary.dataRootBusy = true;
  EXPECT_EQ(StopCaption(summary), "Preparazione non avviata");
  const std::string text = StopText(summary, "/log/Log_1.log", false);
  // std::string::starts_with is C++20, the same check as the rfind-at-0 form used above.
  EXPECT_TRUE(text.starts_with("La preparazione dei dati non \u00e8 stata avviata: ")) << text;
  for (const char* absent : {"interrotta", "copiat", "Crea rapporto", "registro"})
    EXPECT_FALSE(Has(text, absent)) << absent << "\n" << text;

  // With dataRootBusy still true, a kSave step gives the "interrotta" caption, so the step decides
  // it.
  summary.stop.step = PreparationSummary::RunStop::Step::kSave;
  EXPECT_EQ(StopCaption(summary), "Preparazione interrotta");
  // A dry run is captioned as not started even when its step is kSave.
  summary.dryRun = true;
  EXPECT_EQ(StopCaption(summary), "Preparazione non avviata");
}

// The details open with the engine's message, then the problems, one per line, then a blank line
// and the table section.
TEST(StopTextTest, DetailsStartWithTheProgramsMessage) {
  PreparationSummary summary;
  summary.error = "Cannot create file /srv/nuova/AppData/Shared/Data/Ditta.dat";
  // A single link-loop problem, to check it sits between the message and the table section.
  summary.AddProblem(Problem(CopyProblem::Kind::kLinkLoop, "/old/Shared/giro"));
  summary.companyTable.file = "/srv/nuova/AppData/Shared/Data/Ditta.dat";
  // The table error equals the run error, yet the table section must still end in Italian lines.
  summary.companyTable.error = summary.error;
  const std::string details = StopDetails(summary);
  EXPECT_EQ(details.rfind("Messaggio del programma: Cannot create file "
                          "/srv/nuova/AppData/Shared/Data/Ditta.dat\n"
                          "Collegamento a una cartella gi\u00e0 in copia, non seguito: "
                          "/old/Shared/giro\n\nTabella delle ditte: ",
                          0),
            0u)
      << details;
  // With no failed step set, the table section ends with "non presente" and a bare "non
  // aggiornata".
  EXPECT_TRUE(details.ends_with("\n  non presente\n  non aggiornata")) << details;
  // Setting a save failure with a disk-full cause adds the step and the Italian cause after "non
  // aggiornata".
  summary.companyTable.failedStep = CompanyTableStep::kSave;
  summary.companyTable.cause = platform::ErrorCause::kDiskFull;
  EXPECT_TRUE(Has(StopDetails(summary),
                  "\n  non presente\n  non aggiornata: non si pu\u00f2 salvare (disco pieno)"))
      << StopDetails(summary);
}

// Checks the log name shown to the user: a file starting with "Log_", ending in ".log", in the
// folder tied to the report folder.
TEST(DisplayedLogFileTest, NamesTheDaysLogInTheDebugFolder) {
  const std::string log = DisplayedLogFile();
  // ASSERT so that the path checks below never run on an empty name.
  ASSERT_FALSE(log.empty());
  // Converts through platform::PathOf so that parent_path and filename work on the platform's form
  // of the path.
  const std::filesystem::path path = platform::PathOf(log);
  // The log's folder must equal what parent_path gives for the report folder.
  EXPECT_EQ(path.parent_path(), platform::PathOf(ReportFolder()).parent_path());
  // rfind at position 0 checks the prefix only. The date-like rest of the name is not tested.
  EXPECT_EQ(path.filename().string().rfind("Log_", 0), 0u) << log;
  // extension() includes the dot, so the comparison is with ".log".
  EXPECT_EQ(path.extension(), ".log");
}

}  // namespace
}  // namespace rv::test
