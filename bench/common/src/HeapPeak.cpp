// Replaces malloc and its family for the whole program with glibc's own functions plus a
// count of the bytes held, so that a benchmark sees the peak of every library's allocations.
#include "orvenna/bench/HeapPeak.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>

// Sanitizers bring their own allocator: there the count stays at zero.
#ifndef __SANITIZE_ADDRESS__

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<size_t> held{0};
std::atomic<size_t> peak{0};

void Add(void* p) {
  if (p == nullptr) return;
  size_t now =
      held.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  size_t top = peak.load(std::memory_order_relaxed);
  while (now > top && !peak.compare_exchange_weak(top, now, std::memory_order_relaxed)) {
  }
}

void Remove(void* p) {
  if (p != nullptr) held.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  Add(p);
  return p;
}

void* calloc(size_t count, size_t n) {
  void* p = __libc_calloc(count, n);
  Add(p);
  return p;
}

void* realloc(void* old, size_t n) {
  size_t before = old != nullptr ? malloc_usable_size(old) : 0;
  void* p = __libc_realloc(old, n);
  if (p == nullptr) return nullptr;
  held.fetch_sub(before, std::memory_order_relaxed);
  Add(p);
  return p;
}

void free(void* p) {
  Remove(p);
  __libc_free(p);
}

void* memalign(size_t alignment, size_t n) {
  void* p = __libc_memalign(alignment, n);
  Add(p);
  return p;
}

void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }

int posix_memalign(void** out, size_t alignment, size_t n) {
  void* p = memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"

#else
namespace {
std::atomic<size_t> held{0};
std::atomic<size_t> peak{0};
}  // namespace
#endif

namespace orvenna::bench {

size_t HeapHeld() { return held.load(); }
size_t HeapPeak() { return peak.load(); }
void ResetHeapPeak() { peak.store(held.load()); }
double PeakMiBAbove(size_t base) {
  return static_cast<double>(HeapPeak() - base) / (1024.0 * 1024.0);
}

}  // namespace orvenna::bench
