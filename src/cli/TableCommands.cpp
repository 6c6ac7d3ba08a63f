// ruviziziv-cli table: support tools for table files.
//
//   table dump FILE [--json]     version, definitions, index definitions, records
//   table check FILE             loads the file; 2 with the reader's error when it cannot
//   table save-as SOURCE TARGET  loads with the file's own structure, writes the
//                                current file version (atomically); never over
//                                SOURCE itself
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "base/CodePage.h"
#include "base/Exception.h"
#include "cli/Commands.h"
#include "platform/Platform.h"
#include "table/StreamFormat.h"

namespace rv::cli {

namespace {

using Json = nlohmann::ordered_json;

// Keeps the table together with the format object that read it: FileVersion reports the read
// file's version, and save-as writes through the same object.
struct LoadedTable {
  TqrmMemTable table;
  TqrmBinaryStreamFormat format;
};

// The loader opens only regular files (platform::File refuses the others
// without blocking); this names what the path is instead of the engine's bare
// "Cannot open file".
void CheckIsRegularFile(const std::string& file) {
  // Only directories and other non-files are rejected here; a missing path reaches the loader and
  // fails with its own error.
  const platform::EntryKind kind = platform::Platform::Default().GetEntryKind(file);
  if (kind == platform::EntryKind::kDirectory || kind == platform::EntryKind::kOther)
    Raise<EFOpenError>(
        FormatText("Cannot open file %s: %s", {file, platform::NotAFileReason(kind)}));
}

std::unique_ptr<LoadedTable> Load(const std::string& file) {
  CheckIsRegularFile(file);
  auto loaded = std::make_unique<LoadedTable>();
  loaded->table.Name = "Table";
  loaded->table.LoadFromFileViaFormat(file, &loaded->format);
  return loaded;
}

bool IsTextType(TFieldType type) { return type == ftString || type == ftMemo || type == ftFmtMemo; }
// Blob types that are not text count as bytes, so binary blobs are printed as hex while memos are
// printed as text.
bool IsByteType(TFieldType type) {
  return type == ftBytes || type == ftVarBytes || (IsBlobType(type) && !IsTextType(type));
}

// Two lowercase digits per byte, high nibble first: the byte 0xA5 gives "a5"; empty input gives
// "".
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[static_cast<uint8_t>(c) >> 4];
    out += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

// A text shown on one line: quotes, backslashes and control characters escaped.
std::string Quoted(const std::string& utf8) {
  // Bytes from 0x20 up pass unchanged, UTF-8 sequences included; a newline becomes \x0a.
  std::string out = "\"";
  for (const char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<uint8_t>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<uint8_t>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Null fields print as a bare null. Text is converted from Windows-1252 to UTF-8 and quoted, bytes
// become 0x-prefixed hex, and types from ftDate through ftDateTime in the enum's order are quoted.
// Any other type prints its AsString unquoted.
std::string ValueText(const TField& field) {
  if (field.IsNull()) return "null";
  const TFieldType type = field.DataType();
  if (IsTextType(type)) return Quoted(Windows1252ToUtf8(field.AsString()));
  if (IsByteType(type)) return "0x" + Hex(field.AsString());
  if (type >= ftDate && type <= ftDateTime) return Quoted(field.AsString());
  return field.AsString();
}

// Integer kinds become JSON integers, and float, currency and BCD become doubles. Bytes become a
// hex string without the "0x" prefix, and text becomes UTF-8. Anything else, dates included,
// becomes its AsString.
Json ValueJson(const TField& field) {
  if (field.IsNull()) return nullptr;
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      return field.AsInteger();
    case ftBoolean:
      return field.AsBoolean();
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return field.AsFloat();
    default:
      if (IsByteType(field.DataType())) return Hex(field.AsString());
      if (IsTextType(field.DataType())) return Windows1252ToUtf8(field.AsString());
      return field.AsString();
  }
}

// Counts the record and each one reached through PreviousVersion: 1 for a record with no older
// versions, 0 for null.
int VersionCount(const TqrmRecord* record) {
  int versions = 0;
  for (; record; record = record->PreviousVersion) ++versions;
  return versions;
}

// Walks RowOrder and makes each record the active one, so that Fields(i) reads that record's
// values; the active record is reset to null at the end.
void DumpText(const std::string& file, LoadedTable& loaded, std::ostream& out) {
  TqrmMemTable& table = loaded.table;
  out << "File: " << file << "\n";
  out << "File version: " << loaded.format.FileVersion() << "\n";
  out << "Fields: " << table.FieldCount() << "\n";
  for (int i = 0; i < table.FieldCount(); ++i) {
    const TField& f = table.Fields(i);
    out << "  " << i + 1 << ". " << f.FieldName() << " " << TypeText(f.DataType(), f.Size());
    // The label is printed only when it differs from the field name.
    if (f.DisplayLabel != f.FieldName())
      out << " label " << Quoted(Windows1252ToUtf8(f.DisplayLabel));
    if (!f.EditMask.empty()) out << " mask " << Quoted(Windows1252ToUtf8(f.EditMask));
    out << " width " << f.DisplayWidth();
    if (f.Required) out << " required";
    if (f.ReadOnly) out << " read-only";
    if (f.FieldKind != fkData) out << " " << FieldKindNames[f.FieldKind];
    out << "\n";
  }
  out << "Indexes: " << table.IndexDefs.Count() << "\n";
  for (const TIndexDef& index : table.IndexDefs) {
    out << "  " << index.Name << " (" << index.Fields << ")";
    if (index.Options.Has(ixUnique)) out << " unique";
    if (index.Options.Has(ixDescending)) out << " descending";
    if (index.Options.Has(ixCaseInsensitive)) out << " case-insensitive";
    out << "\n";
  }
  out << "Records: " << table.RecordCount() << "\n";
  int number = 0;
  for (TqrmRecord* record : table.RowOrder()) {
    out << "  Record " << ++number;
    // The update status is printed as its number, and only when the record is not unmodified.
    if (record->UpdateStatus != usUnmodified) out << " status " << int{record->UpdateStatus};
    if (VersionCount(record) > 1) out << ", " << VersionCount(record) - 1 << " older versions";
    out << "\n";
    table.SetActiveRecord(record);
    for (int i = 0; i < table.FieldCount(); ++i)
      out << "    " << table.Fields(i).FieldName() << " = " << ValueText(table.Fields(i)) << "\n";
  }
  table.SetActiveRecord(nullptr);
}

void DumpJson(const std::string& file, LoadedTable& loaded, std::ostream& out) {
  TqrmMemTable& table = loaded.table;
  Json fields = Json::array();
  for (int i = 0; i < table.FieldCount(); ++i) {
    const TField& f = table.Fields(i);
    fields.push_back({{"name", f.FieldName()},
                      {"type", FieldTypeNames[f.DataType()]},
                      {"size", f.Size()},
                      {"displayLabel", Windows1252ToUtf8(f.DisplayLabel)},
                      {"editMask", Windows1252ToUtf8(f.EditMask)},
                      {"displayWidth", f.DisplayWidth()},
                      {"required", f.Required},
                      {"readOnly", f.ReadOnly},
                      {"kind", FieldKindNames[f.FieldKind]}});
  }
  Json indexes = Json::array();
  for (const TIndexDef& index : table.IndexDefs)
    indexes.push_back({{"name", index.Name},
                       {"fields", index.Fields},
                       {"unique", index.Options.Has(ixUnique)},
                       {"descending", index.Options.Has(ixDescending)},
                       {"caseInsensitive", index.Options.Has(ixCaseInsensitive)}});
  Json records = Json::array();
  // As in DumpText, each record is made active before its fields are read, and the values are
  // keyed by field name.
  for (TqrmRecord* record : table.RowOrder()) {
    table.SetActiveRecord(record);
    Json values = Json::object();
    for (int i = 0; i < table.FieldCount(); ++i)
      values[table.Fields(i).FieldName()] = ValueJson(table.Fields(i));
    records.push_back({{"status", record->UpdateStatus},
                       {"olderVersions", VersionCount(record) - 1},
                       {"values", std::move(values)}});
  }
  table.SetActiveRecord(nullptr);
  const Json dump = {{"file", file},
                     {"fileVersion", loaded.format.FileVersion()},
                     {"fields", std::move(fields)},
                     {"indexes", std::move(indexes)},
                     {"records", std::move(records)}};
  // Indent 2 and non-ASCII kept as is; the replace handler turns invalid UTF-8 into U+FFFD instead
  // of making dump throw.
  out << dump.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace

void AddTableCommands(CLI::App& app, Context& context) {
  CLI::App* table = app.add_subcommand("table", "Inspect and convert table files");
  // Exactly one of dump, check and save-as must be given.
  table->require_subcommand(1);

  struct DumpOptions {
    std::string file;
    bool json = false;
  };
  // The options live in a shared_ptr owned by the callback, so they outlive this function; CLI11
  // fills them in before the callback runs.
  auto dump = std::make_shared<DumpOptions>();
  CLI::App* dumpCommand = table->add_subcommand(
      "dump", "Print a table file's version, definitions, index definitions and records");
  dumpCommand->add_option("file", dump->file, "The table file")->required();
  dumpCommand->add_flag("--json", dump->json, "Print one JSON object");
  // Errors from Load are not caught here and leave the callback; check, below, catches them.
  dumpCommand->callback([dump, &context] {
    auto loaded = Load(dump->file);
    if (dump->json)
      DumpJson(dump->file, *loaded, context.out);
    else
      DumpText(dump->file, *loaded, context.out);
    context.status = kExitOk;
  });

  auto check = std::make_shared<std::string>();
  CLI::App* checkCommand =
      table->add_subcommand("check", "Load a table file and print its version and counts");
  checkCommand->add_option("file", *check, "The table file")->required();
  checkCommand->callback([check, &context] {
    std::unique_ptr<LoadedTable> loaded;
    try {
      // A load failure prints "FILE: message" on the error stream and sets kExitError in place of
      // throwing.
      loaded = Load(*check);
    } catch (const Exception& error) {
      context.err << *check << ": " << error.what() << "\n";
      context.status = kExitError;
      return;
    }
    context.out << *check << ": file version " << loaded->format.FileVersion() << ", "
                << loaded->table.FieldCount() << " fields, " << loaded->table.RecordCount()
                << " records\n";
    context.status = kExitOk;
  });

  auto files = std::make_shared<std::pair<std::string, std::string>>();
  CLI::App* saveAs = table->add_subcommand(
      "save-as", "Load a table file with its own structure and write it in the current version");
  saveAs->add_option("source", files->first, "The table file to read")->required();
  saveAs->add_option("target", files->second, "The file to write (replaced atomically)")
      ->required();
  saveAs->callback([files, &context] {
    // The target replaces the file there: never the source, whatever name
    // (a link, a hard link) leads to it.
    platform::Platform& os = platform::Platform::Default();
    // Compares file identities rather than names. A target that does not exist yet has no
    // identity, so the comparison is skipped.
    const std::optional<platform::FileId> target = os.GetFileId(files->second);
    if (target && target == os.GetFileId(files->first))
      Raise<EFCreateError>(FormatText("Cannot create file %s: it is the source file %s",
                                      {files->second, files->first}));
    // The source is loaded only after the identity check, so nothing is read when both names lead
    // to one file.
    auto loaded = Load(files->first);
    // Writing goes through the format object that read the file.
    loaded->table.SaveToFileViaFormat(files->second, &loaded->format);
    context.out << "Wrote " << files->second << ": " << loaded->table.FieldCount() << " fields, "
                << loaded->table.RecordCount() << " records\n";
    context.status = kExitOk;
  });
}

}  // namespace rv::cli
