// Time of ConvertBmpToPng on the 1920x1080 screenshot BMP in 24 bits per pixel
// at levels 9, 6 and 0, and in 8 bits at level 9 (the side-by-side comparison
// with OptiPNG is in archive-bench.sh).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "image/SupportGraphics.h"
#include "zip_inputs.h"

namespace {

namespace fs = std::filesystem;

void BM_ConvertBmpToPng(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("png_bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path bmp = dir / "shot.bmp", png = dir / "shot.png";
  rv::bench::WriteInput(bmp, rv::bench::ScreenshotBmp(static_cast<int>(state.range(1))));
  const int level = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (!rv::ConvertBmpToPng(bmp.string(), png.string(), level)) {
      state.SkipWithError("conversion failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(bmp)));
  state.counters["png_bytes"] = static_cast<double>(fs::file_size(png));
  fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_ConvertBmpToPng)
    ->ArgNames({"level", "bits"})
    ->Args({9, 24})
    ->Args({6, 24})
    ->Args({0, 24})
    ->Args({9, 8})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
