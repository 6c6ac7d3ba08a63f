// TqrmMemTable: an in-memory table of typed, fixed-size records. Its structure is
// a list of field definitions; its content lives in a TqrmCommon record store
// only while the table is open. Saving and loading go through a stream format
// (table/StreamFormat.h); the table never touches a file by itself otherwise.
//
// Thread rules: a table is used by one thread at a time; the store's re-entrant
// lock is taken around every operation on records, layout and counters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/File.h"
#include "table/FieldTypes.h"
#include "table/FlagSet.h"
#include "table/RecordStore.h"
#include "table/Stream.h"

namespace rv {

class TqrmMemTable;
class TqrmCustomStreamFormat;

enum TDataSetState : uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert };

enum TqrmEngineState : uint8_t {
  mtstBrowse,
  mtstLoad,
  mtstSave,
  mtstEmpty,
  mtstPack,
  mtstCheckPoint,
  mtstSearch,
  mtstUpdate,
  mtstSort,
};

enum TqrmProgressCode : uint8_t {
  mtpcLoad,
  mtpcSave,
  mtpcEmpty,
  mtpcPack,
  mtpcCheckPoint,
  mtpcSearch,
  mtpcCopy,
  mtpcUpdate,
  mtpcSort,
};
using TqrmProgressFlags = FlagSet<TqrmProgressCode>;

enum TqrmStorageKind : uint8_t { mtskFile, mtskStream };

enum TIndexOption : uint8_t { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression };
using TIndexOptions = FlagSet<TIndexOption>;

// The row-order index every table keeps.
inline constexpr std::string_view kRowOrderIndexName = "__MT__ROWORDER";

// Case-insensitive comparison of field and index names (ASCII letters).
bool SameName(std::string_view a, std::string_view b);

struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  uint16_t Size = 0;
  bool Required = false;
};

// Field definitions; names are unique without regard to case.
class TFieldDefs {
 public:
  // Throws "Field name missing" for an empty name and "Duplicate field name '%s'".
  TFieldDef& Add(std::string name, TFieldType type, uint16_t size = 0, bool required = false);
  void Clear() { m_defs.clear(); }
  int Count() const { return static_cast<int>(m_defs.size()); }
  const TFieldDef& operator[](int i) const { return m_defs[static_cast<size_t>(i)]; }
  int IndexOf(std::string_view name) const;
  const TFieldDef* Find(std::string_view name) const;
  auto begin() const { return m_defs.begin(); }
  auto end() const { return m_defs.end(); }

 private:
  std::vector<TFieldDef> m_defs;
};

struct TIndexDef {
  std::string Name;
  std::string Fields;  // field names as the definition holds them, e.g. "A;B"
  TIndexOptions Options;
};

class TIndexDefs {
 public:
  TIndexDef& Add(std::string name, std::string fields, TIndexOptions options);
  void Clear() { m_defs.clear(); }
  int Count() const { return static_cast<int>(m_defs.size()); }
  const TIndexDef& operator[](int i) const { return m_defs[static_cast<size_t>(i)]; }
  auto begin() const { return m_defs.begin(); }
  auto end() const { return m_defs.end(); }

 private:
  std::vector<TIndexDef> m_defs;
};

// A field object: the typed view of one column of the table's current record.
// Owned by its table; CreateTable and a load with definitions replace them, so
// callers find fields again by name afterwards.
class TField {
 public:
  const std::string& FieldName() const { return m_name; }
  TFieldType DataType() const { return m_type; }
  uint16_t Size() const { return m_size; }
  TFieldKind FieldKind = fkData;
  std::string DisplayLabel;  // FieldName when empty
  std::string EditMask;
  bool Required = false;
  bool ReadOnly = false;
  bool Visible = true;

  const std::string& DisplayName() const { return DisplayLabel.empty() ? m_name : DisplayLabel; }
  // Size for strings, 5 for booleans, 10 for integers... when not set.
  int DisplayWidth() const;
  void SetDisplayWidth(int width) { m_displayWidth = width; }
  int Index() const;  // position in the table's Fields
  // Made by Open from the definitions, so Close destroys it again.
  bool CreatedAtOpen() const { return m_createdAtOpen; }
  TqrmMemTable& Table() const { return *m_table; }

  // Values of the table's active record. Setters need the table editing,
  // inserting or loading ("Dataset is not in edit mode.").
  bool IsNull() const;
  void Clear();
  std::string AsString() const;
  void SetAsString(std::string_view text);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  double AsFloat() const;
  void SetAsFloat(double value);
  // Money as a number of ten-thousandths (the fixed-point value).
  int64_t AsCurrencyUnits() const;
  void SetAsCurrencyUnits(int64_t units);
  double AsCurrency() const { return static_cast<double>(AsCurrencyUnits()) / 10000.0; }
  void SetAsCurrency(double value);

 private:
  friend class TqrmMemTable;
  friend class TqrmBinaryStreamFormat;
  TField(TqrmMemTable& table, std::string name, TFieldType type, uint16_t size);

