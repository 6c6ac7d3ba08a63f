/*
 * Runs an in-memory table. Field definitions and field objects describe the columns, a record
 * store (m_store) holds the record data, and m_order lists the stored records in browse order,
 * with m_cursor indexing the current one. Open turns the fields into a store layout and hands each
 * field its slot. Edit and Insert work on a separate work record, which Post copies or inserts
 * into the store and Cancel frees, and navigation posts any pending edit first. Saving and loading
 * hand a stream to a format object through RunFormat.
 */
#include "table/MemTable.h"

#include <cstring>

#include "base/Exception.h"
#include "table/StreamFormat.h"

namespace rv {

namespace {

// Converts ASCII letters only; other bytes compare unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

[[noreturn]] void ClosedDataset() {
  Raise<EDatabaseError>("Cannot perform this operation on a closed dataset");
}

}  // namespace

// Requires equal length and equal letters ignoring ASCII case: "id" matches "ID", but "Id " does
// not match "Id".
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// ---------------------------------------------------------------- definitions

TFieldDef& TFieldDefs::Add(std::string name, TFieldType type, uint16_t size, bool required) {
  if (name.empty()) Raise<EDatabaseError>("Field name missing");
  // Find uses SameName, so "Name" and "NAME" count as duplicates.
  if (Find(name)) Raise<EDatabaseError>(FormatText("Duplicate field name '%s'", {name}));
  m_defs.push_back({std::move(name), type, size, required});
  return m_defs.back();
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < m_defs.size(); ++i)
    if (SameName(m_defs[i].Name, name)) return static_cast<int>(i);
  return -1;
}

const TFieldDef* TFieldDefs::Find(std::string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : &m_defs[static_cast<size_t>(i)];
}

TIndexDef& TIndexDefs::Add(std::string name, std::string fields, TIndexOptions options) {
  m_defs.push_back({std::move(name), std::move(fields), options});
  return m_defs.back();
}

// ---------------------------------------------------------------- table

TqrmMemTable::TqrmMemTable(void*) : m_store(std::make_unique<TqrmCommon>()) {}

TqrmMemTable::~TqrmMemTable() {
  // The pending work record is freed before the record list is dropped.
  CancelPending();
  m_order.clear();
}

TField& TqrmMemTable::AddField(std::string name, TFieldType type, uint16_t size, TFieldKind kind) {
  // Fields can only be added while the table is closed, because Open fixes the layout from them.
  if (Active()) Raise<EDatabaseError>("Cannot perform this operation on an open dataset");
  if (name.empty()) Raise<EDatabaseError>("Field name missing");
  if (FindField(name)) Raise<EDatabaseError>(FormatText("Duplicate field name '%s'", {name}));
  auto field = std::unique_ptr<TField>(new TField(*this, std::move(name), type, size));
  field->FieldKind = kind;
  m_fields.push_back(std::move(field));
  return *m_fields.back();
}

TField& TqrmMemTable::AddLoadedField(const std::string& name, TFieldType type, uint16_t size,
                                     bool required) {
  // The limit counts the definitions already present, so adding the 257th field raises.
  if (FieldDefs.Count() >= QRM_MAX_FIELDS)
    Raise<Exception>("Too many fielddefs. Please raise QRM_MAX_FIELDS value.");
  // The field is built first, which checks its size. If the definitions' Add then raises on a
  // duplicate name, the unique_ptr frees the field.
  auto field = std::unique_ptr<TField>(new TField(*this, name, type, size));
  FieldDefs.Add(name, type, size, required);
  field->Required = required;
  m_fields.push_back(std::move(field));
  return *m_fields.back();
}

TField* TqrmMemTable::FindField(std::string_view name) const {
  for (const auto& field : m_fields)
    if (SameName(field->FieldName(), name)) return field.get();
  return nullptr;
}

TField& TqrmMemTable::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (!field)
    Raise<EDatabaseError>(FormatText("%s: Field '%s' not found", {Name, std::string(name)}));
  return *field;
}

