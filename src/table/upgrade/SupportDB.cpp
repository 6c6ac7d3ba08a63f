#include "table/upgrade/SupportDB.h"

#include <cerrno>

#include <algorithm>
#include <vector>

#include "base/CodePage.h"
#include "base/Exception.h"
#include "base/SharedModule.h"
#include "base/SupportFiles.h"
#include "platform/Platform.h"

namespace rv {

namespace {
// Where the loader reports a refused definition from, as the report prints it.
constexpr const char* kSupportDBModule = "D:\\Progetti\\Support\\SupportDB";
constexpr int32_t kIntegraCampiVecchiLine = 408;

// Whether `target` still has a field object of `name` once AggiornaTabellaDaFile
// has closed it: Close destroys the fields that Open made from the definitions.
bool KeepsField(const TqrmMemTable& target, std::string_view name) {
  const TField* field = target.FindField(name);
  return field && !(target.Active() && field->CreatedAtOpen());
}

// The definitions the target has after IntegraCampiVecchi, and the old file's
// columns among them. Follows IntegraCampiVecchi rule for rule, without the report.
TFieldDefs PlannedDefinitions(const TqrmMemTable& target, const TqrmMemTable& source,
                              std::vector<ColumnChange>& oldOnly) {
  TFieldDefs defs = target.FieldDefs;
  for (const TFieldDef& def : source.FieldDefs) {
    if (KeepsField(target, def.Name)) continue;
    try {
      defs.Add(def.Name, def.DataType, def.Size, def.Required);
      oldOnly.push_back(
          {ColumnChange::Kind::OldOnly, def.Name, TypeText(def.DataType, def.Size), ""});
    } catch (const Exception&) {  // refused: IntegraCampiVecchi reports and skips it
    }
  }
  // CreateTable takes the data fields when there is no definition at all.
  if (defs.Count() == 0)
    for (int i = 0; i < target.FieldCount(); ++i)
      if (const TField& f = target.Fields(i);
          f.FieldKind == fkData && KeepsField(target, f.FieldName()))
        defs.Add(f.FieldName(), f.DataType(), f.Size(), f.Required);
  return defs;
}

// Copies every record of `source` into `preview` as CopiaRecordPerNome does,
// noting each value that is cut or cannot be read instead of stopping there.
void TryValues(TqrmMemTable& source, TqrmMemTable& preview, TUpgradePlan& plan) {
  std::vector<std::pair<TField*, TField*>> pairs;
  for (const TFieldDef& def : preview.FieldDefs)
    if (EsisteDefinizione(source, def.Name))
      pairs.emplace_back(&preview.FieldByName(def.Name), &source.FieldByName(def.Name));
  int record = 0;
  for (source.First(); !source.Eof(); source.Next()) {
    ++record;
    preview.Append();
    bool readable = true;
    for (auto& [to, from] : pairs) {
      const std::string text = from->AsString();
      try {
        to->SetAsString(text);
      } catch (const Exception& error) {
        plan.values.push_back(
            {record, to->FieldName(), Windows1252ToUtf8(text), "", true, error.what()});
        plan.Fail(TUpgradePlan::Step::kValues, error);
        readable = false;
        continue;
      }
      if (to->DataType() == ftString && text.size() > to->Size())
        plan.values.push_back({record, to->FieldName(), Windows1252ToUtf8(text),
                               Windows1252ToUtf8(to->AsString()), false, ""});
    }
    try {
      if (readable) {
        preview.Post();
      } else {
        preview.Cancel();
      }
    } catch (const Exception& error) {  // a required field without a value
      plan.Fail(TUpgradePlan::Step::kValues, error);
      preview.Cancel();
    }
  }
  plan.recordCount = std::max(record, 1);
  if (record == 0) {
    try {
      preview.Append();
      preview.Post();
    } catch (const Exception& error) {
      plan.Fail(TUpgradePlan::Step::kValues, error);
    }
  }
}

}  // namespace

void TUpgradePlan::Fail(Step step, const std::exception& caught) {
  if (failedStep != Step::kNone) return;
  failedStep = step;
  failure = std::current_exception();
  error = caught.what();
}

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
  if (target.IsEmpty()) {
    target.Append();
    target.Post();
  }
  return true;
}

