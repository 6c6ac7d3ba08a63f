/*
 * Exercises the in-memory table through its public dataset calls: state changes (Edit, Insert,
 * Append, Post, Cancel, Delete), text conversion into typed fields, field definitions and their
 * checks, record slot reuse, bookmarks and the record layout of its store. Most tests share a
 * fixture whose table is already open with a 32-character string, an integer and a boolean field.
 * Tests that need other fields or an unopened table build their own. Errors are compared by their
 * exact message text through ErrorOf, so a changed message breaks these tests.
 */
#include "table/MemTable.h"

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "table/TableTestSupport.h"

namespace rv {
namespace {

using test::ErrorOf;

class MemTableTest : public ::testing::Test {
 protected:
  // Runs before each TEST_F, so every fixture test starts on an open, empty table named "T". That
  // name appears as the prefix of the not-found message checked later.
  void SetUp() override {
    table.Name = "T";
    table.FieldDefs.Add("Name", ftString, 32);
    table.FieldDefs.Add("Colore", ftInteger);
    table.FieldDefs.Add("Flag", ftBoolean);
    table.Open();
  }
  // Append, set, Post leaves the table in browse state on the new record, which ValuesNeedEditMode
  // relies on.
  void AddRow(const std::string& name) {
    table.Append();
    table.FieldByName("Name").SetAsString(name);
    table.Post();
  }
  // Walks from First to Eof, so it moves the cursor off the current record. It asks for "name" in
  // lower case, which works only because field lookup ignores case.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (table.First(); !table.Eof(); table.Next())
      names.push_back(table.FieldByName("name").AsString());
    return names;
  }
  TqrmMemTable table;
};

TEST_F(MemTableTest, EditOnEmptyTableInserts) {
  // On an empty table Edit has no record to change, so it switches to insert state instead, as the
  // State check shows.
  table.Edit();
  EXPECT_EQ(table.State(), dsInsert);
  table.FieldByName("Name").SetAsString("ACME");
  table.Post();
  EXPECT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(table.FieldByName("Name").AsString(), "ACME");
  // With a record, Edit changes that record in place.
  table.Edit();
  table.FieldByName("Name").SetAsString("ACME 2");
  table.Post();
  EXPECT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"ACME 2"});
}

TEST_F(MemTableTest, TextConversions) {
  table.Append();
  TField& name = table.FieldByName("Name");
  TField& colore = table.FieldByName("Colore");
  TField& flag = table.FieldByName("Flag");

  // Text longer than the field's size of 32 is cut to 32 characters rather than refused. An empty
  // string stays a non-null value for a string field.
  name.SetAsString(std::string(40, 'x'));
  EXPECT_EQ(name.AsString(), std::string(32, 'x'));
  name.SetAsString("");
  EXPECT_FALSE(name.IsNull());

  // stored is what AsString gives back afterwards. For integer and boolean fields an empty text
  // makes the field null. Booleans accept any case and any prefix of True or False, such as "t" or
  // "fal".
  const struct {
    TField* field;
    const char* text;
    const char* stored;  // nullptr: null
  } ok[] = {
      {&colore, "12", "12"},   {&colore, "-2147483648", "-2147483648"},
      {&colore, "+7", "7"},    {&colore, "", nullptr},
      {&flag, "t", "True"},    {&flag, "F", "False"},
      {&flag, "tRuE", "True"}, {&flag, "fal", "False"},
      {&flag, "", nullptr},
  };
  for (const auto& c : ok) {
    c.field->SetAsString(c.text);
    EXPECT_EQ(c.field->IsNull(), c.stored == nullptr) << c.text;
    EXPECT_EQ(c.field->AsString(), c.stored ? c.stored : "") << c.text;
  }
  // Each bad text must fail with a message naming the field kind and the field. The cases are a
  // trailing letter, one past the largest int ("2147483648"), a leading space, a lone sign, a
  // currency sign, and boolean words that go beyond True or False.
  const struct {
    TField* field;
    const char* text;
  } bad[] = {{&colore, "x"},  {&colore, "12a"}, {&colore, "2147483648"},
             {&colore, " 1"}, {&colore, "-"},   {&colore, "$10"},
             {&flag, "x"},    {&flag, "truth"}, {&flag, "Falsey"}};
  for (const auto& c : bad) {
    const std::string kind = c.field == &flag ? "boolean" : "integer";
    EXPECT_EQ(ErrorOf([&] { c.field->SetAsString(c.text); }),
              "'" + std::string(c.text) + "' is not a valid " + kind + " value for field '" +
                  c.field->FieldName() + "'");
  }
}

