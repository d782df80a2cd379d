// Benchmarks of the table engine: opening, ordering, editing and views.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

#include "orvenna/bench/Generator.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/recordset/BuildingSort.h"
#include "orvenna/recordset/Table.h"

namespace {

using namespace orvenna::recordset;
using orvenna::bench::GenerateCategories;
using orvenna::bench::GenerateMarks;

constexpr int32_t kMarks = 1'000'000;
constexpr int32_t kCategories = 500;

orvenna::bench::MarksOptions LargeCatalogue() {
  orvenna::bench::MarksOptions o;
  o.count = kMarks;
  o.categories = kCategories;
  // Equal bounds give every mark eight points, and the fixed seed makes each caller ask for the
  // same catalogue.
  o.minPoints = o.maxPoints = 8;
  o.seed = 42;
  return o;
}

// Callers run this before OpenOn, so that opening already knows the fields and the order it has to
// build.
void DeclareMarks(TRecordTable& t) {
  orvenna::catalogue::DeclareMarkFields(t);
  t.SetOrderFieldNames("categoryid");
}

// Opening on the stored form of 1,000,000 marks: binding and building the order by
// categoryid. Beside it, the building sort and std::sort of the same record numbers by the
// same key, timed in the same run.
void BM_OpenMillionMarks(benchmark::State& state) {
  TRecordTable marks("CDMarks");
  DeclareMarks(marks);
  marks.OpenOn(GenerateMarks(LargeCatalogue()));

  // The key is copied beside the record number, so that both sorts compare plain integers without
  // going back to the table.
  struct Entry {
    int64_t key;
    int32_t record;
  };
  std::vector<Entry> input;
  {
    const StoredTable& s = marks.Stored();
    RecordLayout layout = s.Layout();
    // Record numbers start at 1: the record at index 0 is entered as record 1.
    for (size_t i = 0; i < s.records.size(); ++i) {
      input.push_back({s.records[i].values.Int(layout, orvenna::catalogue::kMarkCategoryId),
                       static_cast<int32_t>(i + 1)});
    }
  }
  // Only the key is compared, so records of one category are ties, and std::sort leaves the order
  // of ties unspecified.
  auto byKey = [](const Entry& a, const Entry& b) { return a.key < b.key; };
  double buildingMs = 0, stdMs = 0;
  std::vector<Entry> work;
  for (auto _ : state) {
    marks.Reopen();
    benchmark::DoNotOptimize(marks.ViewCount());

    // The two sorts have clocks of their own; the pause keeps them and the copying out of the time
    // reported for Reopen.
    state.PauseTiming();
    work = input;
    auto t0 = std::chrono::steady_clock::now();
    BuildingSort(work.data(), work.size(), byKey);
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(work.data());
    // A fresh copy, since work is already sorted by now and std::sort must start from the same
    // input. Like the first copy, it is made before the clock is read.
    work = input;
    auto t2 = std::chrono::steady_clock::now();
    std::sort(work.begin(), work.end(), byKey);
    auto t3 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(work.data());
    buildingMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    stdMs += std::chrono::duration<double, std::milli>(t3 - t2).count();
    state.ResumeTiming();
  }
  double n = static_cast<double>(state.iterations());
  state.counters["building_sort_ms"] = buildingMs / n;
  state.counters["std_sort_ms"] = stdMs / n;
  // The sums can be divided directly because both cover the same iterations: 120 ms against 100 ms
  // gives 1.2, and above 1 BuildingSort is the slower one.
  state.counters["sort_ratio"] = buildingMs / stdMs;
}
BENCHMARK(BM_OpenMillionMarks)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every field of every row of a 10,000-mark view, through the random-access path.
void BM_ReadViewFields(benchmark::State& state) {
  TRecordTable cats("CDCats");
  cats.DeclareField<TAutoIncField>("id");
  TDataSource dsCats(&cats);
  TRecordTable marks("CDMarks");
  DeclareMarks(marks);
  marks.SetMasterKeyFields("id");
  marks.SetMasterLinkSource(&dsCats);
  orvenna::bench::MarksOptions o;
  o.count = 10'000;
  o.categories = 1;
  o.minPoints = o.maxPoints = 8;
  marks.OpenOn(GenerateMarks(o));
  orvenna::bench::CategoriesOptions co;
  co.count = 1;
  cats.OpenOn(GenerateCategories(co));
  // Collected once, so that looking the fields up is not part of the timed loop.
  std::vector<const Field*> fields;
  for (size_t i = 0; i < marks.FieldTotal(); ++i) fields.push_back(&marks.FieldAt(i));
  // Read after both tables are open, because the view of marks is linked to cats. Nothing below
  // changes either table, so the count holds for the whole run.
  const int rows = marks.ViewCount();
  const bool asText = state.range(0) == 0;
  for (auto _ : state) {
    // The sum only gives the reads a result that is used, so that the compiler can't drop them.
    size_t sum = 0;
    for (int r = 0; r < rows; ++r) {
      RowRef row = marks.RowAt(r);
      for (const Field* f : fields) {
        if (asText) {
          sum += f->TextIn(row).size();
        } else {
          sum += f->VariantIn(row).IsNull();
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * rows * static_cast<int64_t>(fields.size()));
  state.counters["view_rows"] = rows;
  // kIsRate divides the fields read by the time, and kInvert turns that into time per field:
  // 100,000 fields in 2 ms are 5e7 per second, inverted 2e-8 s, or 20 ns.
  state.counters["ns_per_field"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * rows * static_cast<double>(fields.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(asText ? "TextIn" : "VariantIn");
}
BENCHMARK(BM_ReadViewFields)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// PendingChangeCount over a log of the given length: edits (some repeated, some back to
// the loaded values), inserts, and deletes of loaded and of inserted records.
void BM_PendingChangeCount(benchmark::State& state) {
  const auto entries = static_cast<int>(state.range(0));
  TRecordTable cats("CDCats");
  cats.DeclareField<TAutoIncField>("id");
  TStringField& name = cats.DeclareField<TStringField>("name", 256);
  cats.SetKeepTrailingBlanks(true);
  orvenna::bench::CategoriesOptions co;
  // Half as many categories as log entries: a log of 100,000 starts from 50,000 loaded records.
  co.count = entries / 2;
  cats.OpenOn(GenerateCategories(co));
  std::mt19937 rng(3);
  {
    LinksSuspension quiet(cats);
    // The log's length ends the loop, not a number of rounds, since a round that skips its delete
    // does nothing.
    while (static_cast<int>(cats.Stored().changeLog.size()) < entries) {
      cats.MoveFirst();
      // Picks a random row: with 6,250 rows the offset from the first is 0 to 6,249. The modulo
      // needs a view that isn't empty, which the check before DeleteRecord ensures.
      cats.MoveRows(static_cast<int>(rng() % static_cast<unsigned>(cats.ViewCount())));
      // Half of the draws edit, a quarter insert and a quarter delete, so inserts and deletes
      // roughly balance and the view keeps about its size.
      switch (rng() % 4) {
        case 0:
        case 1:
          cats.EditRecord();
          name.SetTextValue((rng() & 1) ? name.TextValue() + "x" : "c");
          cats.PostRecord();
          break;
        case 2:
          cats.InsertRecord();
          name.SetTextValue("new");
          cats.PostRecord();
          break;
        default:
          if (cats.ViewCount() > 1) cats.DeleteRecord();
          break;
      }
    }
  }
  int count = 0;
  for (auto _ : state) {
    // The count is kept until the log changes: the last change goes and comes back.
    state.PauseTiming();
    cats.ReapplyChange(cats.TakeBackLastChange());
    state.ResumeTiming();
    count = cats.PendingChangeCount();
    benchmark::DoNotOptimize(count);
  }
  state.counters["log_entries"] = static_cast<double>(cats.Stored().changeLog.size());
  state.counters["pending"] = count;
  state.SetComplexityN(entries);
}
// Range takes both ends and the powers of two between them: 12,500, 16,384, 32,768, 65,536 and
// 100,000. The times are then fitted to a straight line in the log's length.
BENCHMARK(BM_PendingChangeCount)
    ->RangeMultiplier(2)
    ->Range(12'500, 100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Counts the values' own bytes, without any bookkeeping. A null adds nothing; an Int32, a Float64
// and a five-byte text add 4 + 8 + 5 = 17.
size_t ValueBytes(const StoredTable& s) {
  RecordLayout layout = s.Layout();
  size_t bytes = 0;
  for (const auto& r : s.records) {
    for (size_t c = 0; c < s.columns.size(); ++c) {
      if (r.values.IsNull(layout, c)) continue;
      switch (s.columns[c].type) {
        case ColumnType::Int16:
          bytes += 2;
          break;
        case ColumnType::Int32:
          bytes += 4;
          break;
        case ColumnType::Float64:
          bytes += 8;
          break;
        case ColumnType::Boolean:
          bytes += 1;
          break;
        default:
          bytes += r.values.Bytes(layout, c).size();
      }
    }
  }
  return bytes;
}

// Heap held by a table of 1,000,000 marks, open with its order built, against the bytes of
// the values it holds.
void BM_MillionMarksMemory(benchmark::State& state) {
  for (auto _ : state) {
    malloc_trim(0);
    size_t before = mallinfo2().uordblks;
    // Made on the heap so that the table object itself falls between the two readings. The
    // generated data passed to OpenOn is a temporary that ends with its statement, before the
    // second reading.
    auto marks = std::make_unique<TRecordTable>("CDMarks");
    DeclareMarks(*marks);
    marks->OpenOn(GenerateMarks(LargeCatalogue()));
    size_t after = mallinfo2().uordblks;
    size_t table = after - before;
    size_t values = ValueBytes(marks->Stored());
    double records = static_cast<double>(marks->Stored().records.size());
    state.counters["value_bytes"] = static_cast<double>(values);
    state.counters["table_bytes"] = static_cast<double>(table);
    // Half as much again as the values plus 64 bytes a record: 1,000,000 records of 200 value
    // bytes give 300 MB + 64 MB = 364 MB. It is reported beside table_bytes for comparison;
    // nothing here fails when it is exceeded.
    state.counters["limit_bytes"] = 1.5 * static_cast<double>(values) + 64 * records;
    state.counters["table_per_value"] = static_cast<double>(table) / static_cast<double>(values);
    // What is left per record after the values: a 300 MB table with 200 MB of values in 1,000,000
    // records gives 100 bytes.
    state.counters["overhead_per_record"] = (static_cast<double>(table) - values) / records;
  }
}
BENCHMARK(BM_MillionMarksMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
