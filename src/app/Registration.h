// The company registration: brings Shared/Data/Ditta.dat of a data root up to the
// current company table structure and writes the company's short name into it.
#pragma once

#include <string>
#include <vector>

namespace rv {

// One column of the company table as the upgrade sees it.
struct ColumnChange {
  enum class Kind { Added, Changed, OldOnly };
  Kind kind = Kind::Added;
  std::string name;
  std::string oldType;  // "" for added columns, e.g. "String(40)"
  std::string newType;  // "" for columns the file alone has
};

// A value of the old file that the current structure cannot keep as it is.
struct ValueProblem {
  int record = 0;          // 1-based record number in the file
  std::string column;
  std::string oldValue;    // UTF-8
  std::string newValue;    // UTF-8; what the column will hold (cut values)
  bool unreadable = false; // the new type cannot read it: the upgrade would stop there
};

// What the registration did, or with `dryRun` would do, to the company table.
struct CompanyTableReport {
  std::string file;             // the data root's Ditta.dat
  bool fileExisted = false;     // false: a new file is (or would be) created
  bool structureDiffered = false;
  bool rewrittenByUpgrade = false;
  int recordCount = 0;          // records in the saved table
  std::vector<ColumnChange> columns;
  std::vector<ValueProblem> values;
  std::string error;            // set when the registration stopped with an error
};

// Loads root + "Shared/Data/Ditta.dat" with structure upgrade, writes `shortName`
// (first 32 characters, as Windows-1252) into the last company record and saves
// the file atomically. Throws the engine's errors; the file is then left as it was.
CompanyTableReport RegistraDitta(const std::string& root, const std::string& shortName);

// The same analysis of `dittaFile` without writing anything: what RegistraDitta
// would do to that file (a dry run passes the file the copy would bring over).
// Never throws for a damaged file: the reader's message goes into `error`.
CompanyTableReport PianificaRegistrazione(const std::string& dittaFile,
                                          const std::string& shortName);

}  // namespace rv
