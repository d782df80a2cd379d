// GPX, GeoJSON and GeoPackage export and import of a 100,000-mark category beside the KML
// export of the same marks, in MB/s of the file written or read. The readers alone are timed
// beside the whole import (reading, new records in the table, one undoable step).
//
// The KML and GPX imports of 100,000 and 1,000,000 marks are also held to references timed in
// the same run: the program's own export of the same marks (vs_export: the import's speed
// over the export's) and gpsbabel reading the same file into GPX as a process (vs_gpsbabel:
// how many times faster the import is). Their memory: the import's peak over what the
// process holds once it is done (the catalogue with the new marks), per byte of the file, in
// this warm process (warm_extra_per_file_byte) and in a fresh one that opens the catalogue
// and imports once (fresh_extra_per_file_byte).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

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
  explicit Project(int count = kMarks) {
    std::string pattern = (std::filesystem::temp_directory_path() / "import-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern + "/";
    bench::MarksOptions marks;
    marks.count = count;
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

// ---- The imports against their references.

using Clock = std::chrono::steady_clock;

double SecondsOf(const std::function<void()>& step) {
  const auto start = Clock::now();
  step();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
double StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// The import's peak resident memory over what the process holds once it is done, and that.
struct ImportMemory {
  double extra = 0;
  double after = 0;
};

ImportMemory MeasureImport(catalogue::CatalogueWindow& window, const std::string& path,
                           exchange::FormatId format) {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
  window.ImportFile(path, format);
  const double peak = StatusBytes("VmHWM");
  malloc_trim(0);
  const double after = StatusBytes("VmRSS");
  return {peak - after, after};
}

constexpr char kFreshImport[] = "ORVENNA_FRESH_IMPORT";

// The same in a process of its own, this program run again.
ImportMemory MeasureFreshImport(const std::string& dir, const std::string& path,
                                exchange::FormatId format) {
  const std::string command = std::string(kFreshImport) + "='" + dir + "\n" + path + "\n" +
                              std::to_string(static_cast<int>(format)) + "' /proc/" +
                              std::to_string(::getpid()) + "/exe";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ImportMemory memory;
  if (!pipe || std::fscanf(pipe.get(), "%lf %lf", &memory.extra, &memory.after) != 2) {
    throw std::runtime_error("the fresh import failed");
  }
  return memory;
}

// Runs the fresh import that kFreshImport asks for and prints its memory.
int FreshImport(const char* request) {
  std::istringstream lines(request);
  std::string dir, path, format;
  std::getline(lines, dir);
  std::getline(lines, path);
  std::getline(lines, format);
  testsupport::ScriptedPrompter prompter;
  catalogue::CatalogueWindow window(prompter,
                                    std::filesystem::temp_directory_path().string() + "/");
  window.OpenProject(dir);
  window.SelectCategoryById(2);
  const ImportMemory memory =
      MeasureImport(window, path, static_cast<exchange::FormatId>(std::stoi(format)));
  std::printf("%.0f %.0f\n", memory.extra, memory.after);
  return 0;
}

Project& ProjectOf(int count) {
  if (count == kMarks) return Shared();
  static std::map<int, std::unique_ptr<Project>> projects;
  auto& p = projects[count];
  if (!p) p = std::make_unique<Project>(count);
  return *p;
}

void ImportAgainstReferences(benchmark::State& state, exchange::FormatId format) {
  const int count = static_cast<int>(state.range(0));
  Project& p = ProjectOf(count);
  const std::string name = "refs" + exchange::FormatOf(format).Extension();
  const std::string path = p.Export(format, name);
  double exportSeconds = 1e300;
  for (int i = 0; i < (count > kMarks ? 1 : 3); ++i) {
    exportSeconds = std::min(exportSeconds, SecondsOf([&] { p.Export(format, name); }));
  }
  const std::string babel = "gpsbabel -i " + std::string(exchange::FormatOf(format).name) +
                            " -f '" + path + "' -o gpx -F '" + p.dir + "babel.gpx'";
  const double babelSeconds = SecondsOf([&] {
    if (std::system(babel.c_str()) != 0) throw std::runtime_error("gpsbabel failed");
  });
  p.window.SelectCategoryById(2);
  const ImportMemory warm = MeasureImport(p.window, path, format);
  p.window.Undo();
  const ImportMemory fresh = MeasureFreshImport(p.dir, path, format);

  double importSeconds = 0;
  for (auto _ : state) {
    importSeconds += SecondsOf([&] { p.window.ImportFile(path, format); });
    state.PauseTiming();
    p.window.Undo();
    state.ResumeTiming();
  }
  importSeconds /= static_cast<double>(state.iterations());
  const auto bytes = static_cast<double>(std::filesystem::file_size(path));
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["file_MB"] = bytes / 1e6;
  state.counters["vs_export"] = exportSeconds / importSeconds;
  state.counters["vs_gpsbabel"] = babelSeconds / importSeconds;
  state.counters["warm_extra_per_file_byte"] = warm.extra / bytes;
  state.counters["fresh_extra_per_file_byte"] = fresh.extra / bytes;
  state.counters["fresh_after_MB"] = fresh.after / 1e6;
  std::filesystem::remove(p.dir + "babel.gpx");
}

void BM_ImportKmlAgainstReferences(benchmark::State& state) {
  ImportAgainstReferences(state, exchange::FormatId::Kml);
}
void BM_ImportGpxAgainstReferences(benchmark::State& state) {
  ImportAgainstReferences(state, exchange::FormatId::Gpx);
}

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
BENCHMARK(BM_ImportKmlAgainstReferences)
    ->Unit(benchmark::kMillisecond)
    ->Arg(kMarks)
    ->Arg(10 * kMarks)
    ->Iterations(2);
BENCHMARK(BM_ImportGpxAgainstReferences)
    ->Unit(benchmark::kMillisecond)
    ->Arg(kMarks)
    ->Arg(10 * kMarks)
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  if (const char* request = std::getenv(kFreshImport)) return FreshImport(request);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