TField& TFieldRef::Find() const {
  // Caches the field together with the current generation; DestroyFields increments that
  // generation whenever it removes a field.
  m_field = &m_table->FieldByName(m_name);
  m_generation = m_table->FieldGeneration();
  return *m_field;
}

void TqrmMemTable::CreateFieldsFromDefs(bool createdAtOpen) {
  for (const TFieldDef& def : FieldDefs) {
    // Definitions of type ftUnknown get no field object.
    if (def.DataType == ftUnknown) continue;
    auto field = std::unique_ptr<TField>(new TField(*this, def.Name, def.DataType, def.Size));
    field->Required = def.Required;
    // Marks the fields that Close will remove again.
    field->m_createdAtOpen = createdAtOpen;
    m_fields.push_back(std::move(field));
  }
}

void TqrmMemTable::DestroyFields(bool onlyCreatedAtOpen) {
  // The generation moves only when at least one field was removed.
  if (std::erase_if(m_fields,
                    [&](const auto& f) { return !onlyCreatedAtOpen || f->m_createdAtOpen; }))
    ++m_fieldGeneration;
}

void TqrmMemTable::ClearStructure() {
  // Closing first releases the records, before the definitions and every field are removed.
  Close();
  FieldDefs.Clear();
  DestroyFields(false);
}

void TqrmMemTable::Open() {
  if (Active()) return;
  std::lock_guard lock(m_store->Mutex());
  bool created = false;
  // Existing field objects take priority, and FieldDefs is rebuilt from the data and internal-calc
  // fields. Otherwise fields are made from FieldDefs and flagged for removal at Close.
  if (!m_fields.empty()) {
    FieldDefs.Clear();
    for (const auto& f : m_fields)
      if (f->FieldKind == fkData || f->FieldKind == fkInternalCalc)
        FieldDefs.Add(f->FieldName(), f->DataType(), f->Size(), f->Required);
  } else {
    if (FieldDefs.Count() == 0) Raise<EDatabaseError>("There must be at least one field");
    CreateFieldsFromDefs(true);
    created = true;
  }
  std::vector<TqrmLayoutField> layout;
  layout.reserve(m_fields.size());
  // The layout covers every field, calculated and lookup ones included, in m_fields order.
  for (const auto& f : m_fields)
    layout.push_back({f->DataType(), f->Size(), f->FieldKind, f->FieldName()});
  try {
    m_store->ComputeLayout(layout, Performance, AttachMaxCount);
  } catch (...) {
    // On a layout failure, the fields created just above are dropped, so the table keeps the
    // fields it had before.
    if (created) DestroyFields(true);
    throw;
  }
  // Slots are matched by index, which relies on Layout() following the order of the layout list.
  for (size_t i = 0; i < m_fields.size(); ++i) m_fields[i]->m_slot = m_store->Layout()[i];
  m_autoIncValue = 0;
  // A freshly opened table has no records, hence the cursor at 0 with both BOF and EOF set.
  m_order.clear();
  m_state = dsBrowse;
  m_modified = false;
  m_cursor = 0;
  m_bof = true;
  m_eof = true;
}

void TqrmMemTable::CancelPending() {
  if (m_work) {
    m_store->FreeRecord(m_work);
    m_work = nullptr;
  }
  // Only the edit and insert states fall back to browse; an inactive table stays inactive.
  if (m_state == dsEdit || m_state == dsInsert) m_state = dsBrowse;
}

void TqrmMemTable::Close() {
  if (!Active()) return;
  std::lock_guard lock(m_store->Mutex());
  CancelPending();
  m_order.clear();
  // shrink_to_fit also returns the list's memory.
  m_order.shrink_to_fit();
  m_store->Empty();
  m_activeOverride = nullptr;
  m_state = dsInactive;
  // Fields added explicitly survive; only those made from definitions at Open are removed.
  DestroyFields(true);
}

