// The binary table file:
//
//   "TPF0"                       signature
//   integer 251                  file version (03 FB 00); absent in version 100 files
//   01 <field entry>* 00         definitions
//   01 <index entry>* 00         index definitions (version 200 and later)
//   01 <record entry>* 00        data
//
//   field entry:  name, type name, size, display label, edit mask, display width,
//                 required, read-only, kind name (>= 250), reserved "" (>= 251)
//   index entry:  name, fields, name, descending, case-insensitive, false, unique
//   record entry: 01 <version group>+ 00 (>= 230; before: one bare version group)
//   version group: status (>= 230), then per saved field a null flag (>= 249)
//                  and, when not null, the value
//
// Every item is a tagged value (table/TableFormat.h); docs/table-file-format.md
// walks through an example.
#include <algorithm>
#include <cstring>

#include "base/Exception.h"
#include "table/StreamFormat.h"
#include "table/TableFormat.h"

namespace rv {

using namespace format;

namespace {

// Frees a record being read unless it reached the store.
struct PendingRecord {
  TqrmCommon& store;
  TqrmRecord* record;
  // Runs on every exit from a LoadData loop pass; a record handed to the table was set to null
  // first, so only rejected or half-read records are freed.
  ~PendingRecord() {
    if (record) store.FreeRecord(record);
  }
};

// Runs its function when it goes, whatever happened before: the base class's
// cleanup of a save or load.
template <class F>
class Finally {
 public:
  explicit Finally(F f) : m_f(std::move(f)) {}
  // Runs during unwinding too, so the base AfterSave and AfterLoad still happen when closing the
  // writer or reader throws.
  ~Finally() { m_f(); }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  F m_f;
};

// An empty or unknown size gives 0; e.g. part 250 of 1000 gives 25, computed in 64 bits so large
// byte positions do not overflow before the division.
int ToPercent(int64_t part, int64_t whole) {
  return whole > 0 ? static_cast<int>(part * 100 / whole) : 0;
}

}  // namespace

TqrmBinaryStreamFormat::TqrmBinaryStreamFormat() = default;
TqrmBinaryStreamFormat::~TqrmBinaryStreamFormat() = default;

// Fields not stored in the record or stored out of line, and every type but string, integer and
// boolean, take the general per-type path (kOther).
TqrmBinaryStreamFormat::LoadStep::Kind TqrmBinaryStreamFormat::StepKind(const TField& f) {
  if (!f.m_slot.Stored || f.m_slot.OutOfLine) return LoadStep::kOther;
  switch (f.DataType()) {
    case ftString:
      return LoadStep::kString;
    case ftInteger:
      return LoadStep::kInteger;
    case ftBoolean:
      return LoadStep::kBoolean;
    default:
      return LoadStep::kOther;
  }
}

void TqrmBinaryStreamFormat::SetBufferSize(int size) {
  m_bufferSize = std::max(size, kMinBufferSize);
}

// ---------------------------------------------------------------- saving

void TqrmBinaryStreamFormat::BeforeSave(TqrmMemTable& table) {
  // The base preparation comes first; then the writer is made on Working(), and every file starts
  // with the signature and the current version integer.
  TqrmCustomStreamFormat::BeforeSave(table);
  m_writer = std::make_unique<TaggedWriter>(Working(), m_bufferSize);
  m_writer->WriteSignature();
  m_writer->WriteInteger(kCurrentVersion);
}

void TqrmBinaryStreamFormat::SaveDef(TqrmMemTable& table) {
  TaggedWriter& w = *m_writer;
  // Both lists are always written, empty when their option is off, because the loader reads the
  // definitions list unconditionally and the index list for every version from kVersionIndexDefs
  // on.
  w.WriteListBegin();
  if (sfDef.Has(sfSaveDef)) {
    for (int i = 0; i < table.FieldCount(); ++i) {
      // A negative m_saveFields entry leaves the field out; WriteVersionGroup skips the same
      // fields, so definitions and values stay aligned.
      if (m_saveFields[static_cast<size_t>(i)] < 0) continue;
      const TField& f = table.Fields(i);
      w.WriteText(f.FieldName());
      w.WriteText(FieldTypeNames[f.DataType()]);
      w.WriteInteger(f.Size());
      w.WriteText(f.DisplayName());
      w.WriteText(f.EditMask);
      w.WriteInteger(f.DisplayWidth());
      w.WriteBoolean(f.Required);
      w.WriteBoolean(f.ReadOnly);
      w.WriteText(sfFieldKind.Has(sfSaveFieldKind) ? FieldKindNames[f.FieldKind] : "Data");
      w.WriteText("");
    }
  }
  w.WriteListEnd();
  w.WriteListBegin();
  if (sfIndexDef.Has(sfSaveIndexDef)) {
    for (const TIndexDef& index : table.IndexDefs) {
      w.WriteText(index.Name);
      w.WriteText(index.Fields);
      // The name is written a second time and the fourth boolean is always false, matching the
      // entry that LoadDef reads and skips.
      w.WriteText(index.Name);
      w.WriteBoolean(index.Options.Has(ixDescending));
      w.WriteBoolean(index.Options.Has(ixCaseInsensitive));
      w.WriteBoolean(false);
      w.WriteBoolean(index.Options.Has(ixUnique));
    }
  }
  w.WriteListEnd();
}

void TqrmBinaryStreamFormat::WriteVersionGroup(TqrmMemTable& table, const TqrmRecord* record,
                                               bool raiseEvents) {
  TaggedWriter& w = *m_writer;
  w.WriteInteger(record->UpdateStatus);
  for (int i = 0; i < table.FieldCount(); ++i) {
    if (m_saveFields[static_cast<size_t>(i)] < 0) continue;
    TField& f = table.Fields(i);
    if (raiseEvents && table.OnSaveField) table.OnSaveField(table, i, f);
    const bool null = f.GetIsNull(record);
    w.WriteBoolean(null);
    if (null) continue;
    const TFieldType type = f.DataType();
    // A string held in the record keeps its text after the slot's first byte; strnlen, bounded by
    // the field size, stops there when the text fills the slot with no terminator.
    if (type == ftString && !f.m_slot.OutOfLine) {
      const auto* text = reinterpret_cast<const char*>(f.Slot(record) + 1);
      w.WriteText(std::string_view(text, strnlen(text, f.Size())));
    } else if (IsIntegerType(type)) {
      w.WriteInteger(static_cast<int32_t>(f.GetInt(record)));
    } else if (type == ftBoolean) {
      w.WriteBoolean(f.GetInt(record) != 0);
    } else if (IsFloatType(type)) {
      w.WriteFloat(f.GetFloat(record));
    } else {
      w.WriteText(f.GetText(record));
    }
  }
}

// A version group of fields that are all strings, integers and booleans held
// in the record, encoded straight into the writer's buffer. False when the
// buffer cannot hold the largest such group: nothing is written then.
bool TqrmBinaryStreamFormat::WriteVersionGroupFast(const TqrmRecord* record) {
  // Reserves the worst case computed in SaveData and commits only the bytes used; e.g. a size-20
  // string field and an integer field reserve 5 + 26 + 6 = 37 bytes.
  uint8_t* out = m_writer->Reserve(m_groupBytes);
  if (!out) return false;
  out = TaggedWriter::PutInteger(out, record->UpdateStatus);
  for (const LoadStep& step : m_steps) {
    const uint8_t* slot = record->Data + step.offset;
    // A zero first byte marks a null field: the null flag is written as true and no value follows,
    // just as WriteVersionGroup writes it.
    if (slot[0] == 0) {
      *out++ = kTagTrue;  // null
      continue;
    }
    *out++ = kTagFalse;
    switch (step.kind) {
      case LoadStep::kString: {
        const auto* text = reinterpret_cast<const char*>(slot + 1);
        const size_t length = strnlen(text, step.size);
        // Up to 255 bytes use the short tag with a one-byte length; longer text uses the long tag
        // with a four-byte little-endian length.
        if (length <= 255) {
          *out++ = kTagString;
          *out++ = static_cast<uint8_t>(length);
        } else {
          *out++ = kTagLongString;
          le::Put(std::span(out, 4), 0, static_cast<uint32_t>(length));
          out += 4;
        }
        std::memcpy(out, text, length);
        out += length;
        break;
      }
      case LoadStep::kInteger: {
        int32_t value;
        std::memcpy(&value, slot + 1, sizeof value);
        out = TaggedWriter::PutInteger(out, value);
        break;
      }
      default: {  // kBoolean
        uint16_t value;
        std::memcpy(&value, slot + 1, sizeof value);
        *out++ = value != 0 ? kTagTrue : kTagFalse;
        break;
      }
    }
  }
  m_writer->Commit(out);
  return true;
}

void TqrmBinaryStreamFormat::SaveData(TqrmMemTable& table) {
  TaggedWriter& w = *m_writer;
  int saved = 0;
  // The fast path: every saved field a string, integer or boolean held in the
  // record, and no field event to raise.
  m_steps.clear();
  m_groupBytes = 5;  // the status
  // The loop does not run when OnSaveField is set, so field events always use the slow path; the
  // first kOther field empties the plan and sets m_groupBytes to 0, turning the fast path off for
  // the whole save.
  for (int i = 0; i < table.FieldCount() && !table.OnSaveField; ++i) {
    if (m_saveFields[static_cast<size_t>(i)] < 0) continue;
    TField& f = table.Fields(i);
    const LoadStep::Kind kind = StepKind(f);
    if (kind == LoadStep::kOther) {
      m_steps.clear();
      m_groupBytes = 0;
      break;
    }
    m_steps.push_back({&f, f.m_slot.Offset, f.Size(), kind});
    // Each step reserves one byte for the null flag and five for the tag with its length or value,
    // plus the field size for a string.
    m_groupBytes += kind == LoadStep::kString ? 1 + 5 + f.Size() : 1 + 5;
  }
  const bool fast = m_groupBytes > 0 && !table.OnSaveField;
  w.WriteListBegin();
  const auto& sequence =
      sfUsingIndex.Has(sfSaveUsingIndex) ? table.RowOrder() : table.Store().Slots();
  const size_t n = sequence.size();
  for (size_t i = 0; i < n; ++i) {
    // SaveLimit counts written records only, so records skipped by the filters below do not use it
    // up; 0 or less means no limit.
    if (table.SaveLimit > 0 && saved >= table.SaveLimit) break;
    if (i % 100 == 0)
      table.DoProgress(ToPercent(static_cast<int64_t>(i), static_cast<int64_t>(n)), mtpcSave);
    const TqrmRecord* record = sequence[i];
    if (!record) continue;
    if (table.OnSaveRecord) {
      bool accept = true;
      table.SetActiveRecord(const_cast<TqrmRecord*>(record));
      table.OnSaveRecord(table, accept);
      table.SetActiveRecord(nullptr);
      if (!accept) continue;
    }
    if (!sfData.Has(sfSaveData) && record->UpdateStatus == usUnmodified) continue;
    // Unless sfSaveDontFilterDeltas is set, a deleted record whose oldest version was inserted is
    // dropped, and nothing of it reaches the file.
    if (!sfDontFilterDeltas.Has(sfSaveDontFilterDeltas) && record->UpdateStatus == usDeleted) {
      const TqrmRecord* oldest = record;
      while (oldest->PreviousVersion) oldest = oldest->PreviousVersion;
      if (oldest->UpdateStatus == usInserted) continue;
    }
    w.WriteListBegin();
    // Falls back to WriteVersionGroup when the buffer cannot hold a group; older versions follow
    // newest first, with field events off.
    if (!fast || !WriteVersionGroupFast(record)) WriteVersionGroup(table, record, true);
    if (sfDeltas.Has(sfSaveDeltas))
      for (const TqrmRecord* v = record->PreviousVersion; v; v = v->PreviousVersion)
        if (!fast || !WriteVersionGroupFast(v)) WriteVersionGroup(table, v, false);
    w.WriteListEnd();
    ++saved;
  }
  w.WriteListEnd();
}

void TqrmBinaryStreamFormat::AfterSave(TqrmMemTable& table) {
  // The base cleanup runs whatever happens to the last writes.
  const Finally cleanup([&] { TqrmCustomStreamFormat::AfterSave(table); });
  // Moving the writer out leaves m_writer empty even if Close throws.
  std::unique_ptr<TaggedWriter> writer = std::move(m_writer);
  if (writer) writer->Close();
  // With OnCompress set, the temporary stream is rewound and handed to it together with m_stream.
  if (OnCompress && m_temporary && m_stream) {
    m_temporary->SetPosition(0);
    OnCompress(table, *m_temporary, *m_stream);
  }
}

// ---------------------------------------------------------------- loading

void TqrmBinaryStreamFormat::BeforeLoad(TqrmMemTable& table) {
  TqrmCustomStreamFormat::BeforeLoad(table);
  m_hasIndexDefs = false;
  m_fileVersion = 0;
  // With OnDeCompress set, m_stream is decompressed into a fresh memory stream, which is rewound
  // before reading; sfLoadFromStart rewinds the source in either case.
  if (OnDeCompress) {
    m_temporary = std::make_unique<TMemoryStream>();
    if (sfFromStart.Has(sfLoadFromStart)) m_stream->SetPosition(0);
    OnDeCompress(table, *m_stream, *m_temporary);
    m_temporary->SetPosition(0);
  } else if (sfFromStart.Has(sfLoadFromStart)) {
    m_stream->SetPosition(0);
  }
  m_streamSize = Working().Size();
  m_reader = std::make_unique<TaggedReader>(Working(), m_bufferSize);
  m_reader->ReadSignature();
  // A file whose first item after the signature is the definitions list carries no version integer
  // and is read as kVersionUnversioned.
  m_fileVersion = m_reader->NextTag() == kTagList ? kVersionUnversioned : m_reader->ReadInteger();
}

void TqrmBinaryStreamFormat::LoadDef(TqrmMemTable& table) {
  TaggedReader& r = *m_reader;
  const int v = m_fileVersion;
  const bool loadDef = sfDef.Has(sfLoadDef);
  int entries = 0;
  try {
    r.ReadListBegin();
    while (!r.EndOfList()) {
      // The structure is cleared only on the first entry, so an empty definitions list keeps the
      // table's current fields.
      if (entries++ == 0 && loadDef) table.ClearStructure();
      const std::string name(r.ReadText());
      const std::string typeName(r.ReadText());
      const int32_t size = r.ReadInteger();
      const std::string label(r.ReadText());
      const std::string mask(r.ReadText());
      const int32_t width = r.ReadInteger();
      const bool required = r.ReadBoolean();
      const bool readOnly = r.ReadBoolean();
      // Every item is read in file order whatever loadDef says, keeping the reader aligned; the
      // kind name and the reserved item exist only from their versions on.
      const std::string kindName(v >= kVersionFieldKind ? r.ReadText() : "Data");
      if (v >= kVersionReserved) r.ReadText();

      const auto type = FieldTypeFromName(typeName);
      // An unknown or unsupported type name stops the load even when definitions are not being
      // applied.
      if (!type || !IsSupportedFieldType(*type))
        Raise<EMemTableError>(FormatText("Unknown field type (%s)", {typeName}));
      const TFieldKind kind = FieldKindFromName(kindName).value_or(fkData);
      if (!loadDef) continue;
      TField& field = table.AddLoadedField(name, *type, static_cast<uint16_t>(size), required);
      field.FieldKind = kind;
      field.DisplayLabel = label;
      field.EditMask = mask;
      field.ReadOnly = readOnly;
      field.SetDisplayWidth(width);
    }
    r.ReadListEnd();

    if (v >= kVersionIndexDefs) {
      r.ReadListBegin();
      bool first = true;
      while (!r.EndOfList()) {
        // Index definitions are replaced only when the file lists at least one, and m_hasIndexDefs
        // records that this happened.
        if (first && loadDef) {
          table.IndexDefs.Clear();
          m_hasIndexDefs = true;
        }
        first = false;
        std::string name(r.ReadText());
        std::string fields(r.ReadText());
        r.ReadText();  // the name again
        const bool descending = r.ReadBoolean();
        const bool caseInsensitive = r.ReadBoolean();
        r.ReadBoolean();  // always false
        const bool unique = r.ReadBoolean();
        if (!loadDef) continue;
        TIndexOptions options;
        if (descending) options.Include(ixDescending);
        if (caseInsensitive) options.Include(ixCaseInsensitive);
        if (unique) options.Include(ixUnique);
        table.IndexDefs.Add(std::move(name), std::move(fields), options);
      }
      r.ReadListEnd();
    }
  } catch (...) {
    // The table is opened on whatever definitions were read; the read error is
    // the one to report.
    if (entries > 0) {
      try {
        table.Open();
      } catch (const Exception&) {
      }
    }
    throw;
  }
  if (entries > 0) table.Open();
}

void TqrmBinaryStreamFormat::ReadFieldValue(const TField& field, TqrmRecord* record) {
  TaggedReader& r = *m_reader;
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc: {
      const int32_t value = r.ReadInteger();
      field.PutInt(record, value);
      if (field.DataType() == ftAutoInc) field.Table().RaiseAutoInc(value);
      break;
    }
    case ftBoolean:
      field.PutInt(record, r.ReadBoolean() ? 1 : 0);
      break;
    case ftFloat:
      field.PutFloat(record, r.ReadFloat());
      break;
    case ftCurrency:
    case ftBCD:
      if (!field.PutMoney(record, r.ReadFloat()))
        Raise<EConvertError>("Invalid floating point operation");
      break;
    case ftDate:
    case ftTime:
    case ftDateTime: {
      const double days = r.ReadFloat();
      if (days != 0.0) field.PutFloat(record, days);
      break;
    }
    default:
      field.PutText(record, r.ReadText());
      break;
  }
}

