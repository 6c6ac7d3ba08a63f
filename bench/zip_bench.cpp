// BuildArchive: time, and the heap it uses at its peak, for files of growing
// size (the peak must not grow with them: the working list, two 10240-byte
// buffers and the encoder's tables are all a build allocates).
//
//   zip_bench [benchmark options]
//   zip_bench --write-inputs=DIR   writes random.bin, text.txt, run.bin, shot.bmp
//                                  and shot8.bmp for archive-bench.sh and exits
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "report/Zip.h"
#include "zip_inputs.h"

// ---------------------------------------------------------------------------
// Heap accounting: every block carries its size in a 16-byte prefix.

namespace {
// g_current is the number of live bytes handed out by operator new; g_peak is the highest value
// g_current reached since Run last reset it.
std::atomic<size_t> g_current{0};
std::atomic<size_t> g_peak{0};
// The prefix is 16 bytes rather than sizeof(size_t) so that the pointer returned after it keeps
// the 16-byte alignment of the malloc block.
constexpr size_t kPrefix = 16;

// Each block is 16 bytes longer than asked, with its size stored at the start so Release can
// subtract it later; a failed malloc throws, as operator new must.
void* Allocate(size_t size) {
  void* block = std::malloc(size + kPrefix);
  if (!block) throw std::bad_alloc();
  *static_cast<size_t*>(block) = size;
  const size_t now = g_current.fetch_add(size) + size;
  size_t peak = g_peak.load();
  // A failed compare_exchange_weak reloads peak, so the loop ends once now is stored or another
  // thread has stored a peak at least as high: with 100 bytes live and 50 more asked, now is 150
  // and g_peak becomes 150 if it was lower.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(block) + kPrefix;
}

// A null pointer is ignored, as delete requires; otherwise p must come from Allocate, whose prefix
// holds the size to subtract.
void Release(void* p) {
  if (!p) return;
  void* block = static_cast<char*>(p) - kPrefix;
  g_current.fetch_sub(*static_cast<size_t*>(block));
  std::free(block);
}
}  // namespace

// These replace the global operators, so every allocation in the process is counted, the benchmark
// library's included; the sized deletes ignore their size because the prefix already holds it.
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

namespace fs = std::filesystem;

// The 64 MB text is generated once, and the 1, 8 and 64 MB files are prefixes of it; the
// destructor removes the folder and ignores any error.
struct Inputs {
  fs::path dir = fs::temp_directory_path() / ("zip_bench-" + std::to_string(getpid()));
  Inputs() {
    fs::create_directories(dir);
    const std::string text = rv::bench::TextInput(64 * 1000 * 1000);
    for (size_t mb : {1, 8, 64})
      rv::bench::WriteInput(dir / ("text" + std::to_string(mb) + ".txt"),
                            text.substr(0, mb * 1000 * 1000));
    rv::bench::WriteInput(dir / "random.bin", rv::bench::RandomInput());
    rv::bench::WriteInput(dir / "shot.bmp", rv::bench::ScreenshotBmp());
  }
  ~Inputs() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

// As a function-local static, the files are written on the first Run rather than at startup, and
// they are removed at exit.
Inputs& TheInputs() {
  static Inputs inputs;
  return inputs;
}

void Run(benchmark::State& state, const std::string& name) {
  const fs::path input = TheInputs().dir / name;
  rv::TZip zip;
  zip.ArcName = (TheInputs().dir / "out.zip").string();
  zip.Files = {input.string()};
  zip.Overwrite = true;
  size_t peak = 0;
  // Resetting g_peak to the live bytes makes peak what the build adds: 2,000,000 bytes before and
  // a peak of 2,300,000 give 300,000.
  for (auto _ : state) {
    const size_t before = g_current.load();
    g_peak.store(before);
    if (!zip.BuildArchive()) {
      state.SkipWithError("build failed");
      break;
    }
    peak = g_peak.load() - before;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(input)));
  state.counters["heap_peak_bytes"] = static_cast<double>(peak);
  state.counters["archive_bytes"] = static_cast<double>(fs::file_size(zip.ArcName));
}

void BM_BuildArchive_Text1MB(benchmark::State& s) { Run(s, "text1.txt"); }
void BM_BuildArchive_Text8MB(benchmark::State& s) { Run(s, "text8.txt"); }
void BM_BuildArchive_Text64MB(benchmark::State& s) { Run(s, "text64.txt"); }
void BM_BuildArchive_Random10MB(benchmark::State& s) { Run(s, "random.bin"); }
void BM_BuildArchive_ScreenshotBmp(benchmark::State& s) { Run(s, "shot.bmp"); }

}  // namespace

BENCHMARK(BM_BuildArchive_Text1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildArchive_Text8MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildArchive_Text64MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildArchive_Random10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildArchive_ScreenshotBmp)->Unit(benchmark::kMillisecond);

// --write-inputs=DIR must be the only argument; it writes the five inputs and exits without
// running any benchmark, and any other unrecognised argument ends the program with status 1.
int main(int argc, char** argv) {
  const char* kWrite = "--write-inputs=";
  if (argc == 2 && std::strncmp(argv[1], kWrite, std::strlen(kWrite)) == 0) {
    const fs::path dir = argv[1] + std::strlen(kWrite);
    fs::create_directories(dir);
    rv::bench::WriteInput(dir / "random.bin", rv::bench::RandomInput());
    rv::bench::WriteInput(dir / "text.txt", rv::bench::TextInput());
    rv::bench::WriteInput(dir / "run.bin", rv::bench::RunInput());
    rv::bench::WriteInput(dir / "shot.bmp", rv::bench::ScreenshotBmp());
    rv::bench::WriteInput(dir / "shot8.bmp", rv::bench::ScreenshotBmp(8));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