TUpgradePlan PlanTableUpgrade(const TqrmMemTable& target, const std::string& fileName,
                              TqrmCustomStreamFormat* format) {
  const bool exists =
      platform::Platform::Default().GetEntryKind(fileName) == platform::EntryKind::kFile;
  platform::File file =
      exists ? platform::File(fileName, platform::File::Mode::kRead) : platform::File();
  return PlanTableUpgrade(target, std::move(file), platform::FilePlace{nullptr, "", fileName},
                          format);
}

TUpgradePlan PlanTableUpgrade(const TqrmMemTable& target, platform::File file,
                              const platform::FilePlace& place, TqrmCustomStreamFormat* format) {
  TUpgradePlan plan;
  const std::string& fileName = place.path;
  plan.fileName = fileName;
  plan.place = place;
  plan.fileExists = file.IsOpen() || (file.OpenError() != 0 && file.OpenError() != ENOENT);
  if (!plan.fileExists) return plan;

  auto source = std::make_shared<TqrmMemTable>();
  try {
    source->LoadFromFileViaFormat(std::move(file), fileName, format);
  } catch (const std::exception& error) {  // lack of memory for a huge file included
    plan.Fail(TUpgradePlan::Step::kRead, error);
    return plan;
  }
  plan.source = source;

  // The target's new structure, built by the engine itself on a table of its own.
  std::vector<ColumnChange> oldOnly;
  TqrmMemTable preview;
  preview.FieldDefs = PlannedDefinitions(target, *source, oldOnly);
  try {
    preview.CreateTable();
    preview.Open();
  } catch (const Exception& error) {
    plan.Fail(TUpgradePlan::Step::kStructure, error);
  }

  // AggiornaTabellaDaFile's comparison: any definition missing from the file or
  // of another type or size, or any definition added from it.
  const TFieldDefs& defs = preview.Active() ? preview.FieldDefs : target.FieldDefs;
  for (const TFieldDef& def : defs) {
    const TFieldDef* was = source->FieldDefs.Find(def.Name);
    if (!was) {
      plan.columns.push_back(
          {ColumnChange::Kind::Added, def.Name, "", TypeText(def.DataType, def.Size)});
    } else if (was->DataType != def.DataType || was->Size != def.Size) {
      plan.columns.push_back({ColumnChange::Kind::Changed, def.Name,
                              TypeText(was->DataType, was->Size),
                              TypeText(def.DataType, def.Size)});
    }
  }
  plan.columns.insert(plan.columns.end(), oldOnly.begin(), oldOnly.end());
  plan.structureDiffers = !plan.columns.empty();

  if (preview.Active()) {
    TryValues(*source, preview, plan);
  } else {
    plan.recordCount = std::max(source->RecordCount(), 1);
  }
  return plan;
}

bool ApplyTableUpgrade(TqrmMemTable& target, TUpgradePlan& plan, TqrmCustomStreamFormat* format) {
  if (!plan.fileExists) return false;
  if (!plan.source) std::rethrow_exception(plan.failure);
  TqrmMemTable& scratch = *plan.source;
  target.Close();
  IntegraCampiVecchi(scratch, target);
  target.CreateTable();
  target.Open();
  CopiaRecordPerNome(scratch, target);
  if (plan.structureDiffers) target.SaveToFileViaFormat(plan.place, format);
  return plan.structureDiffers;
}

bool AggiornaTabellaDaFile(TqrmMemTable& target, const std::string& fileName,
                           TqrmCustomStreamFormat* format) {
  TUpgradePlan plan = PlanTableUpgrade(target, fileName, format);
  return ApplyTableUpgrade(target, plan, format);
}

}  // namespace rv
