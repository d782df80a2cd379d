// A parallel read whose workers fail with something other than a read error.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "orvenna/datapacket/Datapacket.h"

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

}  // namespace
}  // namespace orvenna::datapacket
