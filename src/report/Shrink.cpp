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
// byte, and a node's children form a chain (first child, next sibling) in the
// order they were added. A lookup of (prefix, byte) takes the first child in
// that chain with that suffix. The chain walk costs up to 256 steps per input
// byte, so an open-addressing index keyed by (prefix, byte) stands beside the
// chains: it holds for every key the code the chain walk would find (the
// oldest surviving one, since duplicates are only ever appended after it) and
// is rebuilt from the chains after a partial clear. The chains themselves are
// kept because the partial clear is defined by them.
#include "report/Shrink.h"

#include <array>

#include "report/ArchiveFormat.h"

namespace rv {

namespace {

using namespace zipformat;

constexpr int kNone = -1;
constexpr int kIndexBits = 14;  // 16384 slots for at most 7935 keys
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;

constexpr uint32_t Key(int prefix, uint8_t byte) {
  return (static_cast<uint32_t>(prefix) << 8) | byte;
}

constexpr uint32_t Slot(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kIndexBits); }

}  // namespace

struct ShrinkEncoder::Tables {
  std::array<int16_t, kShrinkCodeCount> child;      // first child, kNone for none
  std::array<int16_t, kShrinkCodeCount> sibling;    // next sibling, kNone for none
  std::array<int16_t, kShrinkCodeCount> lastChild;  // end of the child chain, kNone for none
  std::array<uint8_t, kShrinkCodeCount> suffix;     // last byte of the node's string
  std::array<uint8_t, kShrinkCodeCount> assigned;   // 1 while the code stands for a string
  std::array<uint32_t, kShrinkCodeCount> key;       // Key(parent, suffix) of an assigned code
  std::array<uint16_t, kShrinkFreeSlots> freeList;  // codes in the order they are handed out
  std::array<uint16_t, 1u << kIndexBits> index;     // code for a key, 0 for an empty slot
};

ShrinkEncoder::ShrinkEncoder() : m_tables(std::make_unique<Tables>()) {}
ShrinkEncoder::~ShrinkEncoder() = default;

