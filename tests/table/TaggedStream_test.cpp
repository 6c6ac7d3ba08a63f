/*
 * Checks the tagged stream format against exact bytes. TaggedWriter output is compared with
 * hand-written byte strings, and the same bytes are fed back to TaggedReader. Reader failures are
 * matched by their message text. The 10-byte extended float conversion is checked on known
 * encodings, on random doubles and on rounding edges. Each case builds its own TMemoryStream, so
 * no state passes between tests.
 */
#include "table/TaggedStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "TestSupport.h"
#include "base/Exception.h"
#include "table/Extended.h"

namespace rv {
namespace {

using test::Bytes;

// Runs `write` on a fresh writer over a memory stream and returns the bytes it produced. The
// writer is closed and leaves its inner scope before the stream is read, so nothing it still holds
// back is missing from the result.
template <class Write>
std::string Written(Write write) {
  TMemoryStream stream;
  {
    TaggedWriter writer(stream, 0);
    write(writer);
    writer.Close();
  }
  return stream.Bytes();
}

TEST(TaggedWriter, IntegersTakeTheSmallestTag) {
  // Each value sits at a boundary. 127 and -128 are the last values with the one-byte tag 0x02.
  // 128 and -129 need tag 0x03, low byte first, so 128 gives 80 00. 32768 and -32769 need the
  // four-byte tag 0x04.
  const struct {
    int32_t value;
    std::string bytes;
  } cases[] = {
      {127, Bytes({0x02, 0x7F})},         {128, Bytes({0x03, 0x80, 0x00})},
      {-128, Bytes({0x02, 0x80})},        {-129, Bytes({0x03, 0x7F, 0xFF})},
      {32767, Bytes({0x03, 0xFF, 0x7F})}, {32768, Bytes({0x04, 0x00, 0x80, 0x00, 0x00})},
      {251, Bytes({0x03, 0xFB, 0x00})},   {-32769, Bytes({0x04, 0xFF, 0x7F, 0xFF, 0xFF})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written([&](TaggedWriter& w) { w.WriteInteger(c.value); }), c.bytes) << c.value;
    TMemoryStream in(c.bytes);
    TaggedReader reader(in, 0);
    EXPECT_EQ(reader.ReadInteger(), c.value);
  }
}

TEST(TaggedWriter, TextsBooleansAndLists) {
  EXPECT_EQ(Written([](TaggedWriter& w) { w.WriteText(""); }), Bytes({0x06, 0x00}));
  EXPECT_EQ(Written([](TaggedWriter& w) {
              w.WriteBoolean(true);
              w.WriteBoolean(false);
            }),
            Bytes({0x09, 0x08}));
  EXPECT_EQ(Written([](TaggedWriter& w) {
              w.WriteListBegin();
              w.WriteListEnd();
            }),
            Bytes({0x01, 0x00}));
  // 255 is the longest text a one-byte length holds. At 256 the writer switches to tag 0x0C with a
  // four-byte little-endian length, 00 01 00 00.
  const std::string t255(255, 'a'), t256(256, 'b');
  EXPECT_EQ(Written([&](TaggedWriter& w) { w.WriteText(t255); }), Bytes({0x06, 0xFF}) + t255);
  EXPECT_EQ(Written([&](TaggedWriter& w) { w.WriteText(t256); }),
            Bytes({0x0C, 0x00, 0x01, 0x00, 0x00}) + t256);
  // A text longer than the buffer goes through in pieces and reads back whole.
  const std::string big(100000, 'z');
  // The integer after the long text checks that the reader stops exactly at the text's last byte.
  TMemoryStream in(Written([&](TaggedWriter& w) {
    w.WriteText(big);
    w.WriteInteger(7);
  }));
  TaggedReader reader(in, 0);
  EXPECT_EQ(reader.ReadText(), big);
  EXPECT_EQ(reader.ReadInteger(), 7);
}

TEST(TaggedReader, ReadingRules) {
  TMemoryStream in(Bytes({0x07, 0x09, 0x00, 0x02, 0x05, 0x01}));
  TaggedReader reader(in, 0);
  EXPECT_FALSE(reader.ReadBoolean());  // any byte but 09 is false
  EXPECT_TRUE(reader.ReadBoolean());
  EXPECT_TRUE(reader.EndOfList());  // looks without consuming
  EXPECT_FALSE(reader.ReadBoolean());
  EXPECT_EQ(reader.ReadFloat(), 5.0);  // an integer where a float is expected
  reader.ReadListBegin();
}

TEST(TaggedReader, Errors) {
  // Input that ends too soon fails with "Stream read error". A tag of the wrong kind fails with
  // "Invalid property value". For example, {03, 01} announces a two-byte integer but holds only
  // one byte.
  const struct {
    std::string bytes;
    std::function<void(TaggedReader&)> read;
    std::string message;
  } cases[] = {
      {"", [](TaggedReader& r) { r.ReadSignature(); }, "Stream read error"},
      {"TPF1", [](TaggedReader& r) { r.ReadSignature(); }, "Invalid stream format"},
      {Bytes({0x06, 0x01, 'a'}), [](TaggedReader& r) { r.ReadInteger(); },
       "Invalid property value"},
      {Bytes({0x02, 0x01}), [](TaggedReader& r) { r.ReadText(); }, "Invalid property value"},
      {Bytes({0x02, 0x01}), [](TaggedReader& r) { r.ReadListBegin(); }, "Invalid property value"},
      {Bytes({0x01}), [](TaggedReader& r) { r.ReadListEnd(); }, "Stream read error"},
      {Bytes({0x03, 0x01}), [](TaggedReader& r) { r.ReadInteger(); }, "Stream read error"},
      {Bytes({0x06, 0x05, 'a'}), [](TaggedReader& r) { r.ReadText(); }, "Stream read error"},
      {Bytes({0x05, 1, 2, 3}), [](TaggedReader& r) { r.ReadFloat(); }, "Stream read error"},
      {"", [](TaggedReader& r) { r.ReadBoolean(); }, "Stream read error"},
  };
  for (const auto& c : cases) {
    TMemoryStream in(c.bytes);
    TaggedReader reader(in, 0);
    try {
      c.read(reader);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const EReadError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(TaggedReader, HugeLengthFailsWithoutAllocating) {
  // A long text claiming 4 GB in a 1 KB stream.
  std::string bytes = Bytes({0x0C, 0xFF, 0xFF, 0xFF, 0xFF}) + std::string(1019, 'x');
  // The stream holds 5 + 1019 = 1024 bytes, but the length claims 4294967295. The read must fail
  // with the plain read error rather than by reserving that much memory first.
  TMemoryStream in(bytes);
  TaggedReader reader(in, 0);
  EXPECT_THROW(
      {
        try {
          reader.ReadText();
        } catch (const EReadError& e) {
          EXPECT_STREQ(e.what(), "Stream read error");
          throw;
        }
      },
      EReadError);
}

TEST(TaggedReader, DeeplyNestedListIsSkippedWithoutRecursion) {
  // A list where an integer is expected is skipped before failing.
  std::string bytes(1000000, '\x01');
  // One million 0x01 bytes open nested lists and one million 0x00 bytes close them, a depth at
  // which a recursive skip would exhaust the stack. The second ReadInteger returning 42 shows that
  // the skip stopped right after the last list end.
  bytes += std::string(1000000, '\x00') + Bytes({0x02, 0x2A});
  TMemoryStream in(bytes);
  TaggedReader reader(in, 0);
  EXPECT_THROW(reader.ReadInteger(), EReadError);
  EXPECT_EQ(reader.ReadInteger(), 42);
}

TEST(TaggedReader, CloseGivesBackWhatWasReadAhead) {
  TMemoryStream in(Bytes({0x02, 0x01, 0x02, 0x02, 0x02, 0x03}));
  {
    TaggedReader reader(in, 0);
    EXPECT_EQ(reader.ReadInteger(), 1);
  }
  // The reader may have buffered bytes beyond what it consumed. Once it is destroyed, the stream
  // must be back at 2, just past the one integer read.
  EXPECT_EQ(in.Position(), 2);
}

TEST(Extended, KnownEncodings) {
  const struct {
    double value;
    std::string bytes;
  } cases[] = {
      {1.0, Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})},
      {-2.0, Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0})},
      {0.0, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {0.5, Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x3F})},
      {std::numeric_limits<double>::infinity(), Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F})},
      {std::numeric_limits<double>::denorm_min(),
       Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xCD, 0x3B})},  // 2^-1074
  };
  // Both directions are checked for each case, so an encoding that reads back correctly but has
  // different bytes still fails.
  for (const auto& c : cases) {
    const Extended80 e = DoubleToExtended(c.value);
    EXPECT_EQ(std::string(e.begin(), e.end()), c.bytes) << c.value;
    EXPECT_EQ(ExtendedToDouble(e), c.value);
  }
}

