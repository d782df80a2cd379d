// Renumbering the marks of a catalogue against a resave of its marks file (read, write,
// fsync) in the same run, time and peak heap, at 100,000 and 1,000,000 marks; at 100,000 the
// renumbering through a libxml2 document as well. Compare Reindex/N and ReindexPending/N
// with Resave/N; peak_MiB counts every allocation from the heap the program held before.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "../../tests/catalogue/RenumberOracle.h"
#include "orvenna/bench/Generator.h"
#include "orvenna/bench/HeapPeak.h"
#include "orvenna/catalogue/Reindex.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/catalogue/TableFiles.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/text/Files.h"

namespace {

namespace bench = orvenna::bench;
namespace catalogue = orvenna::catalogue;
namespace datapacket = orvenna::datapacket;
using orvenna::recordset::TRecordTable;

// Marks files by size, made once and removed at exit.
class Files {
 public:
  Files() {
    // mkdtemp overwrites the six trailing X characters in place, so the pattern must be a writable
    // string; afterwards it holds the name of the directory really created.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "reindex-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern + "/";
  }
  ~Files() {
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& Marks(int count) {
    // try_emplace inserts an empty path only for a count not seen before, and that insertion is
    // what triggers generating and writing the file. Later calls with the same count return the
    // stored path. The returned reference outlives further insertions, because std::map does not
    // move its nodes.
    auto [it, fresh] = paths_.try_emplace(count);
    if (fresh) {
      bench::MarksOptions options;
      options.count = count;
      options.categories = 100;
      it->second = dir_ + "marks" + std::to_string(count) + ".sml";
      orvenna::text::WriteFileAtomically(
          it->second, datapacket::WriteXmlDatapacket(bench::GenerateMarks(options)));
    }
    return it->second;
  }
  std::string Out() const { return dir_ + "out.sml"; }

 private:
  std::string dir_;
  std::map<int, std::string> paths_;
};

Files& TheFiles() {
  // Built on the first call, so the temporary directory appears only once a benchmark asks for a
  // file, and its destructor runs at normal program exit.
  static Files files;
  return files;
}

std::unique_ptr<TRecordTable> LoadMarks(const std::string& path) {
  auto marks = std::make_unique<TRecordTable>("CDMarks");
  catalogue::DeclareMarkFields(*marks);
  datapacket::LoadPacketFile(*marks, path);
  return marks;
}

// A change on every 100th mark, so that the text lists superseded versions too.
void EditSome(TRecordTable& marks) {
  marks.MoveFirst();
  // i counts visited records from 0, so records 0, 100, 200 and so on are edited: 100,000 marks
  // get 1,000 edits.
  for (int i = 0; !marks.AtEnd(); ++i) {
    if (i % 100 == 0) {
      marks.EditRecord();
      marks.FieldAt(catalogue::kMarkName).SetTextValue("edited " + std::to_string(i));
      marks.PostRecord();
    }
    marks.MoveNext();
  }
}

void Resave(benchmark::State& state) {
  // Fetching the path may generate the file, so it comes before the baseline and the timed loop;
  // neither then includes the generator's work.
  const std::string& in = TheFiles().Marks(static_cast<int>(state.range(0)));
  malloc_trim(0);
  const size_t base = bench::HeapHeld();
  bench::ResetHeapPeak();
  for (auto _ : state) catalogue::ResaveTableFile(in, TheFiles().Out(), false);
  state.counters["peak_MiB"] = bench::PeakMiBAbove(base);
}

template <bool kPending>
void RenumberWith(benchmark::State& state, void (*renumber)(TRecordTable&)) {
  const std::string& in = TheFiles().Marks(static_cast<int>(state.range(0)));
  malloc_trim(0);
  // Taken before the load, so peak_MiB and after_MiB both include the table itself and not just
  // what renumbering adds.
  const size_t base = bench::HeapHeld();
  auto marks = LoadMarks(in);
  if (kPending) EditSome(*marks);
  // Drops whatever peak loading and editing reached; the new peak starts from the bytes held now,
  // with the table in memory.
  bench::ResetHeapPeak();
  // One table serves all iterations: each one after the first starts from the result of the one
  // before, and the edits of EditSome are made once, ahead of the timing.
  for (auto _ : state) renumber(*marks);
  state.counters["peak_MiB"] = bench::PeakMiBAbove(base);
  malloc_trim(0);
  // Read while marks is still alive, so this is the size of the renumbered table, to set beside
  // loaded_MiB from Loaded.
  state.counters["after_MiB"] = static_cast<double>(bench::HeapHeld() - base) / (1 << 20);
}

void ThroughDocument(TRecordTable& marks) {
  // The whole table is turned into packet text, renumbered there, and loaded back from the
  // resulting text, so the time covers both conversions too.
  datapacket::SetPacketText(marks,
                            catalogue::oracle::RenumberMarksPacket(datapacket::PacketText(marks)));
}

void Reindex(benchmark::State& state) { RenumberWith<false>(state, &catalogue::ReindexMarks); }
void ReindexPending(benchmark::State& state) {
  RenumberWith<true>(state, &catalogue::ReindexMarks);
}
void ReindexThroughDocument(benchmark::State& state) {
  RenumberWith<false>(state, &ThroughDocument);
}

// The loaded table alone, for the level that memory returns to.
void Loaded(benchmark::State& state) {
  const std::string& in = TheFiles().Marks(static_cast<int>(state.range(0)));
  malloc_trim(0);
  const size_t base = bench::HeapHeld();
  for (auto _ : state) {
    auto marks = LoadMarks(in);
    // Must be read inside the loop body, since the table is freed at the end of each iteration.
    state.counters["loaded_MiB"] = static_cast<double>(bench::HeapHeld() - base) / (1 << 20);
  }
}

// A fixed iteration count bounds the slow cases, while MinTime(2) lets the library repeat the
// shorter ones until about two seconds have been measured.
BENCHMARK(Loaded)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Resave)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Reindex)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ReindexPending)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ReindexThroughDocument)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Resave)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Reindex)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ReindexPending)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
