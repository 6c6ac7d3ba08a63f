// The company registration: brings Shared/Data/Ditta.dat of a data root up to the
// current company table structure and writes the company's short name into it.
//
// The work is planned once (table/upgrade/SupportDB.h: the file is read, the upgrade
// tried on a table of its own) and then applied as planned, so the dry run's
// outcome and the run's come from the same code.
#pragma once

#include <string>
#include <vector>

#include "platform/File.h"
#include "prepare/Cause.h"
#include "table/upgrade/SupportDB.h"

namespace rv {

class TDC;

// The step at which the company table was (would be) left as it was: the
// upgrade's steps, or the copy of the old installation's table.
enum class CompanyTableStep { kNone, kRead, kStructure, kValues, kSave, kCopy };
// "read", "structure", "values", "save", "copy"; "" for kNone (the summary's JSON).
const char* CompanyTableStepName(CompanyTableStep step);

// What the registration did, or with a plan would do, to the company table.
struct CompanyTableOutcome {
  std::string file;                 // the Ditta.dat of the data root
  bool fileExisted = false;         // false: a new file is (or would be) created
  bool structureDiffered = false;   // the upgrade changes the structure
  bool rewrittenByUpgrade = false;  // the upgrade rewrote (a plan: would rewrite) the file
  bool registered = false;          // the short name was (would be) written and the file saved
  int recordCount = 0;              // records of the table that is saved
  // DenominazioneBreve (UTF-8) of the record that gets the new short name, as
  // it was before the run; "" when there is none (no record, no such column).
  std::string previousShortName;
  // A record already had a short name (not empty) other than the new one,
  // which the registration replaces (would replace).
  bool replacesShortName = false;
  // The first other record (1-based, in file order) that already holds the new
  // short name, as Windows names folders (letters of either case alike): two
  // companies would share one folder. 0 for none; its value as it stands.
  int sameShortNameRecord = 0;
  std::string sameShortName;
  std::vector<ColumnChange> columns;
  std::vector<ValueProblem> values;
  // Why the table was (would be) left as it was: the engine's message ("" when
  // the registration succeeds), and the step it failed at.
  std::string error;
  CompanyTableStep failedStep = CompanyTableStep::kNone;
  // Why a save failed, when the system said.
  Cause cause;
};

// The upgrade's column changes by kind, as the summary and the window count them.
struct ColumnCounts {
  size_t added = 0;
  size_t changed = 0;
  size_t oldOnly = 0;
};
ColumnCounts CountColumns(const CompanyTableOutcome& outcome);

// A registration worked out and not yet carried out.
struct CompanyTablePlan {
  TUpgradePlan upgrade;
  CompanyTableOutcome outcome;  // what carrying it out will do
};

// Plans the registration of `shortName` into `dc` of the company table at
// `table`, reading `source` (the file itself, or for a dry run the file the
// copy would bring; not open when there is none). `folderExists` tells
// whether the table's folder will be there to save into. Never throws for the
// file's content.
CompanyTablePlan PlanCompanyTable(TDC& dc, const platform::FilePlace& table, platform::File source,
                                  bool folderExists, const std::string& shortName);

// Carries out `plan`: the upgrade, the short name (UTF-8; stored as
// Windows-1252, first 32 characters) in the last company record, the atomic
// save. Throws the error that stops it, after noting it in plan.outcome; the
// file is then left as it was.
void RegisterCompany(TDC& dc, CompanyTablePlan& plan, const std::string& shortName);

// Plans and registers root + kCompanyTableFile in one go.
CompanyTableOutcome RegistraDitta(TDC& dc, const std::string& root, const std::string& shortName);
// The same with a data module of its own.
CompanyTableOutcome RegistraDitta(const std::string& root, const std::string& shortName);

// What RegistraDitta would do to `dittaFile`, without writing anything.
CompanyTableOutcome PianificaRegistrazione(const std::string& dittaFile,
                                           const std::string& shortName);

}  // namespace rv
