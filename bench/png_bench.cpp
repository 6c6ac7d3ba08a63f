// Time of ConvertBmpToPng on the 1920x1080 24-bit screenshot BMP (the
// side-by-side comparison with OptiPNG is in archive-bench.sh).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "support/SupportGraphics.h"
#include "zip_inputs.h"

namespace {

namespace fs = std::filesystem;

void BM_ConvertBmpToPng(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("png_bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path bmp = dir / "shot.bmp", png = dir / "shot.png";
  rv::bench::WriteInput(bmp, rv::bench::ScreenshotBmp());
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

BENCHMARK(BM_ConvertBmpToPng)->Arg(9)->ArgName("level")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertBmpToPng)->Arg(6)->ArgName("level")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertBmpToPng)->Arg(0)->ArgName("level")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
