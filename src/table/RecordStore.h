// The record store of a memory table: fixed-size record buffers held in slots,
// the layout of their data area, slot and unique counters and a re-entrant lock.
//
// A record is one allocation: the TqrmRecord header directly followed by its
// data area. The data area holds, in this order:
//   1. one inline slot per stored field in definition order: a marker byte
//      (0 = null, non-zero = value; the table writes 2) and the type's storage width;
//   2. the calculated area: the same slots for calculated and lookup fields;
//   3. the bookmark area: 8 bytes per table that can attach to the store;
//   4. one 5-byte slot per out-of-line field: a marker byte and a 32-bit handle of
//      a value held by the store.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "table/FieldTypes.h"
#include "table/RecordArena.h"

namespace rv {

enum TUpdateStatus : uint8_t { usUnmodified = 0, usModified = 1, usInserted = 2, usDeleted = 3 };

inline constexpr uint8_t kRecordInStore = 0x01;  // Flags bit 0: the record belongs to the store
inline constexpr uint8_t kMarkerValue = 2;       // marker the table writes with a value

// Writing a value into a record's inline slot (the marker byte, then the
// value): the field objects and the loader's fast path both write through these.
template <class T>
void PutSlotValue(uint8_t* slot, T value) {
  std::memcpy(slot + 1, &value, sizeof value);
  slot[0] = kMarkerValue;
}
// ftString: at most `size` bytes of `text`, zero-terminated.
inline void PutSlotText(uint8_t* slot, std::string_view text, size_t size) {
  const size_t n = std::min(text.size(), size);
  std::memcpy(slot + 1, text.data(), n);
  slot[1 + n] = 0;
  slot[0] = kMarkerValue;
}

struct TqrmRecord {
  int32_t Position = -1;  // place in the current order, -1 when none
  int32_t SlotId = -1;    // index of the record's slot, -1 when not stored
  int32_t UniqueId = -1;  // -1 until stored
  uint8_t Flags = 0;      // kRecordInStore on stored records, clear on work buffers
  uint8_t UpdateStatus = usUnmodified;
  int32_t TransactionLevel = -1;
  uint32_t RecordTag = 0;
  TqrmRecord* PreviousVersion = nullptr;  // older version of the same record, owned
  uint8_t* Data = nullptr;                // data area, allocated with the header
};

// Where one field lives in the data area.
struct TqrmFieldSlot {
  uint32_t Offset = 0;      // of the marker byte
  uint32_t Width = 0;       // storage width after the marker (inline fields)
  bool OutOfLine = false;   // 5-byte slot with a handle instead of the value
  bool Compressed = false;  // out-of-line value passed through the compress hooks
  bool Modified = false;
  bool Stored = false;  // false for fields without storage (blob-typed calculated fields)
};

// What the layout needs to know of one field object.
struct TqrmLayoutField {
  TFieldType DataType;
  uint16_t Size;
  TFieldKind Kind;
  std::string_view Name;
};

enum TqrmPerformance : uint8_t { mtpfFast, mtpfBalanced, mtpfSmall };

// The memory the records of one table may take while a file loads. A record
// takes its full data area whatever the file holds (a null String(8192) costs
// 8 KB from one byte of file), so a small crafted file could ask for more than
// the machine has; the loader stops at this bound with EOutOfMemory instead.
// The default is a quarter of the physical memory, at most kDefaultTableMemoryCap;
// the environment variable RV_TABLE_MEMORY_LIMIT (bytes, or with a K, M or G
// suffix) replaces it. Thread rules: may be read and set from any thread.
inline constexpr size_t kDefaultTableMemoryCap = size_t{256} << 20;
size_t TableMemoryLimit();
// Sets the bound for the whole process; 0 goes back to the default.
void SetTableMemoryLimit(size_t bytes);
// Throws EOutOfMemory when `records` records of `recordBytes` bytes each pass
// the bound; the message names both.
void CheckTableMemory(size_t records, size_t recordBytes);

class TqrmCommon {
 public:
  // Unique numbers stop short of the bookmark range.
  static constexpr int32_t kUniqueLimit = 2147483600;  // 0x7FFFFFD0

