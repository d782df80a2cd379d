// Undo and redo of a step over every mark of a category, against the step itself, at
// 10,000, 100,000 and 1,000,000 marks: the counters undo/step and redo/step are the ratios of
// their times in the same run. Each step is a move of all the category's marks to another
// category and a delete of the category with its marks, as the editor's commands do them.
// An edit of every selected mark, as the details pane makes it, is measured against a move of
// the same marks (edit/move) and its undo against the edit (undo/edit).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "orvenna/bench/Generator.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/MarkDetails.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/text/Files.h"

namespace {

namespace catalogue = orvenna::catalogue;

// A project whose marks are all in the first of two categories, removed at the end.
class Project {
 public:
  explicit Project(int marks) {
    std::string pattern = (std::filesystem::temp_directory_path() / "undo-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern + "/";
    orvenna::bench::MarksOptions options;
    options.count = marks;
    options.categories = 1;
    orvenna::bench::CategoriesOptions cats;
    cats.count = 2;
    orvenna::text::WriteFileAtomically(
        dir_ + catalogue::kMarksFile,
        orvenna::datapacket::WriteXmlDatapacket(orvenna::bench::GenerateMarks(options)));
    orvenna::text::WriteFileAtomically(
        dir_ + catalogue::kCategoriesFile,
        orvenna::datapacket::WriteXmlDatapacket(orvenna::bench::GenerateCategories(cats)));
  }
  ~Project() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void SelectAll(catalogue::CatalogueWindow& window) {
  std::vector<int> rows(static_cast<size_t>(window.CDMarks().ViewCount()));
  std::iota(rows.begin(), rows.end(), 1);
  window.SelectMarksByRows(rows);
}

enum class Step { Move, DeleteCategory };

template <Step step>
void UndoAgainstStep(benchmark::State& state) {
  const Project project(static_cast<int>(state.range(0)));
  orvenna::testsupport::ScriptedPrompter prompter;
  catalogue::CatalogueWindow window(prompter, project.dir());
  double stepTime = 0, undoTime = 0, redoTime = 0;
  for (auto _ : state) {
    window.OpenProject(project.dir());
    if (step == Step::Move) SelectAll(window);
    const Clock::time_point start = Clock::now();
    if (step == Step::Move) {
      window.MoveSelectedMarksToCategory(1);
    } else {
      window.DeleteCurrentCategory();
    }
    const Clock::time_point stepped = Clock::now();
    window.Undo();
    const Clock::time_point undone = Clock::now();
    window.Redo();
    const Clock::time_point redone = Clock::now();
    stepTime += Seconds(start, stepped);
    undoTime += Seconds(stepped, undone);
    redoTime += Seconds(undone, redone);
    state.SetIterationTime(Seconds(start, redone));
  }
  state.counters["step_s"] = benchmark::Counter(stepTime, benchmark::Counter::kAvgIterations);
  state.counters["undo/step"] = undoTime / stepTime;
  state.counters["redo/step"] = redoTime / stepTime;
}

BENCHMARK(UndoAgainstStep<Step::Move>)
    ->Name("MoveAllMarks")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(UndoAgainstStep<Step::DeleteCategory>)
    ->Name("DeleteCategoryWithItsMarks")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void EditAllSelectedAgainstMove(benchmark::State& state) {
  const Project project(static_cast<int>(state.range(0)));
  orvenna::testsupport::ScriptedPrompter prompter;
  catalogue::CatalogueWindow window(prompter, project.dir());
  double editTime = 0, undoTime = 0, moveTime = 0;
  int32_t scale = 1;
  for (auto _ : state) {
    window.OpenProject(project.dir());
    SelectAll(window);
    const Clock::time_point start = Clock::now();
    ++scale;  // a value the marks do not hold yet: every mark is written
    window.EditSelectedMarks(
        [&] { catalogue::SetMarkInteger(window.CDMarks(), catalogue::kMarkScale1, scale); });
    const Clock::time_point edited = Clock::now();
    window.Undo();
    const Clock::time_point undone = Clock::now();
    SelectAll(window);
    const Clock::time_point moving = Clock::now();
    window.MoveSelectedMarksToCategory(1);
    const Clock::time_point moved = Clock::now();
    editTime += Seconds(start, edited);
    undoTime += Seconds(edited, undone);
    moveTime += Seconds(moving, moved);
    state.SetIterationTime(Seconds(start, edited));
  }
  state.counters["edit_s"] = benchmark::Counter(editTime, benchmark::Counter::kAvgIterations);
  state.counters["edit/move"] = editTime / moveTime;
  state.counters["undo/edit"] = undoTime / editTime;
}

BENCHMARK(EditAllSelectedAgainstMove)
    ->Name("EditAllSelectedMarks")
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