TEST(Extended, RoundTripsEveryDoubleKind) {
  const test::TestSeed seed;
  std::mt19937_64 random(seed);
  for (int i = 0; i < 200000; ++i) {
    // Random 64-bit patterns cover normal and subnormal doubles of both signs. Comparing bit
    // patterns also tells -0.0 apart from 0.0.
    const double d = std::bit_cast<double>(random());
    // NaNs are left out of the bitwise check. The check after the loop only asks that a NaN comes
    // back as some NaN.
    if (std::isnan(d)) continue;
    ASSERT_EQ(std::bit_cast<uint64_t>(ExtendedToDouble(DoubleToExtended(d))),
              std::bit_cast<uint64_t>(d));
  }
  EXPECT_TRUE(std::isnan(ExtendedToDouble(DoubleToExtended(std::nan("")))));
}

// Places the significand into bytes 0 to 7, low byte first, and the 16-bit `top` into bytes 8 and
// 9, low byte first.
Extended80 Make(uint64_t significand, uint16_t top) {
  Extended80 e;
  for (int i = 0; i < 8; ++i) e[i] = static_cast<uint8_t>(significand >> (8 * i));
  e[8] = static_cast<uint8_t>(top);
  e[9] = static_cast<uint8_t>(top >> 8);
  return e;
}

