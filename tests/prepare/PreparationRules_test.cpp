// The rules a request must keep before anything is touched (the short name,
// the folders), and the years of the yearly files, on every system: each
// refusal through VerificaRichiesta, the run and its dry run, with nothing
// created on disk, not even the per-user data folder.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "base/Exception.h"
#include "prepare/DataModule.h"
#include "prepare/Preparazione.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Every entry below `root` with its size and modification time (folders too).
std::map<std::string, std::string> Listing(const fs::path& root) {
  // Keys are paths relative to root with forward slashes, so two listings taken at different times
  // can be compared for equality.
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    // The raw tick count is kept so that a file rewritten with the same size still changes the
    // listing.
    const auto time = entry.last_write_time().time_since_epoch().count();
    out[name] = (entry.is_directory() ? "folder " : std::to_string(entry.file_size()) + " ") +
                std::to_string(time);
  }
  return out;
}

// The folders a run creates for every type before it copies anything.
std::vector<fs::path> DataFolders() {
  // Both the per-user and the shared data folders are checked, since a run creates them for every
  // installation type.
  return {fs::path(TPreparazione::CartellaAppDataUtente()) / kProductFolder,
          fs::path(TPreparazione::CartellaAppDataComune()) / kProductFolder};
}

class PreparationRules : public ::testing::Test {
 protected:
  void SetUp() override {
    // A yearly data file and a shared file give the old installation something a run would copy or
    // regroup, so a refusal that still touched disk would show up.
    WriteFile(m_dir / "old/Shared/Data/FT2010.dat", "ft");
    WriteFile(m_dir / "old/Shared/FT/a.txt", "a");
    // Removing the data folders first is what lets ExpectRefused check afterwards that a refused
    // request did not create them.
    for (const fs::path& folder : DataFolders()) fs::remove_all(folder);
  }
  // Every request is a custom installation under the temporary folder, with only the short name
  // varying between cases.
  PreparationRequest Request(const std::string& name) const {
    PreparationRequest request;
    request.percorsoOrigine = (m_dir / "old").string();
    request.tipoInstallazione = InstallationType::kCustom;
    request.percorsoPersonalizzato = (m_dir / "new").string();
    request.denominazioneBreve = name;
    return request;
  }
  // The message VerificaRichiesta refuses `request` with; "" when accepted.
  static std::string Refusal(const PreparationRequest& request) {
    // Only rv's Exception is caught; any other exception thrown by the check escapes and fails the
    // test.
    try {
      TPreparazione::VerificaRichiesta(request);
    } catch (const Exception& error) {
      return error.what();
    }
    return "";
  }
  // Checks that `request` is refused with `message` by the check, the run and
  // the dry run alike, and that none of them created anything.
  void ExpectRefused(const PreparationRequest& request, const std::string& message,
                     const std::string& what) {
    // The listing is taken before any of the three calls, so a write by the check, the run or the
    // dry run all show up as a difference.
    const auto before = Listing(m_dir.path());
    EXPECT_EQ(Refusal(request), message) << what;
    // The real run goes first; if it created something, the dry run's listing comparison fails as
    // well.
    for (const bool dry : {false, true}) {
      const PreparationSummary summary = EseguiPreparazione(request, dry);
      EXPECT_EQ(summary.Status(), RunStatus::kStopped) << what;
      EXPECT_EQ(summary.error, message) << what;
      EXPECT_EQ(summary.stop.step, PreparationSummary::RunStop::Step::kRefused) << what;
      // An empty file name shows that the company table was never written.
      EXPECT_EQ(summary.companyTable.file, "") << what;
      EXPECT_EQ(Listing(m_dir.path()), before) << what << (dry ? " (dry run)" : "");
      for (const fs::path& folder : DataFolders()) EXPECT_FALSE(fs::exists(folder)) << folder;
    }
  }
  TempDir m_dir;
};

// Every short-name refusal begins with this text; each case lists only what follows it.
const std::string kPrefix = "Denominazione breve non valida: ";

