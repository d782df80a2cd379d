// The map panel filling with every mark of a category, in the real browser engine (offscreen
// platform), at 10,000, 100,000 and 1,000,000 marks. Each iteration switches from an empty
// category to the one holding all the marks and waits until the page holds them all:
// fill_ms is that time, stall_ms the longest the window's event loop was kept from running
// meanwhile, and page_mb the page's script heap afterwards. Every figure goes with its ratio to
// the same figure at 10,000 marks, measured in the same run.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "orvenna/app/DataGrid.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/app/MapPanel.h"
#include "orvenna/bench/Generator.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/testsupport/ScriptedDialogs.h"
#include "orvenna/text/Files.h"

namespace {

using namespace orvenna;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A program folder with the map's files, and catalogues of one full and one empty category.
class Catalogues {
 public:
  Catalogues() {
    std::string pattern = (std::filesystem::temp_directory_path() / "map-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern + "/";
    std::filesystem::create_directories(Program());
    for (const char* folder : {"leaflet", "map"}) {
      std::filesystem::copy(std::string(ORVENNA_OUTPUT_DIR) + "/" + folder, Program() + folder,
                            std::filesystem::copy_options::recursive);
    }
  }
  ~Catalogues() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& Of(int marks) {
    auto [it, fresh] = dirs_.try_emplace(marks);
    if (fresh) {
      it->second = root_ + "c" + std::to_string(marks) + "/";
      std::filesystem::create_directories(it->second + marks::kIconFolder);
      bench::MarksOptions options;
      options.count = marks;
      options.categories = 1;  // all in the first; the second is empty
      options.maxPoints = 1;
      bench::CategoriesOptions cats;
      cats.count = 2;
      text::WriteFileAtomically(it->second + catalogue::kMarksFile,
                                datapacket::WriteXmlDatapacket(bench::GenerateMarks(options)));
      text::WriteFileAtomically(it->second + catalogue::kCategoriesFile,
                                datapacket::WriteXmlDatapacket(bench::GenerateCategories(cats)));
    }
    return it->second;
  }
  std::string Program() const { return root_ + "program/"; }

 private:
  std::string root_;
  std::map<int, std::string> dirs_;
};

Catalogues& TheCatalogues() {
  static Catalogues catalogues;
  return catalogues;
}

// The page's answer to a script, the event loop running meanwhile.
QVariant Eval(app::TfrmMain& window, const QString& script) {
  auto result = std::make_shared<std::optional<QVariant>>();
  window.ie()->page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
  const auto t0 = Clock::now();
  while (!result->has_value() && Ms(Clock::now() - t0) < 60000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return result->value_or(QVariant());
}

// Runs the loop until the page holds `count` marks, all sent; false after ten minutes.
bool WaitForMarks(app::TfrmMain& window, int count) {
  const QString done = QString(
                           "typeof feed !== 'undefined' && feed.done && feed.marks.size === %1"
                           " && feed.clustered === %1")
                           .arg(count);
  const auto t0 = Clock::now();
  while (Ms(Clock::now() - t0) < 600000) {
    if (Eval(window, done).toBool()) return true;
  }
  return false;
}

struct Figures {
  double fill = 0, stall = 0, page = 0;
};
std::map<int, Figures>& Reference() {
  static std::map<int, Figures> figures;
  return figures;
}

void BM_MapFillsAfterACategorySwitch(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& dir = TheCatalogues().Of(count);
  testsupport::ScriptedDialogs dialogs;
  auto window = std::make_unique<app::TfrmMain>(dialogs, TheCatalogues().Program());
  window->resize(1200, 800);
  window->show();
  window->OpenFolder(dir);
  window->Show1().trigger();
  app::DataGrid& cats = window->GrCats();
  const int column = cats.ColumnOf("name");
  if (!WaitForMarks(*window, count)) state.SkipWithError("the page never held the marks");

  Figures sum;
  int64_t n = 0;
  for (auto _ : state) {
    cats.setCurrentIndex(cats.Model().index(1, column));  // the empty category
    if (!WaitForMarks(*window, 0)) state.SkipWithError("the page never emptied");
    // The loop's longest gap, seen by a timer that runs whenever the loop does.
    Clock::time_point last = Clock::now();
    double stall = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
      const Clock::time_point now = Clock::now();
      stall = std::max(stall, Ms(now - last));
      last = now;
    });
    beat.start(0);
    const auto t0 = Clock::now();
    last = t0;
    cats.setCurrentIndex(cats.Model().index(0, column));
    if (!WaitForMarks(*window, count)) state.SkipWithError("the page never held the marks");
    const double fill = Ms(Clock::now() - t0);
    beat.stop();
    sum.fill += fill;
    sum.stall += stall;
    sum.page += Eval(*window, "performance.memory.usedJSHeapSize").toDouble() / (1 << 20);
    ++n;
  }
  const Figures mean{sum.fill / n, sum.stall / n, sum.page / n};
  Reference()[count] = mean;
  state.counters["fill_ms"] = mean.fill;
  state.counters["stall_ms"] = mean.stall;
  state.counters["page_mb"] = mean.page;
  state.counters["stall_of_fill"] = mean.stall / mean.fill;
  if (const auto ref = Reference().find(10000); ref != Reference().end()) {
    state.counters["fill_ratio"] = mean.fill / ref->second.fill;
    state.counters["stall_ratio"] = mean.stall / ref->second.stall;
    state.counters["page_ratio"] = mean.page / ref->second.page;
  }
}

BENCHMARK(BM_MapFillsAfterACategorySwitch)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
