#include "report/Shrink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "ShrinkReference.h"
#include "TestSupport.h"

namespace rv::test {
namespace {

// Collects the output in a string, through a buffer the test owns.
class OwnedBufferSink : public ByteSink {
 public:
  OwnedBufferSink(std::vector<uint8_t>& buffer, std::string& out) : ByteSink(buffer), m_out(out) {}

 protected:
  void Write(const uint8_t* data, size_t size) override {
    m_out.append(reinterpret_cast<const char*>(data), size);
  }

 private:
  std::string& m_out;
};

std::string Shrink(ShrinkEncoder& encoder, const std::string& input, bool byteByByte = false,
                   size_t bufferSize = 10240) {
  std::vector<uint8_t> buffer(bufferSize);
  std::string out;
  OwnedBufferSink sink(buffer, out);
  encoder.Start(sink);
  const auto* data = reinterpret_cast<const uint8_t*>(input.data());
  if (byteByByte) {
    for (size_t i = 0; i < input.size(); ++i) encoder.Put(data[i]);
  } else {
    encoder.Put(data, input.size());
  }
  encoder.Finish();
  sink.Drain();
  return out;
}

std::string Shrink(const std::string& input) {
  ShrinkEncoder encoder;
  return Shrink(encoder, input);
}

TEST(ShrinkTest, KnownByteVectors) {
  const struct {
    std::string input;
    std::string output;
  } cases[] = {
      {"", ""},
      {"A", Bytes({0x41, 0x00})},
      {"abc", Bytes({0x61, 0xC4, 0x8C, 0x01})},   // 97, 98, 99 at 9 bits
      {"aaaa", Bytes({0x61, 0x02, 0x86, 0x01})},  // 97, 257, 97
  };
  for (const auto& c : cases) EXPECT_EQ(Shrink(c.input), c.output) << "input " << c.input;
}

// Codes widen right after the codes 511, 1023, 2047 and 4095 were added, and
// the table first fills with the addition of 8191: the first 256,2 follows the
// code after it.
TEST(ShrinkTest, ControlCodesComeWhereTheCodeCountSaysAtTheRightWidths) {
  std::mt19937 rng(7);
  const std::string input = RandomBytes(rng, 40000);
  ShrinkEncoder encoder;
  const std::string output = Shrink(encoder, input);
  ShrinkTrace trace;
  ASSERT_EQ(Unshrink(output, input.size(), &trace), input);
  ASSERT_GE(trace.controls.size(), 5u);
  const ShrinkTrace::Control expected[] = {{1, 9, 511 - 256},
                                           {1, 10, 1023 - 256},
                                           {1, 11, 2047 - 256},
                                           {1, 12, 4095 - 256},
                                           {2, 13, 8191 - 256 + 1}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(trace.controls[i].kind, expected[i].kind) << i;
    EXPECT_EQ(trace.controls[i].width, expected[i].width) << i;
    EXPECT_EQ(trace.controls[i].afterCode, expected[i].afterCode) << i;
  }
  for (size_t i = 4; i < trace.controls.size(); ++i) EXPECT_EQ(trace.controls[i].kind, 2);
  EXPECT_EQ(encoder.Width(), 13);
  EXPECT_EQ(encoder.PartialClears(), static_cast<int>(trace.controls.size()) - 4);
}

// The encoder must give exactly the bytes of the rules (ReferenceShrink), and a
// decoder that follows the application note must give the input back.
TEST(ShrinkTest, SameBytesAsTheRulesAndDecodesBack) {
  const TestSeed seed;
  std::mt19937 rng(seed);
  std::vector<std::pair<std::string, std::string>> inputs = {
      {"random", RandomBytes(rng, 200000)},
      {"four letters", RandomBytes(rng, 300000, 4)},
      {"two letters", RandomBytes(rng, 300000, 2)},
      {"text", WordText(rng, 400000)},
      {"run", std::string(100000, 'x')},
      {"all bytes",
       [] {
         std::string s;
         for (int round = 0; round < 64; ++round)
           for (int b = 0; b < 256; ++b) s += static_cast<char>(b ^ round);
         return s;
       }()},
  };
  // Runs between random stretches: deep trees meet partial clears.
  std::string mixed;
  for (int i = 0; i < 6; ++i) {
    mixed += std::string(20000 + 5000 * i, static_cast<char>('a' + i));
    mixed += RandomBytes(rng, 15000, 16 << (i % 3));
  }
  inputs.emplace_back("runs and noise", mixed);

  ReferenceShrink reference;
  ShrinkEncoder encoder;  // one encoder for all files, as in an archive build
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name);
    const std::string output = Shrink(encoder, input);
    EXPECT_EQ(output, reference.Encode(input));
    EXPECT_EQ(Unshrink(output, input.size()), input);
  }
}

