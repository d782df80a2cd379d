// The order of a view, kept in chunks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvenna::recordset {

// The record numbers of a view by position, kept in chunks: putting a record in or taking
// one out anywhere among a million shifts one chunk and the chunks' starts, not the whole
// order, so that a step over many records costs what its records do.
class OrderList {
 public:
  static constexpr size_t kChunk = 2048;  // a chunk is split at twice this

  OrderList() = default;
  explicit OrderList(const std::vector<int32_t>& values) {
    for (size_t from = 0; from < values.size(); from += kChunk) {
      const size_t to = std::min(values.size(), from + kChunk);
      starts_.push_back(from);
      chunks_.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(from),
                           values.begin() + static_cast<std::ptrdiff_t>(to));
    }
    size_ = values.size();
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { *this = OrderList(); }

  int32_t operator[](size_t i) const {
    const auto [c, o] = Locate(i);
    return chunks_[c][o];
  }
  void Set(size_t i, int32_t value) {
    const auto [c, o] = Locate(i);
    chunks_[c][o] = value;
  }

  // Puts value at index i (0 to size), after the values before it.
  void Insert(size_t i, int32_t value) {
    if (chunks_.empty()) {
      chunks_.push_back({value});
      starts_.push_back(0);
      size_ = 1;
      return;
    }
    size_t c, o;
    if (i >= size_) {
      c = chunks_.size() - 1;
      o = chunks_[c].size();
    } else {
      std::tie(c, o) = Locate(i);
    }
    std::vector<int32_t>& chunk = chunks_[c];
    chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(o), value);
    for (size_t n = c + 1; n < starts_.size(); ++n) ++starts_[n];
    ++size_;
    if (chunk.size() > 2 * kChunk) {
      std::vector<int32_t> tail(chunk.begin() + kChunk, chunk.end());
      chunk.resize(kChunk);
      chunk.shrink_to_fit();
      chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c + 1), std::move(tail));
      starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(c + 1), starts_[c] + kChunk);
    }
  }

  void Erase(size_t i) {
    const auto [c, o] = Locate(i);
    std::vector<int32_t>& chunk = chunks_[c];
    chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(o));
    for (size_t n = c + 1; n < starts_.size(); ++n) --starts_[n];
    --size_;
    if (chunk.empty()) {
      chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
      starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(c));
    }
  }

  // The index of the first `value` in [from, to), or `to` when there is none.
  size_t Find(size_t from, size_t to, int32_t value) const {
    if (from >= to) return to;
    auto [c, o] = Locate(from);
    for (size_t at = from; at < to; ++c, o = 0) {
      const std::vector<int32_t>& chunk = chunks_[c];
      const size_t end = std::min(chunk.size(), o + (to - at));
      const auto it = std::find(chunk.begin() + static_cast<std::ptrdiff_t>(o),
                                chunk.begin() + static_cast<std::ptrdiff_t>(end), value);
      if (it != chunk.begin() + static_cast<std::ptrdiff_t>(end)) {
        return at + static_cast<size_t>(it - chunk.begin()) - o;
      }
      at += end - o;
    }
    return to;
  }

  // The first index for which pred(value) is false, pred being true for a prefix.
  template <class Pred>
  size_t PartitionPoint(Pred pred) const {
    // The chunk where the prefix ends, by the chunks' last values, then the place in it.
    const auto chunk = std::partition_point(
        chunks_.begin(), chunks_.end(),
        [&](const std::vector<int32_t>& values) { return pred(values.back()); });
    if (chunk == chunks_.end()) return size_;
    const auto c = static_cast<size_t>(chunk - chunks_.begin());
    return starts_[c] +
           static_cast<size_t>(std::partition_point(chunk->begin(), chunk->end(), pred) -
                               chunk->begin());
  }

 private:
  std::pair<size_t, size_t> Locate(size_t i) const {
    const auto c =
        static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) -
        1;
    return {c, i - starts_[c]};
  }

  std::vector<std::vector<int32_t>> chunks_;  // none empty
  std::vector<size_t> starts_;                // the index of each chunk's first value
  size_t size_ = 0;
};

}  // namespace orvenna::recordset
