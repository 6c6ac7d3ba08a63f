// The Shrink encoder (ZIP compression method 1): a dynamic LZW code of 9 to 13
// bits with the control code 256 followed by 1 (codes widen by one bit) or by 2
// (partial clear: every code without children is freed). The encoder's choices
// are fixed so that the same input always gives the same bytes; they are listed
// in docs/report-archive-format.md, the numbers in report/ArchiveFormat.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace rv {

// Collects output bytes in a buffer the caller owns and hands every full buffer,
// and on Drain() the rest, to Write(). The buffer must outlive the sink.
class ByteSink {
 public:
  // REQUIRES: !buffer.empty()
  explicit ByteSink(std::span<uint8_t> buffer) : m_buffer(buffer) {}
  virtual ~ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  void Put(uint8_t byte) {
    m_buffer[m_used++] = byte;
    if (m_used == m_buffer.size()) Drain();
  }
  void Put(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) Put(data[i]);
  }
  // The lowest `count` (1 or 2) bytes of `bits`, lowest first.
  void PutLow(uint32_t bits, int count) {
    if (m_used + 2 <= m_buffer.size()) {
      m_buffer[m_used] = static_cast<uint8_t>(bits);
      m_buffer[m_used + 1] = static_cast<uint8_t>(bits >> 8);
      m_used += static_cast<size_t>(count);
      if (m_used == m_buffer.size()) Drain();
    } else {
      for (int i = 0; i < count; ++i) Put(static_cast<uint8_t>(bits >> (8 * i)));
    }
  }
  // Passes the bytes collected so far to Write(), if there are any.
  void Drain() {
    if (m_used == 0) return;
    const size_t used = m_used;
    m_used = 0;
    Write(m_buffer.data(), used);
  }
  size_t Pending() const { return m_used; }

 protected:
  // May throw; the bytes handed over count as taken either way.
  virtual void Write(const uint8_t* data, size_t size) = 0;

 private:
  std::span<uint8_t> m_buffer;
  size_t m_used = 0;  // bytes of m_buffer waiting for Write()
};

// Encodes one file at a time: Start(), Put() every byte, Finish(). The tables
// (code table with its lookup index, the free list and the runs: about 300 KB) are
// obtained by the constructor, which throws std::bad_alloc when that is not
// possible, and are reset by every Start(). Not thread-safe; one file at a time.
class ShrinkEncoder {
 public:
  ShrinkEncoder();
  ~ShrinkEncoder();
  ShrinkEncoder(const ShrinkEncoder&) = delete;
  ShrinkEncoder& operator=(const ShrinkEncoder&) = delete;

  // Begins a file. `sink` receives the output and must outlive Finish().
  void Start(ByteSink& sink);
  // REQUIRES: Start() was called and Finish() not yet.
  void Put(uint8_t byte);
  void Put(const uint8_t* data, size_t size);
  // Writes the last code and pads the last byte with zero bits; an empty file
  // gives no output. Does not drain the sink.
  void Finish();

  // Widths and clears so far in this file, for tests and benchmarks.
  int Width() const { return m_width; }
  int PartialClears() const { return m_partialClears; }

 private:
  struct Tables;

  void Add(int prefix, uint8_t byte, uint32_t emptySlot);
  int RunCode(uint8_t byte, uint32_t length) const;
  void IndexInsert(uint32_t key, int code);
  void IndexErase(int code);
  void PartialClear();
  void PutSlow(uint8_t byte);
  void WriteCode(int code);

  std::unique_ptr<Tables> m_tables;
  ByteSink* m_sink = nullptr;  // output of the current file
  bool m_firstByte = true;     // no byte of the file seen yet
  bool m_tableFull = false;    // every code 257..8191 is assigned
  int m_nextFree = 0;          // 257..8192; the next code is free-list slot m_nextFree - 257
  int m_width = 9;             // current code width in bits, 9..13
  int m_maxCode = 511;         // largest code of the current width
  int m_current = 0;           // code of the longest string matched so far
  uint8_t m_runByte = 0;       // with m_runLength > 0: the string matched so far is this byte
  uint32_t m_runLength = 0;    // repeated this many times; its code not looked up yet
  uint32_t m_bitBuffer = 0;    // bits not yet passed to the sink, lowest first
  int m_bitCount = 0;          // number of valid bits in m_bitBuffer (< 8 between codes)
  int m_partialClears = 0;     // 256,2 sequences written in this file
};

}  // namespace rv
