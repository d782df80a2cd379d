// Records of every shape against a plain model.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "orvenna/recordset/StoredTable.h"
#include "orvenna/recordset/Table.h"

namespace orvenna::recordset {
namespace {

// The order matters: types repeat every seven columns, so c1 is an Int32, c4 a String and c5 a
// Memo. The table test picks its columns by this pattern.
constexpr ColumnType kTypes[] = {ColumnType::Int16,   ColumnType::Int32,  ColumnType::Float64,
                                 ColumnType::Boolean, ColumnType::String, ColumnType::Memo,
                                 ColumnType::Blob};

std::vector<StoredColumn> WideColumns(int count) {
  std::vector<StoredColumn> columns;
  for (int c = 0; c < count; ++c) {
    columns.push_back(MakeColumn("c" + std::to_string(c), kTypes[c % 7], 20));
  }
  return columns;
}

// A column's value as text, whatever holds it; none when null.
template <class Values>
std::optional<std::string> Describe(const Values& v, ColumnType type, size_t col) {
  // Null gives no text at all, while an empty string gives "s", so the two stay distinct in
  // comparisons. The leading letter keeps values of different kinds apart.
  if (v.IsNull(col)) return std::nullopt;
  switch (type) {
    case ColumnType::Int16:
    case ColumnType::Int32:
      return "i" + std::to_string(v.Int(col));
    case ColumnType::Float64:
      return "f" + std::to_string(v.Float(col));
    case ColumnType::Boolean:
      return v.Bool(col) ? "T" : "F";
    default:
      return "s" + std::string(v.Bytes(col));
  }
}

// A record needs the layout for each access and a builder does not. This wrapper supplies it, so
// that Describe can read both with the same calls. It holds references, so the record and layout
// must outlive it.
struct StoredValues {
  const Record& record;
  const RecordLayout& layout;
  bool IsNull(size_t c) const { return record.IsNull(layout, c); }
  int32_t Int(size_t c) const { return record.Int(layout, c); }
  double Float(size_t c) const { return record.Float(layout, c); }
  bool Bool(size_t c) const { return record.Bool(layout, c); }
  std::string_view Bytes(size_t c) const { return record.Bytes(layout, c); }
};

// Records of a wide layout, from values set, reset, appended and nulled in random order,
// against a plain model: every accessor, the walk over the values, loading back and
// copying, for rows that set none, a few, most or all of the columns, built on their own or
// in the shared blocks of large tables.
TEST(Record, HoldsWhatWasSetWhateverItsShape) {
  constexpr int kColumns = 300;
  const std::vector<StoredColumn> columns = WideColumns(kColumns);
  const RecordLayout layout(columns);
  RecordBuilder b(layout);
  std::mt19937 rng(7);
  for (int touches : {0, 1, 2, 6, 40, 200, 1000}) {
    for (int round = 0; round < 20; ++round) {
      const bool inBlocks = round % 2 == 1;
      b.UseBlocks(inBlocks);
      SCOPED_TRACE(std::to_string(touches) + " touches, round " + std::to_string(round) +
                   (inBlocks ? ", in blocks" : ""));
      std::map<size_t, std::string> model;
      for (int i = 0; i < touches; ++i) {
        const size_t col = rng() % kColumns;
        const int value = static_cast<int>(rng() % 2000) - 1000;
        const ColumnType type = layout.TypeOf(col);
        if (rng() % 8 == 0) {
          b.SetNull(col);
          model.erase(col);
        } else if (type == ColumnType::Int16 || type == ColumnType::Int32) {
          b.SetInt(col, value);
          model[col] = "i" + std::to_string(value);
        } else if (type == ColumnType::Float64) {
          b.SetFloat(col, value / 4.0);
          model[col] = "f" + std::to_string(value / 4.0);
        } else if (type == ColumnType::Boolean) {
          b.SetBool(col, value > 0);
          model[col] = value > 0 ? "T" : "F";
        } else if (rng() % 3 == 0) {
          const std::string more(static_cast<size_t>(rng() % 5), 'a' + static_cast<char>(col % 26));
          b.AppendBytes(col, more);
          model[col] = (model.contains(col) ? model[col] : "s") + more;
        } else {
          const std::string bytes = value > 900 ? std::string() : std::to_string(value);
          b.SetBytes(col, bytes);
          model[col] = "s" + bytes;
        }
      }
      auto expected = [&](size_t col) {
        auto it = model.find(col);
        return it == model.end() ? std::nullopt : std::optional<std::string>(it->second);
      };
      for (size_t c = 0; c < kColumns; ++c) {
        ASSERT_EQ(Describe(b, layout.TypeOf(c), c), expected(c)) << "builder column " << c;
      }
      const Record r = b.Build();
      for (size_t c = 0; c < kColumns; ++c) {
        ASSERT_TRUE(b.IsNull(c)) << "the builder is empty again";
        ASSERT_EQ(Describe(StoredValues{r, layout}, layout.TypeOf(c), c), expected(c))
            << "column " << c;
      }
      std::vector<size_t> walked;
      r.ForEachValue(layout, [&](size_t c) { walked.push_back(c); });
      std::vector<size_t> held;
      for (const auto& [col, value] : model) held.push_back(col);
      EXPECT_EQ(walked, held);

      b.Load(r);
      for (size_t c = 0; c < kColumns; ++c) {
        ASSERT_EQ(Describe(b, layout.TypeOf(c), c), expected(c)) << "loaded column " << c;
      }
      b.UseBlocks(!inBlocks);
      EXPECT_TRUE(b.Build().SameBytes(r)) << "the same values, held either way";
      const Record copy = r;
      EXPECT_TRUE(copy.SameBytes(r));
      if (model.size() <= 2) {
        size_t bytes = 0;
        for (const auto& [col, value] : model) bytes += value.size() + 8;
        EXPECT_LE(r.AllocatedSize(), 16 + bytes) << "a row costs what it holds";
      }
    }
  }
}

// Records built in blocks on many threads at once, each freed on another thread than the one
// that built it, after that thread ended, while other threads build more: every record keeps
// its values until it goes, and the blocks emptied meanwhile are taken again.
TEST(Record, RecordsInBlocksOutliveTheThreadsThatBuiltThem) {
  const std::vector<StoredColumn> columns = WideColumns(7);
  const RecordLayout layout(columns);
  constexpr int kThreads = 6, kRecords = 20'000;
  // Some too large for a block.
  auto length = [](size_t i) { return i % 1000 == 0 ? size_t{100'000} : i % 300; };
  auto check = [&](const std::vector<Record>& records, int thread) {
    ASSERT_EQ(records.size(), size_t{kRecords});
    for (size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(records[i].Int(layout, 1), thread * kRecords + static_cast<int>(i));
      ASSERT_EQ(records[i].Bytes(layout, 4),
                std::string(length(i), static_cast<char>('a' + thread)));
    }
  };
  std::vector<std::vector<Record>> previous(kThreads), current(kThreads);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        RecordBuilder b(layout);
        b.UseBlocks(true);
        for (int i = 0; i < kRecords; ++i) {
          b.SetInt(1, t * kRecords + i);
          b.SetBytes(4, std::string(length(static_cast<size_t>(i)), static_cast<char>('a' + t)));
          current[t].push_back(b.Build());
        }
        const int other = (t + 1) % kThreads;
        if (round > 0) check(previous[other], other);
        previous[other].clear();
      });
    }
    for (std::thread& t : threads) t.join();
    previous.swap(current);
  }
  for (int t = 0; t < kThreads; ++t) check(previous[t], t);
}

