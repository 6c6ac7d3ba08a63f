/*
 * Plans and carries out the registration of a company's short name in the company table.
 * PlanCompanyTable reads the file and has the upgrade planned on `dc`. It copies the plan's
 * findings into an outcome and checks the table's existing short names against the new one.
 * RegisterCompany then applies that same plan, writes the name into the last record and saves,
 * noting any failure in the outcome before rethrowing. RegistraDitta chains the two on one TDC,
 * while PianificaRegistrazione stops after planning.
 */
#include "prepare/Registration.h"

#include <algorithm>

#include "base/CodePage.h"
#include "base/Exception.h"
#include "base/SupportFiles.h"
#include "platform/Platform.h"
#include "prepare/DataModule.h"

namespace rv {

namespace {

constexpr char kShortNameField[] = "DenominazioneBreve";

// The file at `path` open for reading; not open (and no error) when there is
// no file there.
platform::File OpenIfThere(const std::string& path) {
  // Anything other than a regular file at `path`, a folder included, counts as no file.
  if (platform::Platform::Default().GetEntryKind(path) != platform::EntryKind::kFile) return {};
  return platform::File(path, platform::File::Mode::kRead);
}

// Short names as folder names compare on Windows: ASCII letters of either case alike.
bool SameFolderName(const std::string& a, const std::string& b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  // The four-iterator form of std::equal returns false on different lengths. Only A–Z are folded,
  // so other Windows-1252 letters must match exactly.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

CompanyTableStep StepOf(TUpgradePlan::Step step) {
  switch (step) {
    case TUpgradePlan::Step::kNone:
      return CompanyTableStep::kNone;
    case TUpgradePlan::Step::kRead:
      return CompanyTableStep::kRead;
    case TUpgradePlan::Step::kStructure:
      return CompanyTableStep::kStructure;
    case TUpgradePlan::Step::kValues:
      return CompanyTableStep::kValues;
    case TUpgradePlan::Step::kSave:
      return CompanyTableStep::kSave;
  }
  // Reached only for a value outside the listed enumerators.
  return CompanyTableStep::kNone;
}

}  // namespace

const char* CompanyTableStepName(CompanyTableStep step) {
  // Indexed by the enumerator's position, so this array must follow the enum's order: kCopy (5)
  // gives "copy".
  static constexpr const char* kNames[] = {"", "read", "structure", "values", "save", "copy"};
  return kNames[static_cast<size_t>(step)];
}

ColumnCounts CountColumns(const CompanyTableOutcome& outcome) {
  ColumnCounts counts;
  for (const ColumnChange& column : outcome.columns) {
    switch (column.kind) {
      case ColumnChange::Kind::Added:
        ++counts.added;
        break;
      case ColumnChange::Kind::Changed:
        ++counts.changed;
        break;
      case ColumnChange::Kind::OldOnly:
        ++counts.oldOnly;
        break;
    }
  }
  return counts;
}

CompanyTablePlan PlanCompanyTable(TDC& dc, const platform::FilePlace& table, platform::File file,
                                  bool folderExists, const std::string& shortName) {
  CompanyTablePlan plan;
  const std::string& dittaFile = table.path;
  plan.upgrade = PlanTableUpgrade(dc.TabellaDitta, std::move(file), table, &dc.SaveFormat);
  const TUpgradePlan& upgrade = plan.upgrade;
  CompanyTableOutcome& outcome = plan.outcome;
  outcome.file = dittaFile;
  outcome.fileExisted = upgrade.fileExists;
  outcome.structureDiffered = upgrade.structureDiffers;
  outcome.columns = upgrade.columns;
  outcome.values = upgrade.values;
  // A missing file counts one record: the one the registration creates.
  outcome.recordCount = upgrade.fileExists ? upgrade.recordCount : 1;
  outcome.error = upgrade.error;
  outcome.failedStep = StepOf(upgrade.failedStep);
  // Checked only after a clean upgrade, so an upgrade error keeps its own message and step.
  if (outcome.error.empty() && !folderExists) {
    // Both saves go to the table's folder; without it the first one fails.
    outcome.error = FormatText("Cannot create file %s", {dittaFile});
    outcome.failedStep = CompanyTableStep::kSave;
  }
  // The record that gets the name is the file's last one (a table without
  // records gets one whose columns are all empty).
  if (upgrade.source && upgrade.source->RecordCount() > 0) {
    TqrmMemTable& source = *upgrade.source;
    if (const TField* field = source.FindField(kShortNameField)) {
      // Compared as the table will hold the new name.
      std::string stored = Utf8ToWindows1252(shortName);
      const size_t size = dc.TabellaDitta.FieldByName(kShortNameField).Size();
      // Trimmed to the column's size in Windows-1252 bytes. For example, a 40-character name and a
      // 32-byte column compare on the first 32.
      stored.resize(std::min(stored.size(), size));
      const int count = source.RecordCount();
      source.First();
      // Walks every record except the last, which is the one being renamed. With 3 records,
      // records 1 and 2 are compared and record 3 gets the name.
      for (int record = 1; record < count; ++record, source.Next()) {
        const std::string other = field->AsString();
        // An empty new name never counts as shared.
        if (!stored.empty() && SameFolderName(other, stored)) {
          outcome.sameShortNameRecord = record;
          outcome.sameShortName = Windows1252ToUtf8(other);
          break;
        }
      }
      source.Last();
      const std::string previous = field->AsString();
      outcome.previousShortName = Windows1252ToUtf8(previous);
      // Compared byte for byte, not as folder names. Renaming "Rossi" to "ROSSI" therefore counts
      // as replacing it.
      outcome.replacesShortName = !previous.empty() && previous != stored;
    }
  }
  outcome.registered = outcome.error.empty();
  outcome.rewrittenByUpgrade =
      outcome.registered && outcome.fileExisted && outcome.structureDiffered;
  // A registration that would fail saves nothing, so no records are reported.
  if (!outcome.registered) outcome.recordCount = 0;
  return plan;
}

void RegisterCompany(TDC& dc, CompanyTablePlan& plan, const std::string& shortName) {
  CompanyTableOutcome& outcome = plan.outcome;
  // Reset first so that a throw leaves both false.
  outcome.registered = false;
  outcome.rewrittenByUpgrade = false;
  try {
    outcome.rewrittenByUpgrade = ApplyTableUpgrade(dc.TabellaDitta, plan.upgrade, &dc.SaveFormat);
    TqrmMemTable& table = dc.TabellaDitta;
    table.Edit();
    table.FieldByName(kShortNameField).SetAsString(Utf8ToWindows1252(shortName));
    table.Post();
    table.SaveToFileViaFormat(plan.upgrade.place, &dc.SaveFormat);
    outcome.recordCount = table.RecordCount();
    outcome.registered = true;
    outcome.error.clear();
    outcome.failedStep = CompanyTableStep::kNone;
  } catch (const std::exception& error) {
    // An error already present came from the plan, so that message and step are kept. The
    // exception is rethrown either way.
    if (outcome.error.empty()) {  // not foreseen: the file could not be written
      outcome.error = error.what();
      outcome.failedStep = CompanyTableStep::kSave;
      outcome.recordCount = 0;
      // The engine's message names no cause: the system's code does.
      const auto* ours = dynamic_cast<const Exception*>(&error);
      // A system code of 0 means none was given, and the cause is then left as it was.
      if (ours && ours->SystemError() != 0) {
        outcome.cause.system = platform::FileErrorCause(ours->SystemError());
      }
    }
    throw;
  }
}

CompanyTableOutcome RegistraDitta(TDC& dc, const std::string& root, const std::string& shortName) {
  const std::string path = root + kCompanyTableFile;
  CompanyTablePlan plan =
      PlanCompanyTable(dc, platform::FilePlace{nullptr, "", path}, OpenIfThere(path),
                       DirectoryExists(FolderPart(path)), shortName);
  RegisterCompany(dc, plan, shortName);
  return plan.outcome;
}

CompanyTableOutcome RegistraDitta(const std::string& root, const std::string& shortName) {
  TDC dc;
  return RegistraDitta(dc, root, shortName);
}

CompanyTableOutcome PianificaRegistrazione(const std::string& dittaFile,
                                           const std::string& shortName) {
  // A data module of its own, discarded afterwards. Only the plan is made, so nothing is written.
  TDC dc;
  return PlanCompanyTable(dc, platform::FilePlace{nullptr, "", dittaFile}, OpenIfThere(dittaFile),
                          DirectoryExists(FolderPart(dittaFile)), shortName)
      .outcome;
}

}  // namespace rv