TEST(Extended, RoundsToNearestEven) {
  // `one` is the explicit integer bit, and with exponent 0x3FFF the value is 1.0. The significand
  // has 64 bits against the double's 53, so the lowest 11 are dropped. Bit 10 is therefore half a
  // unit in the last place, which is 2^-53 at 1.0.
  const uint64_t one = uint64_t{1} << 63;
  // 1 + 2^-53 is halfway between 1 and the next double: ties to the even 1.
  EXPECT_EQ(ExtendedToDouble(Make(one | (uint64_t{1} << 10), 0x3FFF)), 1.0);
  // 1 + 3 * 2^-53 is halfway with an odd lower neighbour: rounds up.
  EXPECT_EQ(ExtendedToDouble(Make(one | (uint64_t{3} << 10), 0x3FFF)), 1.0 + 4 * 0x1p-53);
  // Just above halfway rounds up.
  EXPECT_EQ(ExtendedToDouble(Make(one | (uint64_t{1} << 10) | 1, 0x3FFF)), 1.0 + 0x1p-52);
  // Largest finite extended overflows to infinity; tiny values underflow to 0.
  EXPECT_TRUE(std::isinf(ExtendedToDouble(Make(~uint64_t{0}, 0x7FFE))));
  // Exponent field 1 puts the value near 2^-16382, far below half the smallest subnormal, so it
  // rounds to zero.
  EXPECT_EQ(ExtendedToDouble(Make(one, 1)), 0.0);
  // Half the smallest subnormal is a tie and goes to 0; a bit more goes to it.
  EXPECT_EQ(ExtendedToDouble(Make(one, 16383 - 1075)), 0.0);
  EXPECT_EQ(ExtendedToDouble(Make(one | 1, 16383 - 1075)), 0x1p-1074);
  // 1/3 in extended precision reads as the double nearest to 1/3.
  EXPECT_EQ(ExtendedToDouble(Make(0xAAAAAAAAAAAAAAABull, 0x3FFD)), 1.0 / 3.0);
  // An unnormal (integer bit clear) is taken by its value.
  EXPECT_EQ(ExtendedToDouble(Make(one >> 1, 0x3FFF)), 0.5);
}

}  // namespace
}  // namespace rv