void TqrmMemTable::CreateTable() {
  Close();
  if (FieldDefs.Count() > QRM_MAX_FIELDS)
    Raise<Exception>("Too many fielddefs. Please raise QRM_MAX_FIELDS value.");
  // Without definitions, they are taken from data fields only; unlike in Open, internal-calc
  // fields are not included.
  if (FieldDefs.Count() == 0)
    for (const auto& f : m_fields)
      if (f->FieldKind == fkData)
        FieldDefs.Add(f->FieldName(), f->DataType(), f->Size(), f->Required);
  DestroyFields(false);
  // The new fields are not flagged createdAtOpen, so a later Close keeps them. The table stays
  // closed.
  CreateFieldsFromDefs(false);
  m_autoIncValue = 0;
}

void TqrmMemTable::DeleteTable() {
  Close();
  // Closes the table and removes every field but leaves FieldDefs in place.
  DestroyFields(false);
}

void TqrmMemTable::EmptyTable() {
  if (!Active()) return;
  std::lock_guard lock(m_store->Mutex());
  // The engine state reads mtstEmpty while progress 0 and 100 are reported, and the earlier state
  // is then restored.
  const TqrmEngineState previous = m_engineState;
  m_engineState = mtstEmpty;
  DoProgress(0, mtpcEmpty);
  CancelPending();
  m_order.clear();
  m_store->Empty();
  m_cursor = 0;
  m_bof = m_eof = true;
  DoProgress(100, mtpcEmpty);
  m_engineState = previous;
}

void TqrmMemTable::DoProgress(int percent, TqrmProgressCode code) {
  // The handler is called only when it is set and ProgressFlags includes the code.
  if (OnProgress && ProgressFlags.Has(code)) OnProgress(*this, percent, code);
}

// ---------------------------------------------------------------- editing

void TqrmMemTable::CheckActive() const {
  if (!Active()) ClosedDataset();
}

void TqrmMemTable::CheckBrowseMode() {
  CheckActive();
  // Navigation therefore posts a pending edit first, and it raises if Post does, for example on an
  // empty required field.
  if (m_state == dsEdit || m_state == dsInsert) Post();
}

// Returns null when there are no records; otherwise m_cursor must be below the record count.
TqrmRecord* TqrmMemTable::Current() const { return m_order.empty() ? nullptr : m_order[m_cursor]; }

const TqrmRecord* TqrmMemTable::ReadRecord() const {
  // Readers see the override record first, then the work record while editing, then the current
  // record, and nothing when the table is closed.
  if (m_activeOverride) return m_activeOverride;
  if (m_state == dsEdit || m_state == dsInsert) return m_work;
  return m_state == dsInactive ? nullptr : Current();
}

void TqrmMemTable::Edit() {
  CheckActive();
  if (m_state == dsEdit || m_state == dsInsert) return;
  if (ReadOnly) Raise<EDatabaseError>("Cannot modify a read-only dataset");
  // Editing an empty table starts an insert instead.
  if (m_order.empty()) return Insert();
  std::lock_guard lock(m_store->Mutex());
  m_work = m_store->NewRecord();
  // Edits go to a copy, so the stored record stays unchanged until Post.
  m_store->CopyRecordData(m_work, Current());
  m_state = dsEdit;
}

void TqrmMemTable::StartInsert(bool append) {
  CheckBrowseMode();
  if (ReadOnly) Raise<EDatabaseError>("Cannot modify a read-only dataset");
  std::lock_guard lock(m_store->Mutex());
  m_work = m_store->NewRecord();
  // An append, or any insert into an empty table, goes to the end. Otherwise the new record takes
  // the current index: with the cursor at 2 of 5 records, it is inserted at index 2 and the old
  // record moves to 3.
  m_insertAt = append || m_order.empty() ? m_order.size() : m_cursor;
  m_state = dsInsert;
}

void TqrmMemTable::Insert() { StartInsert(false); }
void TqrmMemTable::Append() { StartInsert(true); }

void TqrmMemTable::Renumber(size_t from) {
  // Keeps each record's Position equal to its index in m_order from `from` onwards; GotoBookmark
  // relies on this.
  for (size_t i = from; i < m_order.size(); ++i) m_order[i]->Position = static_cast<int32_t>(i);
}

