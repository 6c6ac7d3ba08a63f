// Writes the seed corpora of the fuzz targets and their dictionaries:
//
//   fuzz_make_corpus DIR   ->  DIR/corpus/<target>/seed-*, DIR/table.dict, DIR/bmp.dict
//
// Table files of the current version come from the engine's writer; those of
// the older versions (100, 200, 230, 249, 250) are built value by value from
// the same tables. The dictionaries take the tags, the signature, the versions
// and the type and kind names from the engine's constants.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "prepare/DataModule.h"
#include "table/Extended.h"
#include "table/FieldTypes.h"
#include "table/MemTable.h"
#include "table/StreamFormat.h"
#include "table/TableFormat.h"
#include "table/TableTestSupport.h"
#include "table/TagBuilder.h"

namespace {

using namespace rv;
using test::Column;
using test::TagBuilder;
namespace fs = std::filesystem;

// The older format versions, oldest first; every table seed is also written once in each, and the
// dictionary takes each one's encoded number.
constexpr int kOldVersions[] = {format::kVersionUnversioned, format::kVersionIndexDefs,
                                format::kVersionRecordLists, format::kVersionNullFlags,
                                format::kVersionFieldKind};

// The output root from the command line; Put and both dictionary writers build their paths on it,
// so main sets it before calling any of them.
fs::path g_out;

// Writes one seed as DIR/corpus/<target>/seed-<name> and makes the folder on first use; a second
// seed with the same target and name replaces the first.
void Put(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path folder = g_out / "corpus" / target;
  fs::create_directories(folder);
  std::ofstream(folder / ("seed-" + name), std::ios::binary) << bytes;
}

// The current version's bytes, taken from the engine's own binary stream writer rather than built
// by hand.
std::string Saved(TqrmMemTable& table) {
  TqrmBinaryStreamFormat format;
  TMemoryStream stream;
  table.SaveToStreamViaFormat(stream, &format);
  return stream.Bytes();
}

// An extended value is its tag and then the ten bytes of the 80-bit form, in the order
// DoubleToExtended returns them.
void Extended(TagBuilder& b, double value) {
  const Extended80 e = DoubleToExtended(value);
  b.Raw({format::kTagExtended, e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9]});
}

// One value of the field on the table's current record, as the stream holds it.
void Value(TagBuilder& b, const TField& f) {
  // A null is written as the type's zero (0, false, 0.0 or empty text), because before the null
  // flags a record has no way to mark a missing value; OldStream skips this call for nulls once
  // the flags exist. Types not listed, memo and blob among them, go out as text.
  switch (f.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      b.Int(f.IsNull() ? 0 : f.AsInteger());
      break;
    case ftBoolean:
      b.Bool(!f.IsNull() && f.AsBoolean());
      break;
    case ftFloat:
    case ftDate:
    case ftTime:
    case ftDateTime:
      Extended(b, f.IsNull() ? 0.0 : f.AsFloat());
      break;
    case ftCurrency:
    case ftBCD:
      Extended(b, f.IsNull() ? 0.0 : f.AsCurrency());
      break;
    default:
      b.Text(f.IsNull() ? "" : f.AsString());
      break;
  }
}

