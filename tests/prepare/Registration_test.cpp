/*
 * Tests registering a company short name in the company table file, which sits under the temp root
 * at kCompanyTableFile. RegistraDitta writes the name into the last record. It creates a
 * one-record file when there is none and upgrades an older column layout to the current 28 fields.
 * PianificaRegistrazione returns the same CompanyTableOutcome report without touching the file.
 * Each test writes a table with WriteTableFile, calls one or both functions, and reads the result
 * back through Saved.
 */
#include "prepare/Registration.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/CodePage.h"
#include "base/Exception.h"
#include "prepare/DataModule.h"
#include "table/TableTestSupport.h"

namespace rv {
namespace {

using test::Column;
using test::WriteTableFile;

// The saved company table, as "short name|name" per record.
std::vector<std::string> Saved(const std::string& file, int* fieldCount = nullptr) {
  // Reads the file with a fresh TDC's SaveFormat. A null Denominazione prints as "null" so it
  // stays distinct from an empty string.
  TDC dc;
  TqrmMemTable table;
  table.LoadFromFileViaFormat(file, &dc.SaveFormat);
  if (fieldCount) *fieldCount = table.FieldCount();
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    TField& shortName = table.FieldByName("DenominazioneBreve");
    TField& name = table.FieldByName("Denominazione");
    rows.push_back(Windows1252ToUtf8(shortName.AsString()) + "|" +
                   (name.IsNull() ? "null" : Windows1252ToUtf8(name.AsString())));
  }
  return rows;
}

// An older four-column layout. Against the current one, Colore is a String here but becomes
// Integer, and Provincia's 4 characters are cut on upgrade ("ROMA" becomes "RO").
const std::vector<Column> kOld = {{"DenominazioneBreve", ftString, 20},
                                  {"Denominazione", ftString, 100},
                                  {"Provincia", ftString, 4},
                                  {"Colore", ftString, 6}};

class RegistrationTest : public ::testing::Test {
 protected:
  std::string Root() const { return dir.Folder(); }
  std::string File() const { return Root() + kCompanyTableFile; }
  test::TempDir dir;
};

TEST_F(RegistrationTest, NoFileCreatesOneRecord) {
  std::filesystem::create_directories(dir / "Shared" / "Data");  // the preparation made it
  const CompanyTableOutcome report = RegistraDitta(Root(), "ACME");
  EXPECT_FALSE(report.fileExisted);
  int fields = 0;
  EXPECT_EQ(Saved(File(), &fields), std::vector<std::string>{"ACME|null"});
  EXPECT_EQ(fields, 28);
}

TEST_F(RegistrationTest, OnlyTheLastRecordGetsTheShortName) {
  TDC current;
  std::vector<Column> columns;
  // Copies every column of the current TabellaDitta so the file already has the current layout and
  // no upgrade happens.
  for (int i = 0; i < current.TabellaDitta.FieldCount(); ++i) {
    const TField& f = current.TabellaDitta.Fields(i);
    columns.push_back({f.FieldName().c_str(), f.DataType(), f.Size()});
  }
  WriteTableFile(File(), columns, {{"UNO", "Uno Srl"}, {"DUE", "Due Spa"}, {"TRE", "Tre"}});
  // A 40-character name is stored as the field keeps it: 32 'N's, as the expected rows show.
  const CompanyTableOutcome report = RegistraDitta(Root(), std::string(40, 'N'));
  EXPECT_FALSE(report.structureDiffered);
  EXPECT_EQ(report.recordCount, 3);
  EXPECT_EQ(Saved(File()), (std::vector<std::string>{"UNO|Uno Srl", "DUE|Due Spa",
                                                     std::string(32, 'N') + "|Tre"}));
}

// A short name another record already holds is named (the first one), as
// Windows compares folder names; the last record, which gets the name, does
// not count. The name is written all the same: the window asks first.
TEST_F(RegistrationTest, ANameAnotherRecordHoldsIsNamed) {
  WriteTableFile(
      File(), kOld,
      {{"ALFA", "Alfa Srl"}, {"BETA", "Beta"}, {"alfa", "Alfa bis"}, {"GAMMA", "Ultima"}});
  // The record is the 1-based position of the first holder, or 0 for none. "Alfa" matches "ALFA"
  // regardless of case, and the later "alfa" at record 3 is not reported. "ALFA " with a trailing
  // space matches nothing.
  const struct {
    const char* name;
    int record;
    const char* held;
  } cases[] = {
      {"ALFA", 1, "ALFA"}, {"Alfa", 1, "ALFA"},
      {"BETA", 2, "BETA"}, {"GAMMA", 0, ""},  // the last record's own name
      {"DELTA", 0, ""},    {"ALFA ", 0, ""},
  };
  for (const auto& c : cases) {
    const CompanyTableOutcome plan = PianificaRegistrazione(File(), c.name);
    EXPECT_EQ(plan.sameShortNameRecord, c.record) << c.name;
    EXPECT_EQ(plan.sameShortName, c.held) << c.name;
  }
  // The clash with record 2 is reported, but the name still replaces the last record's "GAMMA".
  const CompanyTableOutcome report = RegistraDitta(Root(), "BETA");
  EXPECT_EQ(report.sameShortNameRecord, 2);
  EXPECT_TRUE(report.registered);
  EXPECT_EQ(Saved(File()).back(), "BETA|Ultima");
}

TEST_F(RegistrationTest, OlderStructureIsUpgradedAndAccentsSurvive) {
  WriteTableFile(File(), kOld,
                 {{"VECCHIA", Utf8ToWindows1252("Società Più Srl"), "ROMA", "12"},
                  {"\x01", Utf8ToWindows1252("Caffè Né"), "MI", "\x01"}});
  const CompanyTableOutcome report = RegistraDitta(Root(), "Perché");
  EXPECT_TRUE(report.fileExisted);
  EXPECT_TRUE(report.rewrittenByUpgrade);
  int fields = 0;
  EXPECT_EQ(Saved(File(), &fields),
            (std::vector<std::string>{"VECCHIA|Società Più Srl", "Perché|Caffè Né"}));
  EXPECT_EQ(fields, 28);
  // Windows-1252 bytes in the file, whatever the platform.
  EXPECT_NE(test::ReadFile(File()).find("Perch\xE9"), std::string::npos);
  // Only the Provincia cut is listed as a value change. "12" moves into the Integer Colore without
  // an entry.
  ASSERT_EQ(report.values.size(), 1u);
  EXPECT_EQ(report.values[0].column, "Provincia");
  EXPECT_EQ(report.values[0].oldValue, "ROMA");
  EXPECT_EQ(report.values[0].newValue, "RO");
}

TEST_F(RegistrationTest, TheDataModulesFieldsFollowTheUpgrade) {
  WriteTableFile(File(), kOld, {{"VECCHIA", "Vecchia Srl", "RM", "7"}});
  TDC dc;
  // After the upgrade the data module's field members must point at the new field objects. The
  // identity check on the next lines catches stale ones.
  RegistraDitta(dc, Root(), "NUOVA");  // replaces every field object of the table
  EXPECT_EQ(dc.TabellaDittaDenominazioneBreve->AsString(), "NUOVA");
  EXPECT_EQ(dc.TabellaDittaColore->AsInteger(), 7);
  EXPECT_EQ(&*dc.TabellaDittaColore, &dc.TabellaDitta.FieldByName("Colore"));
}

TEST_F(RegistrationTest, EmptyShortNameAndEmptyFile) {
  // A file with no records gets one record, holding the empty short name and a null Denominazione.
  WriteTableFile(File(), kOld, {});
  RegistraDitta(Root(), "");
  EXPECT_EQ(Saved(File()), std::vector<std::string>{"|null"});
}

TEST_F(RegistrationTest, FailedUpgradeLeavesTheFileAsItWas) {
  // "blu" cannot become an Integer for Colore, so the run throws. The file must stay byte-for-byte
  // unchanged.
  WriteTableFile(File(), kOld, {{"A", "a", "RM", "12"}, {"B", "b", "RM", "blu"}});
  const std::string before = test::ReadFile(File());
  try {
    RegistraDitta(Root(), "ACME");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "'blu' is not a valid integer value for field 'Colore'");
  }
  EXPECT_EQ(test::ReadFile(File()), before);

