// Loading a table file written by an older version into the structure the
// program defines now: the current fields win, fields only the old file has are
// carried along at the end, rows are copied by field name through their text
// form, and the file is rewritten when the structures differ.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table/MemTable.h"
#include "table/StreamFormat.h"

namespace rv {

// One column of the target as an upgrade changes it.
struct ColumnChange {
  enum class Kind { Added, Changed, OldOnly };
  Kind kind = Kind::Added;
  std::string name;
  std::string oldType;  // "" for added columns, e.g. "String(40)"
  std::string newType;  // "" for columns the file alone has
};

// A value of the old file that the target's structure cannot keep as it is.
struct ValueProblem {
  int record = 0;  // 1-based record number in the file
  std::string column;
  std::string oldValue;     // UTF-8
  std::string newValue;     // UTF-8; what the column will hold (cut values)
  bool unreadable = false;  // the new type cannot read it: the upgrade stops there
  std::string message;      // the engine's message for an unreadable value
};

// What AggiornaTabellaDaFile does to one file, worked out before anything is
// changed: the file is read once, and the target's new structure and the copy
// of every value are tried on a table of their own. ApplyTableUpgrade then
// carries out exactly this plan, so a dry run and a run cannot disagree.
struct TUpgradePlan {
  // The step the upgrade stops at, when it does.
  enum class Step { kNone, kRead, kStructure, kValues, kSave };

  std::string fileName;
  // Where ApplyTableUpgrade saves it: in a held folder (a place without a
  // folder is fileName itself).
  platform::FilePlace place;
  bool fileExists = false;            // false: nothing is done, the target stays as it is
  std::vector<ColumnChange> columns;  // target order, then the columns only the file has
  bool structureDiffers = false;      // the file is rewritten
  std::vector<ValueProblem> values;   // values cut or unreadable, in file order
  int recordCount = 0;                // records the target ends with
  Step failedStep = Step::kNone;
  std::exception_ptr failure;  // the error the upgrade stops with (null when none)
  std::string error;           // its message
  // The file as read, in its own structure; null unless it could be read.
  std::shared_ptr<TqrmMemTable> source;

  // Records `error` as the one the upgrade stops with, unless one came earlier.
  // REQUIRES: called inside the handler that caught it.
  void Fail(Step step, const std::exception& error);
};

// Plans the upgrade of `target` from `fileName`. Never throws for the file's
// content: a read error, a structure the engine refuses and a value that cannot
// be converted become the plan's failure. REQUIRES: `format` loads definitions.
TUpgradePlan PlanTableUpgrade(const TqrmMemTable& target, const std::string& fileName,
                              TqrmCustomStreamFormat* format);
// The same from `file`, opened already (or not open: a file that is not there,
// or, with an error other than a missing file, one that cannot be read), named
// `fileName`; the plan saves at `place`.
TUpgradePlan PlanTableUpgrade(const TqrmMemTable& target, platform::File file,
                              const platform::FilePlace& place, TqrmCustomStreamFormat* format);

// Carries out `plan` on `target` (AggiornaTabellaDaFile's steps 3 to 8, with
// the file as the plan read it) and returns whether the file was rewritten.
// Throws the plan's failure at the step it foresaw (a read error before the
// target is touched), or the save's error.
bool ApplyTableUpgrade(TqrmMemTable& target, TUpgradePlan& plan, TqrmCustomStreamFormat* format);

// Runs AggiornaTabellaDaFile for every file matching `pattern` (wildcards
// allowed), in listing order.
void CaricaTabelle(const std::string& pattern, TqrmMemTable& target,
                   TqrmCustomStreamFormat* format);

// Loads `fileName` into `target` with structure upgrade. Returns true when the
// file was rewritten, false when it was missing (target untouched) or already
// had the target's structure. REQUIRES: `format` loads definitions.
bool AggiornaTabellaDaFile(TqrmMemTable& target, const std::string& fileName,
                           TqrmCustomStreamFormat* format);

// Adds to the target's definitions every field of `source` that the target has
// no field object of; returns how many were added. A definition the target
// refuses is reported (level 1, nothing shown) and skipped.
int IntegraCampiVecchi(TqrmMemTable& source, TqrmMemTable& target);

// Replaces the target's records by the source's, field by field by name as text.
// The target ends on its last record; the source where it was.
bool CopiaRecordPerNome(TqrmMemTable& source, TqrmMemTable& target);

// Whether the table's field definitions hold `name` (case-insensitive).
bool EsisteDefinizione(const TqrmMemTable& table, std::string_view name);

}  // namespace rv
