// The sort that builds a table's order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "orvenna/text/Parallel.h"

namespace orvenna::recordset {

namespace detail {

// Positions are 1-based: A(i) is data[i - 1]. Below position 1 and above position n count as
// lower and higher than every element, so the scans stop there. Partitions [lo, hi] about a
// median of three and returns where the pivot ends.
template <class T, class Less>
std::ptrdiff_t Partition(T* data, std::ptrdiff_t n, std::ptrdiff_t lo, std::ptrdiff_t hi,
                         Less& less) {
  auto A = [data](std::ptrdiff_t i) -> T& { return data[i - 1]; };
  std::ptrdiff_t mid = lo + (hi - lo) / 2;
  if (hi - lo <= 3) {
    std::swap(A(lo), A(mid));
  } else {
    if (less(A(hi), A(lo))) std::swap(A(lo), A(hi));
    if (less(A(lo), A(mid))) std::swap(A(lo), A(mid));
    if (less(A(hi), A(lo))) std::swap(A(lo), A(hi));
  }
  const T pivot = A(lo);
  std::ptrdiff_t i = lo;
  std::ptrdiff_t j = hi + 1;
  for (;;) {
    do ++i;
    while (i <= n && less(A(i), pivot));
    do --j;
    while (less(pivot, A(j)));
    if (i >= j) break;
    std::swap(A(i), A(j));
  }
  std::swap(A(lo), A(j));
  return j;
}

template <class T, class Less>
void PartitionSort(T* data, std::ptrdiff_t n, std::ptrdiff_t lo, std::ptrdiff_t hi, Less& less) {
  for (;;) {
    const std::ptrdiff_t j = Partition(data, n, lo, hi, less);
    std::ptrdiff_t left = j - lo;
    std::ptrdiff_t right = hi - j;
    if (right >= left) {
      if (left > 10) {
        PartitionSort(data, n, lo, j - 1, less);
        lo = j + 1;
      } else if (right > 10) {
        lo = j + 1;
      } else {
        return;
      }
    } else {
      if (right > 10) {
        PartitionSort(data, n, j + 1, hi, less);
        hi = j - 1;
      } else if (left > 10) {
        hi = j - 1;
      } else {
        return;
      }
    }
  }
}

// Ranges of this many elements and more are split between threads.
constexpr std::ptrdiff_t kParallelSortFrom = std::ptrdiff_t{1} << 15;

// A pivot's place is final and every element after it is no lower, so the two sides of a
// partition sort alike in either order, on other threads; the places of the pivots that
// split the work are noted in `splits`.
template <class T, class Less>
void SortSides(T* data, std::ptrdiff_t n, std::ptrdiff_t lo, std::ptrdiff_t hi, Less& less,
               int spawns, std::vector<std::ptrdiff_t>& splits, std::mutex& guard) {
  if (spawns == 0 || hi - lo + 1 < kParallelSortFrom) {
    PartitionSort(data, n, lo, hi, less);
    return;
  }
  const std::ptrdiff_t j = Partition(data, n, lo, hi, less);
  {
    std::lock_guard lock(guard);
    splits.push_back(j);
  }
  // The left side on another thread, the right one on this.
  text::ParallelChunks(2, 2, [&](std::size_t side) {
    if (side == 0 && j - lo > 10) SortSides(data, n, lo, j - 1, less, spawns - 1, splits, guard);
    if (side == 1 && hi - j > 10) SortSides(data, n, j + 1, hi, less, spawns - 1, splits, guard);
  });
}

// The insertion pass over positions [from, to]; nothing moves below a pivot, so a pass over
// the stretches between pivots is the pass over the whole.
template <class T, class Less>
void InsertionPass(T* data, std::ptrdiff_t from, std::ptrdiff_t to, Less& less) {
  for (std::ptrdiff_t i = from + 1; i <= to; ++i) {
    if (!less(data[i - 1], data[i - 2])) continue;
    T x = std::move(data[i - 1]);
    std::ptrdiff_t j = i - 1;
    while (j >= from && less(x, data[j - 1])) {
      data[j] = std::move(data[j - 1]);
      --j;
    }
    data[j] = std::move(x);
  }
}

}  // namespace detail

// Runs work(from, to) over spans of [0, count) that together cover it, a large count's spans
// on up to one thread a core.
template <class Work>
void ForSpans(std::size_t count, Work work) {
  const std::size_t least = static_cast<std::size_t>(detail::kParallelSortFrom);
  const std::size_t spans = std::clamp<std::size_t>(count / least, 1, text::ThreadCount());
  const std::size_t span = (count + spans - 1) / spans;
  text::ParallelChunks(spans, 0, [&](std::size_t i) {
    const std::size_t from = std::min(count, i * span);
    work(from, std::min(count, from + span));
  });
}

// The sort that builds a view's order: a partition sort down to runs of at most ten, then one
// insertion pass. Not stable; the order it gives for equal keys is part of the behaviour. A
// large input is sorted on up to `threads` threads (0: one a core) to the same order.
template <class T, class Less>
void BuildingSort(T* data, std::size_t count, Less less, unsigned threads = 0) {
  auto n = static_cast<std::ptrdiff_t>(count);
  threads = text::ThreadCount(threads);
  int spawns = 0;
  while ((2u << spawns) <= threads) ++spawns;
  std::vector<std::ptrdiff_t> splits;
  std::mutex guard;
  if (n > 10) detail::SortSides(data, n, 1, n, less, spawns, splits, guard);
  if (splits.empty()) {
    detail::InsertionPass(data, 1, n, less);
    return;
  }
  std::sort(splits.begin(), splits.end());
  // The stretches between the pivots, each on its own.
  text::ParallelChunks(splits.size() + 1, threads, [&](std::size_t i) {
    const std::ptrdiff_t from = i == 0 ? 1 : splits[i - 1] + 1;
    detail::InsertionPass(data, from, i < splits.size() ? splits[i] : n, less);
  });
}

}  // namespace orvenna::recordset
