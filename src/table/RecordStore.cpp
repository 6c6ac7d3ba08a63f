/*
 * Keeps the records of a memory table in buffers cut by RecordArena, with one header plus data
 * area per buffer, and lays out that data area from the field list. ComputeLayout must run before
 * NewRecord, because it fixes the arena's buffer size and the byte offsets every slot accessor
 * reads. Stored records live in m_slots, and freed slot indexes are reused. Values too large to
 * keep in place live in m_values, and a record holds only a 1-based handle to them. Free, clear,
 * copy and delete each release those handles before the record's bytes are dropped or overwritten.
 */
#include "table/RecordStore.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "base/Exception.h"
#include "platform/Memory.h"

namespace rv {

namespace {

// A 1-byte marker followed by the 4-byte handle that LoadHandle and StoreHandle read and write.
constexpr uint32_t kOutOfLineSlot = 5;  // marker + 32-bit handle
constexpr uint32_t kBookmarkBytes = 8;  // per attachable table

uint32_t NewDataIdentity() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<uint32_t>(generator());
}

// memcpy reads the handle even though the data area gives it no 4-byte alignment.
uint32_t LoadHandle(const uint8_t* at) {
  uint32_t handle;
  std::memcpy(&handle, at, sizeof handle);
  return handle;
}

void StoreHandle(uint8_t* at, uint32_t handle) { std::memcpy(at, &handle, sizeof handle); }

// Zero means no explicit bound, so TableMemoryLimit falls back to the environment variable or the
// physical-memory default.
std::atomic<size_t> g_tableMemoryLimit{0};  // 0: the default

// "1048576", "64K", "512M", "2G"; 0 for anything else.
size_t ParseBytes(const char* text) {
  // For example, "64K" gives value 64 and shift 10, which is 65536 bytes. "64KB", "1.5M" and "0"
  // all return 0, so the caller uses its default.
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || value == 0) return 0;
  unsigned shift = 0;
  switch (*end) {
    case '\0':
      break;
    case 'k':
    case 'K':
      shift = 10;
      ++end;
      break;
    case 'm':
    case 'M':
      shift = 20;
      ++end;
      break;
    case 'g':
    case 'G':
      shift = 30;
      ++end;
      break;
    default:
      return 0;
  }
  // Comparing value with SIZE_MAX >> shift before shifting keeps the result from wrapping. With
  // shift 30, any value of SIZE_MAX >> 30 or below still fits.
  if (*end != '\0' || value > (SIZE_MAX >> shift)) return 0;
  return static_cast<size_t>(value) << shift;
}

size_t DefaultTableMemoryLimit() {
  if (const char* text = std::getenv("RV_TABLE_MEMORY_LIMIT")) {
    if (const size_t bytes = ParseBytes(text)) return bytes;
  }
  const size_t physical = platform::PhysicalMemoryBytes();
  // With 16 GB of physical memory a quarter is 4 GB, so the 256 MB cap wins. A platform that
  // reports 0 gets the cap outright.
  return physical == 0 ? kDefaultTableMemoryCap : std::min(physical / 4, kDefaultTableMemoryCap);
}

}  // namespace

size_t TableMemoryLimit() {
  const size_t set = g_tableMemoryLimit.load(std::memory_order_relaxed);
  if (set != 0) return set;
  // The default is computed once, on the first call that finds no explicit bound, so later changes
  // to the environment variable go unseen.
  static const size_t byDefault = DefaultTableMemoryLimit();
  return byDefault;
}

void SetTableMemoryLimit(size_t bytes) {
  g_tableMemoryLimit.store(bytes, std::memory_order_relaxed);
}

void CheckTableMemory(size_t records, size_t recordBytes) {
  const size_t limit = TableMemoryLimit();
  // Dividing the limit avoids multiplying records by recordBytes, which could overflow. With a
  // limit of 268435456 and 8192-byte records, 32768 records pass and 32769 throw.
  if (recordBytes == 0 || records <= limit / recordBytes) return;
  Raise<EOutOfMemory>(FormatText(
      "Out of memory: %s records of %s bytes would take more than the %s bytes a table may use",
      {std::to_string(records), std::to_string(recordBytes), std::to_string(limit)}));
}

TqrmCommon::TqrmCommon() : m_dataIdentity(NewDataIdentity()) {}

TqrmCommon::~TqrmCommon() { Empty(); }

