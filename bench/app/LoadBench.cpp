// Opening a catalogue in the editor's real window (offscreen platform) until its marks grid
// has painted rows, beside reading the catalogue's two table files alone in the same
// iteration, at 100,000 and 1,000,000 marks. load_ms is the time from the open to the first
// paint of the marks grid with rows; read_ratio is that time over the tables' read. The first
// iteration runs on a heap given back to the system (fresh), the others on a warm one. Saving
// in the window beside the writer alone; and typing into find while the window goes on.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "orvenna/app/DataGrid.h"
#include "orvenna/app/Dialogs.h"
#include "orvenna/app/FindBar.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/app/MapPanel.h"
#include "orvenna/bench/Generator.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/catalogue/TableFiles.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/testsupport/ScriptedDialogs.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/text/Files.h"

namespace {

using namespace orvenna;
using Clock = std::chrono::steady_clock;

// Generated catalogues by size, each in a folder of its own; the program's folder beside.
class Catalogues {
 public:
  Catalogues() {
    std::string pattern = (std::filesystem::temp_directory_path() / "app-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern + "/";
    std::filesystem::create_directories(root_ + "program");
  }
  ~Catalogues() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& Of(int marks, int categories = 100) {
    auto [it, fresh] = dirs_.try_emplace({marks, categories});
    if (fresh) {
      it->second = root_ + "c" + std::to_string(marks) + "-" + std::to_string(categories) + "/";
      std::filesystem::create_directories(it->second + marks::kIconFolder);
      bench::MarksOptions options;
      options.count = marks;
      options.categories = categories;
      options.maxPoints = marks > 100000 ? 1 : options.maxPoints;
      bench::CategoriesOptions cats;
      cats.count = categories;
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
  std::map<std::pair<int, int>, std::string> dirs_;
};

Catalogues& TheCatalogues() {
  static Catalogues catalogues;
  return catalogues;
}

// Notes the first paint of a grid that has rows.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(app::DataGrid& grid) : grid_(grid) {
    grid.viewport()->installEventFilter(this);
  }
  bool painted = false;
  Clock::time_point at;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!painted && event->type() == QEvent::Paint && watched == grid_.viewport() &&
        grid_.model() != nullptr && grid_.model()->rowCount() > 0) {
      painted = true;
      at = Clock::now();
    }
    return false;
  }

 private:
  app::DataGrid& grid_;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_OpenUntilMarksPainted(benchmark::State& state) {
  const std::string& dir = TheCatalogues().Of(static_cast<int>(state.range(0)));
  testsupport::ScriptedDialogs dialogs;  // none is expected; each is declined
  double loadFresh = 0, readFresh = 0, load = 0, read = 0;
  int64_t n = 0;
  malloc_trim(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<app::TfrmMain>(dialogs, TheCatalogues().Program());
    window->resize(1000, 700);
    window->show();
    QApplication::processEvents();
    PaintWatch watch(window->GRMarks());
    state.ResumeTiming();

    const auto t0 = Clock::now();
    window->OpenFolder(dir);
    while (!watch.painted && Ms(Clock::now() - t0) < 60000) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double loaded = Ms(watch.at - t0);

    state.PauseTiming();
    window.reset();
    QApplication::processEvents();
    // The tables alone, read as the open reads them.
    const auto r0 = Clock::now();
    {
      recordset::TRecordTable cats("CDCats"), marks("CDMarks");
      catalogue::DeclareCategoryFields(cats);
      catalogue::DeclareMarkFields(marks);
      datapacket::LoadPacketFile(cats, dir + catalogue::kCategoriesFile);
      datapacket::LoadPacketFile(marks, dir + catalogue::kMarksFile);
      const double tables = Ms(Clock::now() - r0);
      if (n++ == 0) {
        loadFresh = loaded;
        readFresh = tables;
      } else {
        load += loaded;
        read += tables;
      }
    }
    state.ResumeTiming();
  }
  if (!dialogs.errors.empty()) state.SkipWithError(dialogs.errors.front().c_str());
  const double warm = static_cast<double>(std::max<int64_t>(n - 1, 1));
  state.counters["load_ms_fresh"] = loadFresh;
  state.counters["read_ratio_fresh"] = loadFresh / readFresh;
  state.counters["load_ms_warm"] = load / warm;
  state.counters["read_ratio_warm"] = load / read;
}

// Writes bytes to a new file and syncs it, as a save's files are written.
void WriteAndSync(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (size_t at = 0; at < bytes.size();) {
    ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (put <= 0) break;
    at += static_cast<size_t>(put);
  }
  ::fsync(fd);
  ::close(fd);
}

// "Save" in the window, backups included, beside the writer's texts of the two tables and a
// write and fsync of them to new files, in turn every iteration: writer_ratio is the save's
// time over that (1.5 is the aim).
void BM_SaveInTheWindow(benchmark::State& state) {
  const std::string& dir = TheCatalogues().Of(static_cast<int>(state.range(0)));
  testsupport::ScriptedDialogs dialogs;  // none is expected; each is declined
  auto window = std::make_unique<app::TfrmMain>(dialogs, TheCatalogues().Program());
  window->show();
  window->OpenFolder(dir);
  QApplication::processEvents();
  const std::string scratch = TheCatalogues().Program();
  double save = 0, writer = 0, first = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    window->Save1Click();
    const auto t1 = Clock::now();
    WriteAndSync(scratch + "cats.out", datapacket::PacketText(window->Catalogue().CDCats()));
    WriteAndSync(scratch + "marks.out", datapacket::PacketText(window->Catalogue().CDMarks()));
    const auto t2 = Clock::now();
    if (n++ == 0) {
      first = Ms(t1 - t0) / Ms(t2 - t1);
      continue;
    }
    save += Ms(t1 - t0);
    writer += Ms(t2 - t1);
  }
  if (!dialogs.errors.empty()) state.SkipWithError(dialogs.errors.front().c_str());
  state.counters["save_ms"] = save / static_cast<double>(std::max<int64_t>(n - 1, 1));
  state.counters["writer_ratio_fresh"] = first;
  state.counters["writer_ratio_warm"] = save / writer;
}