  // The same operations on an explicit record; no locking, no state checks.
  bool GetIsNull(const TqrmRecord* r) const {
    return !r || !m_slot.Stored || r->Data[m_slot.Offset] == 0;
  }
  std::string GetText(const TqrmRecord* r) const;
  int64_t GetInt(const TqrmRecord* r) const;   // integer types and booleans
  double GetFloat(const TqrmRecord* r) const;  // float, money and date/time types
  void PutNull(TqrmRecord* r) const;
  void PutText(TqrmRecord* r, std::string_view text) const;
  void PutInt(TqrmRecord* r, int64_t value) const;
  void PutFloat(TqrmRecord* r, double value) const;
  void PutCurrencyUnits(TqrmRecord* r, int64_t units) const;
  // Stores a money value rounded to ten-thousandths (ties to even); false, and
  // nothing stored, when it lies outside the 64-bit fixed-point range.
  bool PutMoney(TqrmRecord* r, double value) const;
  int64_t GetCurrencyUnits(const TqrmRecord* r) const;
  uint8_t* Slot(TqrmRecord* r) const { return r->Data + m_slot.Offset; }
  const uint8_t* Slot(const TqrmRecord* r) const { return r->Data + m_slot.Offset; }
  // The active record for one access, with the store locked until the object goes.
  template <class Record>
  struct Locked {
    std::unique_lock<std::recursive_mutex> lock;
    Record* record;
  };
  Locked<const TqrmRecord> Reading() const;
  // Throws "Field %s is read only" and "Dataset is not in edit mode.".
  Locked<TqrmRecord> Writing() const;
  [[noreturn]] void ConvertError(std::string_view text, std::string_view what) const;

  TqrmMemTable* m_table;
  std::string m_name;
  TFieldType m_type;
  uint16_t m_size;
  int m_displayWidth = 0;        // 0: not set
  bool m_createdAtOpen = false;  // destroyed again at Close
  TqrmFieldSlot m_slot;          // copied from the store's layout at open
};

// A field of a table found by name at every use, so it stays right when
// CreateTable or a load with definitions replaces the table's field objects
// (a TField* kept across those would point at a destroyed object).
// REQUIRES: the table outlives the reference.
class TFieldRef {
 public:
  TFieldRef(const TqrmMemTable& table, std::string name)
      : m_table(&table), m_name(std::move(name)) {}
  // "%s: Field '%s' not found" when the table has no such field now.
  TField& operator*() const;
  TField* operator->() const { return &**this; }
  const std::string& Name() const { return m_name; }

 private:
  TField& Find() const;

  const TqrmMemTable* m_table;
  std::string m_name;
  // The field last found, valid while the table's field generation is the one
  // it was found in: a name lookup at every use made filling a table slow.
  mutable TField* m_field = nullptr;
  mutable std::uint64_t m_generation = 0;
};

struct TBookmark {
  int32_t SlotId = -1;
  int32_t UniqueId = -1;
  uint32_t DataIdentity = 0;
};

class TqrmMemTable {
 public:
  static constexpr std::string_view kVersion = "3.01";

  // `owner` stands for the component owner; a table of none is free-standing.
  explicit TqrmMemTable(void* owner = nullptr);
  ~TqrmMemTable();
  TqrmMemTable(const TqrmMemTable&) = delete;
  TqrmMemTable& operator=(const TqrmMemTable&) = delete;

  std::string Name;  // used in messages
  TFieldDefs FieldDefs;
  TIndexDefs IndexDefs;

  // Settings.
  TqrmPerformance Performance = mtpfFast;
  int AttachMaxCount = 1;
  bool AttachedAutoRefresh = true;
  TqrmProgressFlags ProgressFlags;
  int LoadLimit = -1;  // stop loading after this many records; -1: no limit
  int SaveLimit = -1;  // stop saving after this many records; -1: no limit
  bool EnableIndexes = true;
  bool AutoReposition = false;
  bool Persistent = false;
  bool PersistentBackup = false;
  bool StoreDataOnForm = false;
  bool ReadOnly = false;
  bool EnableVersioning = false;
  int LanguageID = 0;
  int SortID = 0;
  int SubLanguageID = 1;
  int LocaleID = 1024;
  std::string_view Version() const { return kVersion; }

  // Events; none is required.
  std::function<void(TqrmMemTable&, int percent, TqrmProgressCode)> OnProgress;
  std::function<void(TqrmMemTable&, bool& accept)> OnLoadRecord;
  std::function<void(TqrmMemTable&, bool& accept)> OnSaveRecord;
  std::function<void(TqrmMemTable&, int fieldIndex, TField&)> OnLoadField;
  std::function<void(TqrmMemTable&, int fieldIndex, TField&)> OnSaveField;
  std::function<void(TqrmMemTable&, TqrmStorageKind, TStream&)> OnLoad;
  std::function<void(TqrmMemTable&, TqrmStorageKind, TStream&)> OnSave;

