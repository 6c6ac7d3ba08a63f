/*
 * Tests the in-memory table's binary stream format. Saved bytes are compared with layouts that
 * TagBuilder builds on its own, and headers of several file versions must load. Define and AddRow
 * build a three-field table. Save and Load pass it through a memory stream with a fresh or
 * caller-supplied format object. Header writes the field definitions as a given version lays them
 * out, and tests append record lists after it. Other tests cover type round trips, damaged input,
 * settings that pick fields and records, stream positioning, compress events, progress and
 * per-field events, and atomic file saves.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "TagBuilder.h"
#include "TestSupport.h"
#include "base/Exception.h"
#include "table/StreamFormat.h"
#include "table/TableTestSupport.h"

namespace rv {
namespace {

using test::Bytes;
using test::ErrorOf;
using test::Rows;
using test::TagBuilder;

// A small table: Name String(8), Num Integer, Ok Boolean.
void Define(TqrmMemTable& table) {
  // All definitions go in before Open, because the table's fields come from FieldDefs at that
  // point; tests expect three fields afterwards.
  table.FieldDefs.Add("Name", ftString, 8);
  table.FieldDefs.Add("Num", ftInteger);
  table.FieldDefs.Add("Ok", ftBoolean);
  table.Open();
}

// Each value goes through SetAsString, so the field's own type converts the text. An empty string
// leaves an Integer or Boolean null but gives a String an empty value, as the expected bytes in
// WritesExactBytes show.
void AddRow(TqrmMemTable& table, const char* name, const char* num, const char* ok) {
  table.Append();
  table.FieldByName("Name").SetAsString(name);
  table.FieldByName("Num").SetAsString(num);
  table.FieldByName("Ok").SetAsString(ok);
  table.Post();
}

// Writes into a fresh memory stream and returns every byte of it; the overload below uses a
// default-constructed format.
std::string Save(TqrmMemTable& table, TqrmBinaryStreamFormat& format) {
  TMemoryStream stream;
  table.SaveToStreamViaFormat(stream, &format);
  return stream.Bytes();
}

std::string Save(TqrmMemTable& table) {
  TqrmBinaryStreamFormat format;
  return Save(table, format);
}

// Falls back to the local format when none is given; passing one lets the caller set options first
// or read FileVersion afterwards.
void Load(TqrmMemTable& table, const std::string& bytes, TqrmBinaryStreamFormat* format = nullptr) {
  TqrmBinaryStreamFormat own;
  TMemoryStream stream(bytes);
  table.LoadFromStreamViaFormat(stream, format ? format : &own);
}

// The small table's definitions as a file of `version` holds them.
TagBuilder Header(int version) {
  TagBuilder b;
  b.Signature();
  // Version 100 files carry no version number after the signature.
  if (version != 100) b.Int(version);
  b.List()
      .Field(version, "Name", "String", 8, 8)
      .Field(version, "Num", "Integer", 0, 10)
      .Field(version, "Ok", "Boolean", 0, 5)
      .End();
  // From version 200 an index-definition list follows the fields; it is empty here.
  if (version >= 200) b.List().End();
  return b;
}

TEST(BinaryFormat, WritesExactBytes) {
  TqrmMemTable table;
  Define(table);
  AddRow(table, "ABC", "", "t");
  AddRow(table, "", "-300", "");
  // Each record is a list: a leading status integer, then per field a null flag followed by the
  // value only when not null. Row one: Name is not null and holds ABC; Num is null, so no value
  // follows; Ok is not null and true. Row two: Name is an empty but present text, Num is -300, Ok
  // is null.
  const std::string expected = TagBuilder(Header(251))
                                   .List()
                                   .List()
                                   .Int(0)
                                   .Bool(false)
                                   .Text("ABC")
                                   .Bool(true)
                                   .Bool(false)
                                   .Bool(true)
                                   .End()
                                   .List()
                                   .Int(0)
                                   .Bool(false)
                                   .Text("")
                                   .Bool(false)
                                   .Int(-300)
                                   .Bool(true)
                                   .End()
                                   .End();
  EXPECT_EQ(Save(table), expected);
  // Pins the leading bytes literally, so a change in TagBuilder's own encoding cannot hide a
  // change in the written format.
  EXPECT_EQ(Save(table).substr(0, 10),
            Bytes({0x54, 0x50, 0x46, 0x30, 0x03, 0xFB, 0x00, 0x01, 0x06, 0x04}));
}

// Records of strings, integers and booleans are written straight from the
// record; the bytes must be those of the field-by-field writer (which a field
// event selects): long texts, every integer width, nulls, many buffers' worth.
TEST(BinaryFormat, DirectRecordWritingGivesTheSameBytes) {
  TqrmMemTable table;
  // A 300-character string, much longer than the eight used elsewhere, so long texts are part of
  // the comparison.
  table.FieldDefs.Add("Long", ftString, 300);
  table.FieldDefs.Add("Num", ftInteger);
  table.FieldDefs.Add("Ok", ftBoolean);
  table.Open();
  const char* numbers[] = {"0",     "127",    "128",         "-128",       "-129",
                           "32767", "32768",  "-32768",      "-32769",     "2147483647",
                           "",      "-70000", "-2147483648", "1000000000", "5"};
  for (int i = 0; i < 3000; ++i) {
    table.Append();
    const size_t length = static_cast<size_t>(i * 37 % 301);  // 255, 256 and 300 among them
    // Every eleventh record leaves Long unset, so nulls of a string appear throughout.
    if (i % 11)
      table.FieldByName("Long").SetAsString(std::string(length, static_cast<char>('a' + i % 26)));
    table.FieldByName("Num").SetAsString(numbers[i % std::size(numbers)]);
    // Every seventh record leaves Ok null; the others alternate true and false.
    if (i % 7) table.FieldByName("Ok").SetAsString(i % 2 ? "t" : "f");
    table.Post();
  }
  const std::string direct = Save(table);
  // The handler does nothing, so any difference in bytes can come only from the writer it selects.
  // It is cleared before the reload so that the following Save takes the direct path again.
  table.OnSaveField = [](TqrmMemTable&, int, TField&) {};
  EXPECT_EQ(direct, Save(table));
  table.OnSaveField = nullptr;
  // Reloading and saving again checks that the reader accepts all 3000 records and loses nothing.
  TqrmMemTable back;
  Load(back, direct);
  EXPECT_EQ(Save(back), direct);
}

TEST(BinaryFormat, ReadsEveryFileVersion) {
  // Rows: ("ABC", 7, true) and ("", null, false); versions before 249 have no nulls.
  const int versions[] = {100, 200, 230, 249, 250, 251, 300};
  for (int v : versions) {
    TagBuilder b = Header(v);
    b.List();
    for (int row = 0; row < 2; ++row) {
      if (v >= 230) b.List().Int(row == 0 ? 0 : 1);
      // From 249 every value is preceded by a null flag, and a null value has no bytes of its own.
      // Earlier versions write the null Num as 0, which then reads back as 0.
      auto value = [&](auto write, bool null) {
        if (v >= 249) b.Bool(null);
        if (!(v >= 249 && null)) write();
      };
      value([&] { b.Text(row == 0 ? "ABC" : ""); }, false);
      value([&] { b.Int(row == 0 ? 7 : 0); }, row == 1);
      value([&] { b.Bool(row == 0); }, false);
      if (v >= 230) b.End();
    }
    b.End();

    TqrmMemTable table;
    TqrmBinaryStreamFormat format;
    Load(table, b, &format);
    // Also holds for version 100, whose header carries no version number at all.
    EXPECT_EQ(format.FileVersion(), v);
    const std::string second = v >= 249 ? "|null|False" : "|0|False";
    EXPECT_EQ(Rows(table), (std::vector<std::string>{"ABC|7|True", second})) << v;
    // Files before 230 carry no status, so the record stays unmodified.
    EXPECT_EQ(table.Store().Slots()[1]->UpdateStatus, v >= 230 ? usModified : usUnmodified);
    // Whatever it came from, the engine writes the current version.
    EXPECT_EQ(Save(table).substr(4, 3), Bytes({0x03, 0xFB, 0x00})) << v;
  }
}

TEST(BinaryFormat, KindAndReservedTextFollowTheVersion) {
  // Version 249: no kind name; 250: kind name but no reserved text.
  for (int v : {249, 250}) {
    TagBuilder b;
    // The kind name is passed for both versions, but only the 250 header holds it, so only there
    // does X load as an internal calculated field.
    b.Signature().Int(v).List().Field(v, "X", "Integer", 0, 10, "InternalCalc").End().List().End();
    // One record: status 0, not null, the integer 5.
    b.List().List().Int(0).Bool(false).Int(5).End().End();
    TqrmMemTable table;
    Load(table, b);
    EXPECT_EQ(table.Fields(0).FieldKind, v == 250 ? fkInternalCalc : fkData);
    EXPECT_EQ(Rows(table), std::vector<std::string>{"5"});
  }
}

TEST(BinaryFormat, RoundTripsEveryStorableType) {
  TqrmMemTable table;
  const TFieldType types[] = {ftString,     ftSmallint, ftInteger,    ftWord, ftBoolean,  ftFloat,
                              ftCurrency,   ftBCD,      ftDate,       ftTime, ftDateTime, ftBytes,
                              ftVarBytes,   ftAutoInc,  ftBlob,       ftMemo, ftGraphic,  ftFmtMemo,
                              ftParadoxOle, ftDBaseOle, ftTypedBinary};
  for (TFieldType t : types) {
    // Only string and byte types take a size, 6 here.
    const bool sized = t == ftString || t == ftBytes || t == ftVarBytes;
    table.FieldDefs.Add(std::string(FieldTypeNames[t]), t, sized ? 6 : 0);
  }
  table.Open();
  // Added after Open, yet it is still saved and restored below.
  table.IndexDefs.Add("ByName", "String;Integer", {ixUnique, ixDescending});
  const std::string values[] = {"text",
                                "-5",
                                "70000",
                                "65535",
                                "True",
                                "0.1",
                                "-12.3456",
                                "99.5",
                                "2020-01-31",
                                "23:59:59",
                                "2001-09-09 01:46:40",
                                "bytes!",
                                "var",
                                "",
                                std::string(300, 'b'),
                                "memo",
                                "g",
                                "fm",
                                "po",
                                "do",
                                "tb"};
  table.Append();
  for (int i = 0; i < table.FieldCount(); ++i)
    if (table.Fields(i).DataType() != ftAutoInc) table.Fields(i).SetAsString(values[i]);
  table.Post();
  table.Append();  // all null but the auto-increment
  table.Post();

  const std::string bytes = Save(table);
  TqrmMemTable copy;
  Load(copy, bytes);
  EXPECT_EQ(Rows(copy), Rows(table));
  EXPECT_EQ(copy.IndexDefs.Count(), 1);
  EXPECT_EQ(copy.IndexDefs[0].Fields, "String;Integer");
  EXPECT_TRUE(copy.IndexDefs[0].Options.Has(ixUnique));
  // The two loaded rows hold auto-increment values 1 and 2, so the next append below must give 3.
  EXPECT_EQ(Save(copy), bytes);  // byte for byte
  copy.Append();
  copy.Post();
  EXPECT_EQ(copy.FieldByName("AutoInc").AsInteger(), 3);  // continues after the loaded ones
}

TEST(BinaryFormat, DateZeroReadsAsNullAndMoneyIsRounded) {
  TqrmMemTable table;
  table.FieldDefs.Add("D", ftDate);
  table.FieldDefs.Add("C", ftCurrency);
  table.Open();
  table.Append();
  table.FieldByName("D").SetAsFloat(0.0);
  table.Post();
  const std::string bytes = Save(table);
  // The zero date is written as a stored value, not as null; the search looks for its exact bytes
  // in the output.
  EXPECT_NE(bytes.find(Bytes({0x08, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), std::string::npos);

  TagBuilder b;
  b.Signature().Int(251).List().Field(251, "D", "Date", 0, 10).Field(251, "C", "Currency", 0, 10);
  b.End().List().End().List().List().Int(0);
  b.Bool(false).Raw({0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});           // 0.0
  b.Bool(false).Raw({0x05, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xF1, 0x3F});  // 2^-14: 0.6103... units
  b.End().End();
  TqrmMemTable loaded;
  Load(loaded, b);
  EXPECT_TRUE(loaded.FieldByName("D").IsNull());
  // The fraction of a unit is rounded to a whole unit, giving 1.
  EXPECT_EQ(loaded.FieldByName("C").AsCurrencyUnits(), 1);
}

TEST(BinaryFormat, LoadWithDefinitionsReplacesTheStructure) {
  TqrmMemTable source;
  Define(source);
  AddRow(source, "x", "1", "t");
  const std::string bytes = Save(source);

  TqrmMemTable target;
  // The target starts with an unrelated field and index, to show which parts a load replaces.
  target.FieldDefs.Add("Other", ftFloat);
  target.IndexDefs.Add("Keep", "Other", {});
  target.Open();
  Load(target, bytes);
  ASSERT_EQ(target.FieldCount(), 3);
  EXPECT_EQ(target.Fields(0).FieldName(), "Name");
  EXPECT_EQ(target.FieldDefs.Count(), 3);
  EXPECT_EQ(target.IndexDefs.Count(), 1);  // an empty index list leaves them
  EXPECT_EQ(target.IndexDefs[0].Name, "Keep");
  EXPECT_EQ(Rows(target), std::vector<std::string>{"x|1|True"});

  // Without definitions the table's own fields read the data, appended.
  TqrmBinaryStreamFormat noDefs;
  // With sfDef cleared the definitions in the file are ignored, and the table's current fields
  // (the three just loaded) read the record. It is appended to the existing one, giving 2.
  noDefs.sfDef = {};
  Load(target, bytes, &noDefs);
  EXPECT_EQ(target.RecordCount(), 2);
}

TEST(BinaryFormat, UnknownTypeNames) {
  // Lowercase string fails, so type names match only with the exact case.
  for (const char* type : {"string", "Cursor", "Unknown", "Nonsense"}) {
    TagBuilder b;
    b.Signature().Int(251).List().Field(251, "A", type, 0, 0).End().List().End().List().End();
    TqrmMemTable table;
    EXPECT_EQ(ErrorOf([&] { Load(table, b); }), std::string("Unknown field type (") + type + ")");
  }
}

TEST(BinaryFormat, DamagedFilesFailCleanly) {
  TqrmMemTable table;
  Define(table);
  AddRow(table, "kept", "1", "t");
  // An empty stream fails on the first read, before anything in the table changes.
  EXPECT_EQ(ErrorOf([&] { Load(table, ""); }), "Stream read error");
  EXPECT_EQ(Rows(table), std::vector<std::string>{"kept|1|True"});  // nothing touched
  // Data that does not start with the signature fails with a format error instead of a read error.
  EXPECT_EQ(ErrorOf([&] { Load(table, "PK\x03\x04 not a table"); }), "Invalid stream format");
  EXPECT_EQ(table.EngineState(), mtstBrowse);
  // The store was unlocked again: another thread can take its lock.
  bool lockable = false;
  // The check runs on another thread, because a try_lock by the thread that might still hold the
  // mutex proves nothing.
  std::thread([&] {
    lockable = table.Store().Mutex().try_lock();
    if (lockable) table.Store().Mutex().unlock();
  }).join();
  EXPECT_TRUE(lockable);

  // No definitions and no fields.
  TqrmMemTable empty;
  // Both the definition list and the table's own field list are empty, so the record layout is
  // unknown.
  EXPECT_EQ(ErrorOf([&] {
              Load(empty, TagBuilder().Signature().Int(251).List().End().List().End().List().End());
            }),
            "Couldnt determine field count for load.");

  // A failed load keeps what was read: the new definitions and the records so far.
  std::string bytes = Save(table);
  // Dropping the last three bytes ends the stream inside the record list, after the definitions
  // were applied.
  bytes.resize(bytes.size() - 3);
  TqrmMemTable partial;
  EXPECT_EQ(ErrorOf([&] { Load(partial, bytes); }), "Stream read error");
  EXPECT_TRUE(partial.Active());
  EXPECT_EQ(partial.FieldCount(), 3);
}

TEST(BinaryFormat, NoTruncationOrByteFlipCrashes) {
  TqrmMemTable table;
  Define(table);
  for (int i = 0; i < 5; ++i) AddRow(table, "name", std::to_string(i * 1000).c_str(), "f");
  const std::string good = Save(table);
  // Every prefix short of the full file, the empty one included, must throw the library's
  // Exception.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    TqrmMemTable t;
    EXPECT_THROW(Load(t, good.substr(0, cut)), Exception) << cut;
  }
  const test::TestSeed seed;
  std::mt19937 random(seed);
  for (int round = 0; round < 3000; ++round) {
    std::string bad = good;
    // Three random bytes are overwritten each round; only Exception may escape Load, and anything
    // else fails the test.
    for (int k = 0; k < 3; ++k) bad[random() % bad.size()] = static_cast<char>(random());
    TqrmMemTable t;
    try {
      Load(t, bad);
    } catch (const Exception&) {
    }
  }
}

TEST(BinaryFormat, SettingsSelectFieldsAndRecords) {
  TqrmMemTable table;
  Define(table);
  AddRow(table, "a", "1", "t");
  // Hiding Num together with clearing sfNonVisible leaves Num out of the file.
  table.Fields(1).Visible = false;
  TqrmBinaryStreamFormat format;
  format.sfNonVisible = {};
  format.sfFieldKind = {};
  format.sfIndexDef = {};
  const std::string bytes = Save(table, format);
  TqrmMemTable copy;
  Load(copy, bytes);
  EXPECT_EQ(copy.FieldCount(), 2);
  // Lists each field's index, or -1 where that field is left out: Num, at index 1, is skipped.
  EXPECT_EQ(format.SaveFields(), (std::vector<int>{0, -1, 2}));

  // Without sfSaveData only changed records are written, and no data fields.
  format.sfData = {};
  const std::string none = Save(table, format);
  // The row added by AddRow does not reach these bytes once data saving is off.
  EXPECT_EQ(none, "TPF0" + Bytes({0x03, 0xFB, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00}));

  // SaveLimit stops after that many records.
  AddRow(table, "b", "2", "f");
  // Two rows now exist, but only the first is written.
  table.SaveLimit = 1;
  TqrmMemTable limited;
  Load(limited, Save(table));
  EXPECT_EQ(limited.RecordCount(), 1);
}

TEST(BinaryFormat, DeltasAndDeletedRecords) {
  // Record 1: deleted, oldest version inserted (filtered out by default).
  // Record 2: modified with one older version.
  TagBuilder b = Header(251);
  b.List();
  // Status 3 with the current values, followed by status 2 and the values of the oldest version.
  b.List()
      .Int(3)
      .Bool(false)
      .Text("gone")
      .Bool(true)
      .Bool(true)
      .Int(2)
      .Bool(false)
      .Text("new")
      .Bool(true)
      .Bool(true)
      .End();
  // Status 1 with the current values, followed by status 0 and the values from before the change.
  b.List()
      .Int(1)
      .Bool(false)
      .Text("now")
      .Bool(true)
      .Bool(true)
      .Int(0)
      .Bool(false)
      .Text("before")
      .Bool(true)
      .Bool(true)
      .End();
  b.End();
  TqrmMemTable table;
  Load(table, b);
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_EQ(table.Store().DeletedCount(), 1);

  TqrmBinaryStreamFormat plain;
  TqrmMemTable reloaded;
  Load(reloaded, Save(table, plain));
  // A plain save leaves out the deleted record and all older versions. Only now remains, and its
  // Num and Ok were null in the source.
  EXPECT_EQ(Rows(reloaded), std::vector<std::string>{"now|null|null"});

  TqrmBinaryStreamFormat deltas;
  deltas.sfDeltas = {sfSaveDeltas};
  deltas.sfDontFilterDeltas = {sfSaveDontFilterDeltas};
  // With deltas saved unfiltered, the output matches the input byte for byte.
  EXPECT_EQ(Save(table, deltas), b.Bytes());
}

TEST(BinaryFormat, StreamPositioningAndTransformers) {
  TqrmMemTable table;
  Define(table);
  AddRow(table, "a", "1", "t");
  const std::string once = Save(table);

  TqrmBinaryStreamFormat append;
  append.sfAppend = {sfSaveAppend};
  TMemoryStream stream(std::string("HEAD"));
  table.SaveToStreamViaFormat(stream, &append);
  // Appending writes after the existing HEAD bytes instead of overwriting them.
  EXPECT_EQ(stream.Bytes(), "HEAD" + once);

  TqrmBinaryStreamFormat insert;
  insert.sfAppend = {sfSaveInsert};
  TMemoryStream middle(std::string("0123456789"));
  middle.SetPosition(2);
  table.SaveToStreamViaFormat(middle, &insert);
  // Inserting at position 2 keeps 01, writes the table there, and nothing of the old tail remains.
  EXPECT_EQ(middle.Bytes(), "01" + once);

  // Reading from the current position leaves the stream right after the table.
  TqrmBinaryStreamFormat here;
  // Clearing sfFromStart makes the load start at the current position, here the second copy.
  here.sfFromStart = {};
  TMemoryStream two(once + once + "tail");
  two.SetPosition(static_cast<int64_t>(once.size()));
  TqrmMemTable copy;
  copy.LoadFromStreamViaFormat(two, &here);
  // The tail bytes after the second copy are left unread.
  EXPECT_EQ(two.Position(), static_cast<int64_t>(2 * once.size()));

  // Transformers see the plain stream.
  TqrmBinaryStreamFormat xored;
  // XOR with a fixed byte is its own inverse, so the same routine serves both directions.
  auto flip = [](TStream& from, TStream& to) {
    char c;
    while (from.Read(&c, 1) == 1) {
      c ^= 0x5A;
      to.Write(&c, 1);
    }
  };
  // Compression receives the plain written stream first and writes the transformed bytes to the
  // destination; decompression goes the other way.
  xored.OnCompress = [&](TqrmMemTable&, TStream& w, TStream& d) { flip(w, d); };
  xored.OnDeCompress = [&](TqrmMemTable&, TStream& s, TStream& w) { flip(s, w); };
  const std::string packed = Save(table, xored);
  EXPECT_NE(packed, once);
  TqrmMemTable unpacked;
  Load(unpacked, packed, &xored);
  EXPECT_EQ(Rows(unpacked), Rows(table));
}

TEST(BinaryFormat, ProgressAndEvents) {
  TqrmMemTable table;
  Define(table);
  for (int i = 0; i < 250; ++i) AddRow(table, "r", std::to_string(i).c_str(), "t");
  const std::string bytes = Save(table);

  TqrmMemTable loaded;
  // Only load progress is requested, so the handler must never see another code.
  loaded.ProgressFlags = {mtpcLoad};
  std::vector<int> percents;
  loaded.OnProgress = [&](TqrmMemTable&, int p, TqrmProgressCode code) {
    EXPECT_EQ(code, mtpcLoad);
    percents.push_back(p);
  };
  int fieldEvents = 0;
  loaded.OnLoadField = [&](TqrmMemTable&, int, TField&) { ++fieldEvents; };
  // Keeps only even numbers: 125 of 250 rows.
  loaded.OnLoadRecord = [](TqrmMemTable& t, bool& accept) {
    accept = t.FieldByName("Num").AsInteger() % 2 == 0;
  };
  Load(loaded, bytes);
  EXPECT_EQ(percents.size(), 4u);  // 0, after records 100 and 200, 100
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  // 250 records times 3 fields: the field event fires for rejected records too.
  EXPECT_EQ(fieldEvents, 750);
  EXPECT_EQ(loaded.RecordCount(), 125);

  table.ProgressFlags = {mtpcSave};
  std::vector<int> saves;
  table.OnProgress = [&](TqrmMemTable&, int p, TqrmProgressCode) { saves.push_back(p); };
  Save(table);
  // For 250 records: two zeros at the start, 40 after record 100 (100/250), 80 after record 200,
  // then 100.
  EXPECT_EQ(saves, (std::vector<int>{0, 0, 40, 80, 100}));
}

TEST(BinaryFormat, LoadPreSizesTheRecordList) {
  TqrmMemTable table;
  Define(table);
  for (int i = 0; i < 1000; ++i) AddRow(table, "12345678", "123456", "t");
  const std::string bytes = Save(table);
  TqrmMemTable loaded;
  Define(loaded);
  TqrmBinaryStreamFormat format;
  TMemoryStream stream(bytes);
  loaded.LoadFromStreamViaFormat(stream, &format);
  // estimate = stream size / data size; capacity = count + estimate / 50 + estimate
  const size_t estimate = bytes.size() / loaded.Store().DataSize();
  // The table holds no records before the load, so the count term is 0 and the capacity must reach
  // at least estimate plus a fiftieth of it.
  EXPECT_GE(loaded.Store().Slots().capacity(), estimate + estimate / 50);
}

class FileSaveTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory.
  test::TempDir dir;
};

TEST_F(FileSaveTest, SaveIsAtomic) {
  TqrmMemTable table;
  Define(table);
  AddRow(table, "a", "1", "t");
  TqrmBinaryStreamFormat format;
  const std::string file = (dir / "Ditta.dat").string();
  table.SaveToFileViaFormat(file, &format);
  const std::string first = test::ReadFile(file);
  EXPECT_EQ(first, Save(table));

  // A save that fails half-way leaves the previous file as it was.
  AddRow(table, "b", "2", "f");
  // Fails while the second row is being written, after part of the output exists.
  table.OnSaveField = [](TqrmMemTable& t, int, TField&) {
    if (t.FieldByName("Name").AsString() == "b") Raise<EWriteError>("Stream write error");
  };
  EXPECT_EQ(ErrorOf([&] { table.SaveToFileViaFormat(file, &format); }), "Stream write error");
  EXPECT_EQ(test::ReadFile(file), first);
  // Only the original file remains, so the failed save left no extra file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A closed table or a missing format change nothing either.
  table.OnSaveField = nullptr;
  // A null format is rejected before the file is touched.
  EXPECT_EQ(ErrorOf([&] { table.SaveToFileViaFormat(file, nullptr); }), "No format specified.");
  table.Close();
  EXPECT_EQ(ErrorOf([&] { table.SaveToFileViaFormat(file, &format); }),
            "Cannot perform this operation on a closed dataset");
  EXPECT_EQ(test::ReadFile(file), first);

  const std::string missing = (dir / "no" / "such.dat").string();
  table.Open();
  // The parent directory does not exist, so both creating and opening fail with the path in the
  // message.
  EXPECT_EQ(ErrorOf([&] { table.SaveToFileViaFormat(missing, &format); }),
            "Cannot create file " + missing);
  EXPECT_EQ(ErrorOf([&] { table.LoadFromFileViaFormat(missing, &format); }),
            "Cannot open file " + missing);
}

TEST_F(FileSaveTest, AppendingSaveKeepsTheOldContent) {
  TqrmMemTable table;
  Define(table);
  AddRow(table, "a", "1", "t");
  const std::string file = (dir / "log.dat").string();
  test::WriteFile(file, "OLD");
  TqrmBinaryStreamFormat format;
  format.sfAppend = {sfSaveAppend};
  // sfSaveAppend also applies to files: the existing content stays in front of the table.
  table.SaveToFileViaFormat(file, &format);
  EXPECT_EQ(test::ReadFile(file), "OLD" + Save(table));
}

}  // namespace
}  // namespace rv