  // A damaged stream fails with EReadError and is likewise left untouched.
  test::WriteFile(File(), "TPF0 damaged");
  EXPECT_THROW(RegistraDitta(Root(), "ACME"), EReadError);
  EXPECT_EQ(test::ReadFile(File()), "TPF0 damaged");
}

// The name the registration writes over, for the window's confirmation: the
// last record's, before the run, compared as the table will hold the new one.
TEST_F(RegistrationTest, PlanNamesTheShortNameItReplaces) {
  // The stored name is in Windows-1252 while the new name is given in UTF-8. They compare equal,
  // so there is no replacement.
  const std::string accented = Utf8ToWindows1252("Societ\xC3\xA0");
  const struct {
    const char* what;
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;  // none: no file
    std::string shortName;
    std::string previous;
    bool replaces;
  } cases[] = {
      {"no file", {}, {}, "ACME", "", false},
      {"no record", kOld, {}, "ACME", "", false},
      {"another name", kOld, {{"UNO", "u"}, {"DUE", "d"}}, "ACME", "DUE", true},
      {"the same name", kOld, {{"UNO", "u"}, {"ACME", "a"}}, "ACME", "ACME", false},
      {"an empty name", kOld, {{"UNO", "u"}, {"", "a"}}, "ACME", "", false},
      {"accents", kOld, {{accented, "s"}}, "Societ\xC3\xA0", "Societ\xC3\xA0", false},
      {"no such column", {{"Denominazione", ftString, 100}}, {{"Uno"}}, "ACME", "", false},
      {"cut to the field",
       kOld,
       {{std::string(20, 'N'), "n"}},
       std::string(20, 'N'),
       std::string(20, 'N'),
       false},
  };
  for (const auto& c : cases) {
    // The file is removed first so that the "no file" case, which writes nothing, really has no
    // file.
    std::filesystem::remove(File());
    if (!c.columns.empty()) WriteTableFile(File(), c.columns, c.rows);
    const CompanyTableOutcome plan = PianificaRegistrazione(File(), c.shortName);
    EXPECT_EQ(plan.previousShortName, c.previous) << c.what;
    EXPECT_EQ(plan.replacesShortName, c.replaces) << c.what;
  }
  // A name longer than the field is compared as the field keeps it.
  WriteTableFile(File(), {{"DenominazioneBreve", ftString, 32}}, {{std::string(32, 'L')}});
  EXPECT_FALSE(PianificaRegistrazione(File(), std::string(40, 'L')).replacesShortName);
  EXPECT_TRUE(PianificaRegistrazione(File(), std::string(31, 'L')).replacesShortName);
  // The run reports what the plan said.
  std::filesystem::create_directories(dir / "Shared" / "Data");
  // The run upgrades this one-column file and reports the 32 'L's it overwrote.
  EXPECT_EQ(RegistraDitta(Root(), "NUOVA").previousShortName, std::string(32, 'L'));
}

