// Helpers for tests that build, read and check memory tables.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "table/MemTable.h"
#include "table/StreamFormat.h"

namespace rv::test {

// Runs `action` and returns the message of the rv::Exception it throws.
template <class Action>
std::string ErrorOf(Action action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}

// Every record of the table, its fields as text joined by '|' ("null" for none).
inline std::vector<std::string> Rows(TqrmMemTable& table) {
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::string row;
    for (int i = 0; i < table.FieldCount(); ++i)
      row += (i ? "|" : "") + (table.Fields(i).IsNull() ? "null" : table.Fields(i).AsString());
    rows.push_back(row);
  }
  return rows;
}

struct Column {
  const char* name;
  TFieldType type;
  uint16_t size;
};

// Defines `columns` on a closed table, opens it and appends one row per
// entry: field texts in column order, "\x01" for a null field.
inline void FillTable(TqrmMemTable& table, const std::vector<Column>& columns,
                      const std::vector<std::vector<std::string>>& rows) {
  for (const auto& c : columns) table.FieldDefs.Add(c.name, c.type, c.size);
  table.Open();
  for (const auto& row : rows) {
    table.Append();
    for (size_t i = 0; i < row.size(); ++i)
      if (row[i] != "\x01") table.Fields(static_cast<int>(i)).SetAsString(row[i]);
    table.Post();
  }
}

// Writes a table file of the given structure and rows (as FillTable takes them).
inline void WriteTableFile(const std::string& file, const std::vector<Column>& columns,
                           const std::vector<std::vector<std::string>>& rows) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  TqrmMemTable table;
  FillTable(table, columns, rows);
  TqrmBinaryStreamFormat format;
  table.SaveToFileViaFormat(file, &format);
}

}  // namespace rv::test