// Each case breaks exactly one rule, so its message must be the one for that rule.
TEST_F(PreparationRules, EachShortNameRuleIsNamedAloneAndNothingIsTouched) {
  const auto Reserved = [](const std::string& name) {
    return "\"" + name +
           "\" è un nome riservato di Windows (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9, "
           "COM\u00B9, COM\u00B2, COM\u00B3, LPT0-LPT9, LPT\u00B9, LPT\u00B2, LPT\u00B3, anche "
           "seguiti da un'estensione).";
  };
  const auto DataFile = [](const std::string& name) {
    return "\"" + name +
           "\" è il nome di un file che la preparazione mette accanto alla cartella "
           "dell'azienda (Ditta.dat, AltroFatture.DAT, FT, DT e PV seguiti dall'anno e da .dat, "
           "in maiuscole o minuscole): la cartella non potrebbe avere lo stesso nome.";
  };
  const auto Control = [](const std::string& name) {
    return "\"" + name +
           "\" contiene un carattere di controllo (come una tabulazione o un a capo), che non "
           "può comparire nel nome di una cartella.";
  };
  // These letters lie outside what the company table can store.
  const std::string polish =
      "\xC5\x81\xC3\x93"
      "D\xC5\xB9";  // ŁÓDŹ
  // Cases run in order through ExpectRefused, each through the check, the run and the dry run.
  const struct {
    std::string name;
    std::string message;  // after the common prefix
  } cases[] = {
      {"",
       "è vuota. La denominazione breve dà il nome alla cartella dell'azienda e la identifica "
       "nella tabella delle aziende: va indicata."},
      {polish, "\"" + polish +
                   "\" contiene il carattere \"\xC5\x81\", che la tabella delle aziende non può "
                   "memorizzare (diventerebbe \"?\"): si possono usare le lettere dell'alfabeto "
                   "latino, anche accentate, le cifre e i segni comuni."},
      {"Caff\xE8", "\"Caff\xE8\" contiene byte che non sono testo UTF-8 valido."},
      {"Caf\xC3", "\"Caf\xC3\" contiene byte che non sono testo UTF-8 valido."},
      {"\xE2\x82", "\"\xE2\x82\" contiene byte che non sono testo UTF-8 valido."},
      {"A\tB", Control("A\tB")},
      {"a/b",
       "\"a/b\" contiene il carattere '/', che non può comparire nel nome di una cartella "
       "(non sono ammessi / \\ : * ? \" < > |)."},
      {"C:",
       "\"C:\" contiene il carattere ':', che non può comparire nel nome di una cartella "
       "(non sono ammessi / \\ : * ? \" < > |)."},
      {std::string(33, 'N'), "\"" + std::string(33, 'N') +
                                 "\" ha 33 caratteri: la tabella delle aziende ne conserva al "
                                 "massimo 32, e la cartella dell'azienda avrebbe un nome diverso "
                                 "da quello registrato."},
      {"..", "\"..\" indica una cartella già esistente e non può essere il nome di una cartella."},
      {"con.txt", Reserved("con.txt")},
      {"COM\u00B9", Reserved("COM\u00B9")},
      {"lpt\u00B3.txt", Reserved("lpt\u00B3.txt")},
      {"COM0", Reserved("COM0")},
      {"LPT0.log", Reserved("LPT0.log")},
      {"CONIN$", Reserved("CONIN$")},
      {"conout$", Reserved("conout$")},
      // The files the copy puts beside the company folder, in any case and for any year.
      {"Ditta.dat", DataFile("Ditta.dat")},
      {"DITTA.DAT", DataFile("DITTA.DAT")},
      {"AltroFatture.DAT", DataFile("AltroFatture.DAT")},
      {"altrofatture.dat", DataFile("altrofatture.dat")},
      {"FT2012.dat", DataFile("FT2012.dat")},
      {"pv1999.Dat", DataFile("pv1999.Dat")},
      {"DT20301.DAT", DataFile("DT20301.DAT")},
      // DEL and the C1 controls are control characters too.
      {"A\x7F", Control("A\x7F")},
      {"A\u0085B", Control("A\u0085B")},
      {"\u0080", Control("\u0080")},
      {"X\u009F", Control("X\u009F")},
      // Only the final dot is wrong here: blank, '&' and the other dot are fine.
      {"ROSSI & C.",
       "\"ROSSI & C.\" finisce con un punto, che Windows toglierebbe dal nome della "
       "cartella."},
      {"ACME ",
       "\"ACME \" finisce con uno spazio, che Windows toglierebbe dal nome della "
       "cartella."},
      {" ROSSI",
       "\" ROSSI\" comincia con uno spazio, che non si vede ma renderebbe la cartella e la "
       "ditta diverse da quelle senza spazio."},
  };
  for (const auto& c : cases) ExpectRefused(Request(c.name), kPrefix + c.message, c.name);
}

