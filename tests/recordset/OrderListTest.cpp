// The chunked order of a view against a plain vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "orvenna/recordset/OrderList.h"

namespace orvenna::recordset {
namespace {

// Random inserts, erases and writes over many chunks, at the ends and inside, checked at
// every step against a plain vector.
TEST(OrderList, BehavesAsAVectorOverManyChunks) {
  std::mt19937 random(5);
  std::vector<int32_t> model(3 * OrderList::kChunk + 17);
  for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<int32_t>(i);
  OrderList list(model);
  int32_t next = static_cast<int32_t>(model.size());
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  for (int round = 0; round < 60000; ++round) {
    // Runs at one place, as a bulk move makes them: inserts that split a chunk, erases
    // that empty one; then anything anywhere.
    const int phase = round / 5000 % 3;
    const size_t action = pick(10);
    const bool insert = phase == 0 ? action < 9 : phase == 1 ? action < 1 : action < 5;
    const size_t at = phase == 0   ? std::min(model.size(), size_t{5})
                      : phase == 1 ? 0
                                   : pick(model.size() + 1);
    if (insert || model.empty()) {
      list.Insert(at, next);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), next++);
    } else if (action < 9 && at < model.size()) {
      list.Erase(at);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (at < model.size()) {
      list.Set(at, -next);
      model[at] = -next++;
    }
    ASSERT_EQ(list.size(), model.size()) << "round " << round;
    if (round % 997 == 0 || model.size() < 8) {
      for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list[i], model[i]) << i;
    }
  }
  for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list[i], model[i]) << i;

  // Find within a range, across chunk borders, and not beyond it.
  for (int probe = 0; probe < 200 && !model.empty(); ++probe) {
    const size_t from = pick(model.size());
    const size_t to = from + pick(model.size() - from + 1);
    const int32_t value = model[pick(model.size())];
    const auto it = std::find(model.begin() + static_cast<std::ptrdiff_t>(from),
                              model.begin() + static_cast<std::ptrdiff_t>(to), value);
    EXPECT_EQ(list.Find(from, to, value), static_cast<size_t>(it - model.begin()));
  }
}

TEST(OrderList, PartitionPointFindsTheEndOfThePrefix) {
  std::vector<int32_t> sorted;
  for (int32_t key = 0; key < 9; ++key) sorted.insert(sorted.end(), 1000 + key * 311, key);
  OrderList list(sorted);
  auto expectSame = [&] {
    for (int32_t key = -1; key <= 9; ++key) {
      const auto below = [key](int32_t v) { return v < key; };
      EXPECT_EQ(list.PartitionPoint(below),
                static_cast<size_t>(std::partition_point(sorted.begin(), sorted.end(), below) -
                                    sorted.begin()))
          << key;
    }
  };
  expectSame();
  // A first chunk and more taken out, and a run put in past the end of the last one.
  for (size_t i = 0; i < OrderList::kChunk + 10; ++i) {
    list.Erase(0);
    sorted.erase(sorted.begin());
  }
  for (int i = 0; i < 3000; ++i) {
    list.Insert(list.size(), 9);
    sorted.push_back(9);
  }
  expectSame();
  EXPECT_EQ(OrderList().PartitionPoint([](int32_t) { return true; }), 0u);
  OrderList one;
  one.Insert(0, 7);
  EXPECT_EQ(one.PartitionPoint([](int32_t v) { return v < 8; }), 1u);
  one.Erase(0);
  EXPECT_TRUE(one.empty());
  one.Insert(0, 3);  // an emptied list takes values again
  EXPECT_EQ(one[0], 3);
}

}  // namespace
}  // namespace orvenna::recordset