void TqrmMemTable::Post() {
  CheckActive();
  if (m_state != dsEdit && m_state != dsInsert) return;
  std::lock_guard lock(m_store->Mutex());
  // A required data field left null raises before anything changes, so the edit stays pending and
  // can be corrected.
  for (const auto& f : m_fields)
    if (f->Required && f->FieldKind == fkData && f->GetIsNull(m_work))
      Raise<EDatabaseError>(FormatText("Field '%s' must have a value", {f->DisplayName()}));

  if (m_state == dsInsert) {
    for (const auto& f : m_fields)
      if (f->DataType() == ftAutoInc && f->GetIsNull(m_work)) f->PutInt(m_work, ++m_autoIncValue);
    m_store->StoreRecord(m_work);
    TqrmRecord* stored = m_work;
    m_work = nullptr;
    m_order.insert(m_order.begin() + static_cast<std::ptrdiff_t>(m_insertAt), stored);
    Renumber(m_insertAt);
    m_cursor = m_insertAt;
    m_modified = true;
  } else {
    TqrmRecord* stored = Current();
    // Inline data is compared byte by byte. Out-of-line values live outside Data, so they are
    // compared by text. Modified is set only when something differs.
    bool changed = std::memcmp(stored->Data, m_work->Data, m_store->DataSize()) != 0;
    for (const auto& f : m_fields)
      if (f->m_slot.OutOfLine && f->GetText(stored) != f->GetText(m_work)) changed = true;
    if (changed) {
      m_store->CopyRecordData(stored, m_work);
      m_modified = true;
    }
    m_store->FreeRecord(m_work);
    m_work = nullptr;
  }
  // The per-field Modified marks are reset on every Post, whether anything changed or not.
  for (const auto& f : m_fields) f->m_slot.Modified = false;
  m_state = dsBrowse;
  // After a post the cursor is on a record, so neither BOF nor EOF holds.
  m_bof = m_eof = false;
}

void TqrmMemTable::Cancel() {
  CheckActive();
  std::lock_guard lock(m_store->Mutex());
  CancelPending();
}

void TqrmMemTable::Delete() {
  CheckActive();
  // Deleting during Insert only discards the new record.
  if (m_state == dsInsert) return Cancel();
  if (m_order.empty()) Raise<EDatabaseError>("Cannot perform this operation on an empty dataset");
  if (ReadOnly) Raise<EDatabaseError>("Cannot modify a read-only dataset");
  std::lock_guard lock(m_store->Mutex());
  CancelPending();
  TqrmRecord* record = m_order[m_cursor];
  m_order.erase(m_order.begin() + static_cast<std::ptrdiff_t>(m_cursor));
  Renumber(m_cursor);
  // The record leaves the order list first and the records after it are renumbered; then the store
  // drops it by slot.
  m_store->DeleteRecord(record->SlotId);
  // Deleting the last record steps the cursor back: 3 records with the cursor at 2 leave 2 records
  // with the cursor at 1.
  if (m_cursor >= m_order.size() && m_cursor > 0) --m_cursor;
  m_bof = false;
  m_eof = m_order.empty();
  m_modified = true;
}

// ---------------------------------------------------------------- navigation

void TqrmMemTable::First() {
  CheckBrowseMode();
  m_cursor = 0;
  // BOF is set even when records exist; EOF is set only for an empty table.
  m_bof = true;
  m_eof = m_order.empty();
}

void TqrmMemTable::Last() {
  CheckBrowseMode();
  m_cursor = m_order.empty() ? 0 : m_order.size() - 1;
  m_eof = true;
  m_bof = m_order.empty();
}

void TqrmMemTable::Next() {
  CheckBrowseMode();
  // At the last record, Next only sets EOF and leaves the cursor where it is.
  if (m_cursor + 1 < m_order.size()) {
    ++m_cursor;
    m_bof = m_eof = false;
  } else {
    m_eof = true;
  }
}