void TqrmCommon::ComputeLayout(const std::vector<TqrmLayoutField>& fields,
                               TqrmPerformance performance, int attachMaxCount) {
  // Three passes run in order: inline stored slots, then calculated and lookup slots, then the
  // bookmark area, then the out-of-line slots. Fields the passes skip keep a default slot whose
  // Stored is false.
  std::lock_guard lock(m_mutex);
  size_t dataFields = 0;
  for (const auto& f : fields)
    if (f.Kind == fkData || f.Kind == fkInternalCalc) ++dataFields;
  if (dataFields == 0) Raise<EMemTableError>("There must be at least one field");

  std::vector<TqrmFieldSlot> layout(fields.size());
  uint32_t offset = 0;
  auto outOfLine = [&](const TqrmLayoutField& f) {
    return f.Kind == fkData && (IsBlobType(f.DataType) || (IsVarLengthNonBlobType(f.DataType) &&
                                                           f.Size > 12 && performance != mtpfFast));
  };
  // Inline slots of the stored fields.
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    if (f.Kind != fkData && f.Kind != fkInternalCalc) continue;
    if (!IsSupportedFieldType(f.DataType))
      Raise<EMemTableError>("Fielddef " + std::string(f.Name) + " Datatype " +
                            std::to_string(static_cast<int>(f.DataType)) + " not supported.");
    // The IsBlobType test also sends a blob-typed fkInternalCalc field out of line, because
    // outOfLine alone only matches fkData.
    if (outOfLine(f) || IsBlobType(f.DataType)) continue;
    layout[i] = {offset, StorageWidth(f.DataType, f.Size), false, false, false, true};
    // Each inline slot takes its marker byte plus its width. Widths 4 and 8 give offsets 0 and 5,
    // with 14 bytes used.
    offset += 1 + layout[i].Width;
  }
  // Calculated and lookup fields follow the inline slots; a blob-typed one has
  // nowhere to keep its value.
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    if (f.Kind != fkCalculated && f.Kind != fkLookup) continue;
    const uint32_t width = StorageWidth(f.DataType, f.Size);
    if (!IsSupportedFieldType(f.DataType) || IsBlobType(f.DataType)) continue;
    layout[i] = {offset, width, false, false, false, true};
    offset += 1 + width;
  }
  const uint32_t bookmarkOffset = offset;
  // Continuing the example, attachMaxCount 2 adds 16 bookmark bytes starting at offset 14. A
  // following out-of-line field then sits at 30, and the data size ends at 35.
  offset += kBookmarkBytes * static_cast<uint32_t>(std::max(attachMaxCount, 0));
  bool hasOutOfLine = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    if (f.Kind != fkData && f.Kind != fkInternalCalc) continue;
    if (!(outOfLine(f) || IsBlobType(f.DataType))) continue;
    layout[i] = {offset, 0, true, performance == mtpfSmall, false, true};
    offset += kOutOfLineSlot;
    hasOutOfLine = true;
  }
  // When the data size changes, existing records no longer fit the arena's buffers, so they are
  // freed before the arena is reset to the new size.
  if (offset != m_dataSize || m_arena.BufferBytes() == 0) {
    Empty();
    m_arena.Reset(sizeof(TqrmRecord) + offset);
  }
  m_layout = std::move(layout);
  m_dataSize = offset;
  m_bookmarkOffset = bookmarkOffset;
  m_hasOutOfLine = hasOutOfLine;
}

TqrmRecord* TqrmCommon::NewRecord() {
  bool zeroed = false;
  void* memory = m_arena.Allocate(zeroed);
  // The header sits at the start of the buffer and its data area follows immediately. That is why
  // the arena buffer size is sizeof(TqrmRecord) plus the data size.
  auto* record = new (memory) TqrmRecord;
  record->Data = reinterpret_cast<uint8_t*>(record + 1);
  // A buffer freshly cut from a slab is already zero, so only a reused buffer is cleared.
  if (!zeroed) std::memset(record->Data, 0, m_dataSize);
  return record;
}

void TqrmCommon::FreeRecord(TqrmRecord* record) {
  while (record) {
    // The older pointer is read before the header is destroyed and the buffer goes back to the
    // arena.
    TqrmRecord* older = record->PreviousVersion;
    // Releasing the handles first returns them to m_freeHandles. Without this, the values would
    // stay in m_values for good.
    ReleaseHandles(record);
    record->~TqrmRecord();
    m_arena.Free(record);
    record = older;
  }
}

void TqrmCommon::ClearRecord(TqrmRecord* record) {
  ReleaseHandles(record);
  if (record->PreviousVersion) FreeRecord(record->PreviousVersion);
  uint8_t* data = record->Data;
  *record = TqrmRecord{};
  record->Data = data;
  std::memset(data, 0, m_dataSize);
}

void TqrmCommon::CopyRecordData(TqrmRecord* target, const TqrmRecord* source) {
  ReleaseHandles(target);
  std::memcpy(target->Data, source->Data, m_dataSize);
  if (!m_hasOutOfLine) return;
  for (const auto& slot : m_layout) {
    // After the memcpy, the target's marker is the source's marker. Each non-null out-of-line slot
    // then gets a fresh handle holding a copy of the value, so clearing one record never empties
    // the other's value.
    if (!slot.OutOfLine || target->Data[slot.Offset] == 0) continue;
    const uint32_t handle = LoadHandle(source->Data + slot.Offset + 1);
    StoreHandle(target->Data + slot.Offset + 1, NewHandle(m_values[handle - 1]));
  }
}