// The table as a file of an older version writes it.
std::string OldStream(TqrmMemTable& table, int version) {
  // The file starts with the signature, then the version number unless the file is unversioned,
  // then the list of field definitions.
  TagBuilder b;
  b.Signature();
  if (version != format::kVersionUnversioned) b.Int(version);
  b.List();
  for (int i = 0; i < table.FieldCount(); ++i) {
    const TField& f = table.Fields(i);
    b.Field(version, f.FieldName(), FieldTypeNames[f.DataType()], f.Size(), f.DisplayWidth());
  }
  b.End();
  // Index definitions appear only from kVersionIndexDefs on; each takes seven values: name,
  // fields, the name again, descending, case-insensitive, a false flag, unique.
  if (version >= format::kVersionIndexDefs) {
    b.List();
    for (const TIndexDef& index : table.IndexDefs)
      b.Text(index.Name)
          .Text(index.Fields)
          .Text(index.Name)
          .Bool(index.Options.Has(ixDescending))
          .Bool(index.Options.Has(ixCaseInsensitive))
          .Bool(false)
          .Bool(index.Options.Has(ixUnique));
    b.End();
  }
  // From kVersionRecordLists each record is its own list led by usUnmodified; from
  // kVersionNullFlags each value is led by its null flag and left out when null. At
  // kVersionUnversioned neither applies, so the records are the bare values in a row.
  const bool markers = version >= format::kVersionRecordLists;
  const bool nullFlags = version >= format::kVersionNullFlags;
  b.List();
  // The loop moves the table's cursor; callers needing a record position restore it themselves.
  for (table.First(); !table.Eof(); table.Next()) {
    if (markers) b.List().Int(usUnmodified);
    for (int i = 0; i < table.FieldCount(); ++i) {
      const TField& f = table.Fields(i);
      if (nullFlags) b.Bool(f.IsNull());
      if (!nullFlags || !f.IsNull()) Value(b, f);
    }
    if (markers) b.End();
  }
  b.End();
  return b.Bytes();
}

// The table in the current version and in every older one.
void PutAllVersions(const std::string& target, const std::string& name, TqrmMemTable& table) {
  // The current version comes first and the older ones follow, so every seed name carries its
  // version after "-v".
  Put(target, name + "-v" + std::to_string(format::kCurrentVersion), Saved(table));
  for (int version : kOldVersions)
    Put(target, name + "-v" + std::to_string(version), OldStream(table, version));
}

// A table with a field of every type that can be stored, one row of values,
// one row of nulls and an index.
void AllTypes(TqrmMemTable& table) {
  // The loop relies on the type enumeration running from ftString to ftTypedBinary with no gaps;
  // names are "F" plus the type name, which the index below uses as FInteger and FString.
  for (int type = ftString; type <= ftTypedBinary; ++type) {
    const auto t = static_cast<TFieldType>(type);
    // Only the fixed-length text and byte types get a size, 12; every other type keeps size 0.
    const uint16_t size = t == ftString || t == ftBytes || t == ftVarBytes ? 12 : 0;
    table.FieldDefs.Add(std::string("F") + std::string(FieldTypeNames[t]), t, size);
  }
  table.IndexDefs.Add("ByInteger", "FInteger;FString", TIndexOptions{ixDescending, ixUnique});
  table.Open();
  table.Append();
  for (int i = 0; i < table.FieldCount(); ++i) {
    TField& f = table.Fields(i);
    switch (f.DataType()) {
      case ftAutoInc:
        break;
      case ftSmallint:
      case ftInteger:
      case ftWord:
        // Word fields get -1234 + 2000 = 766, a value that is not negative; the other integer
        // types get -1234.
        f.SetAsInteger(-1234 + 2000 * (f.DataType() == ftWord));
        break;
      case ftBoolean:
        f.SetAsBoolean(true);
        break;
      case ftFloat:
      case ftDate:
      case ftTime:
      case ftDateTime:
        f.SetAsFloat(37653.75);
        break;
      case ftCurrency:
      case ftBCD:
        f.SetAsCurrency(-12.3456);
        break;
      case ftMemo:
        f.SetAsString(std::string(300, 'm'));  // a long text
        break;
      default:
        f.SetAsString("Vendita");
        break;
    }
  }
  table.Post();
  // Posting a record with nothing set gives the row of nulls.
  table.Append();
  table.Post();
}

