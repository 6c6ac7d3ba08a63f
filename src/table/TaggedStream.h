// Buffered writer and reader of tagged values (see table/TableFormat.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/LittleEndian.h"
#include "table/Stream.h"

namespace rv {

class TaggedWriter {
 public:
  // REQUIRES: `stream` outlives the writer. The buffer is `bufferSize` bytes,
  // at least 16384, and no less than 256 KB, so that the stream sees large
  // writes only.
  TaggedWriter(TStream& stream, int bufferSize);
  // Flushes what is left; a failure there is lost, so call Close() to see it.
  ~TaggedWriter();
  TaggedWriter(const TaggedWriter&) = delete;
  TaggedWriter& operator=(const TaggedWriter&) = delete;

  void WriteSignature();
  void WriteInteger(int32_t value);
  void WriteBoolean(bool value) { PutByte(value ? 0x09 : 0x08); }
  void WriteFloat(double value);
  void WriteText(std::string_view text) {
    if (text.size() <= 255 && m_buffer.size() - m_used >= text.size() + 2) {
      uint8_t* at = m_buffer.data() + m_used;  // the common case: a short text that fits
      at[0] = 0x06;
      at[1] = static_cast<uint8_t>(text.size());
      std::memcpy(at + 2, text.data(), text.size());
      m_used += text.size() + 2;
      return;
    }
    WriteTextSlow(text);
  }
  void WriteListBegin() { PutByte(0x01); }
  void WriteListEnd() { PutByte(0x00); }

  // For a caller that encodes values itself: room for `count` bytes in the
  // buffer (written out first if it has less), or null when the buffer is
  // smaller than that. Commit() takes the end of what was stored there.
  uint8_t* Reserve(size_t count) {
    if (m_buffer.size() - m_used < count) {
      if (count > m_buffer.size()) return nullptr;
      FlushBuffer();
    }
    return m_buffer.data() + m_used;
  }
  void Commit(uint8_t* end) { m_used = static_cast<size_t>(end - m_buffer.data()); }

  // Encodes an integer at `at` (2, 3 or 5 bytes) and returns its end.
  static uint8_t* PutInteger(uint8_t* at, int32_t value) {
    if (value >= -128 && value <= 127) {
      at[0] = 0x02;
      at[1] = static_cast<uint8_t>(value);
      return at + 2;
    }
    if (value >= -32768 && value <= 32767) {
      at[0] = 0x03;
      le::Put(std::span(at, 3), 1, static_cast<uint16_t>(value));
      return at + 3;
    }
    at[0] = 0x04;
    le::Put(std::span(at, 5), 1, static_cast<uint32_t>(value));
    return at + 5;
  }
  // Writes the buffer out; throws the stream's write error.
  void Close();

 private:
  void PutByte(uint8_t byte) {
    if (m_used == m_buffer.size()) FlushBuffer();
    m_buffer[m_used++] = byte;
  }
  void PutBytes(const void* data, size_t count);
  void WriteTextSlow(std::string_view text);
  void FlushBuffer();

  TStream& m_stream;
  std::vector<uint8_t> m_buffer;
  size_t m_used = 0;  // bytes of m_buffer waiting to be written
  bool m_closed = false;
};

class TaggedReader {
 public:
  // REQUIRES: `stream` outlives the reader. The buffer is at least 16384 bytes.
  TaggedReader(TStream& stream, int bufferSize);
  // Gives back the bytes read ahead (see Close()).
  ~TaggedReader();
  TaggedReader(const TaggedReader&) = delete;
  TaggedReader& operator=(const TaggedReader&) = delete;

  // "Invalid stream format" unless the next 4 bytes are "TPF0".
  void ReadSignature();
  int32_t ReadInteger() {
    if (m_end - m_next >= 2 && m_buffer[m_next] == 0x02) {  // the common small integer
      const auto value = static_cast<int8_t>(m_buffer[m_next + 1]);
      m_next += 2;
      return value;
    }
    return ReadIntegerSlow();
  }
  // One byte: true only for the tag 0x09; never fails but at the end of the stream.
  bool ReadBoolean() { return GetByte() == 0x09; }
  double ReadFloat();
  // The text's bytes; the view stays valid until the next read.
  std::string_view ReadText() {
    if (m_end - m_next >= 257 && m_buffer[m_next] == 0x06) {  // a short text, all buffered
      const size_t length = m_buffer[m_next + 1];
      const char* start = reinterpret_cast<const char*>(m_buffer.data() + m_next + 2);
      m_next += 2 + length;
      return {start, length};
    }
    return ReadTextSlow();
  }
  void ReadListBegin();
  void ReadListEnd();
  bool EndOfList() { return NextTag() == 0x00; }
  uint8_t NextTag();

  // Position in the stream just after the last value consumed.
  int64_t Position() const { return m_streamPosition - static_cast<int64_t>(m_end - m_next); }
  // Seeks the stream back to Position(); called by the destructor too.
  void Close();

 private:
  uint8_t GetByte() {
    if (m_next == m_end) Fill(1);
    return m_buffer[m_next++];
  }
  // Makes `count` bytes available at m_next or throws "Stream read error".
  // REQUIRES: count <= buffer size.
  void Fill(size_t count);
  // The little-endian T at m_next, consumed; "Stream read error" when the
  // stream ends first.
  template <class T>
  T Take() {
    Fill(sizeof(T));
    const auto value = le::GetOr0<T>(std::span(m_buffer).subspan(m_next, m_end - m_next));
    m_next += sizeof(T);
    return value;
  }
  std::string_view ReadTextSlow();
  int32_t ReadIntegerSlow();
  void CheckValue(uint8_t tag);
  void SkipValue();
  void SkipBytes(uint64_t count);
  int64_t Remaining() const { return m_streamSize - Position(); }

  TStream& m_stream;
  std::vector<uint8_t> m_buffer;
  size_t m_next = 0;             // next unconsumed byte of m_buffer
  size_t m_end = 0;              // end of the valid bytes of m_buffer
  int64_t m_streamPosition = 0;  // stream position at m_buffer[m_end]
  int64_t m_streamSize = 0;      // size of the stream when the reader opened
  std::string m_longText;        // holds texts longer than the buffer
  bool m_closed = false;
};

}  // namespace rv
