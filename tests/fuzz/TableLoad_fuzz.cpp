// The table loader: any bytes into a scratch table that takes its definitions
// from the stream, as `table check` and the upgrading loader read a file.
//
// Beyond "no crash": every value of a loaded table reads as text and by its
// type, a table whose load failed part way is still usable, and a table that
// loaded saves to bytes that load again into the same fields and rows.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/Exception.h"
#include "table/MemTable.h"
#include "table/StreamFormat.h"

namespace {

using namespace rv;

// Reads every value of every record as the dump and the row copy do.
void ReadAll(TqrmMemTable& table) {
  for (table.First(); !table.Eof(); table.Next()) {
    for (int i = 0; i < table.FieldCount(); ++i) {
      const TField& field = table.Fields(i);
      if (field.IsNull()) continue;
      (void)field.AsString();
      switch (field.DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
          (void)field.AsInteger();
          break;
        case ftBoolean:
          (void)field.AsBoolean();
          break;
        case ftFloat:
        case ftDate:
        case ftTime:
        case ftDateTime:
          (void)field.AsFloat();
          break;
        case ftCurrency:
        case ftBCD:
          (void)field.AsCurrencyUnits();
          break;
        default:
          break;
      }
    }
  }
}

// The rows of `table` as text, limited to the fields `names` lists.
std::vector<std::string> RowsOf(TqrmMemTable& table, const std::vector<std::string>& names) {
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::string row;
    for (const std::string& name : names) {
      const TField& field = table.FieldByName(name);
      row += field.IsNull() ? std::string("\x01") : field.AsString();
      row += '\x02';
    }
    rows.push_back(row);
  }
  return rows;
}

void CheckRoundTrip(TqrmMemTable& table, bool valuesReadable) {
  TqrmBinaryStreamFormat format;
  TMemoryStream saved;
  try {
    table.SaveToStreamViaFormat(saved, &format);
  } catch (const Exception& error) {
    fuzz::Fail(std::string("a loaded table does not save: ") + error.what());
  }

  TqrmMemTable again;
  try {
    again.LoadFromStreamViaFormat(saved, &format);
  } catch (const Exception& error) {
    // A table without a single saved field writes a stream nothing can load.
    bool anySaved = false;
    for (int index : format.SaveFields()) anySaved = anySaved || index >= 0;
    if (!anySaved) return;
    fuzz::Fail(std::string("a saved table does not load again: ") + error.what());
  }

  // The saved fields come back with their definitions, and the rows with them
  // unless the save left out deleted records.
  std::vector<std::string> names;
  for (int i = 0; i < table.FieldCount(); ++i) {
    if (format.SaveFields()[static_cast<size_t>(i)] < 0) continue;
    const TField& field = table.Fields(i);
    const TField* back = again.FindField(field.FieldName());
    if (!back || back->DataType() != field.DataType() || back->Size() != field.Size())
      fuzz::Fail("field " + field.FieldName() + " changed in the round trip");
    names.push_back(field.FieldName());
  }
  if (again.FieldCount() != static_cast<int>(names.size()))
    fuzz::Fail("the round trip changed the number of fields");
  if (again.RecordCount() > table.RecordCount()) fuzz::Fail("the round trip added records");
  if (valuesReadable && again.RecordCount() == table.RecordCount() &&
      RowsOf(again, names) != RowsOf(table, names))
    fuzz::Fail("the round trip changed a value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
  TqrmMemTable table;
  TqrmBinaryStreamFormat format;
  bool loaded = true;
  try {
    table.LoadFromStreamViaFormat(stream, &format);
  } catch (const Exception&) {
    loaded = false;
  }
  // A value the table refuses to show is reported to the caller, like a load error.
  bool valuesReadable = true;
  try {
    if (table.Active()) ReadAll(table);
  } catch (const Exception&) {
    valuesReadable = false;
  }
  if (loaded) CheckRoundTrip(table, valuesReadable);
  return 0;
}
