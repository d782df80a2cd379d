// Reading and writing datapacket text of large marks tables, beside general XML parsers on
// the same bytes.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <pugixml.hpp>

#include "orvenna/bench/Generator.h"
#include "orvenna/datapacket/Datapacket.h"

// Heap use of the whole program, to see what reading adds at its peak.
namespace {
std::atomic<int64_t> gHeapBytes{0};
std::atomic<int64_t> gHeapPeak{0};

void* Allocate(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  int64_t now = gHeapBytes += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = gHeapPeak.load(std::memory_order_relaxed);
  while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Release(void* p) {
  if (!p) return;
  gHeapBytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

using orvenna::datapacket::ReadXmlDatapacket;
using orvenna::datapacket::WriteXmlDatapacket;
using orvenna::recordset::StoredTable;

struct Sample {
  StoredTable table;
  std::string text;
};

// 100,000 marks of 1 to 50 points, or 1,000,000 single-point marks.
const Sample& SampleOf(int64_t marks) {
  static Sample many, single;
  bool points = marks == 100'000;
  Sample& s = points ? many : single;
  if (s.text.empty()) {
    orvenna::bench::MarksOptions o;
    o.count = points ? 100'000 : 1'000'000;
    o.minPoints = 1;
    o.maxPoints = points ? 50 : 1;
    o.categories = 200;
    s.table = orvenna::bench::GenerateMarks(o);
    s.text = WriteXmlDatapacket(s.table);
  }
  return s;
}

void Throughput(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ReadDatapacket(benchmark::State& state) {
  const std::string& text = SampleOf(state.range(0)).text;
  int64_t extraPeak = 0, tableBytes = 0;
  for (auto _ : state) {
    int64_t base = gHeapBytes.load();
    gHeapPeak = base;
    StoredTable t = ReadXmlDatapacket(text);
    extraPeak = gHeapPeak.load() - base;
    tableBytes = gHeapBytes.load() - base;
    benchmark::DoNotOptimize(t);
  }
  Throughput(state, text.size());
  state.counters["table_MB"] = static_cast<double>(tableBytes) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(extraPeak) / 1e6;
  // The target: at most the input plus the finished table.
  state.counters["peak/(text+table)"] =
      static_cast<double>(extraPeak) / static_cast<double>(text.size() + tableBytes);
}

void BM_WriteDatapacket(benchmark::State& state) {
  const Sample& s = SampleOf(state.range(0));
  for (auto _ : state) {
    std::string text = WriteXmlDatapacket(s.table);
    benchmark::DoNotOptimize(text);
  }
  Throughput(state, s.text.size());
}

void BM_PugixmlLoadBuffer(benchmark::State& state) {
  const std::string& text = SampleOf(state.range(0)).text;
  for (auto _ : state) {
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
    if (!r) state.SkipWithError(r.description());
    benchmark::DoNotOptimize(doc);
  }
  Throughput(state, text.size());
}

void BM_Libxml2ReadMemory(benchmark::State& state) {
  const std::string& text = SampleOf(state.range(0)).text;
  for (auto _ : state) {
    // The text declares no encoding; its bytes are Windows-1251.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr,
                                  "windows-1251", XML_PARSE_HUGE | XML_PARSE_NONET);
    if (!doc) state.SkipWithError("libxml2 could not parse the text");
    xmlFreeDoc(doc);
  }
  Throughput(state, text.size());
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("marks")->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ReadDatapacket)->Apply(Sizes);
BENCHMARK(BM_PugixmlLoadBuffer)->Apply(Sizes);
BENCHMARK(BM_Libxml2ReadMemory)->Apply(Sizes);
BENCHMARK(BM_WriteDatapacket)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
