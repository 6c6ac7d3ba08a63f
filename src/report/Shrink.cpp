// Shrink encoder.
//
// Code stream: codes of the current width (9 bits at the start of every file),
// least significant bit first, packed without regard to byte boundaries; the
// last byte is padded with zero bits. Codes 0..255 are the single bytes, 256 is
// the control code, 257..8191 are strings added as the file is read.
//
//   256,1   the following codes are one bit wider (at most 13)
//   256,2   partial clear: every assigned code without children is freed
//
// The code table is a forest: a node is its parent's string plus a suffix
// byte, and the children of a node form a chain in the order they were added;
// a lookup of (prefix, byte) takes the first child in that chain with that
// suffix. Walking chains costs up to 256 steps per input byte, so the chains
// are kept in an equivalent form: a child count per node, and an index of the
// (prefix, byte) keys with linear probing.
//
// Why that gives the chain walk's answers: a key is only ever added a second
// time right after a partial clear (no lookup is made then). The index puts
// that code behind the older one on the key's probe sequence, so lookups keep
// finding the older code, as the chain walk does. The second code is therefore
// never the current code, never gets a child, and the next partial clear frees
// it: after every clear all keys in the table are different again.
//
// A lookup first tries the child the node gave last (runs and repeats find
// their code without hashing); that entry holds only codes a lookup returned
// or a new key's code, and is forgotten when its code is freed. Then one hash
// and, in the common case, one probe.
//
// A partial clear takes the freed codes out of the index: one by one with
// backward-shift deletion when few go, by indexing the survivors afresh when
// most go.
//
// Runs: the strings of one byte value repeated (b, bb, bbb, ...) form a chain
// from the root b, and the table always holds such a chain up to some length
// (a clear can only free its last node). Its last code and length are kept per
// byte value, so that a run in the input that reaches the end of that chain is
// matched in one step instead of one lookup per byte, also across calls.
#include "report/Shrink.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "report/ArchiveFormat.h"

namespace rv {

namespace {

using namespace zipformat;

constexpr int kSlotBits = 15;  // 32768 slots for at most 7935 keys: short probes
constexpr uint32_t kSlots = 1u << kSlotBits;
constexpr uint32_t kSlotMask = kSlots - 1;
constexpr uint32_t kEmpty = 0xFFFFFFFF;  // no key: keys have 21 bits
constexpr uint32_t kNoSlot = 0xFFFFFFFF;
// Below this many freed codes, deleting them one by one beats a rebuild.
constexpr int kRebuildThreshold = 5000;

constexpr uint32_t Key(int prefix, uint8_t byte) {
  return (static_cast<uint32_t>(prefix) << 8) | byte;
}

// A node's last child: suffix byte (with a marker bit, so 0 is no child) and code.
constexpr uint32_t Recent(uint8_t byte, int code) {
  return (0x100u | byte) << 16 | static_cast<uint32_t>(code);
}

constexpr int kPrefetchAhead = 8;

inline void Prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address, 1);
#else
  (void)address;
#endif
}

constexpr uint32_t Home(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kSlotBits); }

// How many of the `count` bytes at `p` equal `byte`, counted from the first.
size_t CountSame(const uint8_t* p, size_t count, uint8_t byte) {
  size_t same = 0;
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t pattern = 0x0101010101010101u * byte;
    for (; count - same >= 8; same += 8) {
      uint64_t word;
      std::memcpy(&word, p + same, 8);
      if (word != pattern) return same + static_cast<size_t>(std::countr_zero(word ^ pattern) / 8);
    }
  }
  while (same < count && p[same] == byte) ++same;
  return same;
}

}  // namespace

struct ShrinkEncoder::Tables {
  std::array<uint32_t, kSlots> slotKey;               // key in the index slot, kEmpty for none
  std::array<uint16_t, kSlots> slotCode;              // its code
  std::array<uint16_t, kShrinkCodeCount> slotOf;      // the slot of an indexed code
  std::array<uint32_t, kShrinkCodeCount> key;         // Key(parent, suffix) of an assigned code
  std::array<uint16_t, kShrinkCodeCount> childCount;  // children of the node
  std::array<uint32_t, kShrinkCodeCount> recent;      // Recent(byte, code) of the child taken last
  std::array<uint16_t, kShrinkFreeSlots> freeList;    // codes in the order they are handed out
  std::array<uint16_t, 256> runEnd;     // the longest run of each byte value held: its code
  std::array<uint16_t, 256> runLength;  // and its length (1: the root alone)
};

