// The company registration: brings Shared/Data/Ditta.dat of a data root up to the
// current company table structure and writes the company's short name into it.
#pragma once

#include <string>
#include <vector>

namespace rv {

class TDC;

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
  int record = 0;  // 1-based record number in the file
  std::string column;
  std::string oldValue;     // UTF-8
  std::string newValue;     // UTF-8; what the column will hold (cut values)
  bool unreadable = false;  // the new type cannot read it: the upgrade stops there
  std::string message;      // the engine's message for an unreadable value
};

// What the registration did, or with a plan would do, to the company table.
struct CompanyTableReport {
  std::string file;                 // the Ditta.dat concerned
  bool fileExisted = false;         // false: a new file is (or would be) created
  bool structureDiffered = false;   // the file is (or would be) rewritten by the upgrade
  bool rewrittenByUpgrade = false;  // RegistraDitta: the upgrade did rewrite it
  int recordCount = 0;              // records of the table that is saved
  std::vector<ColumnChange> columns;
  std::vector<ValueProblem> values;
  std::string error;  // the reader's message when the file cannot be read (plans only)
};

// Loads root + "Shared/Data/Ditta.dat" into `dc` with structure upgrade, writes
// `shortName` (UTF-8; stored as Windows-1252, first 32 characters) into the last
// company record and saves the file atomically. Throws the engine's errors; the
// file is then left as it was.
CompanyTableReport RegistraDitta(TDC& dc, const std::string& root, const std::string& shortName);
// The same with a data module of its own.
CompanyTableReport RegistraDitta(const std::string& root, const std::string& shortName);

// What RegistraDitta would do to `dittaFile`, without writing anything (a dry
// run passes the file the copy would bring over). Never throws for a damaged
// file: the reader's message goes into `error`.
CompanyTableReport PianificaRegistrazione(const std::string& dittaFile,
                                          const std::string& shortName);

}  // namespace rv
