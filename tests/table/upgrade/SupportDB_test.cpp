/*
 * Exercises the table upgrade routines. AggiornaTabellaDaFile loads a stored table file into an
 * open target built from kCurrent and matches columns by name. It returns true when it rewrote the
 * file to the target's structure, and false when it left the file as it was. Each test writes its
 * source file into a temporary folder with WriteTableFile, then checks the target's rows, its
 * field order and the file bytes. IntegraCampiVecchi, EsisteDefinizione and CaricaTabelle are
 * checked on the same fixture.
 */
#include "table/upgrade/SupportDB.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/Exception.h"
#include "base/RecordingMessagePresenter.h"
#include "base/SharedModule.h"
#include "base/SupportMsg.h"
#include "table/TableTestSupport.h"

namespace rv {
namespace {

using test::Column;
using test::Rows;
using test::WriteTableFile;

// The current structure the tests upgrade to.
const std::vector<Column> kCurrent = {{"Nome", ftString, 32},
                                      {"Provincia", ftString, 2},
                                      {"Colore", ftInteger, 0},
                                      {"Attivo", ftBoolean, 0}};

// AddField gives every column a field object. The table is then opened empty, which is the state
// each upgrade call starts from.
void MakeTarget(TqrmMemTable& table) {
  table.Name = "Target";
  for (const auto& c : kCurrent) table.AddField(c.name, c.type, c.size);
  table.Open();
}

// Field names in the table's field order, used to see which columns an upgrade kept or added, and
// where it put them.
std::vector<std::string> Names(const TqrmMemTable& table) {
  std::vector<std::string> names;
  for (int i = 0; i < table.FieldCount(); ++i) names.push_back(table.Fields(i).FieldName());
  return names;
}

class SupportDBTest : public ::testing::Test {
 protected:
  std::string File() const { return (dir / "Ditta.dat").string(); }
  test::TempDir dir;
  TqrmMemTable target;
  TqrmBinaryStreamFormat format;
};

TEST_F(SupportDBTest, MissingFileLeavesTheTarget) {
  MakeTarget(target);
  EXPECT_FALSE(AggiornaTabellaDaFile(target, File(), &format));
  EXPECT_TRUE(target.Active());
  EXPECT_TRUE(target.IsEmpty());
}

TEST_F(SupportDBTest, SameStructureInAnyOrderIsNotRewritten) {
  // The file holds the same four columns in another order. The target still lists them in kCurrent
  // order, and the null Colore stays null.
  WriteTableFile(File(), {kCurrent[3], kCurrent[2], kCurrent[0], kCurrent[1]},
                 {{"True", "5", "Uno", "RM"}, {"False", "\x01", "Due", "MI"}});
  const std::string before = test::ReadFile(File());
  MakeTarget(target);
  EXPECT_FALSE(AggiornaTabellaDaFile(target, File(), &format));
  EXPECT_EQ(test::ReadFile(File()), before);
  EXPECT_EQ(Rows(target), (std::vector<std::string>{"Uno|RM|5|True", "Due|MI|null|False"}));
  EXPECT_EQ(target.FieldByName("Nome").AsString(), "Due");  // on the last record
}

TEST_F(SupportDBTest, UpgradesByColumnName) {
  // Missing Colore, a wider Provincia holding "ROMA", an extra Fax2, a null string.
  WriteTableFile(File(),
                 {{"Nome", ftString, 10},
                  {"Provincia", ftString, 4},
                  {"Attivo", ftBoolean, 0},
                  {"Fax2", ftString, 20}},
                 {{"Acme", "ROMA", "t", "06 123"}, {"\x01", "MI", "\x01", "\x01"}});
  MakeTarget(target);
  EXPECT_TRUE(AggiornaTabellaDaFile(target, File(), &format));
  EXPECT_EQ(Names(target),
            (std::vector<std::string>{"Nome", "Provincia", "Colore", "Attivo", "Fax2"}));
  // Provincia is 2 wide in the target, so "ROMA" becomes "RO", and "t" reads as True. Fax2 is
  // appended after the target's own columns. Null strings come back as empty text, while the
  // absent Colore and the null boolean stay null.
  const std::vector<std::string> expected = {"Acme|RO|null|True|06 123", "|MI|null|null|"};
  EXPECT_EQ(Rows(target), expected);

  // The rewritten file holds the upgraded structure and values.
  TqrmMemTable reread;
  reread.LoadFromFileViaFormat(File(), &format);
  EXPECT_EQ(Names(reread), Names(target));
  // Sizes come from the target: Nome was 10 wide in the old file and is 32 after the rewrite.
  EXPECT_EQ(reread.FieldByName("Nome").Size(), 32);
  EXPECT_EQ(Rows(reread), expected);
}

TEST_F(SupportDBTest, TextsAreConvertedOrTheUpgradeStops) {
  WriteTableFile(File(), {{"Colore", ftString, 8}}, {{"12"}});
  MakeTarget(target);
  EXPECT_TRUE(AggiornaTabellaDaFile(target, File(), &format));
  EXPECT_EQ(target.FieldByName("Colore").AsInteger(), 12);

  // In this file the second row cannot be converted. The error escapes, the file is not rewritten,
  // and the target keeps the one row copied before the failure.
  WriteTableFile(File(), {{"Colore", ftString, 8}}, {{"12"}, {"x"}});
  const std::string before = test::ReadFile(File());
  // A fresh target is used, since `target` already holds the converted row from the first call.
  TqrmMemTable other;
  MakeTarget(other);
  try {
    AggiornaTabellaDaFile(other, File(), &format);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value for field 'Colore'");
  }
  EXPECT_EQ(test::ReadFile(File()), before);
  EXPECT_TRUE(other.Active());
  EXPECT_EQ(other.RecordCount(), 1);  // the rows copied before the failing one
}

TEST_F(SupportDBTest, EmptyFileGivesOneNullRecord) {
  WriteTableFile(File(), kCurrent, {});
  MakeTarget(target);
  // A file with no rows still leaves one record of all nulls and does not count as an upgrade.
  EXPECT_FALSE(AggiornaTabellaDaFile(target, File(), &format));
  EXPECT_EQ(Rows(target), std::vector<std::string>{"null|null|null|null"});
}

TEST_F(SupportDBTest, DamagedFileFailsBeforeTheTargetIsTouched) {
  // After the signature comes tag 0x03 with only one of its two bytes, so reading fails before any
  // data reaches the target.
  test::WriteFile(File(), "TPF0\x03\xFB");
  MakeTarget(target);
  target.Append();
  target.FieldByName("Nome").SetAsString("kept");
  target.Post();
  EXPECT_THROW(AggiornaTabellaDaFile(target, File(), &format), EReadError);
  EXPECT_EQ(Rows(target), std::vector<std::string>{"kept|null|null|null"});
}

TEST_F(SupportDBTest, RefusedDefinitionIsReportedSilentlyAndSkipped) {
  // The target defines Fax2 but has no field object of it: adding it again is
  // refused as a duplicate, reported at level 1 with nothing shown.
  test::RecordingMessagePresenter boxes;
  // Message boxes go to the recorder for this scope, so the test can confirm that none were shown.
  Scoped scoped(MessageBoxSeam, boxes);
  TqrmMemTable source;
  source.FieldDefs.Add("Nome", ftString, 32);
  source.FieldDefs.Add("Fax2", ftString, 20);
  source.Open();
  MakeTarget(target);
  target.FieldDefs.Add("Fax2", ftString, 20);
  // No fields are added: Nome is already present and Fax2 is refused. The lookups show that
  // EsisteDefinizione ignores case.
  EXPECT_EQ(IntegraCampiVecchi(source, target), 0);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_TRUE(EsisteDefinizione(target, "FAX2"));
  EXPECT_FALSE(EsisteDefinizione(target, "Fax3"));
}

TEST_F(SupportDBTest, CaricaTabelleTakesEveryMatchingFile) {
  WriteTableFile((dir / "a.dat").string(), kCurrent, {{"A", "\x01", "\x01", "\x01"}});
  WriteTableFile((dir / "b.dat").string(), kCurrent, {{"B", "\x01", "\x01", "\x01"}});
  MakeTarget(target);
  // The target ends with a single record although each file holds one row. The test accepts either
  // name as the one loaded last.
  CaricaTabelle(dir.Folder() + "*.dat", target, &format);
  ASSERT_EQ(target.RecordCount(), 1);
  const std::string last = target.FieldByName("Nome").AsString();
  EXPECT_TRUE(last == "A" || last == "B");
}

}  // namespace
}  // namespace rv