// The cases show four orderings. A forbidden or unstorable character is named before the length.
// Length is named before a trailing dot. A reserved name is named before a trailing dot.
TEST_F(PreparationRules, TheFirstRuleBrokenIsTheOneNamed) {
  // Several rules broken at once: the message names one, in the rules' order.
  const struct {
    std::string name;
    std::string begins;
  } cases[] = {
      {std::string(40, '?'), "\"" + std::string(40, '?') + "\" contiene il carattere '?'"},
      {"\xC5\x81" + std::string(40, 'x'), "\"\xC5\x81" + std::string(40, 'x') +
                                              "\" contiene il "
                                              "carattere \""},
      {std::string(33, 'x') + ".", "\"" + std::string(33, 'x') + ".\" ha 34 caratteri"},
      {"CON.", "\"CON.\" è un nome riservato"},
  };
  // Only the start of the message is checked, since the rest repeats the long name.
  for (const auto& c : cases) {
    const std::string message = Refusal(Request(c.name));
    EXPECT_TRUE(message.starts_with(kPrefix + c.begins)) << message;
  }
}

// Each name sits close to a rule without breaking it. The dots are not at the end. CONTO, COM10
// and LPT are not reserved names. FT2012 and Ditta lack the .dat extension.
TEST_F(PreparationRules, NamesTheFolderAndTheTableHoldAlikeAreAccepted) {
  // Unlike the letters refused above, à, è and € are expected to be storable in the table.
  const std::string accented = "Societ\xC3\xA0 Caff\xC3\xA8 \xE2\x82\xAC";  // Società Caffè €
  for (const std::string& name :
       {std::string("ACME"), accented, std::string(32, 'n'), std::string("ROSSI & C"),
        std::string("a.b"), std::string("..a"), std::string("CONTO"), std::string("COM10"),
        std::string("LPT"), std::string("Dell'Orto"), std::string("FT2012"),
        std::string("Ditta")}) {
    EXPECT_EQ(Refusal(Request(name)), "") << name;
  }
  // 32 characters of two bytes each are 32 characters.
  std::string wide;
  // The string is 64 bytes but 32 characters long. It is accepted while 33 characters are refused,
  // so the limit counts characters, not bytes.
  for (int i = 0; i < 32; ++i) wide += "\xC3\xA8";
  EXPECT_EQ(Refusal(Request(wide)), "");
  EXPECT_NE(Refusal(Request(wide + "\xC3\xA8")), "");
  // This ties the short-name limit to the size of DenominazioneBreve in the company table, which
  // the data module test gives as 32.
  EXPECT_EQ(kMaxShortNameLength, TDC().TabellaDitta.FieldByName("DenominazioneBreve").Size());
}

// The refusal names the data root that the run would derive from the custom folder, not the custom
// folder itself.
TEST_F(PreparationRules, ADataRootInsideTheOldInstallationOrHoldingItIsRefused) {
  const std::string old = (m_dir / "old").string();
  // The expected text is built from CartellaDati, so it holds whatever data root the custom path
  // produces.
  const std::string message = [&](const std::string& root, const std::string& origin) {
    return "La cartella dei dati \"" + root + "\" e l'installazione originale \"" + origin +
           "\" coincidono o sono una dentro l'altra: la preparazione scriverebbe "
           "nell'installazione originale, che deve restare com'è. Scegliere per i dati una "
           "cartella fuori dall'installazione originale.";
  }(TPreparazione::CartellaDati(InstallationType::kCustom, old, false), old);
  // The old installation's folder itself as the custom folder: AppData would go into it.
  PreparationRequest same = Request("ACME");
  // Using the old installation's own folder as the custom folder would put the data root inside
  // it.
  same.percorsoPersonalizzato = old;
  ExpectRefused(same, message, "the old installation itself");

  // In the last two cases the custom folder "new" yields the data root new/AppData, which either
  // holds the origin or is the origin.
  const struct {
    std::string origin, custom;
  } cases[] = {
      {old, (m_dir / "old/Programmi").string()},       // inside, outside Shared
      {old, (m_dir / "old/Shared/Data").string()},     // inside Shared
      {old, (m_dir / "old/x/../Programmi").string()},  // written another way
      {(m_dir / "new/AppData/Vecchia").string(), (m_dir / "new").string()},  // holds it
      {(m_dir / "new/AppData").string(), (m_dir / "new").string()},          // is it
  };
  for (const auto& c : cases) {
    fs::create_directories(c.origin);  // an origin that is not there is refused first
    PreparationRequest request = Request("ACME");
    request.percorsoOrigine = c.origin;
    request.percorsoPersonalizzato = c.custom;
    // The refusal is read first, so the run and the dry run can be held to exactly the same text.
    const std::string refusal = Refusal(request);
    EXPECT_TRUE(refusal.starts_with("La cartella dei dati \"")) << c.origin << " " << c.custom;
    EXPECT_NE(refusal.find("coincidono o sono una dentro l'altra"), std::string::npos);
    ExpectRefused(request, refusal, c.origin + " / " + c.custom);
  }
  // Beside it, or named alike but not inside: accepted.
  for (const std::string& custom :
       {(m_dir / "new").string(), (m_dir / "old2").string(), (m_dir / "ol").string()}) {
    PreparationRequest request = Request("ACME");
    request.percorsoPersonalizzato = custom;
    EXPECT_EQ(Refusal(request), "") << custom;
  }
}