// Reindex and Save in the editor's window beside the same operations of a catalogue window in
// a plain process (no Qt), on two copies of one catalogue, in turn every iteration: the
// ratios are the editor's times over the plain ones (1.2 is the aim).
void BM_ReindexAndSaveBesideThePlainWindow(benchmark::State& state) {
  const std::string& dir = TheCatalogues().Of(static_cast<int>(state.range(0)));
  const std::string editorDir = TheCatalogues().Program() + "editor/";
  const std::string plainDir = TheCatalogues().Program() + "plain/";
  for (const std::string& copy : {editorDir, plainDir}) {
    std::filesystem::remove_all(copy);
    std::filesystem::copy(dir, copy, std::filesystem::copy_options::recursive);
  }
  testsupport::ScriptedDialogs dialogs;  // none is expected; each is declined
  auto window = std::make_unique<app::TfrmMain>(dialogs, TheCatalogues().Program());
  window->resize(1000, 700);
  window->show();
  window->OpenFolder(editorDir);
  QApplication::processEvents();
  testsupport::ScriptedPrompter prompter;
  catalogue::CatalogueWindow plain(prompter, TheCatalogues().Program());
  plain.OpenProject(plainDir);
  double reindex = 0, plainReindex = 0, save = 0, plainSave = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    window->Reindex1Click();
    QApplication::processEvents();
    const auto t1 = Clock::now();
    window->Save1Click();
    QApplication::processEvents();
    const auto t2 = Clock::now();
    plain.ReindexMarks();
    const auto t3 = Clock::now();
    plain.SaveProject();
    const auto t4 = Clock::now();
    reindex += Ms(t1 - t0);
    save += Ms(t2 - t1);
    plainReindex += Ms(t3 - t2);
    plainSave += Ms(t4 - t3);
  }
  if (!dialogs.errors.empty()) state.SkipWithError(dialogs.errors.front().c_str());
  state.counters["reindex_ms"] = reindex / static_cast<double>(state.iterations());
  state.counters["save_ms"] = save / static_cast<double>(state.iterations());
  state.counters["reindex_ratio"] = reindex / plainReindex;
  state.counters["save_ratio"] = save / plainSave;
}

BENCHMARK(BM_ReindexAndSaveBesideThePlainWindow)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

BENCHMARK(BM_SaveInTheWindow)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

BENCHMARK(BM_OpenUntilMarksPainted)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// A window on one category of that many marks, its find bar open.
std::unique_ptr<app::TfrmMain> FindWindow(int marks, app::UserDialogs& dialogs) {
  auto window = std::make_unique<app::TfrmMain>(dialogs, TheCatalogues().Program());
  window->resize(1000, 700);
  window->show();
  window->OpenFolder(TheCatalogues().Of(marks, 1));
  window->FindClick();
  QApplication::processEvents();
  return window;
}

struct Typing {
  double stallMs = 0;    // the longest the event loop did not turn
  double resultsMs = 0;  // from the last key until the grid showed every match
};