TEST_F(RegistrationTest, PlanShowsEveryChangeAndWritesNothing) {
  // Fax2 is a column only the old layout has. Colore holds "blu", which cannot be converted.
  WriteTableFile(File(), {kOld[0], kOld[1], kOld[2], kOld[3], {"Fax2", ftString, 16}},
                 {{"A", "a", "ROMA", "blu", "06"}});
  const std::string before = test::ReadFile(File());
  const CompanyTableOutcome plan = PianificaRegistrazione(File(), "ACME");
  EXPECT_EQ(test::ReadFile(File()), before);
  EXPECT_TRUE(plan.structureDiffered);
  // 24 added plus 4 changed makes up the 28 current fields, while Fax2 counts as old-only.
  int added = 0, changed = 0, oldOnly = 0;
  for (const auto& c : plan.columns) {
    added += c.kind == ColumnChange::Kind::Added;
    changed += c.kind == ColumnChange::Kind::Changed;
    oldOnly += c.kind == ColumnChange::Kind::OldOnly;
    if (c.name == "Colore") {
      EXPECT_EQ(c.oldType, "String(6)");
      EXPECT_EQ(c.newType, "Integer");
    }
  }
  EXPECT_EQ(added, 24);
  EXPECT_EQ(changed, 4);
  EXPECT_EQ(oldOnly, 1);
  // Value changes come in column order: the Provincia cut first, then Colore marked unreadable.
  ASSERT_EQ(plan.values.size(), 2u);
  EXPECT_EQ(plan.values[0].newValue, "RO");
  EXPECT_TRUE(plan.values[1].unreadable);
  EXPECT_EQ(plan.values[1].column, "Colore");

  test::WriteFile(File(), "garbage");
  // For an unreadable stream the plan reports the error text in its error field.
  EXPECT_EQ(PianificaRegistrazione(File(), "ACME").error, "Invalid stream format");
}

}  // namespace
}  // namespace rv