// --- What the window tells before and after a run ----------------------------

// The data root already holds data that the copy will replace, and a company
// whose short name the registration will replace: the plan says so as the run
// does it.
TEST(PreparationReport, TheDataAndTheNameARunReplacesAreCountedAlikeByThePlan) {
  // The data root starts out empty, so the first plan and run find nothing to replace.
  TempDir dir;
  WriteFile(dir / "old/Shared/Data/FT2010.dat", "ft2010");
  WriteFile(dir / "old/Shared/Modelli/m.rtf", "modello");
  PreparationRequest request;
  request.percorsoOrigine = (dir / "old").string();
  request.tipoInstallazione = InstallationType::kCustom;
  request.percorsoPersonalizzato = (dir / "new").string();
  request.denominazioneBreve = "ACME";
  // The dry run goes first; since it writes nothing, the real run after it still replaces nothing
  // and registers ACME.
  for (const bool dry : {true, false}) {
    const PreparationSummary first = EseguiPreparazione(request, dry);
    EXPECT_EQ(first.replacedFiles, 0u);
    EXPECT_EQ(first.replacedBytes, 0u);
    EXPECT_EQ(first.companyTable.previousShortName, "");
    EXPECT_FALSE(first.companyTable.replacesShortName);
  }
  // Someone worked in the new data root after the first run.
  WriteFile(dir / "new/AppData/Shared/Modelli/m.rtf", "a longer model, edited");
  WriteFile(dir / "new/AppData/Shared/Modelli/own.rtf", "only in the data root");
  request.denominazioneBreve = "ROSSI";
  // The plan is made before the run, so both describe the same data root.
  const PreparationSummary plan = EseguiPreparazione(request, true);
  const PreparationSummary run = EseguiPreparazione(request, false);
  for (const PreparationSummary* s : {&plan, &run}) {
    EXPECT_EQ(s->Status(), RunStatus::kSuccess) << SummaryText(*s);
    EXPECT_EQ(s->replacedFiles, 2u);
    // The 6 bytes are FT2010.dat copied by the first real run. The 22 bytes are the edited model's
    // current size. own.rtf is neither counted nor touched.
    EXPECT_EQ(s->replacedBytes, 6u + 22u);
    // The company table written by the first real run still holds ACME, and the new name ROSSI
    // replaces it.
    EXPECT_EQ(s->companyTable.previousShortName, "ACME");
    EXPECT_TRUE(s->companyTable.replacesShortName);
  }
  // The copy restores the old installation's content, so the edit is gone while own.rtf is kept.
  EXPECT_EQ(ReadFile(dir / "new/AppData/Shared/Modelli/m.rtf"), "modello");
  EXPECT_EQ(ReadFile(dir / "new/AppData/Shared/Modelli/own.rtf"), "only in the data root");
}

// --- Years -------------------------------------------------------------------