// Types `text` into the find bar as a quick typist does, one key press and release every
// kKeyMs, while a timer notes every turn of the event loop; ends when the grid shows every
// match of the whole text.
Typing TypeIntoFind(app::TfrmMain& window, const QString& text) {
  constexpr int kKeyMs = 40;
  app::FindBar& bar = window.Find();
  QLineEdit& line = bar.Text();
  line.clear();
  while (bar.Searching()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  line.setFocus();
  QElapsedTimer clock;
  clock.start();
  qint64 lastTurn = 0, longest = 0;
  QTimer turns;
  turns.setTimerType(Qt::PreciseTimer);
  turns.setInterval(1);
  QObject::connect(&turns, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - lastTurn);
    lastTurn = now;
  });
  lastTurn = clock.nsecsElapsed();
  turns.start();
  qint64 lastKey = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    QTimer::singleShot(kKeyMs * static_cast<int>(i + 1), &line, [&, c = text.at(i)] {
      const auto key = static_cast<int>(c.toUpper().unicode());
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
      QApplication::sendEvent(&line, &press);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
      QApplication::sendEvent(&line, &release);
      lastKey = clock.nsecsElapsed();
    });
  }
  while (line.text() != text || bar.Searching()) {
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  const qint64 end = clock.nsecsElapsed();
  turns.stop();
  longest = std::max(longest, end - lastTurn);
  return {static_cast<double>(longest) / 1e6, static_cast<double>(end - lastKey) / 1e6};
}

// Typing "238" into find in a category of that many marks: stall_ms is the longest the
// window's event loop stood still from the first key until the grid showed every match,
// stall_ratio that over the same typing in a category of 1,000 marks in the same iteration,
// results_ms the time from the last key to every match shown.
void BM_TypingIntoFind(benchmark::State& state) {
  testsupport::ScriptedDialogs dialogs;  // none is expected; each is declined
  auto reference = FindWindow(1000, dialogs);
  auto window = FindWindow(static_cast<int>(state.range(0)), dialogs);
  double stall = 0, referenceStall = 0, results = 0;
  for (auto _ : state) {
    const Typing typed = TypeIntoFind(*window, "238");
    const Typing small = TypeIntoFind(*reference, "238");
    stall = std::max(stall, typed.stallMs);
    referenceStall = std::max(referenceStall, small.stallMs);
    results += typed.resultsMs;
  }
  if (!dialogs.errors.empty()) state.SkipWithError(dialogs.errors.front().c_str());
  state.counters["stall_ms"] = stall;
  state.counters["stall_ratio"] = stall / referenceStall;
  state.counters["results_ms"] =
      results / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

BENCHMARK(BM_TypingIntoFind)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// A find in a category of that many marks right after an edit of one of them, against the
// same find with nothing edited in the same iteration: before_ms and after_ms from the text
// set until the grid showed every match, after_ratio the one over the other.
void BM_FindRightAfterAnEdit(benchmark::State& state) {
  testsupport::ScriptedDialogs dialogs;  // none is expected; each is declined
  auto window = FindWindow(static_cast<int>(state.range(0)), dialogs);
  app::FindBar& bar = window->Find();
  recordset::TRecordTable& marks = window->Catalogue().CDMarks();
  const auto find = [&](const QString& text) {
    bar.Text().setText(text);
    while (bar.Searching()) {
      QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
  };
  find("238");  // the index made
  double before = 0, after = 0;
  int round = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    find("23");
    before += Ms(Clock::now() - t0);
    t0 = Clock::now();
    marks.EditRecord();
    marks.FieldAt(catalogue::kMarkName).SetTextValue("edited " + std::to_string(++round));
    marks.PostRecord();
    find("238");
    after += Ms(Clock::now() - t0);
  }
  if (!dialogs.errors.empty()) state.SkipWithError(dialogs.errors.front().c_str());
  const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["before_ms"] = before / n;
  state.counters["after_ms"] = after / n;
  state.counters["after_ratio"] = after / before;
}

BENCHMARK(BM_FindRightAfterAnEdit)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// The map panel's view of the current mark after each cursor move down a category of all the
// marks: move_us is one view, read_ms the first view; move_ratio is the one over the other.
void BM_MapViewOnCursorMoves(benchmark::State& state) {
  const std::string& dir = TheCatalogues().Of(static_cast<int>(state.range(0)), 1);
  testsupport::ScriptedDialogs dialogs;  // none is expected; each is declined
  auto window = std::make_unique<app::TfrmMain>(dialogs, TheCatalogues().Program());
  window->show();
  window->OpenFolder(dir);
  QApplication::processEvents();
  app::DataGrid& grid = window->GRMarks();
  const int column = grid.ColumnOf("name");
  const auto r0 = Clock::now();
  bool shown = window->Map().CurrentView().current.has_value();
  const double first = Ms(Clock::now() - r0);
  double views = 0;
  int row = 0;
  for (auto _ : state) {
    row = (row + 1) % grid.Model().rowCount();
    grid.setCurrentIndex(grid.Model().index(row, column));
    const auto t0 = Clock::now();
    shown = shown && window->Map().CurrentView().current.has_value();
    views += Ms(Clock::now() - t0);
  }
  if (!dialogs.errors.empty()) state.SkipWithError(dialogs.errors.front().c_str());
  const double move = views / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["move_us"] = move * 1000;
  state.counters["read_ms"] = first;
  state.counters["move_ratio"] = move / first;
  if (!shown) state.SkipWithError("a view without its mark");
}

BENCHMARK(BM_MapViewOnCursorMoves)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->UseRealTime();

}  // namespace