  // Field objects. AddField creates a persistent one (it survives Close);
  // REQUIRES: the table is closed.
  TField& AddField(std::string name, TFieldType type, uint16_t size = 0, TFieldKind kind = fkData);
  int FieldCount() const { return static_cast<int>(m_fields.size()); }
  TField& Fields(int i) const { return *m_fields[static_cast<size_t>(i)]; }
  TField& FieldByName(std::string_view name) const;  // "%s: Field '%s' not found"
  TField* FindField(std::string_view name) const;
  // Changes whenever field objects are destroyed, so a TField* kept with it
  // can be checked before use.
  std::uint64_t FieldGeneration() const { return m_fieldGeneration; }

  // Structure and lifetime.
  void Open();
  void Close();
  bool Active() const { return m_state != dsInactive; }
  void SetActive(bool active) { active ? Open() : Close(); }
  void CreateTable();
  void DeleteTable();
  void EmptyTable();

  // Editing.
  TDataSetState State() const { return m_state; }
  TqrmEngineState EngineState() const { return m_engineState; }
  bool Modified() const { return m_modified; }
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();

  // Navigation in the current order (the row-order index).
  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return m_eof; }
  bool Bof() const { return m_bof; }
  int RecordCount() const;
  bool IsEmpty() const { return RecordCount() == 0; }
  int RecNo() const;  // 1-based position of the current record, 0 when none
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);  // "Record not found" when gone
  void FreeBookmark(TBookmark&) {}
  bool BookmarkValid(const TBookmark& bookmark) const;

  // Files and streams through a format. A save to a file name is atomic: it
  // writes a temporary file beside the target and renames it over the target
  // only when everything was written, so a failed save leaves the old file.
  void SaveToFileViaFormat(const std::string& fileName, TqrmCustomStreamFormat* format);
  void LoadFromFileViaFormat(const std::string& fileName, TqrmCustomStreamFormat* format);
  // The same at a place in a held folder (never through a link at its name),
  // and from a file already open for reading, named `fileName` in messages
  // ("Cannot open file %s" when it is not open).
  void SaveToFileViaFormat(const platform::FilePlace& place, TqrmCustomStreamFormat* format);
  void LoadFromFileViaFormat(platform::File file, const std::string& fileName,
                             TqrmCustomStreamFormat* format);
  void SaveToStreamViaFormat(TStream& stream, TqrmCustomStreamFormat* format);
  void LoadFromStreamViaFormat(TStream& stream, TqrmCustomStreamFormat* format);

  // The record store and the row order, for formats.
  TqrmCommon& Store() { return *m_store; }
  const std::vector<TqrmRecord*>& RowOrder() const { return m_order; }

  // ---- Services for stream formats (used between BeforeX and AfterX). ----
  void SetEngineState(TqrmEngineState state) { m_engineState = state; }
  void DoProgress(int percent, TqrmProgressCode code);
  // Definitions and field objects as a format with definitions replaces them.
  void ClearStructure();
  TField& AddLoadedField(const std::string& name, TFieldType type, uint16_t size, bool required);
  // Directs field reads and writes to `record` (nullptr: back to the cursor).
  void SetActiveRecord(TqrmRecord* record) { m_activeOverride = record; }
  TqrmRecord* ActiveRecordOverride() const { return m_activeOverride; }
  void BeginLoadState();  // temporary insert state for field writes
  void EndLoadState();
  // Puts a loaded record into the store and at the end of the row order.
  void AddLoadedRecord(TqrmRecord* record);
  void ReserveRecords(size_t count);
  void RaiseAutoInc(int32_t value) {
    if (value > m_autoIncValue) m_autoIncValue = value;
  }
  void ResetAutoInc() { m_autoIncValue = 0; }
  void RefreshCursor();

 private:
  friend class TField;

  void CheckActive() const;
  void CheckBrowseMode();
  void CreateFieldsFromDefs(bool createdAtOpen);
  void DestroyFields(bool onlyCreatedAtOpen);
  void StartInsert(bool append);
  TqrmRecord* Current() const;
  const TqrmRecord* ReadRecord() const;
  void Renumber(size_t from);
  void CancelPending();

  std::unique_ptr<TqrmCommon> m_store;
  std::vector<std::unique_ptr<TField>> m_fields;
  std::uint64_t m_fieldGeneration = 1;
  std::vector<TqrmRecord*> m_order;  // the row-order index: stored records in insertion order
  TDataSetState m_state = dsInactive;
  TqrmEngineState m_engineState = mtstBrowse;
  int m_loadDepth = 0;  // > 0 while a format loads (field writes allowed)
  size_t m_cursor = 0;  // index into m_order of the current record
  bool m_bof = true;
  bool m_eof = true;
  TqrmRecord* m_work = nullptr;  // work record of an edit or insert
  size_t m_insertAt = 0;         // where a posted insert goes
  bool m_modified = false;
  TqrmRecord* m_activeOverride = nullptr;
  int32_t m_autoIncValue = 0;
};

inline TField& TFieldRef::operator*() const {
  if (m_field && m_generation == m_table->FieldGeneration()) return *m_field;
  return Find();
}

}  // namespace rv