// Not value-initialised: Start() sets what is read before it is written.
ShrinkEncoder::ShrinkEncoder() : m_tables(new Tables) {}
ShrinkEncoder::~ShrinkEncoder() = default;

void ShrinkEncoder::Start(ByteSink& sink) {
  Tables& t = *m_tables;
  t.slotKey.fill(kEmpty);
  t.childCount.fill(0);
  t.recent.fill(0);  // matches no byte
  for (int k = 0; k < kShrinkFreeSlots; ++k)
    t.freeList[k] = static_cast<uint16_t>(k + kShrinkFirstFreeCode);
  for (int b = 0; b < 256; ++b) {
    t.runEnd[b] = static_cast<uint16_t>(b);
    t.runLength[b] = 1;
  }
  m_runLength = 0;
  m_sink = &sink;
  m_nextFree = kShrinkFirstFreeCode;
  m_tableFull = false;
  m_firstByte = true;
  m_width = kShrinkMinWidth;
  m_maxCode = (1 << kShrinkMinWidth) - 1;
  m_current = 0;
  m_bitBuffer = 0;
  m_bitCount = 0;
  m_partialClears = 0;
}

// Fewer than 8 bits wait in m_bitBuffer and a code has 9 to 13 bits, so every
// code completes one or two bytes.
inline void ShrinkEncoder::WriteCode(int code) {
  m_bitBuffer |= static_cast<uint32_t>(code) << m_bitCount;
  m_bitCount += m_width;
  const int bytes = m_bitCount >> 3;
  m_sink->PutLow(m_bitBuffer, bytes);
  m_bitBuffer >>= 8 * bytes;
  m_bitCount &= 7;
}

// Puts `code` at the first free slot of its key's probe sequence: behind any
// older code of the same key.
inline void ShrinkEncoder::IndexInsert(uint32_t key, int code) {
  Tables& t = *m_tables;
  uint32_t slot = Home(key);
  while (t.slotKey[slot] != kEmpty) slot = (slot + 1) & kSlotMask;
  t.slotKey[slot] = key;
  t.slotCode[slot] = static_cast<uint16_t>(code);
  t.slotOf[code] = static_cast<uint16_t>(slot);
}

// `emptySlot`: where the failed lookup of this key ended, or kNoSlot when no
// lookup was made (the key may then exist already; the new code goes behind).
inline void ShrinkEncoder::Add(int prefix, uint8_t byte, uint32_t emptySlot) {
  Tables& t = *m_tables;
  if (m_nextFree < kShrinkCodeCount) {
    const int code = t.freeList[m_nextFree - kShrinkFirstFreeCode];
    ++m_nextFree;
    const uint32_t key = Key(prefix, byte);
    t.key[code] = key;
    t.childCount[code] = 0;
    ++t.childCount[prefix];
    if (t.runEnd[byte] == prefix) {  // the run grows (its key cannot exist yet)
      t.runEnd[byte] = static_cast<uint16_t>(code);
      ++t.runLength[byte];
    }
    if (emptySlot == kNoSlot) {
      IndexInsert(key, code);
    } else {
      t.slotKey[emptySlot] = key;
      t.slotCode[emptySlot] = static_cast<uint16_t>(code);
      t.slotOf[code] = static_cast<uint16_t>(emptySlot);
      t.recent[prefix] = Recent(byte, code);  // the only code of its key
    }
  }
  if (m_nextFree >= kShrinkCodeCount) m_tableFull = true;
}

