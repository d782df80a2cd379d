// Opening and saving a project of 100,000 marks and 200 icons, beside loading and saving its
// two table files alone. Compare OpenProject with LoadTableFiles and ReadIconsThenTables (the
// same reads one after the other), and SaveProject with SaveTableFiles: the project's own work
// (icons, link, backups, staging) is the difference.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "orvenna/bench/Generator.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Icons.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/text/Files.h"

namespace {

namespace catalogue = orvenna::catalogue;
namespace datapacket = orvenna::datapacket;

constexpr int kMarks = 100000;
constexpr int kCategories = 100;
constexpr int kIcons = 200;

// The generated project, made once and removed at exit.
class Project {
 public:
  Project() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "catalogue-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern + "/";
    orvenna::bench::MarksOptions marks;
    marks.count = kMarks;
    marks.categories = kCategories;
    orvenna::bench::CategoriesOptions cats;
    cats.count = kCategories;
    orvenna::text::WriteFileAtomically(
        dir_ + catalogue::kMarksFile,
        datapacket::WriteXmlDatapacket(orvenna::bench::GenerateMarks(marks)));
    orvenna::text::WriteFileAtomically(
        dir_ + catalogue::kCategoriesFile,
        datapacket::WriteXmlDatapacket(orvenna::bench::GenerateCategories(cats)));
    std::filesystem::create_directories(dir_ + orvenna::marks::kIconFolder);
    for (int i = 0; i < kIcons; ++i) {
      catalogue::RgbaImage image{16, 16, std::vector<uint8_t>(16 * 16 * 4)};
      for (size_t p = 0; p < image.pixels.size(); ++p) image.pixels[p] = (p * 7 + i * 13) & 0xFF;
      orvenna::text::WriteFileAtomically(
          dir_ + orvenna::marks::kIconFolder + "/icon" + std::to_string(i) + ".png",
          catalogue::EncodePng(image));
    }
  }
  ~Project() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

const Project& TheProject() {
  static Project project;
  return project;
}

struct Tables {
  orvenna::recordset::TRecordTable cats{"CDCats"};
  orvenna::recordset::TRecordTable marks{"CDMarks"};
  Tables() {
    catalogue::DeclareCategoryFields(cats);
    catalogue::DeclareMarkFields(marks);
  }
  void Load(const std::string& dir) {
    datapacket::LoadPacketFile(cats, dir + catalogue::kCategoriesFile);
    datapacket::LoadPacketFile(marks, dir + catalogue::kMarksFile);
  }
};

void LoadTableFiles(benchmark::State& state) {
  const std::string& dir = TheProject().dir();
  Tables tables;
  for (auto _ : state) tables.Load(dir);
  state.counters["marks"] = tables.marks.ViewCount();
  state.counters["file_MB"] =
      static_cast<double>(std::filesystem::file_size(dir + catalogue::kMarksFile)) / 1e6;
}

// What an open reads, one step after the other: the icons, then the two table files.
void ReadIconsThenTables(benchmark::State& state) {
  const std::string& dir = TheProject().dir();
  Tables tables;
  catalogue::IconList icons;
  for (auto _ : state) {
    catalogue::LoadMarkIcons(icons, dir);
    tables.Load(dir);
  }
  state.counters["icons"] = icons.Count();
}

void OpenProject(benchmark::State& state) {
  const std::string& dir = TheProject().dir();
  orvenna::testsupport::ScriptedPrompter prompter;
  catalogue::CatalogueWindow window(prompter, dir);
  for (auto _ : state) window.OpenProject(dir);
  state.counters["icons"] = window.Icons().Count();
}

void SaveTableFiles(benchmark::State& state) {
  const std::string& dir = TheProject().dir();
  Tables tables;
  tables.Load(dir);
  for (auto _ : state) {
    datapacket::SavePacketFile(tables.cats, dir + catalogue::kCategoriesFile);
    datapacket::SavePacketFile(tables.marks, dir + catalogue::kMarksFile);
  }
}

void SaveProject(benchmark::State& state) {
  const std::string& dir = TheProject().dir();
  orvenna::testsupport::ScriptedPrompter prompter;
  catalogue::CatalogueWindow window(prompter, dir);
  window.OpenProject(dir);
  for (auto _ : state) {
    if (!window.SaveProject()) state.SkipWithError("backup failed");
  }
}

// The two backup copies that a save makes before it writes: the bulk of its extra time.
void CopyBackups(benchmark::State& state) {
  const std::string& dir = TheProject().dir();
  for (auto _ : state) {
    bool copied =
        orvenna::text::CopyFileOver(dir + catalogue::kCategoriesFile,
                                    dir + catalogue::kCategoriesBackup) &&
        orvenna::text::CopyFileOver(dir + catalogue::kMarksFile, dir + catalogue::kMarksBackup);
    if (!copied) state.SkipWithError("copy failed");
  }
}

// A save with a pending change builds the merged text from a copy of the stored table.
void SaveProjectWithAChange(benchmark::State& state) {
  const std::string& dir = TheProject().dir();
  orvenna::testsupport::ScriptedPrompter prompter;
  catalogue::CatalogueWindow window(prompter, dir);
  window.OpenProject(dir);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    window.CDCats().EditRecord();
    window.CDCats().FieldAt(catalogue::kCategoryName).SetTextValue("edit " + std::to_string(++n));
    window.CDCats().PostRecord();
    window.CDMarks().EditRecord();
    window.CDMarks().FieldAt(catalogue::kMarkName).SetTextValue("edit " + std::to_string(n));
    window.CDMarks().PostRecord();
    state.ResumeTiming();
    if (!window.SaveProject()) state.SkipWithError("backup failed");
  }
}

// Renumbering writes the marks table's text with the new numbers and reopens the table on it.
void ReindexMarks(benchmark::State& state) {
  const std::string& dir = TheProject().dir();
  orvenna::testsupport::ScriptedPrompter prompter;
  catalogue::CatalogueWindow window(prompter, dir);
  window.OpenProject(dir);
  for (auto _ : state) window.ReindexMarks();
}

BENCHMARK(LoadTableFiles)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ReadIconsThenTables)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(OpenProject)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(SaveTableFiles)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(SaveProject)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(CopyBackups)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(SaveProjectWithAChange)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ReindexMarks)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