void TableSeeds() {
  {
    TqrmMemTable table;
    AllTypes(table);
    PutAllVersions("table_load", "all-types", table);
    PutAllVersions("company_upgrade", "all-types", table);
  }
  TDC empty;
  // The empty company table is written in every version for table_load but only in the current one
  // for company_upgrade.
  PutAllVersions("table_load", "company-empty", empty.TabellaDitta);
  Put("company_upgrade", "company-empty-v251", Saved(empty.TabellaDitta));

  TDC dc;
  TqrmMemTable& company = dc.TabellaDitta;
  // Two rows: i = 0 gives Bianchi, Colore 12, CndClienti true; i = 1 gives Rossi, Colore 13,
  // false.
  for (int i = 0; i < 2; ++i) {
    company.Append();
    company.FieldByName("DenominazioneBreve").SetAsString(i ? "Rossi" : "Bianchi");
    company.FieldByName("Denominazione").SetAsString("Ditta di prova \xE8 s.r.l.");
    company.FieldByName("Provincia").SetAsString("RM");
    company.FieldByName("Colore").SetAsInteger(12 + i);
    company.FieldByName("CndClienti").SetAsBoolean(i == 0);
    company.Post();
  }
  PutAllVersions("table_load", "company", company);
  PutAllVersions("company_upgrade", "company", company);

  // Large enough to cross the reader's 16 KB buffer.
  for (int i = 0; i < 60; ++i) {
    company.Append();
    // Row i fills Denominazione with letter 'A' + i % 26, so row 27 gets 'B' again; 60 rows of 150
    // letters each add at least 9000 bytes.
    company.FieldByName("Denominazione")
        .SetAsString(std::string(150, static_cast<char>('A' + i % 26)));
    company.FieldByName("Indirizzo").SetAsString("Via " + std::to_string(i));
    company.Post();
  }
  Put("table_load", "company-large-v251", Saved(company));

  // Older company tables, as the upgrade meets them.
  struct Old {
    const char* name;
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;
  };
  const std::vector<Old> olds = {
      {"without-colore",
       {{"DenominazioneBreve", ftString, 32}, {"Denominazione", ftString, 192}},
       {{"Bianchi", "Bianchi s.n.c."}}},
      {"short-denominazione",
       {{"DenominazioneBreve", ftString, 32}, {"Denominazione", ftString, 100}},
       {{"Rossi", "Rossi e figli"}}},
      {"long-provincia",
       {{"DenominazioneBreve", ftString, 32}, {"Provincia", ftString, 4}},
       {{"Verdi", "ROMA"}}},
      {"extra-fax2",
       {{"DenominazioneBreve", ftString, 32}, {"Fax2", ftString, 16}, {"Colore", ftInteger, 0}},
       {{"Neri", "06 1234", "7"}, {"\x01", "\x01", "\x01"}}},
      {"colore-as-text",
       {{"DenominazioneBreve", ftString, 32}, {"Colore", ftString, 8}},
       {{"Gialli", "12"}, {"Blu", "x"}}},
      {"no-records", {{"DenominazioneBreve", ftString, 32}, {"CndArticoli", ftBoolean, 0}}, {}},
  };
  // Each older layout is saved in the current version and rebuilt in two older ones, with and
  // without null flags.
  for (const Old& old : olds) {
    TqrmMemTable table;
    FillTable(table, old.columns, old.rows);
    Put("company_upgrade", old.name + std::string("-v251"), Saved(table));
    Put("company_upgrade", old.name + std::string("-v249"),
        OldStream(table, format::kVersionNullFlags));
    Put("company_upgrade", old.name + std::string("-v100"),
        OldStream(table, format::kVersionUnversioned));
  }
}

void TaggedSeeds() {
  // Plan byte 0x00: every value read by its own kind; 0x03: every third by another.
  for (const char plan : {'\x00', '\x03'}) {
    const std::string p(1, plan);
    TagBuilder values;
    values.Signature().List();
    // The integers sit on each side of the signed 8- and 16-bit limits and at both 32-bit ends.
    for (int v : {0, 127, 128, -128, -129, 32767, 32768, -32769, INT32_MIN, INT32_MAX})
      values.Int(v);
    Extended(values, 1.5);
    Extended(values, -0.0);
    // 1e308 is close to the largest double and 5e-324 is the smallest subnormal one; -0.0 checks
    // that the sign bit survives.
    Extended(values, 1e308);
    Extended(values, 5e-324);
    // The texts are empty, 255 bytes and 256 bytes long, one on each side of 255.
    values.Text("").Text(std::string(255, 'a')).Text(std::string(256, 'b'));
    values.Bool(true).Bool(false).Raw({0x07}).End();
    Put("tagged_reader", "values-" + std::to_string(plan), p + values.Bytes());
  }
  // A text longer than the reader's buffer.
  TagBuilder longText;
  // A text 1000 bytes longer than the minimum buffer, with an integer after it, so reading
  // continues past the long value.
  longText.Signature().Text(std::string(format::kMinBufferSize + 1000, 'z')).Int(1);
  Put("tagged_reader", "long-text", std::string(1, '\0') + longText.Bytes());
  // Opened two bytes into the stream.
  TDC dc;
  Put("tagged_reader", "company-offset", std::string("\x20xx", 3) + Saved(dc.TabellaDitta));
}

