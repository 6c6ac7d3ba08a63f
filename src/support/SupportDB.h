// Loading a table file written by an older version into the structure the
// program defines now: the current fields win, fields only the old file has are
// carried along at the end, rows are copied by field name through their text
// form, and the file is rewritten when the structures differ.
#pragma once

#include <string>
#include <string_view>

#include "table/MemTable.h"
#include "table/StreamFormat.h"

namespace rv {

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
