// Throughput of the Shrink encoder alone on the four benchmark inputs (the
// whole-process comparison with `compress` is in archive-bench.sh).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "report/Shrink.h"
#include "zip_inputs.h"

namespace {

// Counts the output and throws it away.
class CountingSink : public rv::ByteSink {
 public:
  // The base class is handed the shared 10240-byte buffer, and Write is overridden only to add
  // each chunk's size to total, so no output is stored or written anywhere.
  explicit CountingSink(std::vector<uint8_t>& buffer) : ByteSink(buffer) {}
  size_t total = 0;

 protected:
  void Write(const uint8_t*, size_t size) override { total += size; }
};

// A function-local static, so the four 10 MB inputs are built on the first call and then shared by
// all four cases; `which` is range(0): 0 random, 1 text, 2 screenshot, 3 run, as registered below.
const std::string& Input(int which) {
  static const std::string inputs[] = {rv::bench::RandomInput(), rv::bench::TextInput(),
                                       rv::bench::ScreenshotBmp(), rv::bench::RunInput()};
  return inputs[which];
}

void BM_Shrink(benchmark::State& state) {
  const std::string& input = Input(static_cast<int>(state.range(0)));
  std::vector<uint8_t> buffer(10240);
  rv::ShrinkEncoder encoder;
  size_t out = 0;
  int clears = 0;
  // The encoder and buffer are reused, while each iteration gets a fresh sink; Start comes before
  // Put, and Drain follows Finish so that total holds the whole output before it is read.
  for (auto _ : state) {
    CountingSink sink(buffer);
    encoder.Start(sink);
    encoder.Put(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    encoder.Finish();
    sink.Drain();
    out = sink.total;
    clears = encoder.PartialClears();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  // The ratio and clear count come from the last iteration: 4,000,000 output bytes from a
  // 10,000,000-byte input give 0.4, and random input can push the ratio above 1.
  state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(input.size());
  state.counters["clears"] = clears;
}

}  // namespace

BENCHMARK(BM_Shrink)->Arg(0)->ArgName("random")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shrink)->Arg(1)->ArgName("text")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shrink)->Arg(2)->ArgName("screenshot_bmp")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shrink)->Arg(3)->ArgName("run")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
