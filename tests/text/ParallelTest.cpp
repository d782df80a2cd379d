// The loop over chunks: every chunk once, joins in order, the first failure as it was thrown.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "orvenna/text/Parallel.h"

namespace orvenna::text {
namespace {

TEST(ParallelChunks, EveryChunkWorksOnceAndJoinsInOrderOnTheCallingThread) {
  for (size_t count : {0, 1, 2, 7, 100, 1000}) {
    for (unsigned threads : {1u, 2u, 3u, 16u, 0u}) {
      SCOPED_TRACE(std::to_string(count) + " chunks, " + std::to_string(threads) + " threads");
      std::vector<std::atomic<int>> runs(count);
      std::vector<size_t> joins;
      bool joinedElsewhere = false;
      const auto caller = std::this_thread::get_id();
      ParallelChunks(
          count, threads, [&](size_t i) { ++runs[i]; },
          [&](size_t i) {
            EXPECT_EQ(runs[i], 1) << "joined before its work was done";
            joinedElsewhere |= std::this_thread::get_id() != caller;
            joins.push_back(i);
          });
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << i;
      ASSERT_EQ(joins.size(), count);
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(joins[i], i);
      EXPECT_FALSE(joinedElsewhere);
    }
  }
}

struct ChunkFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Chunk 3 fails only after chunk 7 has, wherever the two run: the one raised is chunk 3's,
// with its own type, and nothing after it is joined.
TEST(ParallelChunks, TheFirstFailureInChunkOrderIsRaisedAsItWasThrown) {
  for (unsigned threads : {1u, 2u, 4u, 16u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::atomic<bool> laterFailed{false};
    std::vector<size_t> joins;
    try {
      ParallelChunks(
          12, threads,
          [&](size_t i) {
            if (i == 3) {
              // Bounded, for where chunk 7 never runs: one thread, or no start after 3 fails.
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
              while (threads > 1 && !laterFailed && std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
              }
              throw ChunkFailure("chunk 3");
            }
            if (i == 7) {
              laterFailed = true;
              throw std::logic_error("chunk 7");
            }
          },
          [&](size_t i) { joins.push_back(i); });
      ADD_FAILURE() << "no failure raised";
    } catch (const ChunkFailure& e) {
      EXPECT_STREQ(e.what(), "chunk 3");
    }
    EXPECT_EQ(joins, (std::vector<size_t>{0, 1, 2}));
  }
}

TEST(ParallelChunks, AFailedJoinStopsTheLoopWithItsOwnFailure) {
  for (unsigned threads : {1u, 3u}) {
    std::vector<size_t> joins;
    try {
      ParallelChunks(
          50, threads, [](size_t) {},
          [&](size_t i) {
            if (i == 5) throw 5;  // not even an exception class
            joins.push_back(i);
          });
      ADD_FAILURE() << "no failure raised";
    } catch (int chunk) {
      EXPECT_EQ(chunk, 5);
    }
    EXPECT_EQ(joins.size(), 5u);
  }
}

// One a core the calling thread may run on, whatever the machine has: a thread held to fewer
// cores gains nothing from more threads.
TEST(ParallelChunks, ThreadCountIsOneACoreUnlessOneIsWanted) {
  EXPECT_EQ(ThreadCount(3), 3u);
#if defined(__linux__)
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> allowed;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) allowed.push_back(c);
  }
  EXPECT_EQ(ThreadCount(), allowed.size());
  for (const size_t held : {size_t{1}, std::min<size_t>(2, allowed.size())}) {
    unsigned seen = 0;
    std::thread([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (size_t i = 0; i < held; ++i) CPU_SET(allowed[i], &some);
      if (::sched_setaffinity(0, sizeof some, &some) == 0) seen = ThreadCount();
    }).join();
    EXPECT_EQ(seen, held);
  }
#else
  EXPECT_EQ(ThreadCount(), std::max(1u, std::thread::hardware_concurrency()));
#endif
}

}  // namespace
}  // namespace orvenna::text
