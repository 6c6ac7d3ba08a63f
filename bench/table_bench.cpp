// Speed and memory of the table file format on company tables of 100,000,
// 200,000 and 1,000,000 records:
//   BM_Save      writing the loaded table to a file (atomically: flushed to the
//                disk before it replaces the old one)
//   BM_SavePhases the same steps one by one: the writes (write_ms), the flush
//                to the disk (flush_ms), closing and renaming (rename_ms)
//   BM_Encode    writing the same table to memory: the format's own work
//   BM_Load      reading the file into a table with its definitions
//   BM_BareWalk  the reference: reading the same file in 16 KB blocks and walking
//                its tags without building anything
// BM_Load also reports the resident memory the loaded table takes against
// records x allocated record size, and how often the record list grew.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <chrono>

#include "base/CodePage.h"
#include "platform/File.h"
#include "prepare/DataModule.h"
#include "table/Stream.h"
#include "table/StreamFormat.h"
#include "table/TableFormat.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

const char* kCities[] = {"Roma", "Milano", "Napoli", "Torino", "Città di Castello", "Bologna"};
const char* kProvinces[] = {"RM", "MI", "NA", "TO", "PG", "BO"};

// Fills a company table with realistic values: most text columns set, a few
// left null, flags set.
void Fill(TDC& dc, int records) {
  TqrmMemTable& t = dc.TabellaDitta;
  char text[128];
  for (int i = 0; i < records; ++i) {
    t.Append();
    std::snprintf(text, sizeof text, "DITTA%06d", i);
    dc.TabellaDittaDenominazioneBreve->SetAsString(text);
    std::snprintf(text, sizeof text, "Società Esempio numero %d S.r.l.", i);
    dc.TabellaDittaDenominazione->SetAsString(Utf8ToWindows1252(text));
    std::snprintf(text, sizeof text, "%011d", 1000000 + i);
    dc.TabellaDittaCodiceFiscale->SetAsString(text);
    dc.TabellaDittaPartitaIVA->SetAsString(text);
    std::snprintf(text, sizeof text, "Via Giuseppe Garibaldi %d", i % 300);
    dc.TabellaDittaIndirizzo->SetAsString(text);
    dc.TabellaDittaCitta->SetAsString(Utf8ToWindows1252(kCities[i % 6]));
    std::snprintf(text, sizeof text, "%05d", 10000 + i % 90000);
    dc.TabellaDittaCAP->SetAsString(text);
    dc.TabellaDittaProvincia->SetAsString(kProvinces[i % 6]);
    std::snprintf(text, sizeof text, "06 %07d", i);
    dc.TabellaDittaNumeroTelefono->SetAsString(text);
    if (i % 3) dc.TabellaDittaNumeroFax->SetAsString(text);
    std::snprintf(text, sizeof text, "333 %07d", i);
    dc.TabellaDittaNumeroCellulare->SetAsString(text);
    std::snprintf(text, sizeof text, "info%d@esempio.it", i);
    dc.TabellaDittaIndirizzoMail->SetAsString(text);
    dc.TabellaDittaBanca->SetAsString("Banca Popolare dell'Esempio");
    std::snprintf(text, sizeof text, "IT60X0542811101%012d", i);
    dc.TabellaDittaIBAN->SetAsString(text);
    dc.TabellaDittaBIC->SetAsString("BPPIITRRXXX");
    dc.TabellaDittaAbi->SetAsString("05428");
    dc.TabellaDittaCab->SetAsString("11101");
    std::snprintf(text, sizeof text, "%012d", i);
    dc.TabellaDittaConto->SetAsString(text);
    if (i % 2) dc.TabellaDittaCodiceSIA->SetAsString("A1B2C");
    dc.TabellaDittaColore->SetAsInteger(i * 2654435761u % 16777216);
    dc.TabellaDittaCndArticoli->SetAsBoolean(i % 2);
    dc.TabellaDittaCndClienti->SetAsBoolean(true);
    dc.TabellaDittaCndAppunti->SetAsBoolean(false);
    dc.TabellaDittaCndContributi->SetAsBoolean(i % 5 == 0);
    dc.TabellaDittaCndAliquoteIva->SetAsBoolean(true);
    dc.TabellaDittaCndUnitaMisura->SetAsBoolean(true);
    if (i % 4) dc.TabellaDittaCndCommenti->SetAsBoolean(false);
    dc.TabellaDittaCndDiciture->SetAsBoolean(true);
    t.Post();
  }
}

fs::path Folder() {
  static const fs::path folder = [] {
    fs::path p = fs::temp_directory_path() / ("rv-table-bench-" + std::to_string(getpid()));
    fs::create_directories(p);
    std::atexit([] {
      fs::remove_all(fs::temp_directory_path() / ("rv-table-bench-" + std::to_string(getpid())));
    });
    return p;
  }();
  return folder;
}

// The company file of `records` records, written once per run.
std::string FileOf(int records) {
  static std::map<int, std::string> files;
  auto& file = files[records];
  if (file.empty()) {
    file = (Folder() / ("Ditta-" + std::to_string(records) + ".dat")).string();
    TDC dc;
    Fill(dc, records);
    dc.TabellaDitta.SaveToFileViaFormat(file, &dc.SaveFormat);
  }
  return file;
}

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