void TqrmCommon::StoreRecord(TqrmRecord* record) {
  std::lock_guard lock(m_mutex);
  // The limit check applies only when no freed slot is available.
  if (m_freed.empty() && m_uniqueCounter >= kUniqueLimit - 1)
    Raise<EMemTableError>("Bookmark counter is out of range. Please close and reopen table.");
  if (!m_freed.empty()) {
    // The most recently freed slot index is reused first.
    record->SlotId = m_freed.back();
    m_freed.pop_back();
    m_slots[static_cast<size_t>(record->SlotId)] = record;
  } else {
    record->SlotId = static_cast<int32_t>(m_slots.size());
    m_slots.push_back(record);
  }
  record->UniqueId = m_uniqueCounter++;
  record->Flags |= kRecordInStore;
  // m_deletedCount counts stored records whose status is usDeleted, so storing one already marked
  // deleted raises it here.
  if (record->UpdateStatus == usDeleted) ++m_deletedCount;
}

void TqrmCommon::AppendRecord(TqrmRecord* record) {
  if (m_uniqueCounter >= kUniqueLimit - 1)
    Raise<EMemTableError>("Bookmark counter is out of range. Please close and reopen table.");
  record->SlotId = static_cast<int32_t>(m_slots.size());
  m_slots.push_back(record);
  record->UniqueId = m_uniqueCounter++;
  record->Flags |= kRecordInStore;
  if (record->UpdateStatus == usDeleted) ++m_deletedCount;
}

void TqrmCommon::DeleteRecord(int32_t slotId) {
  std::lock_guard lock(m_mutex);
  TqrmRecord* record = RecordAt(slotId);
  // Calling this with an unknown or already freed slot does nothing.
  if (!record) return;
  if (record->UpdateStatus == usDeleted) --m_deletedCount;
  m_slots[static_cast<size_t>(slotId)] = nullptr;
  m_freed.push_back(slotId);
  FreeRecord(record);
}

void TqrmCommon::Empty() {
  std::lock_guard lock(m_mutex);
  for (TqrmRecord* record : m_slots)
    if (record) FreeRecord(record);
  m_slots.clear();
  // shrink_to_fit also returns the slot vector's memory, not only its contents.
  m_slots.shrink_to_fit();
  m_freed.clear();
  m_values.clear();
  m_freeHandles.clear();
  // Resetting to the same size hands every slab back. This is allowed only because every record
  // was freed just above.
  m_arena.Reset(m_arena.BufferBytes());
  m_uniqueCounter = 0;
  m_deletedCount = 0;
  // A new identity lets holders of the old value tell that the store was emptied.
  m_dataIdentity = NewDataIdentity();
}

TqrmRecord* TqrmCommon::RecordAt(int32_t slotId) const {
  if (slotId < 0 || static_cast<size_t>(slotId) >= m_slots.size()) return nullptr;
  return m_slots[static_cast<size_t>(slotId)];
}

std::string_view TqrmCommon::OutOfLineValue(const TqrmRecord* record,
                                            const TqrmFieldSlot& slot) const {
  // A zero marker means null, which returns an empty view. A returned view stays valid only until
  // that handle's value is reassigned or cleared.
  if (record->Data[slot.Offset] == 0) return {};
  return m_values[LoadHandle(record->Data + slot.Offset + 1) - 1];
}

void TqrmCommon::SetOutOfLineValue(TqrmRecord* record, const TqrmFieldSlot& slot,
                                   std::string_view value) {
  uint8_t* at = record->Data + slot.Offset;
  if (at[0] != 0) {
    // A slot that already holds a handle has its value overwritten in place, so the handle number
    // stays the same.
    m_values[LoadHandle(at + 1) - 1].assign(value);
    return;
  }
  // The handle is written before the marker, so the slot reads as non-null only once it holds a
  // handle.
  StoreHandle(at + 1, NewHandle(value));
  at[0] = kMarkerValue;
}

void TqrmCommon::ClearOutOfLineValue(TqrmRecord* record, const TqrmFieldSlot& slot) {
  uint8_t* at = record->Data + slot.Offset;
  if (at[0] == 0) return;
  const uint32_t handle = LoadHandle(at + 1);
  m_values[handle - 1].clear();
  // shrink_to_fit frees the value's memory while its handle waits on m_freeHandles for reuse.
  m_values[handle - 1].shrink_to_fit();
  m_freeHandles.push_back(handle);
  at[0] = 0;
  // The marker and handle are zeroed, so the slot reads exactly like a slot in a fresh,
  // zero-filled record.
  StoreHandle(at + 1, 0);
}

uint32_t TqrmCommon::NewHandle(std::string_view value) {
  if (!m_freeHandles.empty()) {
    const uint32_t handle = m_freeHandles.back();
    m_freeHandles.pop_back();
    m_values[handle - 1].assign(value);
    return handle;
  }
  // Handles are the index plus one, so the first value appended gets handle 1 at m_values[0], and
  // 0 never names a value.
  m_values.emplace_back(value);
  return static_cast<uint32_t>(m_values.size());
}

void TqrmCommon::ReleaseHandles(TqrmRecord* record) {
  if (!m_hasOutOfLine) return;
  for (const auto& slot : m_layout)
    if (slot.OutOfLine) ClearOutOfLineValue(record, slot);
}

}  // namespace rv
