#pragma once

#include <cstddef>
#include <utility>

namespace orvenna::recordset {

namespace detail {

// Positions are 1-based: A(i) is data[i - 1]. Below position 1 and above position n count as
// lower and higher than every element, so the scans stop there.
template <class T, class Less>
void PartitionSort(T* data, std::ptrdiff_t n, std::ptrdiff_t lo, std::ptrdiff_t hi, Less& less) {
  auto A = [data](std::ptrdiff_t i) -> T& { return data[i - 1]; };
  for (;;) {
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

}  // namespace detail

// The sort that builds a view's order: a partition sort down to runs of at most ten, then one
// insertion pass. Not stable; the order it gives for equal keys is part of the behaviour.
template <class T, class Less>
void BuildingSort(T* data, std::size_t count, Less less) {
  auto n = static_cast<std::ptrdiff_t>(count);
  if (n > 10) detail::PartitionSort(data, n, 1, n, less);
  for (std::ptrdiff_t i = 2; i <= n; ++i) {
    if (!less(data[i - 1], data[i - 2])) continue;
    T x = std::move(data[i - 1]);
    std::ptrdiff_t j = i - 1;
    while (j >= 1 && less(x, data[j - 1])) {
      data[j] = std::move(data[j - 1]);
      --j;
    }
    data[j] = std::move(x);
  }
}

}  // namespace orvenna::recordset