TEST_F(MemTableTest, ValuesNeedEditMode) {
  AddRow("a");
  // After Post the table is in browse state, so assigning a value without Edit throws.
  EXPECT_EQ(ErrorOf([&] { table.FieldByName("Name").SetAsString("b"); }),
            "Dataset is not in edit mode.");
  // ReadOnly is checked even in edit state. Cancel then leaves edit state without posting.
  table.FieldByName("Name").ReadOnly = true;
  table.Edit();
  EXPECT_EQ(ErrorOf([&] { table.FieldByName("Name").SetAsString("b"); }),
            "Field Name is read only");
  table.Cancel();
  // FieldByName throws with the table name as prefix, while FindField returns nullptr for the same
  // missing name.
  EXPECT_EQ(ErrorOf([&] { table.FieldByName("Missing"); }), "T: Field 'Missing' not found");
  EXPECT_EQ(table.FindField("missing"), nullptr);
}

TEST_F(MemTableTest, CloseEmptiesAndKeepsFields) {
  AddRow("a");
  AddRow("b");
  // Close drops all records but keeps the field definitions, so reopening gives an empty table
  // with the same three fields and sizes.
  table.Close();
  EXPECT_EQ(table.RecordCount(), 0);
  table.Open();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_EQ(table.FieldCount(), 3);
  EXPECT_EQ(table.FieldByName("Name").Size(), 32);
}

TEST_F(MemTableTest, InsertGoesBeforeTheCurrentRecordAndAppendAtTheEnd) {
  AddRow("a");
  AddRow("c");
  table.First();
  table.Next();  // on "c"
  // Insert on "c" places the new record before it. After Post the cursor is on the inserted
  // record, not on "c".
  table.Insert();
  table.FieldByName("Name").SetAsString("b");
  table.Post();
  EXPECT_EQ(table.FieldByName("Name").AsString(), "b");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
  // A cancelled Insert adds nothing to the count.
  table.Insert();
  table.Cancel();
  EXPECT_EQ(table.RecordCount(), 3);
}

TEST_F(MemTableTest, FreedSlotsAreReusedLastFreedFirst) {
  for (const char* n : {"a", "b", "c", "d"}) AddRow(n);
  table.First();
  // Deleting "a" moves the cursor to the next record, "b", so Next lands on "c" in slot 2.
  table.Delete();  // slot 0
  table.Next();
  table.Delete();  // "c", slot 2
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "d"}));
  // Freed slots are reused as a stack: "e" gets slot 2, freed last, and "f" gets slot 0, so the
  // slot count stays 4. UniqueIds keep rising (4, then 5), and Names still lists records in append
  // order, not slot order.
  AddRow("e");
  AddRow("f");
  const auto& slots = table.Store().Slots();
  ASSERT_EQ(slots.size(), 4u);
  EXPECT_EQ(table.FieldByName("Name").AsString(), "f");
  EXPECT_EQ(slots[2]->UniqueId, 4);  // "e" took the slot freed last
  EXPECT_EQ(slots[0]->UniqueId, 5);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "d", "e", "f"}));
}

TEST_F(MemTableTest, BookmarksFindTheirRecordAgain) {
  for (const char* n : {"a", "b", "c"}) AddRow(n);
  table.First();
  table.Next();
  // A bookmark taken on "b" brings the cursor back after moving to Last. Once "b" is deleted it no
  // longer resolves and GotoBookmark throws, but FreeBookmark is still called to release it.
  TBookmark mark = table.GetBookmark();
  table.Last();
  table.GotoBookmark(mark);
  EXPECT_EQ(table.FieldByName("Name").AsString(), "b");
  table.Delete();
  EXPECT_EQ(ErrorOf([&] { table.GotoBookmark(mark); }), "Record not found");
  table.FreeBookmark(mark);
}

TEST_F(MemTableTest, UniqueCounterLimit) {
  // The counter starts two below kUniqueLimit: one more Post succeeds and the next is refused with
  // the reopen message. Cancel then drops the unposted record, so only one remains.
  table.Store().SetUniqueCounter(TqrmCommon::kUniqueLimit - 2);
  AddRow("last one");
  table.Append();
  EXPECT_EQ(ErrorOf([&] { table.Post(); }),
            "Bookmark counter is out of range. Please close and reopen table.");
  table.Cancel();
  EXPECT_EQ(table.RecordCount(), 1);
}

TEST_F(MemTableTest, ClosedTableRefusesWork) {
  table.Close();
  // Both a state change and navigation check that the table is open.
  EXPECT_EQ(ErrorOf([&] { table.Edit(); }), "Cannot perform this operation on a closed dataset");
  EXPECT_EQ(ErrorOf([&] { table.First(); }), "Cannot perform this operation on a closed dataset");
}

