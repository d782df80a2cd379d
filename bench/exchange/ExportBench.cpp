// Exporting a 100,000-mark category: KML, waypoints and KMZ, in MB/s of the file written;
// KMZ beside zlib's deflate at level 9 of the same KML bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "orvenna/bench/Generator.h"
#include "orvenna/catalogue/Exporter.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/exchange/Deflate.h"
#include "orvenna/exchange/ExportFile.h"
#include "orvenna/exchange/Kml.h"
#include "orvenna/exchange/Waypoints.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/text/Files.h"

namespace {

using namespace orvenna;
using namespace orvenna::recordset;

constexpr int kMarks = 100000;

// The marks table of one category, with the exporter of a window around it.
struct Fixture {
  Fixture() {
    std::filesystem::create_directories(exporter.IconFolder());
    for (const char* icon :
         {"pier.png", "fuel.png", "lake.png", "camp.png", "church.png", "bridge.png", "peak.png"}) {
      text::WriteFileAtomically(exporter.IconFolder() + icon, std::string(600, 'i'));
    }
    catalogue::DeclareMarkFields(marks);
    marks.SetOrderFieldNames(std::string(catalogue::kMarkColumns[catalogue::kMarkCategoryId].name));
    bench::MarksOptions options;
    options.count = kMarks;
    options.categories = 1;
    marks.OpenOn(bench::GenerateMarks(options));
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  marks::MarkValues ReadMark(const RowRef& row,
                             marks::MarkParts parts = marks::MarkParts::All) const {
    return catalogue::ReadMarkIn(marks, row, parts);
  }

  // Every mark of the category, read beforehand.
  std::vector<marks::MarkValues> ReadAll(marks::MarkParts parts = marks::MarkParts::All) {
    std::vector<marks::MarkValues> all;
    for (const RowRef& row : exporter.ScopeRows(catalogue::ExportScope::Category)) {
      all.push_back(ReadMark(row, parts));
    }
    return all;
  }

  std::string Path(const char* name) const { return (folder / name).string(); }

  // Set before the exporter below takes it as the program's folder.
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("orvenna-export-bench-" + std::to_string(std::random_device{}()));
  TRecordTable marks{"CDMarks"};
  TDataSource source{&marks};
  TBookmarkList selection{source};
  testsupport::ScriptedPrompter prompter;
  catalogue::MarkExporter exporter{
      marks, selection, prompter,
      [this](const RowRef& row, marks::MarkParts parts) { return ReadMark(row, parts); },
      folder.string() + "/"};
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void ExportCategory(benchmark::State& state, catalogue::FormatId format, const char* file) {
  Fixture& f = Shared();
  std::string path = f.Path(file);
  for (auto _ : state) {
    f.prompter.fileNames.push_back(path);
    benchmark::DoNotOptimize(f.exporter.Export(catalogue::ExportScope::Category, format));
  }
  auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ExportCategoryToKml(benchmark::State& state) {
  ExportCategory(state, catalogue::FormatId::Kml, "bench.kml");
}
void BM_ExportCategoryToWpt(benchmark::State& state) {
  ExportCategory(state, catalogue::FormatId::Wpt, "bench.wpt");
}

// The KML bytes that the KMZ archive packs.
std::string KmzDocument() {
  Fixture& f = Shared();
  std::string placemarks;
  for (const marks::MarkValues& m : f.ReadAll()) {
    if (!m.points.empty()) {
      exchange::AppendKmlPlacemark(placemarks, m, exchange::KmlIconReference(m.iconName, true, ""));
    }
  }
  return exchange::ToCrLfLines(
      {exchange::kKmlDocumentHead, placemarks, exchange::kKmlDocumentTail});
}

// KMZ and deflate are both given in MB/s of the KML they compress, so that they compare.
void BM_ExportCategoryToKmz(benchmark::State& state) {
  Fixture& f = Shared();
  std::string path = f.Path("bench.kmz");
  for (auto _ : state) {
    f.prompter.fileNames.push_back(path);
    benchmark::DoNotOptimize(
        f.exporter.Export(catalogue::ExportScope::Category, catalogue::FormatId::Kmz));
  }
  static const size_t kmlBytes = KmzDocument().size();
  state.SetBytesProcessed(static_cast<int64_t>(kmlBytes) * state.iterations());
  state.counters["archive_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_DeflateLevel9OfTheKml(benchmark::State& state) {
  static const std::string kml = KmzDocument();
  std::string out;
  for (auto _ : state) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    out.resize(deflateBound(&z, kml.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(kml.data()));
    z.avail_in = static_cast<uInt>(kml.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    benchmark::DoNotOptimize(z.total_out);
    deflateEnd(&z);
  }
  state.SetBytesProcessed(static_cast<int64_t>(kml.size()) * state.iterations());
}

// The KML deflated in blocks on `threads` workers (0: every core) beside one deflate at level
// 9 of the same bytes, timed in turn in every iteration: speedup is the single deflate's time
// over the blocks' time, size_ratio the blocks' stream over the single one's.
void BM_KmlDeflateInBlocksVsLevel9(benchmark::State& state) {
  static const std::string kml = KmzDocument();
  const auto threads = static_cast<unsigned>(state.range(0));
  double singleSeconds = 0, blockSeconds = 0, singleSize = 0, blockSize = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, kml.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(kml.data()));
    z.avail_in = static_cast<uInt>(kml.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    singleSize = static_cast<double>(z.total_out);
    deflateEnd(&z);
    auto t1 = std::chrono::steady_clock::now();
    exchange::DeflatedBytes blocks = exchange::DeflateInBlocks({kml}, Z_BEST_COMPRESSION, threads);
    auto t2 = std::chrono::steady_clock::now();
    blockSize = static_cast<double>(blocks.stream.size());
    singleSeconds += std::chrono::duration<double>(t1 - t0).count();
    blockSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["speedup"] = singleSeconds / blockSeconds;
  state.counters["size_ratio"] = blockSize / singleSize;
  state.counters["threads"] =
      threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
}

// The text alone: the writers over marks read beforehand, no walk and no file.
const std::vector<marks::MarkValues>& ReadMarks() {
  static const std::vector<marks::MarkValues> all = Shared().ReadAll();
  return all;
}

void BM_KmlText(benchmark::State& state) {
  const auto& all = ReadMarks();
  std::string text;
  for (auto _ : state) {
    text.clear();
    for (const auto& m : all) {
      exchange::AppendKmlPlacemark(text, m, exchange::KmlIconReference(m.iconName, false, "/p/"));
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}

void BM_WptText(benchmark::State& state) {
  const auto& all = ReadMarks();
  std::string text;
  for (auto _ : state) {
    text.clear();
    for (const auto& m : all) exchange::AppendWaypointLine(text, m);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}

// The walk and the reading of each mark alone: the part of an export that the table does.
// Argument 0 reads whole marks (KML, KMZ), 1 what a waypoint line uses.
void BM_WalkAndReadMarks(benchmark::State& state) {
  Fixture& f = Shared();
  const auto parts = static_cast<marks::MarkParts>(state.range(0));
  for (auto _ : state) {
    for (const RowRef& row : f.exporter.ScopeRows(catalogue::ExportScope::Category)) {
      benchmark::DoNotOptimize(f.ReadMark(row, parts));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(kMarks) * state.iterations());
}

// A full export beside its stages, timed in turn in every iteration: the text stage (the
// format's step over marks read beforehand, and for KMZ the deflate of the KML), a write of
// the exported file's bytes to a new file and its fsync. stages_ratio is the stages' time over
// the export's (at least 0.8 is the aim), for the first iteration (fresh memory) and the mean
// of the others (warm).
void BM_ExportBesideItsStages(benchmark::State& state) {
  Fixture& f = Shared();
  const auto format = static_cast<catalogue::FormatId>(state.range(0));
  const exchange::Format& info = exchange::FormatOf(format);
  const std::vector<marks::MarkValues> read = f.ReadAll(info.reads);
  const std::string path = f.Path("stages.out");
  const std::string copy = f.Path("stages.copy");
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  double text = 0, write = 0, sync = 0, all = 0, firstRatio = 0;
  int64_t n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    f.prompter.fileNames.push_back(path);
    benchmark::DoNotOptimize(f.exporter.Export(catalogue::ExportScope::Category, format));
    auto t1 = Clock::now();
    std::unique_ptr<exchange::MarkWriter> stage = info.newWriter(f.folder.string() + "/");
    for (const marks::MarkValues& m : read) {
      if (!m.points.empty()) stage->Append(m);
    }
    if (format == catalogue::FormatId::Kmz) {
      benchmark::DoNotOptimize(exchange::DeflateInBlocks(
          {exchange::kKmlDocumentHead, stage->Text(), exchange::kKmlDocumentTail, "\r\n"},
          Z_BEST_COMPRESSION));
    }
    auto t2 = Clock::now();
    const std::string bytes = text::ReadWholeFile(path);
    auto t3 = Clock::now();
    int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (size_t at = 0; at < bytes.size();) {
      ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (put <= 0) break;
      at += static_cast<size_t>(put);
    }
    auto t4 = Clock::now();
    ::fsync(fd);
    ::close(fd);
    auto t5 = Clock::now();
    double stages = ms(t2 - t1) + ms(t4 - t3) + ms(t5 - t4);
    if (n++ == 0) {
      firstRatio = stages / ms(t1 - t0);
      continue;
    }
    text += ms(t2 - t1);
    write += ms(t4 - t3);
    sync += ms(t5 - t4);
    all += ms(t1 - t0);
  }
  const double warm = static_cast<double>(std::max<int64_t>(n - 1, 1));
  state.counters["export_ms"] = all / warm;
  state.counters["text_ms"] = text / warm;
  state.counters["write_ms"] = write / warm;
  state.counters["fsync_ms"] = sync / warm;
  state.counters["stages_ratio_warm"] = (text + write + sync) / all;
  state.counters["stages_ratio_fresh"] = firstRatio;
}

BENCHMARK(BM_WalkAndReadMarks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KmlText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WptText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCategoryToKml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCategoryToWpt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCategoryToKmz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportBesideItsStages)
    ->Arg(static_cast<int>(catalogue::FormatId::Kml))
    ->Arg(static_cast<int>(catalogue::FormatId::Wpt))
    ->Arg(static_cast<int>(catalogue::FormatId::Kmz))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_DeflateLevel9OfTheKml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KmlDeflateInBlocksVsLevel9)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
