// The shared blocks that the records of large tables are built in.
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "orvenna/recordset/StoredTable.h"
#include "orvenna/text/HugePages.h"

namespace orvenna::recordset::detail {
namespace {

// Aligned to their size, so that a record finds its block from its own address.
constexpr size_t kBlockSize = size_t{2} << 20;
// Emptied blocks kept for the next table, their pages still mapped; the rest go back.
constexpr size_t kKeptBlocks = 512;
constexpr size_t kAlignment = 8;

struct BlockHead {
  // Records taken and not yet released; while a thread still takes from the block, one more
  // and the records that thread has counted ahead.
  std::atomic<size_t> live{1};
};

unsigned char* MapBlock() {
#if defined(MAP_ANONYMOUS)
  // Twice the size, to cut an aligned block out of it.
  void* mapped =
      ::mmap(nullptr, 2 * kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto at = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t block = (at + kBlockSize - 1) & ~(kBlockSize - 1);
  if (block > at) ::munmap(mapped, block - at);
  if (block + kBlockSize < at + 2 * kBlockSize) {
    ::munmap(reinterpret_cast<void*>(block + kBlockSize), at + 2 * kBlockSize - block - kBlockSize);
  }
  text::AskForHugePages(reinterpret_cast<void*>(block), kBlockSize);
  return reinterpret_cast<unsigned char*>(block);
#else
  return static_cast<unsigned char*>(std::aligned_alloc(kBlockSize, kBlockSize));
#endif
}

void UnmapBlock(unsigned char* block) {
#if defined(MAP_ANONYMOUS)
  ::munmap(block, kBlockSize);
#else
  std::free(block);
#endif
}

class Pool {
 public:
  unsigned char* Take() {
    {
      const std::lock_guard hold(lock_);
      if (!kept_.empty()) {
        unsigned char* block = kept_.back();
        kept_.pop_back();
        return block;
      }
    }
    return MapBlock();
  }

  void Give(unsigned char* block) {
    {
      const std::lock_guard hold(lock_);
      if (kept_.size() < kKeptBlocks) {
        kept_.push_back(block);
        return;
      }
    }
    UnmapBlock(block);
  }

 private:
  std::mutex lock_;
  std::vector<unsigned char*> kept_;
};

// Never destroyed: records of static tables may be released after the program's other
// statics are gone.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

BlockHead& HeadOf(unsigned char* block) { return *reinterpret_cast<BlockHead*>(block); }

void Unhold(unsigned char* block, size_t count = 1) {
  if (HeadOf(block).live.fetch_sub(count, std::memory_order_acq_rel) == count) {
    HeadOf(block).~BlockHead();
    ThePool().Give(block);
  }
}

// Records counted in a block's head ahead of their taking, so that a thread pays for the
// shared count once every so many records rather than for each.
constexpr size_t kCountedAhead = 64;

// The block a thread takes records from; given up when full or when the thread ends.
struct Current {
  unsigned char* block = nullptr;
  size_t used = 0;
  size_t ahead = 0;  // records counted and not yet taken
  void GiveUp() {
    Unhold(block, ahead + 1);
    block = nullptr;
    ahead = 0;
  }
  ~Current() {
    if (block) GiveUp();
  }
};
thread_local Current tCurrent;

}  // namespace

unsigned char* TakeFromBlock(size_t bytes) {
  if (bytes > kLargestInBlock) return nullptr;
  const size_t size = (bytes + kAlignment - 1) & ~(kAlignment - 1);
  Current& c = tCurrent;
  if (!c.block || c.used + size > kBlockSize) {
    unsigned char* block = ThePool().Take();
    if (!block) return nullptr;
    if (c.block) c.GiveUp();
    new (block) BlockHead;
    c.block = block;
    c.used = sizeof(BlockHead);
  }
  if (c.ahead == 0) {
    HeadOf(c.block).live.fetch_add(kCountedAhead, std::memory_order_relaxed);
    c.ahead = kCountedAhead;
  }
  --c.ahead;
  unsigned char* data = c.block + c.used;
  c.used += size;
  return data;
}

void ReleaseToBlock(unsigned char* data) noexcept {
  Unhold(reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(data) & ~(kBlockSize - 1)));
}

}  // namespace orvenna::recordset::detail