// A table of many columns whose rows set few: the default order puts nulls first and sorts
// the rest, and a value edited away and back is no pending change.
TEST(Record, SparseRowsSortAndCountChangesAsAnyOther) {
  StoredTable s;
  s.columns = WideColumns(300);
  const RecordLayout layout = s.Layout();
  RecordBuilder b(layout);
  std::vector<std::pair<std::optional<int32_t>, int>> expected;
  for (int r = 1; r <= 50; ++r) {
    std::optional<int32_t> key;
    // Odd rows get distinct keys, such as 37 for row 1 and 11 for row 3, and the 25 even rows stay
    // null.
    if (r % 2) key = (r * 37) % 50;
    if (key) b.SetInt(1, *key);
    // The columns run from 4 in steps of seven up to 277, so they are String columns within the
    // layout.
    b.SetBytes(4 + 7 * static_cast<size_t>(r % 40), "v");  // a text column
    expected.push_back({key, r});
    s.records.push_back({kStateUnchanged, b.Build()});
  }
  // Columns are numbered from 1 here, so 2 means c1.
  s.defaultOrder = std::vector<int16_t>{2};
  TRecordTable table("Wide");
  auto& key = table.DeclareField<TIntegerField>("c1");
  auto& text = table.DeclareField<TMemoField>("c5");
  table.OpenOn(std::move(s));
  // An empty optional compares less than any number, which puts the nulls first, and the stable
  // sort keeps them in row order.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<int> order;
  for (const auto& e : expected) order.push_back(e.second);
  EXPECT_EQ(table.DefaultOrder(), order);

  table.MoveFirst();
  // Thirty rows on from the first lies past the 25 nulls, at the sixth key, which is 11.
  table.MoveRows(30);
  ASSERT_FALSE(key.IsNullValue());
  const int32_t before = key.IntegerValue();
  table.EditRecord();
  // The new key sorts last, yet the edits below must still reach the same record.
  key.SetIntegerValue(before + 100);
  table.PostRecord();
  EXPECT_EQ(table.PendingChangeCount(), 1);
  table.EditRecord();
  key.SetIntegerValue(before);
  table.PostRecord();
  // The count compares values with the unchanged record, so two posted edits that cancel out leave
  // nothing pending.
  EXPECT_EQ(table.PendingChangeCount(), 0);
  table.EditRecord();
  // No row was given a value in c5, so this adds one to a record that had no place for it, and the
  // key must survive that.
  text.SetTextValue("memo");
  table.PostRecord();
  EXPECT_EQ(table.PendingChangeCount(), 1);
  EXPECT_EQ(text.TextValue(), "memo");
  EXPECT_EQ(key.IntegerValue(), before);
}

}  // namespace
}  // namespace orvenna::recordset
