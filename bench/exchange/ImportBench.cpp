// GPX, GeoJSON and GeoPackage export and import of a 100,000-mark category beside the KML
// export of the same marks, in MB/s of the file written or read. The readers alone are timed
// beside the whole import (reading, new records in the table, one undoable step).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>

#include "orvenna/bench/Generator.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/exchange/Format.h"
#include "orvenna/exchange/Import.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/text/Files.h"

namespace {

using namespace orvenna;

constexpr int kMarks = 100000;

// A project of two categories: the first holds the marks, the second is empty.
struct Project {
  Project() {
    std::string pattern = (std::filesystem::temp_directory_path() / "import-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern + "/";
    bench::MarksOptions marks;
    marks.count = kMarks;
    marks.categories = 1;
    bench::CategoriesOptions cats;
    cats.count = 2;
    text::WriteFileAtomically(dir + catalogue::kMarksFile,
                              datapacket::WriteXmlDatapacket(bench::GenerateMarks(marks)));
    text::WriteFileAtomically(dir + catalogue::kCategoriesFile,
                              datapacket::WriteXmlDatapacket(bench::GenerateCategories(cats)));
    std::filesystem::create_directories(dir + marks::kIconFolder);
    window.OpenProject(dir);
  }
  ~Project() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // The full path of the exported file.
  std::string Export(catalogue::FormatId format, const std::string& name) {
    window.SelectCategoryById(1);
    const std::string path = dir + name;
    prompter.fileNames.push_back(path);
    window.Export(catalogue::ExportScope::Category, format);
    return path;
  }

  std::string dir;
  testsupport::ScriptedPrompter prompter;
  catalogue::CatalogueWindow window{prompter,
                                    std::filesystem::temp_directory_path().string() + "/"};
};

Project& Shared() {
  static Project p;
  return p;
}

void ExportCategory(benchmark::State& state, catalogue::FormatId format, const char* name) {
  Project& p = Shared();
  std::string path;
  for (auto _ : state) path = p.Export(format, name);
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ExportCategoryToKml(benchmark::State& state) {
  ExportCategory(state, catalogue::FormatId::Kml, "bench.kml");
}
void BM_ExportCategoryToGpx(benchmark::State& state) {
  ExportCategory(state, catalogue::FormatId::Gpx, "bench.gpx");
}
void BM_ExportCategoryToGeoJson(benchmark::State& state) {
  ExportCategory(state, catalogue::FormatId::GeoJson, "bench.geojson");
}
void BM_ExportCategoryToGeoPackage(benchmark::State& state) {
  ExportCategory(state, catalogue::FormatId::GeoPackage, "bench.gpkg");
}

// The file of a format as the export writes it, made once.
const std::string& Exported(exchange::FormatId format) {
  static std::map<exchange::FormatId, std::string> paths;
  auto it = paths.find(format);
  if (it == paths.end()) {
    const std::string name = "in" + exchange::FormatOf(format).Extension();
    it = paths.emplace(format, Shared().Export(format, name)).first;
  }
  return it->second;
}

void ReadFile(benchmark::State& state, exchange::FormatId format) {
  const std::string bytes = text::ReadWholeFile(Exported(format));
  size_t marks = 0;
  for (auto _ : state) {
    exchange::ImportedFile file = exchange::ReadImportFile(format, bytes);
    marks = file.marks.size();
    benchmark::DoNotOptimize(file.marks.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
  state.counters["marks"] = static_cast<double>(marks);
}

void BM_ReadKml(benchmark::State& state) { ReadFile(state, exchange::FormatId::Kml); }
void BM_ReadGpx(benchmark::State& state) { ReadFile(state, exchange::FormatId::Gpx); }
void BM_ReadGeoJson(benchmark::State& state) { ReadFile(state, exchange::FormatId::GeoJson); }
void BM_ReadGeoPackage(benchmark::State& state) { ReadFile(state, exchange::FormatId::GeoPackage); }

// The whole import into the empty category; undone between iterations, untimed.
void ImportFile(benchmark::State& state, exchange::FormatId format) {
  Project& p = Shared();
  const std::string& path = Exported(format);
  p.window.SelectCategoryById(2);
  int imported = 0;
  for (auto _ : state) {
    imported = p.window.ImportFile(path, format).imported;
    state.PauseTiming();
    p.window.Undo();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(std::filesystem::file_size(path)) *
                          state.iterations());
  state.counters["marks"] = imported;
}

void BM_ImportKml(benchmark::State& state) { ImportFile(state, exchange::FormatId::Kml); }
void BM_ImportGpx(benchmark::State& state) { ImportFile(state, exchange::FormatId::Gpx); }

BENCHMARK(BM_ExportCategoryToKml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCategoryToGpx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCategoryToGeoJson)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportCategoryToGeoPackage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadKml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGpx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGeoJson)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadGeoPackage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportKml)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportGpx)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
