// Random edits of a table against a plain model.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "orvenna/testsupport/Catalogue.h"

namespace orvenna::recordset {
namespace {

using testing::Catalogue;

// Each live mark by its id, with every column's value (or its absence) as bytes.
using Snapshot = std::map<int32_t, std::vector<std::optional<std::string>>>;

// Copies the stored records in default order into a map keyed by column 0. Record numbers count
// from 1, hence the - 1 on the index. Ids have to be unique, as a second record with the same id
// would replace the first and hide a difference.
Snapshot Take(const TRecordTable& t) {
  const StoredTable& s = t.Stored();
  RecordLayout layout = s.Layout();
  Snapshot snap;
  for (int number : t.DefaultOrder()) {
    const Record& r = s.records[number - 1].values;
    std::vector<std::optional<std::string>> values;
    for (size_t c = 0; c < s.columns.size(); ++c) {
      if (r.IsNull(layout, c)) {
        // Null is kept as nullopt, so it differs from a variable column that holds an empty
        // string.
        values.emplace_back();
      } else if (layout.IsVariable(c)) {
        values.emplace_back(std::string(r.Bytes(layout, c)));
      } else {
        // Joins the integer and the boolean reading, so one form of text serves every column of
        // fixed size.
        values.emplace_back(std::to_string(r.Int(layout, c)) + "/" +
                            std::to_string(r.Bool(layout, c)));
      }
    }
    snap[r.Int(layout, 0)] = std::move(values);
  }
  return snap;
}

// Records that differ from the snapshot: gone, new, or with other values.
int Differences(const Snapshot& before, const Snapshot& now) {
  int n = 0;
  for (const auto& [id, values] : before) {
    auto it = now.find(id);
    // A missing id is tested first, which keeps the end iterator from being dereferenced. With one
    // mark deleted, one changed and two added, this loop counts 2 and the next one 2 more.
    n += it == now.end() || it->second != values;
  }
  for (const auto& [id, values] : now) n += !before.contains(id);
  return n;
}

// Counts by going through all live records, without the view's own range, so that it can serve as
// a check on ViewCount.
int LiveInCategory(const TRecordTable& marks, int32_t category) {
  const StoredTable& s = marks.Stored();
  RecordLayout layout = s.Layout();
  int n = 0;
  for (int number : marks.DefaultOrder()) {
    const Record& r = s.records[number - 1].values;
    // Null is ruled out before the number is read, so a mark without a category is never counted
    // for one.
    n += !r.IsNull(layout, testing::kMarkCategory) &&
         r.Int(layout, testing::kMarkCategory) == category;
  }
  return n;
}

class RandomEditing : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomEditing, KeepsTheViewAndThePendingCountConsistent) {
  std::mt19937 rng(GetParam());
  // The remainder is used and not a standard distribution, whose results may differ between
  // libraries; a seed thus replays the same steps everywhere.
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  Catalogue c;
  std::vector<std::optional<int32_t>> categories;
  // Marks get categories 1 to 4 but only 1 to 3 are opened, so some marks belong to a category
  // that is not in the table.
  for (int i = 0; i < 40; ++i) categories.push_back(1 + pick(4));
  c.Open({1, 2, 3}, categories, 1);
  TBookmarkList selection(c.dsMarks);
  TRecordTable& marks = c.marks;
  // The state that pending changes are counted against; it has to be taken anew after each merge.
  Snapshot merged = Take(marks);
  std::vector<Bookmark> kept;
  const char* names[] = {"m1", "m2", "m3", "x", "y"};

  for (int step = 0; step < 1500; ++step) {
    try {
      switch (pick(12)) {
        case 0:
          c.cats.MoveRows(pick(5) - 2);
          break;
        case 1:
          marks.MoveRows(pick(9) - 4);
          break;
        case 2:
          // Unless cancelled here, the new record is left unposted, so the next step, whatever it
          // is, meets a table in insert state. Half of the edits below are left open in the same
          // way.
          marks.InsertRecord();
          marks.FieldNamed("name").SetTextValue(names[pick(5)]);
          if (pick(3) == 0) marks.FieldNamed("categoryid").SetIntegerValue(1 + pick(4));
          if (pick(4) == 0) marks.CancelRecord();
          break;
        case 3:
        case 4:
          marks.EditRecord();
          if (pick(2)) {
            marks.FieldNamed("name").SetTextValue(names[pick(5)]);
          } else {
            marks.FieldNamed("categoryid").SetIntegerValue(1 + pick(4));
          }
          if (pick(2)) marks.PostRecord();
          break;
        case 5:
          if (marks.ViewCount() > 0) marks.DeleteRecord();
          break;
        case 6:
          if (pick(8) == 0) {
            marks.MergeChanges();
            merged = Take(marks);
          }
          break;
        case 7:
          kept.push_back(marks.CurrentBookmark());
          break;
        case 8:
          // A kept bookmark may point to a mark that has since been deleted or is out of view,
          // which is where the tolerated exception can come from.
          if (!kept.empty()) marks.SeekBookmark(kept[pick(static_cast<int>(kept.size()))]);
          break;
        case 9:
          selection.SetCurrentSelected(pick(3) != 0);
          break;
        case 10:
          if (pick(6) == 0) selection.DeleteSelected();
          break;
        default:
          marks.CancelRecord();
          break;
      }
    } catch (const ETableError& e) {
      // The one error a step may end in. Any other text stops the test, and the checks below run
      // after a failed step too.
      ASSERT_STREQ(e.what(), "CDMarks: Record not found");
    }

    // The count is of records that differ, not of edits made: a name changed from m1 to x and back
    // to m1 adds nothing, and neither does a mark inserted and then deleted.
    ASSERT_EQ(marks.PendingChangeCount(), Differences(merged, Take(marks))) << "step " << step;
    // Read afresh in each round, as a step may have moved to another category.
    int32_t category = c.cats.FieldNamed("id").IntegerValue();
    ASSERT_EQ(marks.ViewCount(), LiveInCategory(marks, category)) << "step " << step;
    for (int i = 0; i < marks.ViewCount(); ++i) {
      ASSERT_EQ(marks.FieldNamed("categoryid").VariantIn(marks.RowAt(i)),
                Variant::Integer(category));
    }
    // The position is checked only in browse state and with rows in view. RowNumber counts from 1
    // and RowAt from 0, hence the - 1.
    if (marks.State() == TableState::Browse && marks.ViewCount() > 0) {
      ASSERT_GE(marks.RowNumber(), 1);
      ASSERT_LE(marks.RowNumber(), marks.ViewCount());
      ASSERT_EQ(marks.FieldNamed("id").VariantValue(),
                marks.FieldNamed("id").VariantIn(marks.RowAt(marks.RowNumber() - 1)));
    }
    // Each neighbour must be strictly smaller than the next, which shows both that the selection
    // is sorted and that no mark is in it twice.
    for (int i = 1; i < selection.SelectedCount(); ++i) {
      ASSERT_LT(
          TRecordTable::OrderBookmarks(selection.SelectedItem(i - 1), selection.SelectedItem(i)),
          0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomEditing, ::testing::Values(1u, 2u, 3u, 4u, 5u));

}  // namespace
}  // namespace orvenna::recordset