// ---------------------------------------------------------------- BMP

void Le(std::string& s, uint64_t v, int bytes) {
  // Little-endian: the low byte first, e.g. Le(s, 0x1234, 2) appends 0x34 then 0x12.
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

// The seeds use aggregate initialization in field order, so Encode({40, bits}) sets only the
// header size and bit count and keeps the defaults for the rest.
struct Bmp {
  int headerSize = 40;  // 12 (core), 40, 52, 56, 108, 124
  int bits = 24;
  int width = 5;
  int height = 3;  // negative: rows top-down
  uint32_t compression = kBiRgb;
  uint32_t masks[3] = {0, 0, 0};
};

std::string Encode(const Bmp& b) {
  std::string head;
  Le(head, b.headerSize, 4);
  // The 12-byte core header stores width and height in two bytes each; the larger headers use
  // four.
  if (b.headerSize == 12) {
    Le(head, b.width, 2);
    Le(head, b.height, 2);
    Le(head, 1, 2);
    Le(head, b.bits, 2);
  } else {
    Le(head, static_cast<uint32_t>(b.width), 4);
    Le(head, static_cast<uint32_t>(b.height), 4);
    Le(head, 1, 2);
    Le(head, b.bits, 2);
    Le(head, b.compression, 4);
    Le(head, 0, 4);  // image size
    Le(head, 2835, 4);
    Le(head, 2835, 4);
    Le(head, 0, 4);  // colours used: all
    Le(head, 0, 4);
    // Headers longer than 40 bytes carry the masks inside and are zero-padded to the stated size
    // (56 gets 4 zero bytes, 124 gets 72); a 40-byte header with bitfields gets the masks after
    // it.
    if (b.headerSize > 40) {
      for (uint32_t m : b.masks) Le(head, m, 4);
      head.resize(static_cast<size_t>(b.headerSize), '\0');
    } else if (b.compression == kBiBitfields) {
      for (uint32_t m : b.masks) Le(head, m, 4);
    }
  }
  // Palettes always hold 1 << bits entries, in three bytes each for the core header and four
  // otherwise.
  if (b.bits <= 8)
    for (int i = 0; i < (1 << b.bits); ++i) {
      Le(head, static_cast<uint32_t>(i * 37) & 0xFF, 1);
      Le(head, static_cast<uint32_t>(i * 91) & 0xFF, 1);
      Le(head, static_cast<uint32_t>(i * 13) & 0xFF, 1);
      if (b.headerSize != 12) Le(head, 0, 1);
    }
  const int rows = b.height < 0 ? -b.height : b.height;
  // Rows are padded to four bytes: width 5 at 24 bits gives (120 + 31) / 32 * 4 = 16 bytes per
  // row.
  const size_t stride = ((static_cast<size_t>(b.width) * b.bits + 31) / 32) * 4;
  std::string pixels;
  for (int y = 0; y < rows; ++y)
    for (size_t x = 0; x < stride; ++x) pixels += static_cast<char>((x * 29 + y * 71) & 0xFF);
  // The 14-byte file header: "BM", the total size, four zero bytes, then the offset of the pixels,
  // which sit right after header and palette.
  std::string file = "BM";
  Le(file, 14 + head.size() + pixels.size(), 4);
  Le(file, 0, 4);
  Le(file, 14 + head.size(), 4);
  return file + head + pixels;
}

void BmpSeeds() {
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    Put("bmp_png", "info-" + std::to_string(bits), Encode({40, bits}));
    // Width 7 and height -2 give two top-down rows.
    Put("bmp_png", "info-topdown-" + std::to_string(bits), Encode({40, bits, 7, -2}));
  }
  for (int bits : {1, 4, 8, 24}) Put("bmp_png", "core-" + std::to_string(bits), Encode({12, bits}));
  Put("bmp_png", "bitfields-565", Encode({40, 16, 6, 2, kBiBitfields, {0xF800, 0x07E0, 0x001F}}));
  Put("bmp_png", "bitfields-32",
      Encode({40, 32, 3, 3, kBiBitfields, {0x00FF0000, 0x0000FF00, 0x000000FF}}));
  Put("bmp_png", "v3-565", Encode({56, 16, 4, 4, kBiBitfields, {0xF800, 0x07E0, 0x001F}}));
  Put("bmp_png", "v5-32", Encode({124, 32, 2, 2, kBiBitfields, {0xFF0000, 0xFF00, 0xFF}}));
}

