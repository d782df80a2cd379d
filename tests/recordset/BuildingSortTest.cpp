// The sort that builds a table's order, against std::stable_sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "orvenna/recordset/BuildingSort.h"
#include "orvenna/testsupport/Catalogue.h"

namespace orvenna::recordset {
namespace {

using testing::Catalogue;

// Checks BuildingSort on plain arrays and, through Catalogue, the row order that open tables show.
// RecordOrder lists the visible rows by record number, which makes the order of equal keys
// visible. That order is not always the input's, yet it is fixed: the tests pin it for small
// tables and require a sort on several threads to repeat the one-thread result exactly.
std::vector<int> RecordOrder(const TRecordTable& t) {
  std::vector<int> rows;
  for (int i = 0; i < t.ViewCount(); ++i) rows.push_back(t.RowAt(i).recordNumber);
  return rows;
}

struct EqualKeyCase {
  int marks;
  std::vector<int> rows;
};

class EqualKeyOrder : public ::testing::TestWithParam<EqualKeyCase> {};

TEST_P(EqualKeyOrder, MarksOfOneCategoryComeOutInTheSortsOrder) {
  Catalogue c;
  // All marks share category 1, so the key never decides and the result shows only how the sort
  // moves equal entries.
  c.Open({1}, std::vector<std::optional<int32_t>>(GetParam().marks, 1), 1);
  EXPECT_EQ(RecordOrder(c.marks), GetParam().rows);
}

// Ten equal keys keep their row order, eleven do not: record 7 comes first and record 1 lands in
// sixth place.
INSTANTIATE_TEST_SUITE_P(Orders, EqualKeyOrder,
                         ::testing::Values(EqualKeyCase{11, {7, 11, 10, 9, 8, 1, 6, 5, 4, 3, 2}},
                                           EqualKeyCase{12,
                                                        {7, 12, 11, 10, 9, 8, 1, 6, 5, 4, 3, 2}},
                                           EqualKeyCase{10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}));

TEST(BuildingSort, AtMostTenMarksKeepRowOrderWithinEachCategory) {
  Catalogue c;
  c.Open({1, 2}, {2, 1, 2, 1, 2, 1, 2}, 2);
  // Category 2 belongs to the odd records and is the one current after opening.
  EXPECT_EQ(RecordOrder(c.marks), (std::vector<int>{1, 3, 5, 7}));
  c.GoToCategory(1);
  EXPECT_EQ(RecordOrder(c.marks), (std::vector<int>{2, 4, 6}));
}

TEST(BuildingSort, SortsAnyInputByKey) {
  std::mt19937 rng(7);
  // The small sizes lie around the change between ten and eleven elements; one distinct key makes
  // all elements equal. Equal ints can't be told apart, so std::sort is enough for the
  // expectation.
  for (int n : {0, 1, 2, 11, 12, 13, 50, 1000, 5000}) {
    for (int distinct : {1, 3, 100000}) {
      std::vector<int> v(n);
      for (int& x : v) x = static_cast<int>(rng() % distinct);
      std::vector<int> expected = v;
      std::sort(expected.begin(), expected.end());
      BuildingSort(v.data(), v.size(), [](int a, int b) { return a < b; });
      EXPECT_EQ(v, expected) << n << " elements, " << distinct << " keys";
    }
  }
}

TEST(BuildingSort, ThreadsGiveTheOneThreadOrderOfEqualKeys) {
  // The record number tells entries with equal keys apart. As == compares both members, two
  // results match only if their ties are in the same order too.
  struct Entry {
    int key;
    int record;
    bool operator==(const Entry&) const = default;
  };
  auto byKey = [](const Entry& a, const Entry& b) { return a.key < b.key; };
  std::mt19937 rng(11);
  for (int n : {40000, 300001}) {
    for (int distinct : {1, 2, 100, 1000000}) {
      std::vector<Entry> one(n);
      for (int i = 0; i < n; ++i) one[i] = {static_cast<int>(rng() % distinct), i + 1};
      // Keeps the unsorted input, since the next line sorts in place and every thread count has to
      // start from the same data.
      std::vector<Entry> many = one;
      BuildingSort(one.data(), one.size(), byKey, 1);
      for (unsigned threads : {2u, 3u, 8u, 0u}) {
        std::vector<Entry> again = many;
        BuildingSort(again.data(), again.size(), byKey, threads);
        EXPECT_TRUE(again == one) << n << " elements, " << distinct << " keys, " << threads
                                  << " threads";
      }
    }
  }
}

TEST(BuildingSort, NullCategoryComesFirst) {
  Catalogue c;
  c.cats.OpenOn(testing::Cats({1}));
  c.cats.CloseAndDiscard();  // no range: the whole order is visible
  c.marks.OpenOn(testing::Marks({3, std::nullopt, -2, 1}));
  // Null is record 2, then come -2, 1 and 3, which are records 3, 4 and 1. A null sorted as zero
  // would have come after -2.
  EXPECT_EQ(RecordOrder(c.marks), (std::vector<int>{2, 3, 4, 1}));
}

}  // namespace
}  // namespace orvenna::recordset