void TqrmBinaryStreamFormat::ReadVersionGroup(TqrmMemTable& table, TqrmRecord* record,
                                              bool raiseEvents) {
  TaggedReader& r = *m_reader;
  // Files older than kVersionRecordLists carry no status, and files older than kVersionNullFlags
  // carry no null flags, so in them every field has a value.
  if (m_fileVersion >= kVersionRecordLists)
    record->UpdateStatus = static_cast<uint8_t>(r.ReadInteger());
  const bool nullFlags = m_fileVersion >= kVersionNullFlags;
  table.SetActiveRecord(record);
  raiseEvents = raiseEvents && table.OnLoadField;
  // m_steps covers every table field in order, so the file must hold one value per table field in
  // that order; a null field leaves its slot untouched.
  for (size_t i = 0; i < m_steps.size(); ++i) {
    const LoadStep& step = m_steps[i];
    if (!(nullFlags && r.ReadBoolean())) {
      uint8_t* at = record->Data + step.offset;
      switch (step.kind) {
        case LoadStep::kString:
          PutSlotText(at, r.ReadText(), step.size);
          break;
        case LoadStep::kInteger:
          PutSlotValue(at, r.ReadInteger());
          break;
        case LoadStep::kBoolean:
          PutSlotValue(at, static_cast<uint16_t>(r.ReadBoolean() ? 1 : 0));
          break;
        case LoadStep::kOther:
          ReadFieldValue(*step.field, record);
          break;
      }
    }
    if (raiseEvents) table.OnLoadField(table, static_cast<int>(i), *step.field);
  }
}

