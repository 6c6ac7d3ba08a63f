/*
 * Buffers the tagged value encoding over a TStream. The writer gathers tags and payloads in one
 * vector and passes it to the stream when it is full or on flush. The reader pulls stream chunks
 * into a vector and consumes them from m_next up to m_end. Small integers and short texts take
 * inline fast paths in the header, and the Slow methods here handle every other case. On an
 * unexpected tag the reader skips that whole value before raising, and Close seeks the stream back
 * over bytes it read ahead but did not consume.
 */
#include "table/TaggedStream.h"

#include <algorithm>
#include <cstring>

#include "base/Exception.h"
#include "base/LittleEndian.h"
#include "table/Extended.h"
#include "table/TableFormat.h"

namespace rv {

using namespace format;

namespace {

[[noreturn]] void ReadError() { Raise<EReadError>("Stream read error"); }
[[noreturn]] void PropertyError() { Raise<EReadError>("Invalid property value"); }

// A requested size below kMinBufferSize is raised to it: 4096 gives 16384, while 65536 stays
// 65536.
size_t BufferBytes(int bufferSize) {
  return static_cast<size_t>(std::max(bufferSize, kMinBufferSize));
}

// The writer hands the stream blocks of at least this size: a file written in
// 16 KB pieces spends more on the system calls than on the encoding.
constexpr size_t kMinWriteBlock = 256 * 1024;

}  // namespace

// ---------------------------------------------------------------- writer

TaggedWriter::TaggedWriter(TStream& stream, int bufferSize)
    : m_stream(stream), m_buffer(std::max(BufferBytes(bufferSize), kMinWriteBlock)) {}

// Close sets m_closed before it flushes, so a Close that failed is not retried here.
TaggedWriter::~TaggedWriter() {
  if (m_closed) return;
  try {
    FlushBuffer();
  } catch (const Exception&) {  // the failure that unwinds us is the one to report
  }
}

void TaggedWriter::Close() {
  m_closed = true;
  FlushBuffer();
}

// m_used is cleared before Write, so if Write throws, those bytes are dropped rather than sent
// again by a later flush.
void TaggedWriter::FlushBuffer() {
  const size_t used = m_used;
  m_used = 0;
  m_stream.Write(m_buffer.data(), used);
}

// The buffer is flushed only when it is full, so a large payload goes out in buffer-sized pieces.
// For example, 300 KB into an empty 256 KB buffer fills it, flushes it, then keeps the last 44 KB.
void TaggedWriter::PutBytes(const void* data, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (count > 0) {
    if (m_used == m_buffer.size()) FlushBuffer();
    const size_t n = std::min(count, m_buffer.size() - m_used);
    std::memcpy(m_buffer.data() + m_used, bytes, n);
    m_used += n;
    bytes += n;
    count -= n;
  }
}

void TaggedWriter::WriteSignature() { PutBytes(kSignature.data(), kSignature.size()); }

// Five bytes hold the longest encoding, a tag plus 4 bytes, and only the prefix that PutInteger
// used is written.
void TaggedWriter::WriteInteger(int32_t value) {
  uint8_t bytes[5];
  PutBytes(bytes, static_cast<size_t>(PutInteger(bytes, value) - bytes));
}

// Always 11 bytes are written, even for whole numbers: the tag and the 10-byte extended value.
void TaggedWriter::WriteFloat(double value) {
  PutByte(kTagExtended);
  const Extended80 bytes = DoubleToExtended(value);
  PutBytes(bytes.data(), bytes.size());
}

// This is reached for texts longer than 255 bytes or ones that do not fit in the buffer's free
// space. A short text still gets the 1-byte length form.
void TaggedWriter::WriteTextSlow(std::string_view text) {
  if (text.size() <= 255) {
    const uint8_t head[2] = {kTagString, static_cast<uint8_t>(text.size())};
    PutBytes(head, 2);
  } else {
    if (text.size() > UINT32_MAX) Raise<EWriteError>("Stream write error");
    uint8_t head[5] = {kTagLongString};
    // The 4-byte length goes little-endian right after the tag byte.
    le::Put(std::span(head), 1, static_cast<uint32_t>(text.size()));
    PutBytes(head, sizeof head);
  }
  PutBytes(text.data(), text.size());
}

// ---------------------------------------------------------------- reader

TaggedReader::TaggedReader(TStream& stream, int bufferSize)
    : m_stream(stream), m_buffer(BufferBytes(bufferSize)) {
  // These are cached so that Position and Remaining need no stream calls.
  m_streamPosition = stream.Position();
  m_streamSize = stream.Size();
}

TaggedReader::~TaggedReader() {
  if (!m_closed) Close();
}

void TaggedReader::Close() {
  m_closed = true;
  // The stream sits past Position() only when unconsumed bytes are buffered. Seeking back lets the
  // stream's next user start right after the last value read.
  if (m_end != m_next) m_stream.Seek(Position(), SeekOrigin::Begin);
  m_streamPosition = Position();
  m_next = m_end = 0;
}

void TaggedReader::Fill(size_t count) {
  const size_t have = m_end - m_next;
  if (have >= count) return;
  // Compacting makes room at the end. For example, with 4 bytes left at 16380 and a request for
  // 10, those bytes move to 0 and reads fill from 4.
  if (m_next > 0) {  // move what is left to the front
    std::memmove(m_buffer.data(), m_buffer.data() + m_next, have);
    m_next = 0;
    m_end = have;
  }
  while (m_end < count) {
    const size_t got = m_stream.Read(m_buffer.data() + m_end, m_buffer.size() - m_end);
    if (got == 0) ReadError();
    m_end += got;
    m_streamPosition += static_cast<int64_t>(got);
  }
}

uint8_t TaggedReader::NextTag() {
  Fill(1);
  return m_buffer[m_next];
}

void TaggedReader::ReadSignature() {
  Fill(kSignature.size());
  if (std::memcmp(m_buffer.data() + m_next, kSignature.data(), kSignature.size()) != 0)
    Raise<EReadError>("Invalid stream format");
  m_next += kSignature.size();
}

int32_t TaggedReader::ReadIntegerSlow() {
  const uint8_t tag = GetByte();
  switch (tag) {
    case kTagInt8:
      return static_cast<int8_t>(GetByte());
    case kTagInt16:
      return static_cast<int16_t>(Take<uint16_t>());
    case kTagInt32:
      return static_cast<int32_t>(Take<uint32_t>());
    default:
      // Stepping back onto the tag lets SkipValue consume the whole wrong value, so the reader
      // ends past it when the error propagates.
      --m_next;
      SkipValue();
      PropertyError();
  }
}

// An integer tag is accepted and widened to double here.
double TaggedReader::ReadFloat() {
  if (NextTag() != kTagExtended) return ReadInteger();
  Fill(11);
  Extended80 bytes;
  std::memcpy(bytes.data(), m_buffer.data() + m_next + 1, bytes.size());
  m_next += 11;
  return ExtendedToDouble(bytes);
}

std::string_view TaggedReader::ReadTextSlow() {
  const uint8_t tag = GetByte();
  uint64_t length;
  if (tag == kTagString) {
    length = GetByte();
  } else if (tag == kTagLongString) {
    length = Take<uint32_t>();
  } else {
    --m_next;
    SkipValue();
    PropertyError();
  }
  // A length that the stream cannot hold is refused before anything is allocated.
  if (static_cast<int64_t>(length) > Remaining()) ReadError();
  const auto n = static_cast<size_t>(length);
  // A text that fits in the buffer is returned as a view into it. Longer ones go into m_longText,
  // first from the buffered bytes and then straight from the stream.
  if (n <= m_buffer.size()) {
    Fill(n);
    const char* start = reinterpret_cast<const char*>(m_buffer.data() + m_next);
    m_next += n;
    return {start, n};
  }
  m_longText.resize(n);
  size_t copied = std::min(n, m_end - m_next);
  std::memcpy(m_longText.data(), m_buffer.data() + m_next, copied);
  m_next += copied;
  while (copied < n) {
    const size_t got = m_stream.Read(m_longText.data() + copied, n - copied);
    if (got == 0) ReadError();
    copied += got;
    m_streamPosition += static_cast<int64_t>(got);
  }
  return m_longText;
}

void TaggedReader::CheckValue(uint8_t tag) {
  // The tag is only peeked, so on a mismatch SkipValue removes that whole value before raising.
  if (NextTag() != tag) {
    SkipValue();
    PropertyError();
  }
  ++m_next;
}

void TaggedReader::ReadListBegin() { CheckValue(kTagList); }
void TaggedReader::ReadListEnd() { CheckValue(kTagEndOfList); }

void TaggedReader::SkipBytes(uint64_t count) {
  // A length beyond the rest of the stream fails at once instead of reading to the end.
  if (static_cast<int64_t>(count) > Remaining()) ReadError();
  while (count > 0) {
    if (m_next == m_end) Fill(1);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, m_end - m_next));
    m_next += n;
    count -= n;
  }
}

// Skips one value; a list is skipped with everything up to its end, without
// recursion, so deeply nested garbage cannot exhaust the stack.
void TaggedReader::SkipValue() {
  // depth counts the lists still open, and a lone end-of-list at depth 0 counts as one value. For
  // example, list, int8 5, end-of-list goes to depth 1, skips 1 byte, returns to 0 and stops after
  // 4 bytes.
  uint64_t depth = 0;
  do {
    const uint8_t tag = GetByte();
    switch (tag) {
      case kTagEndOfList:
        if (depth > 0) --depth;
        break;
      case kTagList:
        ++depth;
        break;
      case kTagInt8:
        SkipBytes(1);
        break;
      case kTagInt16:
        SkipBytes(2);
        break;
      case kTagInt32:
        SkipBytes(4);
        break;
      case kTagExtended:
        SkipBytes(10);
        break;
      case kTagString:
        SkipBytes(GetByte());
        break;
      case kTagLongString:
        SkipBytes(Take<uint32_t>());
        break;
      default:
        break;  // booleans and tags without payload
    }
  } while (depth > 0);
}

}  // namespace rv
