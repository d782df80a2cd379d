// A parallel read whose workers fail with something other than a read error.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/testsupport/Bounded.h"
#include "orvenna/text/Parallel.h"

namespace {

// A failure of allocation of its own kind, as a pooled allocator may raise.
struct NoRoomForRows : std::bad_alloc {
  const char* what() const noexcept override { return "no room for rows"; }
};

// Allocations left before the one that fails; below 0, none fails.
std::atomic<long> countdown{-1};

void* Allocate(std::size_t n) {
  if (countdown.load(std::memory_order_relaxed) >= 0 && countdown.fetch_sub(1) == 0) {
    throw NoRoomForRows();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept {
  return operator new(n, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace orvenna::datapacket {
namespace {

// Each allocation of the read fails in turn, on whichever thread it falls: the read fails with
// that failure, never with another.
TEST(ParallelReadTest, AFailureOnAnyThreadKeepsItsTypeAndMessage) {
  std::string text =
      R"(<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="id" fieldtype="i4"/>)"
      R"(<FIELD attrname="name" fieldtype="string" WIDTH="20"/></FIELDS><PARAMS/></METADATA>)"
      "<ROWDATA>";
  for (int i = 0; i < 100; ++i) {
    text += R"(<ROW id=")" + std::to_string(i) + R"(" name="n)" + std::to_string(i) + R"("/>)";
  }
  text += "</ROWDATA></DATAPACKET>";
  long failures = 0;
  for (long n = 0; n < 1'000'000; ++n) {
    std::string outcome = "read";
    countdown = n;
    try {
      ReadXmlDatapacket(text, ReadOptions{4, 0, 64});
    } catch (const NoRoomForRows& e) {
      outcome = e.what();
    } catch (const std::exception& e) {
      outcome = std::string("another failure: ") + e.what();
    }
    if (countdown.exchange(-1) >= 0) break;  // the read needed fewer allocations
    ++failures;
    EXPECT_EQ(outcome, "no room for rows") << "allocation " << n;
    if (outcome != "no room for rows") break;
  }
  EXPECT_GT(failures, 100);
}

// A large text made on several threads, each allocation failing in turn on whichever thread
// it falls: the write fails with that failure, and no thread is left waiting for a chunk that
// will never be made.
TEST(ParallelWriteTest, AFailureOnAnyThreadStopsTheWrite) {
  recordset::StoredTable t;
  t.columns = {recordset::MakeColumn("id", recordset::ColumnType::Int32),
               recordset::MakeColumn("name", recordset::ColumnType::String, 80)};
  const recordset::RecordLayout layout(t.columns);
  recordset::RecordBuilder b(layout);
  // More chunks than the threads may keep ahead of the one given, on any number of cores.
  const int rows = static_cast<int>(16384 * (2 * text::ThreadCount() + 8));
  for (int i = 0; i < rows; ++i) {
    b.SetInt(0, i);
    b.SetBytes(1, "a name long enough for the text to be made on several threads");
    t.records.push_back({0, b.Build()});
  }
  size_t written = 0;
  WriteXmlDatapacketTo(t, {}, [&](std::string_view piece) { written += piece.size(); });
  ASSERT_GT(written, size_t{32} << 20);
  // The first allocations are the calling thread's; later ones fall in the chunks. Once the
  // write needs fewer allocations than the count, it goes through.
  int failures = 0;
  for (long n = 0;; n += n < 20 ? 1 : 23) {
    SCOPED_TRACE(n);
    const std::string outcome = testsupport::RunBounded(
        [&] {
          std::string result = "written";
          countdown = n;
          try {
            WriteXmlDatapacketTo(t, {}, [](std::string_view) {});
          } catch (const NoRoomForRows& e) {
            result = e.what();
          }
          countdown = -1;
          return result;
        },
        {.memoryBytes = size_t{16} << 30, .seconds = 60});
    if (outcome == "written") break;
    ++failures;
    ASSERT_EQ(outcome, "no room for rows");
  }
  EXPECT_GT(failures, 20);
}

}  // namespace
}  // namespace orvenna::datapacket