void TqrmMemTable::Prior() {
  CheckBrowseMode();
  // At the first record, Prior only sets BOF.
  if (m_cursor > 0 && !m_order.empty()) {
    --m_cursor;
    m_bof = m_eof = false;
  } else {
    m_bof = true;
  }
}

int TqrmMemTable::RecordCount() const { return Active() ? static_cast<int>(m_order.size()) : 0; }

int TqrmMemTable::RecNo() const {
  // One-based: cursor 0 is record 1. Returns 0 when the table is closed or empty.
  return Active() && !m_order.empty() ? static_cast<int>(m_cursor) + 1 : 0;
}

TBookmark TqrmMemTable::GetBookmark() const {
  const TqrmRecord* record = Active() ? Current() : nullptr;
  if (!record) return {};
  // The data identity ties the bookmark to the store's current contents. An empty bookmark is
  // returned when the table is closed or empty.
  return {record->SlotId, record->UniqueId, m_store->DataIdentity()};
}

bool TqrmMemTable::BookmarkValid(const TBookmark& bookmark) const {
  if (!Active() || bookmark.DataIdentity != m_store->DataIdentity()) return false;
  const TqrmRecord* record = m_store->RecordAt(bookmark.SlotId);
  // The bookmark is valid only if its slot still holds a record with the same unique id and a
  // Position of 0 or more.
  return record && record->UniqueId == bookmark.UniqueId && record->Position >= 0;
}

void TqrmMemTable::GotoBookmark(const TBookmark& bookmark) {
  CheckBrowseMode();
  if (!BookmarkValid(bookmark)) Raise<EDatabaseError>("Record not found");
  // Position is the record's index in m_order, kept up to date by Renumber and AddLoadedRecord.
  m_cursor = static_cast<size_t>(m_store->RecordAt(bookmark.SlotId)->Position);
  m_bof = m_eof = false;
}

// ---------------------------------------------------------------- loading support

void TqrmMemTable::BeginLoadState() { ++m_loadDepth; }

void TqrmMemTable::EndLoadState() {
  if (m_loadDepth > 0) --m_loadDepth;
  // The override is cleared on every call, even when an outer load state remains open.
  m_activeOverride = nullptr;
}

void TqrmMemTable::AddLoadedRecord(TqrmRecord* record) {
  m_store->AppendRecord(record);
  // Appending at the end sets Position to the new index, so no renumbering is needed.
  record->Position = static_cast<int32_t>(m_order.size());
  m_order.push_back(record);
}

void TqrmMemTable::ReserveRecords(size_t count) {
  m_store->Reserve(count);
  m_order.reserve(count);
}

void TqrmMemTable::RefreshCursor() {
  if (!Active()) return;
  m_cursor = 0;
  // Puts the cursor on the first record, as First does, but without posting.
  m_bof = true;
  m_eof = m_order.empty();
}

// ---------------------------------------------------------------- files and streams

namespace {

using FormatStep = void (TqrmCustomStreamFormat::*)(TqrmMemTable&);

// A save or load through `format`: `before` and `work`, then `after` in every
// case. After a failure, a failure of `after` is not the one to report.
void RunFormat(TqrmMemTable& table, TStream& stream, TqrmCustomStreamFormat& format,
               FormatStep before, FormatStep work, FormatStep after) {
  struct Detach {
    TqrmCustomStreamFormat& format;
    // Detaches the stream on every way out of RunFormat, including a throw.
    ~Detach() { format.AttachStream(nullptr); }
  } detach{format};
  format.AttachStream(&stream);
  try {
    (format.*before)(table);
    (format.*work)(table);
  } catch (...) {
    // After a failure, `after` still runs, but its own exception is swallowed so that the first
    // one propagates.
    try {
      (format.*after)(table);
    } catch (...) {
    }
    throw;
  }
  (format.*after)(table);
}

void RunSave(TqrmMemTable& table, TStream& stream, TqrmCustomStreamFormat& format) {
  RunFormat(table, stream, format, &TqrmCustomStreamFormat::BeforeSave,
            &TqrmCustomStreamFormat::Save, &TqrmCustomStreamFormat::AfterSave);
}

void RunLoad(TqrmMemTable& table, TStream& stream, TqrmCustomStreamFormat& format) {
  RunFormat(table, stream, format, &TqrmCustomStreamFormat::BeforeLoad,
            &TqrmCustomStreamFormat::Load, &TqrmCustomStreamFormat::AfterLoad);
}

}  // namespace