TEST(MemTable, OpenNeedsAField) {
  TqrmMemTable table;
  // Open refuses an empty definition list and an unsupported type. The failed Open leaves the
  // table inactive and removes the field objects it created.
  EXPECT_EQ(ErrorOf([&] { table.Open(); }), "There must be at least one field");
  table.FieldDefs.Add("C", ftCursor);
  EXPECT_EQ(ErrorOf([&] { table.Open(); }), "Fielddef C Datatype 22 not supported.");
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.FieldCount(), 0);  // fields made for the failed open are gone again
}

TEST(MemTable, DefinitionsAndSizes) {
  TFieldDefs defs;
  defs.Add("A", ftString, 1);
  // Names are compared ignoring case, so "a" clashes with "A". An empty name is refused at Add,
  // while sizes are checked only at Open.
  EXPECT_EQ(ErrorOf([&] { defs.Add("a", ftInteger); }), "Duplicate field name 'a'");
  EXPECT_EQ(ErrorOf([&] { defs.Add("", ftInteger); }), "Field name missing");

  // Size rules by type: a string needs 1 to 8192, integer and boolean take no size (0), and fixed
  // Bytes need a nonzero size. VarBytes and Blob accept the sizes shown.
  const struct {
    TFieldType type;
    int size;
    bool valid;
  } sizes[] = {{ftString, 0, false},  {ftString, 8192, true}, {ftString, 8193, false},
               {ftInteger, 0, true},  {ftInteger, 4, false},  {ftBytes, 0, false},
               {ftVarBytes, 1, true}, {ftBlob, 100, true},    {ftBoolean, 1, false}};
  for (const auto& c : sizes) {
    TqrmMemTable table;
    table.FieldDefs.Add("F", c.type, static_cast<uint16_t>(c.size));
    if (c.valid) {
      EXPECT_NO_THROW(table.Open()) << int(c.type) << "/" << c.size;
    } else {
      EXPECT_EQ(ErrorOf([&] { table.Open(); }), "Invalid field size") << int(c.type);
    }
  }
}

TEST(MemTable, CreateTableLimitsAndRebuildsFields) {
  TqrmMemTable table;
  // 257 definitions exceed the 256 fields CreateTable allows; exactly 256 is accepted.
  for (int i = 0; i < 257; ++i) table.FieldDefs.Add("F" + std::to_string(i), ftInteger);
  EXPECT_EQ(ErrorOf([&] { table.CreateTable(); }),
            "Too many fielddefs. Please raise QRM_MAX_FIELDS value.");

  TqrmMemTable ok;
  for (int i = 0; i < 256; ++i) ok.FieldDefs.Add("F" + std::to_string(i), ftInteger);
  ok.CreateTable();
  ok.Open();
  EXPECT_EQ(ok.FieldCount(), 256);

  TqrmMemTable persistent;
  // AddField makes a field object up front. CreateTable discards it, builds a fresh one from the
  // definition and so loses DisplayLabel, and leaves the table closed.
  persistent.AddField("Name", ftString, 20).DisplayLabel = "from the form";
  persistent.Open();
  persistent.CreateTable();
  TField& after = persistent.FieldByName("Name");
  EXPECT_EQ(after.DisplayLabel, "");  // a new object, made from the definition
  EXPECT_EQ(after.DataType(), ftString);
  EXPECT_EQ(after.Size(), 20);
  EXPECT_FALSE(persistent.Active());
}

// A reference by name keeps the field it found only while the table's field
// objects live: after a rebuild it finds the new object, after a deletion none.
TEST(MemTable, FieldRefFollowsRebuiltFields) {
  TqrmMemTable table;
  table.Name = "T";
  table.AddField("Name", ftString, 20);
  const TFieldRef ref(table, "NAME");
  table.Open();
  EXPECT_EQ(&*ref, &table.FieldByName("Name"));

  table.CreateTable();
  table.Open();
  EXPECT_EQ(&*ref, &table.FieldByName("Name"));
  table.Append();
  // Writing through the reference reaches the rebuilt field, as the read by name after Post shows.
  ref->SetAsString("dopo");
  table.Post();
  EXPECT_EQ(table.FieldByName("Name").AsString(), "dopo");

  table.DeleteTable();
  EXPECT_EQ(ErrorOf([&] { (void)*ref; }), "T: Field 'NAME' not found");
}

