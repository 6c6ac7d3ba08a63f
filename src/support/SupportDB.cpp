/*
 * Upgrades table files to the structure the target defines now. AggiornaTabellaDaFile loads a file
 * into a scratch table and closes the target; IntegraCampiVecchi then appends the fields only the
 * file has. The target is recreated and opened, rows are copied across by field name with
 * CopiaRecordPerNome, and the file is rewritten when the structures differ. CaricaTabelle applies
 * this to each file matching a pattern.
 */
#include "support/SupportDB.h"

#include <filesystem>
#include <vector>

#include "support/SharedModule.h"
#include "support/SupportFiles.h"
#include "table/Exception.h"

namespace rv {

namespace {
// Where the loader reports a refused definition from, as the report prints it.
constexpr const char* kSupportDBModule = "D:\\Progetti\\Support\\SupportDB";
constexpr int32_t kIntegraCampiVecchiLine = 408;
}  // namespace

void CaricaTabelle(const std::string& pattern, TqrmMemTable& target,
                   TqrmCustomStreamFormat* format) {
  for (const std::string& file : TrovaFile(pattern, false, true))
    AggiornaTabellaDaFile(target, file, format);
}

bool EsisteDefinizione(const TqrmMemTable& table, std::string_view name) {
  return table.FieldDefs.IndexOf(name) >= 0;
}

int IntegraCampiVecchi(TqrmMemTable& source, TqrmMemTable& target) {
  int added = 0;
  for (const TFieldDef& def : source.FieldDefs) {
    try {
      if (!target.FindField(def.Name)) {
        target.FieldDefs.Add(def.Name, def.DataType, def.Size, def.Required);
        ++added;
      }
    } catch (const Exception& error) {
      // Level 1 with an empty displayed message shows nothing, so a refused definition is only
      // skipped and the loop goes on.
      ReportException(MakeReportRequest("", error, "IntegraCampiVecchi", kIntegraCampiVecchiLine,
                                        kSupportDBModule, 1));
    }
  }
  return added;
}

bool CopiaRecordPerNome(TqrmMemTable& source, TqrmMemTable& target) {
  TBookmark mark = source.GetBookmark();
  struct Restore {
    TqrmMemTable& table;
    TBookmark& mark;
    // Runs on return or throw and puts the source back on the record it started on, if that
    // bookmark is still valid.
    ~Restore() {
      if (table.BookmarkValid(mark)) table.GotoBookmark(mark);
      table.FreeBookmark(mark);
    }
  } restore{source, mark};

  target.EmptyTable();
  target.First();
  source.First();
  // Pairs of (target field, source field) for the names both define.
  std::vector<std::pair<TField*, TField*>> pairs;
  for (const TFieldDef& def : target.FieldDefs)
    if (EsisteDefinizione(source, def.Name))
      pairs.emplace_back(&target.FieldByName(def.Name), &source.FieldByName(def.Name));
  while (!source.Eof()) {
    target.Append();
    for (auto& [to, from] : pairs) to->SetAsString(from->AsString());
    target.Post();
    source.Next();
  }
  // A source with no rows still leaves one blank record in the target.
  if (target.IsEmpty()) {
    target.Append();
    target.Post();
  }
  return true;
}

bool AggiornaTabellaDaFile(TqrmMemTable& target, const std::string& fileName,
                           TqrmCustomStreamFormat* format) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(fileName, error)) return false;

  TqrmMemTable scratch;
  scratch.LoadFromFileViaFormat(fileName, format);
  target.Close();
  const int added = IntegraCampiVecchi(scratch, target);
  target.CreateTable();
  target.Open();

  // Example: a target with A,B and a file with A,C adds C, so differs; a file with exactly A and B
  // of the same types and sizes leaves it false, and the file is not rewritten.
  bool differs = added > 0;
  for (const TFieldDef& def : target.FieldDefs) {
    if (differs) break;
    const TFieldDef* old = scratch.FieldDefs.Find(def.Name);
    differs = !old || old->DataType != def.DataType || old->Size != def.Size;
  }
  CopiaRecordPerNome(scratch, target);
  if (differs) target.SaveToFileViaFormat(fileName, format);
  return differs;
}

}  // namespace rv