// Stretches of noise, small alphabets and runs in random order: each partial
// clear then frees a different share of the table, so both ways of taking
// freed codes out of the lookup index are used.
TEST(ShrinkTest, MixedInputsGiveTheSameBytesAsTheRules) {
  const TestSeed seed;
  std::mt19937 rng(seed);
  ReferenceShrink reference;
  ShrinkEncoder encoder;
  for (int round = 0; round < 12; ++round) {
    std::string input;
    const size_t size = 100000 + rng() % 150000;
    while (input.size() < size) {
      const size_t length = 500 + rng() % 15000;
      switch (rng() % 4) {
        case 0:
          input += RandomBytes(rng, length);
          break;
        case 1:
          input += RandomBytes(rng, length, 2 + static_cast<int>(rng() % 30));
          break;
        case 2:
          input += WordText(rng, length);
          break;
        default:
          input += std::string(length, static_cast<char>(rng()));
          break;
      }
    }
    ASSERT_EQ(Shrink(encoder, input), reference.Encode(input)) << "round " << round;
  }
}

TEST(ShrinkTest, OutputDoesNotDependOnHowBytesArriveOrOnTheSinkBuffer) {
  std::mt19937 rng(11);
  PinnedInputs in(11);
  // Long runs end in the middle of a call, or the call ends in a run.
  const std::string input = WordText(rng, 60000) + RandomBytes(rng, 30000, 8) +
                            std::string(70000, 'r') + in.Runs(400000, 3000);
  ShrinkEncoder encoder;
  const std::string whole = Shrink(encoder, input);
  EXPECT_EQ(Shrink(encoder, input, true), whole);
  EXPECT_EQ(Shrink(encoder, input, false, 1), whole);
  for (const size_t longest : {7, 1000, 10240}) {
    std::vector<uint8_t> buffer(10240);
    std::string out;
    OwnedBufferSink sink(buffer, out);
    encoder.Start(sink);
    const auto* data = reinterpret_cast<const uint8_t*>(input.data());
    for (size_t at = 0; at < input.size();) {
      const size_t n =
          std::min<size_t>(1 + in.Below(static_cast<uint32_t>(longest)), input.size() - at);
      encoder.Put(data + at, n);
      at += n;
    }
    encoder.Finish();
    sink.Drain();
    EXPECT_EQ(out, whole) << "calls of up to " << longest << " bytes";
  }
  // A file after another starts from a fresh table.
  Shrink(encoder, RandomBytes(rng, 50000));
  EXPECT_EQ(Shrink(encoder, input), whole);
}

// The encoder's output is part of the archive format: these bytes (CRC-32 and
// length of the output) were taken from an earlier build and must never change.
// The inputs cover noise, small alphabets, text, long and short runs and
// screen-like pixels, each long enough for several partial clears.
TEST(ShrinkTest, OutputBytesArePinned) {
  PinnedInputs in(20240517);
  std::string stretches;
  for (int i = 0; i < 40; ++i) {
    const size_t length = 2000 + in.Below(20000);
    switch (in.Below(5)) {
      case 0:
        stretches += in.Noise(length);
        break;
      case 1:
        stretches += in.Noise(length, 2 + in.Below(40));
        break;
      case 2:
        stretches += in.Words(length);
        break;
      case 3:
        stretches += in.Runs(length, 1 + in.Below(3000));
        break;
      default:
        stretches.append(length, static_cast<char>(in.Next()));
        break;
    }
  }
  const struct {
    const char* name;
    std::string input;
    uint32_t crc;
    size_t size;
  } cases[] = {
      {"noise", in.Noise(250000), 0x46DC1032, 382096},
      {"four letters", in.Noise(250000, 4), 0xF5AF1455, 70829},
      {"words", in.Words(400000), 0x63C1E9A0, 61477},
      {"one byte", std::string(1500000, ' '), 0x333CE0DA, 2259},
      {"run then noise", std::string(3000000, '\0') + in.Noise(60000) + std::string(200000, '\0'),
       0x44A13DA9, 96907},
      {"short runs", in.Runs(500000, 40), 0xEFD232E9, 87292},
      {"long runs", in.Runs(2000000, 5000), 0x124E431C, 8504},
      {"pixels", in.Pixels(320, 240), 0x6FD7A826, 91273},
      {"stretches", stretches, 0xEE802790, 342792},
  };
  ShrinkEncoder encoder;
  for (const auto& c : cases) {
    const std::string output = Shrink(encoder, c.input);
    EXPECT_EQ(Crc32(output), c.crc) << c.name;
    EXPECT_EQ(output.size(), c.size) << c.name;
  }
}

// A run long enough for a tree about 4000 levels deep, then noise until the
// table fills several times: the clear must walk the deep tree without
// recursion and free only its last leaf.
TEST(ShrinkTest, DeepTreeOfALongRunSurvivesPartialClears) {
  const TestSeed seed;
  std::mt19937 rng(seed);
  const std::string input =
      std::string(8'000'000, '\0') + RandomBytes(rng, 60000) + std::string(300'000, '\0');
  ShrinkEncoder encoder;
  const std::string output = Shrink(encoder, input);
  EXPECT_GE(encoder.PartialClears(), 3);
  EXPECT_EQ(output, ReferenceShrink().Encode(input));
  EXPECT_EQ(Unshrink(output, input.size()), input);
}

}  // namespace
}  // namespace rv::test