void BM_Save(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  TDC dc;
  dc.TabellaDitta.LoadFromFileViaFormat(FileOf(records), &dc.SaveFormat);
  const std::string target = (Folder() / "saved.dat").string();
  for (auto _ : state) dc.TabellaDitta.SaveToFileViaFormat(target, &dc.SaveFormat);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(target)));
}

void BM_SavePhases(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  TDC dc;
  dc.TabellaDitta.LoadFromFileViaFormat(FileOf(records), &dc.SaveFormat);
  const std::string target = (Folder() / "phases.dat").string();
  using Clock = std::chrono::steady_clock;
  double write = 0, flush = 0, rename = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    platform::ReplacementFile replacement(target);
    TFileStream stream(replacement.TakeFile(), target);
    dc.TabellaDitta.SaveToStreamViaFormat(stream, &dc.SaveFormat);
    const auto t1 = Clock::now();
    stream.Flush();
    const auto t2 = Clock::now();
    stream.Close();
    if (!replacement.Commit()) state.SkipWithError("rename failed");
    const auto t3 = Clock::now();
    write += std::chrono::duration<double, std::milli>(t1 - t0).count();
    flush += std::chrono::duration<double, std::milli>(t2 - t1).count();
    rename += std::chrono::duration<double, std::milli>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["write_ms"] = write / n;
  state.counters["flush_ms"] = flush / n;
  state.counters["rename_ms"] = rename / n;
}

void BM_Encode(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  TDC dc;
  dc.TabellaDitta.LoadFromFileViaFormat(FileOf(records), &dc.SaveFormat);
  TMemoryStream stream;  // reused: the save empties it and its memory stays mapped
  dc.TabellaDitta.SaveToStreamViaFormat(stream, &dc.SaveFormat);
  for (auto _ : state) dc.TabellaDitta.SaveToStreamViaFormat(stream, &dc.SaveFormat);
  const size_t bytes = stream.Bytes().size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_Load(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string file = FileOf(records);
  malloc_trim(0);
  double rssRatio = 0, expectedMb = 0, extraMb = 0;
  size_t growths = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto table = std::make_unique<TqrmMemTable>();
    TqrmBinaryStreamFormat format;
    // Sampled with the progress reports (every 100 records): each capacity
    // lasts far longer than that, so every growth is seen.
    std::set<size_t> capacities;
    table->ProgressFlags = {mtpcLoad};
    table->OnProgress = [&](TqrmMemTable& t, int, TqrmProgressCode) {
      if (t.Store().Slots().capacity() > 0) capacities.insert(t.Store().Slots().capacity());
    };
    malloc_trim(0);
    const long before = ResidentBytes();
    state.ResumeTiming();

    table->LoadFromFileViaFormat(file, &format);

    state.PauseTiming();
    const long used = ResidentBytes() - before;
    const double recordBytes = static_cast<double>(table->Store().RecordBytes());
    expectedMb = records * recordBytes / 1e6;
    rssRatio = used / 1e6 / expectedMb;
    extraMb = used / 1e6 - expectedMb;
    growths = capacities.size() - 1;
    table.reset();
    state.ResumeTiming();
  }
  state.counters["records_x_record_MB"] = expectedMb;
  state.counters["rss_ratio"] = rssRatio;
  state.counters["rss_extra_MB"] = extraMb;
  state.counters["list_growths"] = static_cast<double>(growths);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(file)));
}

// The reference: the same bytes read in the same blocks, every tag walked and
// every payload skipped, nothing built.
void BM_BareWalk(benchmark::State& state) {
  const std::string file = FileOf(static_cast<int>(state.range(0)));
  std::vector<unsigned char> buffer(format::kMinBufferSize + 16);
  uint64_t checksum = 0;
  for (auto _ : state) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    std::setvbuf(in, nullptr, _IONBF, 0);
    size_t have = 0, at = 0;
    uint64_t skip = 0;
    bool end = false;
    std::fseek(in, 4, SEEK_SET);  // past the signature
    for (;;) {
      if (have - at < 16 && !end) {  // keep a whole tag and its length in the buffer
        std::memmove(buffer.data(), buffer.data() + at, have - at);
        have -= at;
        at = 0;
        const size_t got = std::fread(buffer.data() + have, 1, buffer.size() - have, in);
        have += got;
        end = got == 0;
      }
      if (at >= have) break;
      if (skip) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(skip, have - at));
        at += n;
        skip -= n;
        continue;
      }
      const unsigned char tag = buffer[at++];
      checksum += tag;
      switch (tag) {
        case 0x02:
          skip = 1;
          break;
        case 0x03:
          skip = 2;
          break;
        case 0x04:
          skip = 4;
          break;
        case 0x05:
          skip = 10;
          break;
        case 0x06:
          skip = buffer[at++];
          break;
        case 0x0C: {
          uint32_t n;
          std::memcpy(&n, &buffer[at], 4);
          at += 4;
          skip = n;
          break;
        }
        default:
          break;
      }
    }
    std::fclose(in);
  }
  benchmark::DoNotOptimize(checksum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(file)));
}

}  // namespace

BENCHMARK(BM_BareWalk)->Arg(100000)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(100000)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(100000)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePhases)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Arg(100000)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