// Takes `code` out of the index; later slots of the cluster move back where
// their probe sequence allows, keeping their order.
inline void ShrinkEncoder::IndexErase(int code) {
  Tables& t = *m_tables;
  uint32_t hole = t.slotOf[code];
  for (uint32_t next = (hole + 1) & kSlotMask; t.slotKey[next] != kEmpty;
       next = (next + 1) & kSlotMask) {
    // The entry at `next` may fill the hole unless its home lies in (hole, next].
    const uint32_t home = Home(t.slotKey[next]);
    const bool homeBetween =
        hole < next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (homeBetween) continue;
    t.slotKey[hole] = t.slotKey[next];
    t.slotCode[hole] = t.slotCode[next];
    t.slotOf[t.slotCode[hole]] = static_cast<uint16_t>(hole);
    hole = next;
  }
  t.slotKey[hole] = kEmpty;
}

// Frees every code without children. The table is full here, so every code
// from 257 on is assigned; the leaves are all found before any is taken out,
// so a node whose children all go stays.
void ShrinkEncoder::PartialClear() {
  Tables& t = *m_tables;
  // Leaves in ascending order, collected without branches from slot 0 of the
  // free list (every code is assigned, so its contents are stale) ...
  int count = 0;
  for (int c = kShrinkFirstFreeCode; c < kShrinkCodeCount; ++c) {
    t.freeList[count] = static_cast<uint16_t>(c);
    count += t.childCount[c] == 0;
  }
  // ... and moved to its end, so the lowest freed code is handed out first.
  // Only the last node of a run's chain can be a leaf.
  for (int b = 0; b < 256; ++b) {
    const int last = t.runEnd[b];
    if (last >= kShrinkFirstFreeCode && t.childCount[last] == 0) {
      t.runEnd[b] = static_cast<uint16_t>(t.key[last] >> 8);
      --t.runLength[b];
    }
  }
  m_nextFree = kShrinkCodeCount - count;
  uint16_t* freed = t.freeList.data() + (m_nextFree - kShrinkFirstFreeCode);
  std::memmove(freed, t.freeList.data(), sizeof(uint16_t) * static_cast<size_t>(count));
  const bool erase = count < kRebuildThreshold;
  for (int i = 0; i < count; ++i) {
    // The slots of the codes a little ahead, which lie anywhere in the index.
    if (erase && i + kPrefetchAhead < count) {
      const uint32_t ahead = t.slotOf[freed[i + kPrefetchAhead]];
      Prefetch(&t.slotKey[ahead]);
      Prefetch(&t.slotCode[ahead]);
    }
    const int code = freed[i];
    const int parent = static_cast<int>(t.key[code] >> 8);
    --t.childCount[parent];
    const uint32_t recent = t.recent[parent];
    t.recent[parent] = (recent & 0xFFFF) == static_cast<uint32_t>(code) ? 0 : recent;
    if (erase) IndexErase(code);
  }
  if (!erase) {
    // Most codes go: index the survivors afresh. Their keys are all
    // different (see the top of the file), so their order does not matter.
    for (int i = 0; i < count; ++i) t.key[freed[i]] = kEmpty;
    t.slotKey.fill(kEmpty);
    for (int c = kShrinkFirstFreeCode; c < kShrinkCodeCount; ++c)
      if (t.key[c] != kEmpty) IndexInsert(t.key[c], c);
  }
  if (count > 0) m_tableFull = false;
  ++m_partialClears;
}

// The code of `byte` repeated `length` times. REQUIRES: the table holds it.
int ShrinkEncoder::RunCode(uint8_t byte, uint32_t length) const {
  const Tables& t = *m_tables;
  if (length <= t.runLength[byte] - length) {  // down from the root
    uint32_t code = byte;
    for (uint32_t i = 1; i < length; ++i) {
      const uint32_t key = Key(static_cast<int>(code), byte);
      uint32_t slot = Home(key);
      while (t.slotKey[slot] != key) slot = (slot + 1) & kSlotMask;
      code = t.slotCode[slot];
    }
    return static_cast<int>(code);
  }
  int code = t.runEnd[byte];  // up from the end of the chain
  for (uint32_t i = length; i < t.runLength[byte]; ++i) code = static_cast<int>(t.key[code] >> 8);
  return code;
}