  TqrmCommon();
  ~TqrmCommon();
  TqrmCommon(const TqrmCommon&) = delete;
  TqrmCommon& operator=(const TqrmCommon&) = delete;

  // The re-entrant critical section guarding records, layout and counters.
  std::recursive_mutex& Mutex() { return m_mutex; }

  // Computes the data area from the fields (Fields order; data fields first by
  // definition, then calculated and lookup fields). Throws "There must be at
  // least one field" and "Fielddef <name> Datatype <code> not supported.".
  void ComputeLayout(const std::vector<TqrmLayoutField>& fields, TqrmPerformance performance,
                     int attachMaxCount);
  const std::vector<TqrmFieldSlot>& Layout() const { return m_layout; }
  uint32_t DataSize() const { return m_dataSize; }
  // Bytes one record takes in memory: header, data area and alignment.
  size_t RecordBytes() const { return m_arena.BufferBytes(); }
  uint32_t BookmarkAreaOffset() const { return m_bookmarkOffset; }

  // A cleared record of the current layout, not stored. Free it with FreeRecord.
  TqrmRecord* NewRecord();
  // Frees a record, its older versions and its out-of-line values.
  void FreeRecord(TqrmRecord* record);
  // Resets the header and zero-fills the data area (releasing out-of-line values).
  void ClearRecord(TqrmRecord* record);
  // Copies the data of `source` into `target`, duplicating out-of-line values.
  void CopyRecordData(TqrmRecord* target, const TqrmRecord* source);

  // Gives `record` a slot (the most recently freed one, else a new one) and the
  // next unique number, and marks it as stored. Throws "Bookmark counter is out
  // of range. Please close and reopen table." instead of passing the limit.
  void StoreRecord(TqrmRecord* record);
  // Appends a loaded record at a new slot (loading does not reuse freed slots).
  void AppendRecord(TqrmRecord* record);
  // Frees the stored record of a slot and remembers the slot for reuse.
  void DeleteRecord(int32_t slotId);
  // Frees every record and resets the counters; a new data identity is drawn.
  void Empty();
  void Reserve(size_t records) { m_slots.reserve(records); }

  const std::vector<TqrmRecord*>& Slots() const { return m_slots; }
  TqrmRecord* RecordAt(int32_t slotId) const;
  size_t RecordCount() const { return m_slots.size() - m_freed.size(); }
  int32_t DeletedCount() const { return m_deletedCount; }
  uint32_t DataIdentity() const { return m_dataIdentity; }
  int32_t UniqueCounter() const { return m_uniqueCounter; }
  // For tests of the counter limit.
  void SetUniqueCounter(int32_t value) { m_uniqueCounter = value; }

  // Out-of-line values.
  std::string_view OutOfLineValue(const TqrmRecord* record, const TqrmFieldSlot& slot) const;
  void SetOutOfLineValue(TqrmRecord* record, const TqrmFieldSlot& slot, std::string_view value);
  void ClearOutOfLineValue(TqrmRecord* record, const TqrmFieldSlot& slot);

 private:
  uint32_t NewHandle(std::string_view value);
  void ReleaseHandles(TqrmRecord* record);

  mutable std::recursive_mutex m_mutex;
  RecordArena m_arena;                  // memory of every record of the layout
  std::vector<TqrmFieldSlot> m_layout;  // per field object, Fields order
  uint32_t m_dataSize = 0;              // bytes of a record's data area
  uint32_t m_bookmarkOffset = 0;        // start of the bookmark area
  bool m_hasOutOfLine = false;          // any out-of-line slot in the layout

  std::vector<TqrmRecord*> m_slots;  // record per slot; nullptr for a freed slot
  std::vector<int32_t> m_freed;      // freed slot indexes, reused last first
  int32_t m_uniqueCounter = 0;       // next UniqueId
  int32_t m_deletedCount = 0;        // records whose status is usDeleted
  uint32_t m_dataIdentity = 0;       // changes whenever the store is emptied

  std::vector<std::string> m_values;    // out-of-line values by handle - 1
  std::vector<uint32_t> m_freeHandles;  // handles of released values
};

}  // namespace rv
