// Reading and writing datapacket text of large marks tables, beside general XML parsers on
// the same bytes.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <pugixml.hpp>
#include <thread>
#include <vector>

#include "orvenna/bench/Generator.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/text/Files.h"

// Heap use of the whole program while a benchmark counts it, to see what reading adds at its
// peak. Counting is off elsewhere: shared counters would slow threads that allocate at once.
namespace {
std::atomic<bool> gCounting{false};
std::atomic<int64_t> gHeapBytes{0};
std::atomic<int64_t> gHeapPeak{0};

void* Allocate(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (!gCounting.load(std::memory_order_relaxed)) return p;
  int64_t now = gHeapBytes += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = gHeapPeak.load(std::memory_order_relaxed);
  while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Release(void* p) {
  if (!p) return;
  if (!gCounting.load(std::memory_order_relaxed)) return std::free(p);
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
  gCounting = true;
  for (auto _ : state) {
    int64_t base = gHeapBytes.load();
    gHeapPeak = base;
    StoredTable t = ReadXmlDatapacket(text, {1});  // one thread: beside the parsers below
    extraPeak = gHeapPeak.load() - base;
    tableBytes = gHeapBytes.load() - base;
    benchmark::DoNotOptimize(t);
  }
  gCounting = false;
  Throughput(state, text.size());
  state.counters["table_MB"] = static_cast<double>(tableBytes) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(extraPeak) / 1e6;
  // The target: at most the input plus the finished table.
  state.counters["peak/(text+table)"] =
      static_cast<double>(extraPeak) / static_cast<double>(text.size() + tableBytes);
}

// Writes the table; the peak is what the write adds to the heap at its most, over the text:
// at most the text and a little spare room is the target.
void Write(benchmark::State& state, const StoredTable& table, size_t bytes) {
  int64_t extraPeak = 0;
  for (auto _ : state) {
    gCounting = true;
    int64_t base = gHeapBytes.load();
    gHeapPeak = base;
    std::string text = WriteXmlDatapacket(table);
    extraPeak = gHeapPeak.load() - base;
    gCounting = false;
    benchmark::DoNotOptimize(text);
  }
  Throughput(state, bytes);
  state.counters["peak/text"] = static_cast<double>(extraPeak) / static_cast<double>(bytes);
}

void BM_WriteDatapacket(benchmark::State& state) {
  const Sample& s = SampleOf(state.range(0));
  Write(state, s.table, s.text.size());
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

// The text-heavy marks file of the shared generator (100,000 marks, names, multi-line
// descriptions, escapes), made once; empty when the generator is not at hand. The generator
// is the one beside the source tree unless ORVENNA_GEN_MARKS names another.
const std::string& TextHeavy() {
  static const std::string text = [] {
    const char* named = std::getenv("ORVENNA_GEN_MARKS");
    const std::string generator = named != nullptr ? named : ORVENNA_GEN_MARKS;
    std::string path = std::filesystem::temp_directory_path() /
                       ("text-heavy-" + std::to_string(::getpid()) + ".sml");
    std::string command =
        "python3 '" + generator + "' --marks 100000 --out '" + path + "' >/dev/null 2>&1";
    if (!std::filesystem::exists(generator) || std::system(command.c_str()) != 0) {
      return std::string();
    }
    std::string bytes = orvenna::text::ReadWholeFile(path);
    std::filesystem::remove(path);
    return bytes;
  }();
  return text;
}

// 0: 100,000 marks of 1 to 50 points (mostly base64); 1: 1,000,000 single-point marks;
// 2: the text-heavy file.
const std::string* Input(benchmark::State& state) {
  const std::string* text = state.range(0) == 2   ? &TextHeavy()
                            : state.range(0) == 1 ? &SampleOf(1'000'000).text
                                                  : &SampleOf(100'000).text;
  if (text->empty()) {
    state.SkipWithError("the text-heavy generator is not at hand");
    return nullptr;
  }
  return text;
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Ratios of a run's times: the first iteration starts on a heap given back to the system
// (fresh), the others reuse what the one before freed (warm).
struct Ratios {
  std::vector<double> reference, measured;
  void Add(Clock::duration ref, Clock::duration ours) {
    reference.push_back(Seconds(ref));
    measured.push_back(Seconds(ours));
  }
  void Report(benchmark::State& state, const std::string& name) const {
    if (measured.empty()) return;
    state.counters[name + "_fresh"] = reference[0] / measured[0];
    double r = 0, m = 0;
    for (size_t i = 1; i < measured.size(); ++i) r += reference[i], m += measured[i];
    if (m > 0) state.counters[name + "_warm"] = r / m;
  }
};

// The processor time of this thread, kernel time for its page faults included: on a shared
// machine it counts what a parse costs rather than how long it waited for a core.
struct ThreadClock {
  using duration = Clock::duration;
  using time_point = Clock::time_point;
  static time_point now() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
  }
};

// The reader on one thread beside pugixml's default and in-situ parses of the same bytes,
// timed in turn every iteration in this thread's processor time (what each built is freed
// outside the timing). A ratio is pugixml's time over the reader's: 1.0 and 0.7 are the aims.
void BM_ReaderBesidePugixml(benchmark::State& state) {
  const std::string* text = Input(state);
  if (!text) return;
  std::string copy(text->size(), '\0');
  Ratios pugiDefault, pugiInSitu;
  malloc_trim(0);
  for (auto _ : state) {
    auto t0 = ThreadClock::now();
    auto table = std::make_unique<StoredTable>(ReadXmlDatapacket(*text, {1}));
    auto t1 = ThreadClock::now();
    auto doc = std::make_unique<pugi::xml_document>();
    if (!doc->load_buffer(text->data(), text->size())) state.SkipWithError("pugixml failed");
    auto t2 = ThreadClock::now();
    std::memcpy(copy.data(), text->data(), text->size());
    auto inSitu = std::make_unique<pugi::xml_document>();
    auto t3 = ThreadClock::now();
    if (!inSitu->load_buffer_inplace(copy.data(), copy.size())) state.SkipWithError("in situ");
    auto t4 = ThreadClock::now();
    pugiDefault.Add(t2 - t1, t1 - t0);
    pugiInSitu.Add(t4 - t3, t1 - t0);
  }
  pugiDefault.Report(state, "vs_pugixml");
  pugiInSitu.Report(state, "vs_pugixml_insitu");
  state.counters["text_MB"] = static_cast<double>(text->size()) / 1e6;
}

// The read spread over every core beside the read on one thread, in turn every iteration:
// speedup is the single thread's time over the parallel read's (3 on 8 cores is the aim).
void BM_ParallelReadBesideOneThread(benchmark::State& state) {
  const std::string* text = Input(state);
  if (!text) return;
  Ratios speedup;
  malloc_trim(0);
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto one = std::make_unique<StoredTable>(ReadXmlDatapacket(*text, {1}));
    auto t1 = Clock::now();
    auto many = std::make_unique<StoredTable>(ReadXmlDatapacket(*text));
    auto t2 = Clock::now();
    if (many->records.size() != one->records.size()) state.SkipWithError("tables differ");
    speedup.Add(t1 - t0, t2 - t1);
  }
  speedup.Report(state, "speedup");
  state.counters["threads"] = std::thread::hardware_concurrency();
  state.counters["text_MB"] = static_cast<double>(text->size()) / 1e6;
}

// The text-heavy file's table written back: its escapes make the text outgrow the values.
void BM_WriteTextHeavy(benchmark::State& state) {
  const std::string& text = TextHeavy();
  if (text.empty()) {
    state.SkipWithError("the text-heavy generator is not at hand");
    return;
  }
  static const StoredTable table = ReadXmlDatapacket(text);
  Write(state, table, text.size());
}

void Inputs(benchmark::internal::Benchmark* b) {
  b->ArgName("input")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(4);
  b->UseRealTime();
}

BENCHMARK(BM_ReaderBesidePugixml)->Apply(Inputs);
BENCHMARK(BM_ParallelReadBesideOneThread)->Apply(Inputs);

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("marks")->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ReadDatapacket)->Apply(Sizes);
BENCHMARK(BM_PugixmlLoadBuffer)->Apply(Sizes);
BENCHMARK(BM_Libxml2ReadMemory)->Apply(Sizes);
BENCHMARK(BM_WriteDatapacket)->Apply(Sizes);
BENCHMARK(BM_WriteTextHeavy)->Unit(benchmark::kMillisecond);

}  // namespace

// --warm_heap: freed memory stays with the program, as in an editor that stays open, rather
// than going back to the system between iterations: glibc neither trims its heap nor maps
// large blocks of their own.
int main(int argc, char** argv) {
  std::vector<char*> args;
  bool warm = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--warm_heap") == 0) {
      warm = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (warm) {
    ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc takes
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::AddCustomContext("heap", warm ? "warm" : "default");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