// The first byte of a file and the byte after the table filled up.
void ShrinkEncoder::PutSlow(uint8_t byte) {
  if (m_firstByte) {
    m_bitBuffer = 0;
    m_bitCount = 0;
    m_width = kShrinkMinWidth;
    m_maxCode = (1 << kShrinkMinWidth) - 1;
    m_current = byte;
    m_firstByte = false;
    return;
  }
  // Table full. The current code is a single byte here (the byte that followed
  // the addition that filled the table), so the clear never frees it.
  WriteCode(m_current);
  WriteCode(kShrinkControlCode);
  WriteCode(kShrinkPartialClear);
  PartialClear();
  Add(m_current, byte, kNoSlot);  // no lookup: the string may now exist twice
  m_current = byte;
}

void ShrinkEncoder::Put(uint8_t byte) { Put(&byte, 1); }

void ShrinkEncoder::Put(const uint8_t* data, size_t size) {
  Tables& t = *m_tables;
  // Kept in a register (the sink's byte stores may alias members), unsigned so
  // that it indexes without a sign extension on the byte-to-byte path.
  size_t i = 0;
  if (size > 0 && m_firstByte) PutSlow(data[i++]);
  if (m_runLength > 0 && i < size) {
    // A run that reached the end of the last call's bytes goes on.
    const uint32_t held = t.runLength[m_runByte];
    const size_t same =
        CountSame(data + i, std::min<size_t>(held - m_runLength, size - i), m_runByte);
    const uint32_t length = m_runLength + static_cast<uint32_t>(same);
    i += same;
    if (length < held && i == size) {
      m_runLength = length;
      return;
    }
    m_current = length == held ? t.runEnd[m_runByte] : RunCode(m_runByte, length);
    m_runLength = 0;
  }
  uint32_t current = static_cast<uint32_t>(m_current);
  for (; i < size; ++i) {
    const uint8_t byte = data[i];
    if (m_tableFull) [[unlikely]] {
      m_current = static_cast<int>(current);
      PutSlow(byte);
      current = static_cast<uint32_t>(m_current);
      continue;
    }
    const uint32_t key = current << 8 | byte;
    // The child taken last from this node is the likely one (runs, repeats).
    const uint32_t recent = t.recent[current];
    if (recent >> 16 == (0x100u | byte)) {
      current = recent & 0xFFFF;
      continue;
    }
    uint32_t slot = Home(key);
    uint32_t found;
    while ((found = t.slotKey[slot]) != key && found != kEmpty) slot = (slot + 1) & kSlotMask;
    if (found == key) {
      t.recent[current] = Recent(byte, t.slotCode[slot]);
      current = t.slotCode[slot];
      continue;
    }
    WriteCode(static_cast<int>(current));
    Add(static_cast<int>(current), byte, slot);
    current = byte;
    // Widen right after the addition that used the largest code of this width.
    if (m_width < kShrinkMaxWidth && m_nextFree < kShrinkCodeCount &&
        t.freeList[m_nextFree - kShrinkFirstFreeCode] > m_maxCode) [[unlikely]] {
      WriteCode(kShrinkControlCode);
      WriteCode(kShrinkWiden);
      ++m_width;
      m_maxCode = (1 << m_width) - 1;
    }
    // A run of this byte that goes as far as the longest string of it held:
    // every lookup on the way would succeed.
    if (i + 1 < size && data[i + 1] == byte && !m_tableFull) {
      const uint32_t held = t.runLength[byte];
      const size_t same = CountSame(data + i + 1, std::min<size_t>(held - 1, size - i - 1), byte);
      if (same + 1 == held) {
        current = t.runEnd[byte];
        i += same;
      } else if (i + 1 + same == size) {
        m_runByte = byte;
        m_runLength = 1 + static_cast<uint32_t>(same);
        break;
      }
    }
  }
  m_current = static_cast<int>(current);
}

void ShrinkEncoder::Finish() {
  if (m_firstByte) return;  // empty file: no output at all
  if (m_runLength > 0) {
    m_current = RunCode(m_runByte, m_runLength);
    m_runLength = 0;
  }
  WriteCode(m_current);
  if (m_bitCount > 0) {
    m_sink->Put(static_cast<uint8_t>(m_bitBuffer));
    m_bitBuffer = 0;
    m_bitCount = 0;
  }
}

}  // namespace rv