// ---------------------------------------------------------------- dictionaries

std::string Escaped(const std::string& bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    // libFuzzer dictionary entries are quoted strings, so the quote, the backslash and every byte
    // that is not printable ASCII go out as \xNN; hex holds the four characters and the
    // terminator.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

void TableDictionary() {
  std::ofstream dict(g_out / "table.dict");
  dict << "# Tags, signature, versions and names of the table file (fuzz_make_corpus).\n";
  auto entry = [&](const std::string& bytes) { dict << '"' << Escaped(bytes) << "\"\n"; };
  entry(std::string(format::kSignature));
  for (uint8_t tag : {format::kTagEndOfList, format::kTagList, format::kTagInt8, format::kTagInt16,
                      format::kTagInt32, format::kTagExtended, format::kTagString,
                      format::kTagFalse, format::kTagTrue, format::kTagLongString})
    entry(std::string(1, static_cast<char>(tag)));
  for (int version : kOldVersions) entry(TagBuilder().Int(version).Bytes());
  entry(TagBuilder().Signature().Int(format::kCurrentVersion).Bytes());
  // Each field type name and kind name goes in as encoded text, length and all, just as a field
  // definition holds it.
  for (int type = ftString; type < kFieldTypeCount; ++type)
    entry(TagBuilder().Text(FieldTypeNames[type]).Bytes());
  for (std::string_view kind : FieldKindNames) entry(TagBuilder().Text(kind).Bytes());
  entry(TagBuilder().Int(kMaxStringSize).Bytes());
  entry(TagBuilder().Int(0xFFFF).Bytes());
}

void BmpDictionary() {
  std::ofstream dict(g_out / "bmp.dict");
  dict << "# Signature and header values of BMP files (fuzz_make_corpus).\n";
  auto entry = [&](uint64_t value, int bytes) {
    std::string s;
    Le(s, value, bytes);
    dict << '"' << Escaped(s) << "\"\n";
  };
  dict << "\"BM\"\n";
  // Header sizes in four bytes and bit counts in two, matching where Encode puts them.
  for (int size : {12, 40, 52, 56, 108, 124}) entry(static_cast<uint64_t>(size), 4);
  for (int bits : {1, 4, 8, 16, 24, 32}) entry(static_cast<uint64_t>(bits), 2);
  entry(kBiBitfields, 4);
  for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu, 0x7C00u, 0x03E0u, 0xFF0000u, 0xFF000000u})
    entry(mask, 4);
  entry(0x80000000u, 4);  // the most negative height
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the output folder; anything else prints the usage and writes nothing.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR  (writes DIR/corpus/<target>/seed-* and DIR/*.dict)\n",
                 argv[0]);
    return 64;
  }
  g_out = argv[1];
  // Every writer needs g_out; after that they write separate files and their order does not
  // matter.
  TableSeeds();
  TaggedSeeds();
  BmpSeeds();
  TableDictionary();
  BmpDictionary();
  return 0;
}