void TqrmBinaryStreamFormat::LoadData(TqrmMemTable& table) {
  TaggedReader& r = *m_reader;
  // The table is opened if LoadDef did not open it, and the auto-increment counter is reset before
  // loaded values are passed to RaiseAutoInc.
  if (!table.Active()) table.Open();
  TqrmCommon& store = table.Store();
  table.ResetAutoInc();
  // Every record is checked against the table's memory bound before it is
  // made (table/RecordStore.h); the room reserved up front, a guess from the
  // file's size, stays within the same bound.
  const size_t recordBytes = store.RecordBytes();
  // The table's records before the load, then every record and older version
  // this load holds.
  size_t held = static_cast<size_t>(table.RecordCount());
  const auto newRecord = [&] {
    CheckTableMemory(held + 1, recordBytes);
    ++held;
    return store.NewRecord();
  };
  if (const uint32_t recordSize = store.DataSize(); recordSize > 0 && recordBytes > 0) {
    const auto estimate = static_cast<size_t>(m_streamSize / recordSize);
    // Guesses one record per DataSize bytes of file plus 2 percent, capped by the memory limit,
    // and never reserves below the records already held; e.g. a 1,000,000-byte stream with
    // 100-byte records and none held reserves 10,200.
    const size_t room = std::min(held + estimate / 50 + estimate, TableMemoryLimit() / recordBytes);
    table.ReserveRecords(std::max(room, held));
  }
  m_steps.clear();
  for (int i = 0; i < table.FieldCount(); ++i) {
    TField& f = table.Fields(i);
    // Unlike the save plan, every field gets a step, kOther ones included, so ReadVersionGroup
    // handles all types.
    m_steps.push_back({&f, f.m_slot.Offset, f.Size(), StepKind(f)});
  }
  const bool markers = m_fileVersion >= kVersionRecordLists;
  int loaded = 0;
  int64_t counted = 0;
  r.ReadListBegin();
  while (!r.EndOfList()) {
    if (++counted % 100 == 0) table.DoProgress(ToPercent(r.Position(), m_streamSize), mtpcLoad);
    const size_t heldBefore = held;
    PendingRecord pending{store, newRecord()};
    if (markers) r.ReadListBegin();
    ReadVersionGroup(table, pending.record, true);
    if (markers) {
      // From kVersionRecordLists on, each record is a list: its first group is the current
      // version, and each further group is chained as the next older PreviousVersion.
      for (TqrmRecord* last = pending.record; !r.EndOfList(); last = last->PreviousVersion) {
        last->PreviousVersion = newRecord();
        ReadVersionGroup(table, last->PreviousVersion, false);
      }
      r.ReadListEnd();
    }
    table.SetActiveRecord(pending.record);
    bool accept = true;
    if (table.OnLoadRecord) table.OnLoadRecord(table, accept);
    table.SetActiveRecord(nullptr);
    // Records the handler rejects, or records past LoadLimit (negative means no limit, 0 loads
    // none), are still read in full to keep the reader aligned, then freed by pending, with held
    // moved back.
    if (accept && (table.LoadLimit < 0 || loaded < table.LoadLimit)) {
      table.AddLoadedRecord(pending.record);
      pending.record = nullptr;
      ++loaded;
    } else {
      held = heldBefore;  // the record and its versions go back to the store
    }
  }
  r.ReadListEnd();
}

void TqrmBinaryStreamFormat::AfterLoad(TqrmMemTable& table) {
  const Finally cleanup([&] { TqrmCustomStreamFormat::AfterLoad(table); });
  if (m_reader) {
    m_reader->Close();
    m_reader.reset();
  }
  table.SetActiveRecord(nullptr);
  // Index definitions of the stream become the table's; the row order is the
  // only index this engine maintains, and it is already current.
}

}  // namespace rv