TEST(MemTable, LayoutOfInlineFields) {
  TqrmMemTable table;
  table.FieldDefs.Add("DenominazioneBreve", ftString, 32);
  table.FieldDefs.Add("Colore", ftInteger);
  table.FieldDefs.Add("Cnd", ftBoolean);
  table.FieldDefs.Add("Memo", ftMemo);
  table.Open();
  const auto& layout = table.Store().Layout();
  // Inline fields come first: Name's 33-byte width starts at 0, Colore at 34, Flag at 39, and the
  // bookmark area follows at 42. The out-of-line Memo gets its slot after that, at 50, and
  // DataSize 55 covers it.
  EXPECT_EQ(layout[0].Offset, 0u);
  EXPECT_EQ(layout[0].Width, 33u);  // 32 characters and the terminator
  EXPECT_EQ(layout[1].Offset, 34u);
  EXPECT_EQ(layout[2].Offset, 39u);
  EXPECT_EQ(table.Store().BookmarkAreaOffset(), 42u);
  EXPECT_TRUE(layout[3].OutOfLine);
  EXPECT_EQ(layout[3].Offset, 50u);
  EXPECT_EQ(table.Store().DataSize(), 55u);

  // Out-of-line values survive edits and copies.
  table.Append();
  table.FieldByName("Memo").SetAsString(std::string(5000, 'm'));
  table.Post();
  // Edit then Cancel restores the 5000-character value, so the short text set during the edit
  // never replaced the stored one.
  table.Edit();
  table.FieldByName("Memo").SetAsString("short");
  table.Cancel();
  EXPECT_EQ(table.FieldByName("Memo").AsString(), std::string(5000, 'm'));
}

TEST(MemTable, StringsGoOutOfLineOnlyWhenNotFast) {
  TqrmMemTable table;
  // With mtpfBalanced, a String(13) is kept out of line and a String(12) inline. Going out of line
  // does not lift the size limit, so the text is cut to its first 13 characters, "a long value ".
  table.Performance = mtpfBalanced;
  table.FieldDefs.Add("Long", ftString, 13);
  table.FieldDefs.Add("Short", ftString, 12);
  table.Open();
  EXPECT_TRUE(table.Store().Layout()[0].OutOfLine);
  EXPECT_FALSE(table.Store().Layout()[1].OutOfLine);
  table.Append();
  table.FieldByName("Long").SetAsString("a long value that is cut");
  table.Post();
  EXPECT_EQ(table.FieldByName("Long").AsString(), "a long value ");
}

TEST(MemTable, TypedValuesAndTheirTexts) {
  TqrmMemTable table;
  table.FieldDefs.Add("S", ftSmallint);
  table.FieldDefs.Add("W", ftWord);
  table.FieldDefs.Add("F", ftFloat);
  table.FieldDefs.Add("C", ftCurrency);
  table.FieldDefs.Add("B", ftBCD);
  table.FieldDefs.Add("D", ftDate);
  table.FieldDefs.Add("T", ftTime);
  table.FieldDefs.Add("DT", ftDateTime);
  table.FieldDefs.Add("Y", ftBytes, 4);
  table.FieldDefs.Add("V", ftVarBytes, 4);
  table.FieldDefs.Add("A", ftAutoInc);
  table.Open();
  table.Append();
  // The expected texts show each conversion. Currency keeps four decimals, so 12.34567 becomes
  // 12.3457. Bytes pads "ab" with zero bytes to its size of 4, VarBytes cuts "abcdef" to 4, and
  // DateTime always shows seconds.
  const struct {
    const char* field;
    const char* in;
    std::string out;
  } cases[] = {{"S", "-32768", "-32768"},
               {"W", "65535", "65535"},
               {"F", "2.5", "2.5"},
               {"C", "12.34567", "12.3457"},
               {"B", "-0.5", "-0.5"},
               {"D", "2024-02-29", "2024-02-29"},
               {"T", "13:45:30", "13:45:30"},
               {"DT", "1899-12-30 06:00", "1899-12-30 06:00:00"},
               {"Y", "ab", std::string("ab\0\0", 4)},
               {"V", "abcdef", "abcd"}};
  for (const auto& c : cases) {
    table.FieldByName(c.field).SetAsString(c.in);
    EXPECT_EQ(table.FieldByName(c.field).AsString(), c.out) << c.field;
  }
  // Smallint has its own range message. 2023-02-29 is refused because 2023 is not a leap year.
  EXPECT_EQ(ErrorOf([&] { table.FieldByName("S").SetAsString("40000"); }),
            "40000 is not a valid value for field 'S'. The allowed range is -32768 to 32767");
  EXPECT_EQ(ErrorOf([&] { table.FieldByName("D").SetAsString("2023-02-29"); }),
            "'2023-02-29' is not a valid date value for field 'D'");
  // The refused date leaves the earlier value in place: AsFloat counts days from 1899-12-30, and
  // 45351 is 2024-02-29.
  EXPECT_DOUBLE_EQ(table.FieldByName("D").AsFloat(), 45351.0);
  table.Post();
  // AutoInc is never set in the loop; Post fills it with 1 for the first record.
  EXPECT_EQ(table.FieldByName("A").AsInteger(), 1);  // assigned by the table
}

}  // namespace
}  // namespace rv
