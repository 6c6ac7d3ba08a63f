/*
 * Hands out fixed-size record buffers, reusing ones on the free list first and otherwise cutting
 * the next slice from slabs of system pages. Reset drops every slab and sets the buffer size,
 * Allocate adds a slab when the current one has too little left, and Release returns all pages.
 */
#include "table/RecordArena.h"

#include <cstdint>
#include <new>

#include "platform/Memory.h"

namespace rv {

namespace {
constexpr size_t kFirstSlab = 64 * 1024;
constexpr size_t kHugeSlab = 2 * 1024 * 1024;
}  // namespace

void RecordArena::Reset(size_t bufferBytes) {
  Release();
  // Rounds up to a multiple of 16; e.g. 40 becomes 48.
  m_bufferBytes = (bufferBytes + 15) & ~size_t{15};
}

void RecordArena::AddSlab() {
  if (m_slabBytes == 0) m_slabBytes = kFirstSlab;
  while (m_slabBytes < m_bufferBytes) m_slabBytes *= 2;
  const bool huge = m_slabBytes >= kHugeSlab;
  // A huge slab takes one alignment's worth more address space, never touched.
  const size_t bytes = m_slabBytes + (huge ? kHugeSlab : 0);
  // Fresh pages straight from the system: zero, and not kept by the heap after release.
  void* allocation = platform::AllocatePages(bytes);
  if (!allocation) throw std::bad_alloc();
  m_slabs.push_back({allocation, bytes});
  char* memory = static_cast<char*>(allocation);
  if (huge) {
    const auto address = reinterpret_cast<uintptr_t>(allocation);
    // Skips to the next 2 MiB boundary, which the extra reserved space always covers.
    memory += (kHugeSlab - address % kHugeSlab) % kHugeSlab;
    platform::AdviseLargePages(memory, m_slabBytes);
  }
  m_next = memory;
  m_end = memory + m_slabBytes;
  // Growth stops at 2 MiB, so later slabs keep that size.
  if (m_slabBytes < kHugeSlab) m_slabBytes *= 2;
}

void* RecordArena::Allocate(bool& zeroed) {
  if (!m_free.empty()) {
    void* buffer = m_free.back();
    m_free.pop_back();
    // A reused buffer keeps its old bytes; only fresh slab memory is known zero.
    zeroed = false;
    return buffer;
  }
  // Tail bytes too small for a buffer are left unused.
  if (static_cast<size_t>(m_end - m_next) < m_bufferBytes) AddSlab();
  zeroed = true;
  void* buffer = m_next;
  m_next += m_bufferBytes;
  return buffer;
}

void RecordArena::Release() {
  for (const Slab& slab : m_slabs) platform::ReleasePages(slab.allocation, slab.bytes);
  m_slabs.clear();
  m_slabs.shrink_to_fit();
  m_free.clear();
  m_free.shrink_to_fit();
  m_next = m_end = nullptr;
  m_slabBytes = 0;
}

}  // namespace rv