TEST(YearlyFiles, RunFrom2006ToTheYearAfterTheCurrentOne) {
  const std::vector<std::string> names = TPreparazione::FileRaggruppati(2030);
  // For 2030 the years run from 2006 to 2031, which is 26 years of three files each plus
  // AltroFatture.DAT, giving 79 names.
  ASSERT_EQ(names.size(), 3u * (2031 - 2006 + 1) + 1);
  // The names are grouped by year in the order FT, DT, PV.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"FT2006.dat", "DT2006.dat", "PV2006.dat", "FT2007.dat"}));
  EXPECT_EQ(
      std::vector<std::string>(names.end() - 4, names.end()),
      (std::vector<std::string>{"FT2031.dat", "DT2031.dat", "PV2031.dat", "AltroFatture.DAT"}));
  // Without a year: the clock's.
  const int year = TPreparazione::AnnoCorrente();
  EXPECT_GE(year, 2024);
  // Calling without a year is expected to match calling with AnnoCorrente.
  EXPECT_EQ(TPreparazione::FileRaggruppati(), TPreparazione::FileRaggruppati(year));
  EXPECT_EQ(TPreparazione::FileRaggruppati().back(), "AltroFatture.DAT");
  // The entry just before AltroFatture.DAT is the PV file of the year after the current one.
  EXPECT_EQ(TPreparazione::FileRaggruppati().end()[-2], "PV" + std::to_string(year + 1) + ".dat");
}

TEST(YearlyFiles, TheRunAndItsPlanRegroupEveryYearUpToTheNextAndSayWhich) {
  // FT2005 lies before the range and FT2032 after it; the other six names fall inside for a
  // current year of 2030.
  TempDir dir;
  // Each file's content is its own name, so a read-back proves the right file landed under the
  // right name.
  for (const char* name : {"FT2005.dat", "FT2006.dat", "PV2020.dat", "DT2021.dat", "FT2030.dat",
                           "PV2031.dat", "FT2032.dat", "AltroFatture.DAT"})
    WriteFile(dir / "old/Shared/Data" / name, name);
  PreparationRequest request;
  request.percorsoOrigine = (dir / "old").string();
  request.tipoInstallazione = InstallationType::kCustom;
  request.percorsoPersonalizzato = (dir / "new").string();
  request.denominazioneBreve = "ACME";
  request.annoCorrente = 2030;
  // The expected order follows FileRaggruppati, by year and then FT, DT, PV, not the order in
  // which the files were written.
  const std::vector<std::string> expected = {"FT2006.dat", "PV2020.dat", "DT2021.dat",
                                             "FT2030.dat", "PV2031.dat", "AltroFatture.DAT"};
  for (const bool dry : {true, false}) {
    const PreparationSummary summary = EseguiPreparazione(request, dry);
    ASSERT_EQ(summary.Status(), RunStatus::kSuccess) << SummaryText(summary);
    std::vector<std::string> regrouped;
    for (const RegroupItem& item : summary.regrouped) regrouped.push_back(item.name);
    EXPECT_EQ(regrouped, expected) << dry;
    EXPECT_EQ(summary.firstYear, 2006);
    EXPECT_EQ(summary.lastYear, 2031);
    const std::string text = SummaryText(summary);
    EXPECT_NE(text.find("  yearly files looked for: FT, DT and PV of 2006 to 2031, then "
                        "AltroFatture.DAT\n"),
              std::string::npos)
        << text;
    // The 10 bytes are the length of PV2031.dat's content, which is its own name.
    EXPECT_NE(text.find("  PV2031.dat: 1 file, 10 bytes\n"), std::string::npos) << text;
    const auto json = nlohmann::json::parse(SummaryJson(summary));
    EXPECT_EQ(json["regrouped"]["years"], (nlohmann::json{{"first", 2006}, {"last", 2031}}));
    // PV2031.dat is the fifth name in the expected order.
    EXPECT_EQ(json["regrouped"]["items"][4]["name"], "PV2031.dat");
  }
  const fs::path company = dir / "new/AppData/Shared/Data/ACME";
  for (const std::string& name : expected) EXPECT_EQ(ReadFile(company / name), name);
  // Files outside the range are not moved into the company folder, but they still reach the Data
  // folder with the ordinary copy.
  for (const char* name : {"FT2005.dat", "FT2032.dat"}) {
    EXPECT_FALSE(fs::exists(company / name)) << name;
    EXPECT_TRUE(fs::exists(dir / "new/AppData/Shared/Data" / name)) << name;  // still copied
  }
}

}  // namespace
}  // namespace rv
