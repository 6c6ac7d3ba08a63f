// Memory of a store's records: fixed-size buffers cut from large slabs, so that
// loading a million records costs a few hundred slab allocations instead of a
// million heap allocations. Freed buffers are reused (last freed first); every
// slab goes back at Release().
//
// Slabs grow from 64 KB to 2 MB; the 2 MB ones are aligned to and, on Linux,
// advised as huge pages, which spares the kernel most page faults of big tables.
// Slabs come zeroed from the system, so new buffers need no clearing of their own.
#pragma once

#include <cstddef>
#include <vector>

namespace rv {

class RecordArena {
 public:
  RecordArena() = default;
  ~RecordArena() { Release(); }
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;

  // Sets the buffer size. REQUIRES: no buffer of the old size is in use.
  void Reset(size_t bufferBytes);
  size_t BufferBytes() const { return m_bufferBytes; }

  // A buffer; `zeroed` tells whether it is known to hold only zero bytes.
  void* Allocate(bool& zeroed);
  void Free(void* buffer) { m_free.push_back(buffer); }
  // Gives back every slab; all buffers become invalid.
  void Release();

 private:
  struct Slab {
    void* allocation;  // as the system gave it
    size_t bytes;
  };
  void AddSlab();

  size_t m_bufferBytes = 0;   // size of one buffer, a multiple of 16
  std::vector<Slab> m_slabs;  // owned
  std::vector<void*> m_free;  // freed buffers, reused from the back
  char* m_next = nullptr;     // next unused byte of the newest slab
  char* m_end = nullptr;      // end of the newest slab
  size_t m_slabBytes = 0;     // size of the next slab
};

}  // namespace rv