void ShrinkEncoder::Start(ByteSink& sink) {
  Tables& t = *m_tables;
  t.child.fill(kNone);
  t.sibling.fill(kNone);
  t.lastChild.fill(kNone);
  t.assigned.fill(0);
  for (int c = 0; c < kShrinkCodeCount; ++c) t.suffix[c] = static_cast<uint8_t>(c);
  for (int k = 0; k < kShrinkFreeSlots; ++k)
    t.freeList[k] = static_cast<uint16_t>(k + kShrinkFirstFreeCode);
  t.index.fill(0);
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

inline int ShrinkEncoder::Find(int prefix, uint8_t byte) const {
  const Tables& t = *m_tables;
  const uint32_t key = Key(prefix, byte);
  for (uint32_t slot = Slot(key);; slot = (slot + 1) & kIndexMask) {
    const int code = t.index[slot];
    if (code == 0) return kNone;
    if (t.key[code] == key) return code;
  }
}

void ShrinkEncoder::IndexInsert(uint32_t key, int code, bool mayExist) {
  Tables& t = *m_tables;
  for (uint32_t slot = Slot(key);; slot = (slot + 1) & kIndexMask) {
    const int found = t.index[slot];
    if (found == 0) {
      t.index[slot] = static_cast<uint16_t>(code);
      return;
    }
    if (mayExist && t.key[found] == key) return;  // the older code stays first
  }
}

inline void ShrinkEncoder::WriteCode(int code) {
  m_bitBuffer |= static_cast<uint32_t>(code) << m_bitCount;
  m_bitCount += m_width;
  while (m_bitCount >= 8) {
    m_sink->Put(static_cast<uint8_t>(m_bitBuffer));
    m_bitBuffer >>= 8;
    m_bitCount -= 8;
  }
}

void ShrinkEncoder::Add(int prefix, uint8_t byte, bool mayExist) {
  Tables& t = *m_tables;
  if (m_nextFree < kShrinkCodeCount) {
    const int code = t.freeList[m_nextFree - kShrinkFirstFreeCode];
    ++m_nextFree;
    t.child[code] = kNone;
    t.sibling[code] = kNone;
    t.lastChild[code] = kNone;
    t.suffix[code] = byte;
    t.assigned[code] = 1;
    t.key[code] = Key(prefix, byte);
    if (t.child[prefix] == kNone)
      t.child[prefix] = static_cast<int16_t>(code);
    else
      t.sibling[t.lastChild[prefix]] = static_cast<int16_t>(code);
    t.lastChild[prefix] = static_cast<int16_t>(code);
    IndexInsert(t.key[code], code, mayExist);
  }
  if (m_nextFree >= kShrinkCodeCount) m_tableFull = true;
}

// Frees every assigned code that has no child when the clear begins. Leaves are
// found first and unlinked afterwards, so the deepest trees (long runs of one
// byte) cost no recursion and a node whose children all go stays.
void ShrinkEncoder::PartialClear() {
  Tables& t = *m_tables;
  int freed = 0;
  for (int c = kShrinkFirstFreeCode; c < kShrinkCodeCount; ++c) {
    if (t.assigned[c] && t.child[c] == kNone) {
      t.assigned[c] = 0;
      ++freed;
    }
  }
  // Unlink the freed nodes; the chains keep the order of the nodes that stay.
  for (int p = 0; p < kShrinkCodeCount; ++p) {
    if (t.child[p] == kNone) continue;
    int kept = kNone;
    for (int c = t.child[p]; c != kNone;) {
      const int next = t.sibling[c];
      if (t.assigned[c]) {
        if (kept == kNone)
          t.child[p] = static_cast<int16_t>(c);
        else
          t.sibling[kept] = static_cast<int16_t>(c);
        kept = c;
      } else {
        t.sibling[c] = kNone;
      }
      c = next;
    }
    if (kept == kNone)
      t.child[p] = kNone;
    else
      t.sibling[kept] = kNone;
    t.lastChild[p] = static_cast<int16_t>(kept);
  }
  // The lowest freed code is handed out first.
  m_nextFree = kShrinkCodeCount - freed;
  int slot = m_nextFree - kShrinkFirstFreeCode;
  for (int c = kShrinkFirstFreeCode; c < kShrinkCodeCount; ++c)
    if (!t.assigned[c]) t.freeList[slot++] = static_cast<uint16_t>(c);
  // Rebuild the index in chain order, so a duplicate key keeps its oldest code.
  t.index.fill(0);
  for (int p = 0; p < kShrinkCodeCount; ++p)
    for (int c = t.child[p]; c != kNone; c = t.sibling[c]) IndexInsert(t.key[c], c, true);
  if (freed > 0) m_tableFull = false;
  ++m_partialClears;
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
  Add(m_current, byte, true);  // no lookup: the string may now exist twice
  m_current = byte;
}

void ShrinkEncoder::Put(uint8_t byte) { Put(&byte, 1); }

void ShrinkEncoder::Put(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = data[i];
    if (m_firstByte || m_tableFull) {
      PutSlow(byte);
      continue;
    }
    const int found = Find(m_current, byte);
    if (found != kNone) {
      m_current = found;
      continue;
    }
    WriteCode(m_current);
    Add(m_current, byte, false);
    m_current = byte;
    // Widen right after the addition that used the largest code of this width.
    if (m_width < kShrinkMaxWidth && m_nextFree < kShrinkCodeCount &&
        m_tables->freeList[m_nextFree - kShrinkFirstFreeCode] > m_maxCode) {
      WriteCode(kShrinkControlCode);
      WriteCode(kShrinkWiden);
      ++m_width;
      m_maxCode = (1 << m_width) - 1;
    }
  }
}

void ShrinkEncoder::Finish() {
  if (m_firstByte) return;  // empty file: no output at all
  WriteCode(m_current);
  if (m_bitCount > 0) {
    m_sink->Put(static_cast<uint8_t>(m_bitBuffer));
    m_bitBuffer = 0;
    m_bitCount = 0;
  }
}

}  // namespace rv
