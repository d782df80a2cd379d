// Mappings that survive the file shrinking under them.
#include "MappedFile.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace orvenna::text::detail {
namespace {

// A page past a mapped file's end raises SIGBUS. For the mappings listed here the handler
// puts zero pages in place of the rest of the mapping and lets the read go on: a zero byte
// is nowhere in the text of a table, so the reader fails on it as it does on a file cut short.
struct Span {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
};
std::array<Span, 64> gSpans;
struct sigaction gPrevious {};

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Span& span : gSpans) {
    const uintptr_t begin = span.begin.load(std::memory_order_acquire);
    const uintptr_t end = span.end.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= end) continue;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = at / page * page;
    const uintptr_t to = (end + page - 1) / page * page;
    if (::mmap(reinterpret_cast<void*>(from), to - from, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      return;
    }
    break;
  }
  // Not ours: as the program would have had it without this handler.
  if (gPrevious.sa_flags & SA_SIGINFO) {
    if (gPrevious.sa_sigaction) return gPrevious.sa_sigaction(signal, info, context);
  } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
    return gPrevious.sa_handler(signal);
  }
  ::sigaction(SIGBUS, &gPrevious, nullptr);  // the fault comes again and ends the program
}

bool InstallHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  return ::sigaction(SIGBUS, &action, &gPrevious) == 0;
}

std::mutex gTaking;

bool TakeSpan(uintptr_t begin, uintptr_t end) {
  const std::lock_guard hold(gTaking);
  for (Span& span : gSpans) {
    if (span.begin.load() != 0) continue;
    span.end.store(end, std::memory_order_release);
    span.begin.store(begin, std::memory_order_release);
    return true;
  }
  return false;
}

}  // namespace

const char* MapFile(int fd, size_t size) {
#if defined(MAP_FAILED) && defined(SIGBUS)
  static const bool installed = InstallHandler();
  if (!installed || size == 0) return nullptr;
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  if (!TakeSpan(begin, begin + size)) {
    ::munmap(data, size);
    return nullptr;
  }
  return static_cast<const char*>(data);
#else
  (void)fd;
  (void)size;
  return nullptr;
#endif
}

void UnmapFile(const char* data, size_t size) {
  const auto begin = reinterpret_cast<uintptr_t>(data);
  // Unlisted first: once unmapped, the addresses may go to another mapping.
  for (Span& span : gSpans) {
    if (span.begin.load() != begin) continue;
    span.begin.store(0);
    span.end.store(0);
    break;
  }
  ::munmap(const_cast<char*>(data), size);
}

}  // namespace orvenna::text::detail