void TqrmMemTable::SaveToFileViaFormat(const std::string& fileName,
                                       TqrmCustomStreamFormat* format) {
  // Wraps the path in a FilePlace and uses the overload below.
  SaveToFileViaFormat(platform::FilePlace{nullptr, "", fileName}, format);
}

void TqrmMemTable::SaveToFileViaFormat(const platform::FilePlace& place,
                                       TqrmCustomStreamFormat* format) {
  CheckActive();
  if (!format) Raise<EMemTableError>("No format specified.");

  const std::string& fileName = place.path;
  // Commit is reached only after Save, Flush and Close have all returned, so a failure anywhere
  // before it raises without committing.
  platform::ReplacementFile replacement(place);
  if (!replacement.IsCreated()) {
    Raise<EFCreateError>(FormatText("Cannot create file %s", {fileName}), replacement.Error());
  }
  {
    TFileStream stream(replacement.TakeFile(), fileName);
    // Appending formats first get the old file's contents copied over in 64 KiB chunks. A missing
    // old file is skipped.
    if (format->AppendsToFile()) {
      if (platform::File old(place, platform::File::Mode::kRead); old.IsOpen()) {
        TFileStream previous(std::move(old), fileName);
        std::vector<char> chunk(1 << 16);
        while (size_t n = previous.Read(chunk.data(), chunk.size())) stream.Write(chunk.data(), n);
      }
    }
    // OnSave sees the stream before the format writes to it.
    if (OnSave) OnSave(*this, mtskFile, stream);
    RunSave(*this, stream, *format);
    stream.Flush();
    stream.Close();  // a close that fails must not be followed by the rename
  }
  if (!replacement.Commit()) {
    Raise<EFCreateError>(FormatText("Cannot create file %s", {fileName}), replacement.Error());
  }
}

void TqrmMemTable::LoadFromFileViaFormat(const std::string& fileName,
                                         TqrmCustomStreamFormat* format) {
  // The file is opened, and OnLoad is called, before a missing format is reported.
  TFileStream stream(fileName, TFileStream::Mode::Read);
  if (OnLoad) OnLoad(*this, mtskFile, stream);
  if (!format) Raise<EMemTableError>("No format specified.");
  RunLoad(*this, stream, *format);
}

void TqrmMemTable::LoadFromFileViaFormat(platform::File file, const std::string& fileName,
                                         TqrmCustomStreamFormat* format) {
  // An unopened file raises EFOpenError, naming the path.
  if (!file.IsOpen()) Raise<EFOpenError>(FormatText("Cannot open file %s", {fileName}));
  TFileStream stream(std::move(file), fileName);
  if (OnLoad) OnLoad(*this, mtskFile, stream);
  if (!format) Raise<EMemTableError>("No format specified.");
  RunLoad(*this, stream, *format);
}

void TqrmMemTable::SaveToStreamViaFormat(TStream& stream, TqrmCustomStreamFormat* format) {
  // Unlike loading, saving requires an open table.
  CheckActive();
  if (!format) Raise<EMemTableError>("No format specified.");
  if (OnSave) OnSave(*this, mtskStream, stream);
  RunSave(*this, stream, *format);
}

void TqrmMemTable::LoadFromStreamViaFormat(TStream& stream, TqrmCustomStreamFormat* format) {
  if (OnLoad) OnLoad(*this, mtskStream, stream);
  if (!format) Raise<EMemTableError>("No format specified.");
  RunLoad(*this, stream, *format);
}

}  // namespace rv
