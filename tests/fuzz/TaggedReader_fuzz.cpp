// The tagged value reader on its own.
//
// Input: one plan byte, then the stream. The reader is opened at an offset of
// the stream (plan bits 4-7) and reads value after value, each by the kind its
// tag announces, except that every n-th read (n = plan bits 0-3, 0: never) asks
// for another kind, so that the refusals and the skipping of the wrong value run
// too. The first failure ends the walk, as it ends a load.
//
// Beyond "no crash": the position only moves forward and never past the end,
// closing leaves the stream just after the last value consumed, and the values
// read come back the same through the writer and the reader.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/Exception.h"
#include "table/Stream.h"
#include "table/TableFormat.h"
#include "table/TaggedStream.h"

namespace {

using namespace rv;

enum class Kind { kSignature, kListBegin, kListEnd, kInteger, kFloat, kText, kBoolean };
constexpr int kKindCount = 7;

struct Value {
  Kind kind = Kind::kBoolean;
  int32_t integer = 0;
  double number = 0;
  std::string text;
  bool flag = false;
};

Kind KindForTag(uint8_t tag, bool integerAsFloat) {
  using namespace format;
  switch (tag) {
    case kTagEndOfList:
      return Kind::kListEnd;
    case kTagList:
      return Kind::kListBegin;
    case kTagInt8:
    case kTagInt16:
    case kTagInt32:
      return integerAsFloat ? Kind::kFloat : Kind::kInteger;
    case kTagExtended:
      return Kind::kFloat;
    case kTagString:
    case kTagLongString:
      return Kind::kText;
    default:
      return Kind::kBoolean;  // consumes any byte
  }
}

Value Read(TaggedReader& reader, Kind kind) {
  Value value;
  value.kind = kind;
  switch (kind) {
    case Kind::kSignature:
      reader.ReadSignature();
      break;
    case Kind::kListBegin:
      reader.ReadListBegin();
      break;
    case Kind::kListEnd:
      reader.ReadListEnd();
      break;
    case Kind::kInteger:
      value.integer = reader.ReadInteger();
      break;
    case Kind::kFloat:
      value.number = reader.ReadFloat();
      break;
    case Kind::kText:
      value.text = std::string(reader.ReadText());
      break;
    case Kind::kBoolean:
      value.flag = reader.ReadBoolean();
      break;
  }
  return value;
}

void Write(TaggedWriter& writer, const Value& value) {
  switch (value.kind) {
    case Kind::kSignature:
      writer.WriteSignature();
      break;
    case Kind::kListBegin:
      writer.WriteListBegin();
      break;
    case Kind::kListEnd:
      writer.WriteListEnd();
      break;
    case Kind::kInteger:
      writer.WriteInteger(value.integer);
      break;
    case Kind::kFloat:
      writer.WriteFloat(value.number);
      break;
    case Kind::kText:
      writer.WriteText(value.text);
      break;
    case Kind::kBoolean:
      writer.WriteBoolean(value.flag);
      break;
  }
}

bool SameNumber(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;  // keeps the sign of zero apart
}

bool Same(const Value& a, const Value& b) {
  return a.kind == b.kind && a.integer == b.integer && SameNumber(a.number, b.number) &&
         a.text == b.text && a.flag == b.flag;
}

// Writes the values and reads them back by the same kinds.
void CheckRoundTrip(const std::vector<Value>& values) {
  TMemoryStream stream;
  {
    TaggedWriter writer(stream, format::kMinBufferSize);
    for (const Value& value : values) Write(writer, value);
    writer.Close();
  }
  stream.SetPosition(0);
  TaggedReader reader(stream, format::kMinBufferSize);
  for (const Value& value : values) {
    Value back;
    try {
      back = Read(reader, value.kind);
    } catch (const Exception& error) {
      fuzz::Fail(std::string("a written value does not read back: ") + error.what());
    }
    if (!Same(back, value)) fuzz::Fail("a value changed through the writer and the reader");
  }
  reader.Close();
  if (stream.Position() != stream.Size()) fuzz::Fail("the written values left bytes unread");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int period = data[0] & 0x0F;
  const int offset = data[0] >> 4;
  TMemoryStream stream(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const int64_t start = std::min<int64_t>(offset, stream.Size());
  stream.SetPosition(start);

  std::vector<Value> values;
  int64_t consumed = start;  // the reader's position after the last value it gave
  {
    TaggedReader reader(stream, format::kMinBufferSize);
    int reads = 0;
    try {
      // A stream that starts with the signature has it read as such.
      const std::string_view rest(reinterpret_cast<const char*>(data + 1 + start),
                                  static_cast<size_t>(stream.Size() - start));
      Kind kind = rest.starts_with(format::kSignature) ? Kind::kSignature : Kind::kBoolean;
      for (;;) {
        if (kind != Kind::kSignature) {
          const uint8_t tag = reader.NextTag();
          kind = KindForTag(tag, (++reads & 1) != 0);
          if (period != 0 && reads % period == 0)
            kind = static_cast<Kind>(1 + (static_cast<int>(kind) % (kKindCount - 1)));
        }
        values.push_back(Read(reader, kind));
        kind = Kind::kBoolean;
        const int64_t position = reader.Position();
        if (position <= consumed || position > stream.Size())
          fuzz::Fail("the reader's position did not move forward within the stream");
        consumed = position;
      }
    } catch (const Exception&) {
      // The end of the stream or a refused value (skipped first): what a load stops at.
      consumed = reader.Position();
      if (consumed > stream.Size()) fuzz::Fail("a failed read left the reader past the end");
    }
    reader.Close();
    if (stream.Position() != consumed)
      fuzz::Fail("closing the reader did not leave the stream after the last value");
  }
  CheckRoundTrip(values);
  return 0;
}
