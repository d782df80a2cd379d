// The loop over chunks on several threads, joined in chunk order.
#include "orvenna/text/Parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace orvenna::text {

unsigned ThreadCount(unsigned wanted) {
  if (wanted != 0) return wanted;
#if defined(__linux__)
  // The cores this thread may run on: a program held to fewer gains nothing from more threads.
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&cores)));
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

class Loop {
 public:
  Loop(size_t count, const std::function<void(size_t)>& work)
      : count_(count), work_(work), done_(count, 0), failures_(count) {}

  // The next chunk for a thread, or count when there is none (left or since a failure).
  size_t Take() { return stop_ ? count_ : std::min(count_, next_.fetch_add(1)); }

  void Run(size_t i) {
    try {
      work_(i);
    } catch (...) {
      failures_[i] = std::current_exception();
      stop_ = true;
    }
    std::lock_guard hold(lock_);
    done_[i] = 1;
    finished_.notify_all();
  }

  void Helper() {
    for (size_t i; (i = Take()) < count_;) Run(i);
  }

  bool Done(size_t i) {
    std::lock_guard hold(lock_);
    return done_[i] != 0;
  }

  void Wait(size_t i) {
    std::unique_lock hold(lock_);
    finished_.wait(hold, [&] { return done_[i] != 0; });
  }

  // Raises the failure of a chunk that is done, if it failed.
  void Check(size_t i) const {
    if (failures_[i]) std::rethrow_exception(failures_[i]);
  }

  void Stop() { stop_ = true; }

 private:
  const size_t count_;
  const std::function<void(size_t)>& work_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable finished_;
  std::vector<char> done_;
  std::vector<std::exception_ptr> failures_;
};

}  // namespace

void ParallelChunks(size_t count, unsigned threads, const std::function<void(size_t)>& work,
                    const std::function<void(size_t)>& join) {
  const size_t helpers = std::min<size_t>(ThreadCount(threads), count) - (count > 0);
  if (helpers == 0) {
    for (size_t i = 0; i < count; ++i) {
      work(i);
      if (join) join(i);
    }
    return;
  }
  Loop loop(count, work);
  std::vector<std::thread> started;
  started.reserve(helpers);  // past this, only starting a thread can fail
  // However the loop ends, no helper outlives it.
  struct Joined {
    Loop& loop;
    std::vector<std::thread>& started;
    ~Joined() {
      loop.Stop();
      for (std::thread& t : started) t.join();
    }
  } joined{loop, started};
  for (size_t i = 0; i < helpers; ++i) {
    try {
      started.emplace_back([&loop] { loop.Helper(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  // This thread works too, and takes in each chunk once it and those before it are done.
  for (size_t next = 0; next < count;) {
    if (loop.Done(next)) {
      loop.Check(next);
      if (join) join(next);
      ++next;
    } else if (size_t i = loop.Take(); i < count) {
      loop.Run(i);
    } else {
      loop.Wait(next);
    }
  }
}

}  // namespace orvenna::text
