// The merge, comparison and listing of catalogue tables by record id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Merge.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/testsupport/TempDir.h"

namespace orvenna::catalogue {
namespace {

using recordset::StoredTable;
using testing::CategoryRow;
using testing::MarkRow;

// What a merged marks table holds, as (id, name, categoryid) in record order.
struct Held {
  int32_t id;
  std::string name;
  int32_t categoryid;
  // Comparing two vectors of Held needs this operator.
  friend bool operator==(const Held&, const Held&) = default;
  // GoogleTest finds this operator when an expectation fails and prints the rows readably; without
  // it the message would show raw bytes.
  friend std::ostream& operator<<(std::ostream& os, const Held& h) {
    return os << "{" << h.id << ", " << h.name << ", " << h.categoryid << "}";
  }
};

std::vector<Held> HeldMarks(const StoredTable& table) {
  const auto layout = table.Layout();
  std::vector<Held> held;
  for (const auto& r : table.records) {
    // A merged table has no pending changes, so each record must be in the unchanged state, with
    // nothing superseded or deleted left among them.
    EXPECT_EQ(r.state, recordset::kStateUnchanged);
    held.push_back({r.values.Int(layout, kMarkId), std::string(r.values.Bytes(layout, kMarkName)),
                    r.values.Int(layout, kMarkCategoryId)});
  }
  return held;
}

// The fields that Held does not carry get the same values in every row, so two such tables can
// differ only in ids, names, categories and the next id to give.
StoredTable MarksOf(const std::vector<Held>& rows, int32_t next) {
  std::vector<MarkRow> marks;
  for (const Held& h : rows) {
    marks.push_back({h.id, h.name, h.categoryid, "", 255, "pier.png", "first\r\nsecond"});
  }
  return testing::Marks(marks, next);
}

// Writes each conflict as one line, such as "mark 1 field name: Pier / Quay / Jetty", with base,
// ours and theirs in that order. A dash stands for a side that has no value, as when it deleted
// the mark.
std::vector<std::string> Conflicts(const TableMerge& merge) {
  std::vector<std::string> out;
  for (const MergeConflict& c : merge.conflicts) {
    const char* kind = c.kind == ConflictKind::Field         ? "field"
                       : c.kind == ConflictKind::DeletedOurs ? "deleted-ours"
                                                             : "deleted-theirs";
    out.push_back(c.table + " " + std::to_string(c.id) + " " + kind + " " + c.field + ": " +
                  c.base.value_or("-") + " / " + c.ours.value_or("-") + " / " +
                  c.theirs.value_or("-"));
  }
  return out;
}

struct MergeCase {
  const char* what;
  std::vector<Held> base, ours, theirs;
  // The id each side would give to its next new mark. It can be higher than the ids in the rows
  // suggest, when a mark was added and deleted again.
  int32_t oursNext, theirsNext;
  std::vector<Held> merged;
  std::vector<std::string> conflicts;
  // The next id expected of the merged table. It has to lie above every id in it, those given
  // during the merge included.
  int32_t next;
};

TEST(MergeTest, MergesMarksRecordByRecord) {
  // Every case starts from these three marks with 4 as the next id, so an id of 4 or more marks a
  // record that one side has added.
  const std::vector<Held> base{{1, "Pier", 1}, {2, "Lake", 1}, {3, "Road", 2}};
  // An added mark of theirs keeps its id only if ours has not given it yet. With ours at next id
  // 6, Barn moves from 4 to 6 and the next becomes 7; with ours at 5 it becomes 5, although ours
  // no longer holds a mark 4; with ours at 4 it stays 4. In a deletion conflict the field is the
  // one that was changed, while the values are the mark's names, hence "categoryid: Lake / Lake /
  // -".
  const MergeCase cases[] = {
      {"nothing changed",
       base,
       base,
       base,
       4,
       4,
       {{1, "Pier", 1}, {2, "Lake", 1}, {3, "Road", 2}},
       {},
       4},
      {"ours renames one, theirs moves another",
       base,
       {{1, "Quay", 1}, {2, "Lake", 1}, {3, "Road", 2}},
       {{1, "Pier", 1}, {2, "Lake", 2}, {3, "Road", 2}},
       4,
       4,
       {{1, "Quay", 1}, {2, "Lake", 2}, {3, "Road", 2}},
       {},
       4},
      {"both change one mark, different fields",
       base,
       {{1, "Quay", 1}, {2, "Lake", 1}, {3, "Road", 2}},
       {{1, "Pier", 2}, {2, "Lake", 1}, {3, "Road", 2}},
       4,
       4,
       {{1, "Quay", 2}, {2, "Lake", 1}, {3, "Road", 2}},
       {},
       4},
      {"both make the same change",
       base,
       {{1, "Quay", 1}, {2, "Lake", 1}, {3, "Road", 2}},
       {{1, "Quay", 1}, {2, "Lake", 1}, {3, "Road", 2}},
       4,
       4,
       {{1, "Quay", 1}, {2, "Lake", 1}, {3, "Road", 2}},
       {},
       4},
      {"both change one field differently: ours stays",
       base,
       {{1, "Quay", 1}, {2, "Lake", 1}, {3, "Road", 2}},
       {{1, "Jetty", 1}, {2, "Lake", 1}, {3, "Road", 2}},
       4,
       4,
       {{1, "Quay", 1}, {2, "Lake", 1}, {3, "Road", 2}},
       {"mark 1 field name: Pier / Quay / Jetty"},
       4},
      {"one side deletes what the other left alone",
       base,
       {{1, "Pier", 1}, {3, "Road", 2}},
       {{1, "Pier", 1}, {2, "Lake", 1}, {3, "Road", 3}},
       4,
       4,
       {{1, "Pier", 1}, {3, "Road", 3}},
       {},
       4},
      {"both delete one mark",
       base,
       {{1, "Pier", 1}, {3, "Road", 2}},
       {{1, "Pier", 1}, {3, "Road", 2}},
       4,
       4,
       {{1, "Pier", 1}, {3, "Road", 2}},
       {},
       4},
      {"ours deletes what theirs changed: stays deleted",
       base,
       {{1, "Pier", 1}, {3, "Road", 2}},
       {{1, "Pier", 1}, {2, "Pond", 1}, {3, "Road", 2}},
       4,
       4,
       {{1, "Pier", 1}, {3, "Road", 2}},
       {"mark 2 deleted-ours name: Lake / - / Pond"},
       4},
      {"theirs deletes what ours changed: ours stays",
       base,
       {{1, "Pier", 1}, {2, "Lake", 3}, {3, "Road", 2}},
       {{1, "Pier", 1}, {3, "Road", 2}},
       4,
       4,
       {{1, "Pier", 1}, {2, "Lake", 3}, {3, "Road", 2}},
       {"mark 2 deleted-theirs categoryid: Lake / Lake / -"},
       4},
      {"new marks on both sides with colliding ids",
       base,
       {{1, "Pier", 1}, {2, "Lake", 1}, {3, "Road", 2}, {4, "Mill", 1}, {5, "Well", 1}},
       {{1, "Pier", 1}, {2, "Lake", 1}, {3, "Road", 2}, {4, "Barn", 2}},
       6,
       5,
       {{1, "Pier", 1},
        {2, "Lake", 1},
        {3, "Road", 2},
        {4, "Mill", 1},
        {5, "Well", 1},
        {6, "Barn", 2}},
       {},
       7},
      {"a new mark of theirs on an id that ours gave and deleted again",
       base,
       base,
       {{1, "Pier", 1}, {2, "Lake", 1}, {3, "Road", 2}, {4, "Barn", 2}},
       5,
       5,
       {{1, "Pier", 1}, {2, "Lake", 1}, {3, "Road", 2}, {5, "Barn", 2}},
       {},
       6},
      {"a new mark of theirs alone keeps its id",
       base,
       base,
       {{1, "Pier", 1}, {2, "Lake", 1}, {3, "Road", 2}, {4, "Barn", 2}},
       4,
       5,
       {{1, "Pier", 1}, {2, "Lake", 1}, {3, "Road", 2}, {4, "Barn", 2}},
       {},
       5},
      {"the same new mark on both sides is kept once",
       base,
       {{1, "Pier", 1}, {2, "Lake", 1}, {3, "Road", 2}, {4, "Barn", 2}},
       {{1, "Pier", 1}, {2, "Lake", 1}, {3, "Road", 2}, {4, "Barn", 2}},
       5,
       5,
       {{1, "Pier", 1}, {2, "Lake", 1}, {3, "Road", 2}, {4, "Barn", 2}},
       {},
       5},
  };
  for (const MergeCase& c : cases) {
    // Adds the case's description to any failure below, as all the cases share the same
    // expectations.
    SCOPED_TRACE(c.what);
    const TableMerge merge = MergeTables(MarksOf(c.base, 4), MarksOf(c.ours, c.oursNext),
                                         MarksOf(c.theirs, c.theirsNext), "CDMarks");
    EXPECT_EQ(HeldMarks(merge.merged), c.merged);
    EXPECT_EQ(Conflicts(merge), c.conflicts);
    // The rows alone would not show a next id left too low, which would make the next new mark
    // collide with one that is already there.
    EXPECT_EQ(merge.merged.autoIncValue, c.next);
    EXPECT_TRUE(merge.merged.changeLog.empty());
  }
}

// A table with pending changes: an edited record (its old version superseded), a deleted one,
// and the log that says so.
StoredTable WithPendingChanges() {
  // Id 1 stands here twice, as the old and the new version of one mark. Only the states tell them
  // apart, so a reader of the table must go by the state and not count every record.
  StoredTable t = MarksOf({{1, "Pier", 1}, {2, "Lake", 1}, {1, "Quay", 1}}, 4);
  t.records[0].state = recordset::kStateSuperseded;
  t.records[1].state = recordset::kStateDeleted;
  t.records[2].state = recordset::kStateModified;
  // Records are numbered from 1 in the log. The first entry says that record 3 replaces record 1,
  // the second that record 2 is deleted, with 0 because no earlier version belongs to it.
  t.changeLog = {{3, 1, recordset::kChangeModify}, {2, 0, recordset::kChangeDelete}};
  return t;
}

TEST(MergeTest, MergesTheLiveRecordsOfTablesWithPendingChanges) {
  const StoredTable base = MarksOf({{1, "Pier", 1}, {2, "Lake", 1}}, 3);
  const StoredTable theirs = MarksOf({{1, "Pier", 2}, {2, "Lake", 1}}, 3);
  const TableMerge merge = MergeTables(base, WithPendingChanges(), theirs, "CDMarks");
  // Ours counts as {1, "Quay", 1} alone. The name comes from ours and the category from theirs;
  // Lake goes without a conflict, because theirs left it as it was in the base.
  EXPECT_EQ(HeldMarks(merge.merged), (std::vector<Held>{{1, "Quay", 2}}));
  EXPECT_TRUE(merge.conflicts.empty());
  EXPECT_TRUE(merge.merged.changeLog.empty());
  // Ours is at 4 and theirs at 3; the higher one is kept.
  EXPECT_EQ(merge.merged.autoIncValue, 4);
}

TEST(MergeTest, ResolvingAConflictTakesTheChosenSide) {
  const StoredTable base = MarksOf({{1, "Pier", 1}, {2, "Lake", 1}}, 3);
  const StoredTable ours = MarksOf({{1, "Quay", 1}}, 3);
  const StoredTable theirs = MarksOf({{1, "Jetty", 1}, {2, "Pond", 1}}, 3);
  // Not const, because Resolve changes the merged table in place.
  TableMerge merge = MergeTables(base, ours, theirs, "CDMarks");
  ASSERT_EQ(Conflicts(merge),
            (std::vector<std::string>{"mark 1 field name: Pier / Quay / Jetty",
                                      "mark 2 deleted-ours name: Lake / - / Pond"}));
  // Before anything is resolved the merge holds ours in both conflicts: the name Quay, and no mark
  // 2.
  EXPECT_EQ(HeldMarks(merge.merged), (std::vector<Held>{{1, "Quay", 1}}));
  // The number is the conflict's place in the list, not a mark id: 1 is the conflict over mark 2.
  // Taking theirs brings the deleted mark back with their name for it.
  merge.Resolve(1, MergeSide::Theirs);
  EXPECT_EQ(HeldMarks(merge.merged), (std::vector<Held>{{1, "Quay", 1}, {2, "Pond", 1}}));
  merge.Resolve(0, MergeSide::Theirs);
  EXPECT_EQ(HeldMarks(merge.merged), (std::vector<Held>{{1, "Jetty", 1}, {2, "Pond", 1}}));
  // A conflict can be settled again the other way. The places in the list hold through earlier
  // calls, and the choice made for conflict 0 stays as it is.
  merge.Resolve(1, MergeSide::Ours);
  EXPECT_EQ(HeldMarks(merge.merged), (std::vector<Held>{{1, "Jetty", 1}}));
}

TEST(MergeTest, TheirsMarksFollowTheirRenumberedCategories) {
  // The categories' new numbers have to be known before the marks can be merged, since each mark
  // of theirs refers to a category by id.
  const CatalogueTables base{testing::Categories({{1, "Fuel"}}, 2), MarksOf({{1, "Pier", 1}}, 2)};
  const CatalogueTables ours{testing::Categories({{1, "Fuel"}, {2, "Lakes"}}, 3),
                             MarksOf({{1, "Pier", 1}, {2, "Ladoga", 2}}, 3)};
  // Theirs's new category 2 is another one; theirs also moves the old mark into it.
  const CatalogueTables theirs{testing::Categories({{1, "Fuel"}, {2, "Roads"}}, 3),
                               MarksOf({{1, "Pier", 2}, {2, "M10", 2}}, 3)};
  const CatalogueMerge merge = MergeCatalogues(base, ours, theirs);
  EXPECT_FALSE(merge.HasConflicts());
  // Pairs of the old and the new id. Both sides gave 2 to different categories, so Roads gets 3,
  // the next free id of ours, and Lakes keeps 2.
  EXPECT_EQ(merge.categories.renumbered, (std::vector<std::pair<int32_t, int32_t>>{{2, 3}}));
  EXPECT_EQ(merge.categories.merged.records.size(), 3u);
  EXPECT_EQ(merge.categories.merged.autoIncValue, 4);
  // Pier moved to their category 2, which is now 3; left at 2 it would land in Lakes. M10 changes
  // twice: its own id from 2 to 3, because Ladoga has 2, and its category from 2 to 3.
  EXPECT_EQ(HeldMarks(merge.marks.merged),
            (std::vector<Held>{{1, "Pier", 3}, {2, "Ladoga", 2}, {3, "M10", 3}}));
  EXPECT_EQ(merge.marks.merged.autoIncValue, 4);
}

TEST(MergeTest, TablesThatCannotBeMergedByIdFail) {
  const StoredTable good = MarksOf({{1, "Pier", 1}}, 2);
  // Both records are live here, unlike the two versions in WithPendingChanges, so there is no
  // telling which of them id 1 means.
  const StoredTable twice = MarksOf({{1, "Pier", 1}, {1, "Quay", 1}}, 2);
  // A try block rather than EXPECT_THROW, so that the message can be checked as well. FAIL is
  // reached only if nothing is thrown.
  try {
    MergeTables(good, twice, good, "CDMarks");
    FAIL();
  } catch (const CatalogueError& e) {
    EXPECT_STREQ(e.what(), "CDMarks: Duplicate id 1");
  }
  StoredTable otherKind = good;
  otherKind.columns[kMarkName].type = recordset::ColumnType::Memo;
  otherKind.columns[kMarkName].width = 0;
  // The records were built for the old column type, so they are dropped. The mismatch must be
  // found from the columns alone, even in a table without rows.
  otherKind.records.clear();
  try {
    MergeTables(good, good, otherKind, "CDMarks");
    FAIL();
  } catch (const CatalogueError& e) {
    EXPECT_STREQ(e.what(),
                 "CDMarks: Type mismatch for field 'name', expecting: String actual: Memo");
  }
}

TEST(MergeTest, DiffListsAddedRemovedAndChangedFields) {
  const StoredTable a = MarksOf({{1, "Pier", 1}, {2, "Lake", 1}, {3, "Road", 2}}, 4);
  StoredTable b = MarksOf({{1, "Pier", 1}, {3, "Road\tM10", 2}, {4, "Barn", 2}}, 5);
  // Replaces the values of Road, the second record, with a copy in which color1 is null. Loading
  // the old values first keeps the other fields as they were.
  b.records[1].values = [&] {
    const auto layout = b.Layout();
    recordset::RecordBuilder row(layout);
    row.Load(b.records[1].values);
    row.SetNull(kMarkColor1);
    return row.Build();
  }();
  const std::vector<TableDifference> diff = DiffTables(a, b, "CDMarks");
  // One removed, two changed and one added: a mark with two changed fields, as Road has here,
  // gives an entry for each of them.
  ASSERT_EQ(diff.size(), 4u);
  EXPECT_EQ(diff[0].kind, TableDifference::Kind::Removed);
  EXPECT_EQ(diff[0].id, 2);
  EXPECT_EQ(diff[0].name, "Lake");
  EXPECT_EQ(diff[1].kind, TableDifference::Kind::Changed);
  EXPECT_EQ(diff[1].field, "name");
  EXPECT_EQ(diff[1].old, "Road");
  EXPECT_EQ(diff[1].now, "Road\tM10");
  EXPECT_EQ(diff[2].field, "color1");
  EXPECT_EQ(diff[2].old, "255");
  // A null is reported as no value, which keeps it apart from an empty text.
  EXPECT_EQ(diff[2].now, std::nullopt);
  EXPECT_EQ(diff[3].kind, TableDifference::Kind::Added);
  EXPECT_EQ(diff[3].id, 4);
  EXPECT_TRUE(DiffTables(a, a, "CDMarks").empty());
  EXPECT_TRUE(DiffTables(a, WithPendingChanges(), "CDMarks").size() > 0);
}

TEST(MergeTest, MergedCataloguesAreWrittenAndReadBack) {
  TempDir dir;
  const std::string folder = dir.path().string();
  // The name is stored with one byte to a letter, as the tables hold Cyrillic. The last check
  // expects the same name from PrintTable in UTF-8.
  const CatalogueTables ours{testing::Categories({{1, "\xd0\xee\xe4\xed\xe8\xea"}}, 2),
                             MarksOf({{1, "Pier", 1}}, 2)};
  testing::WriteTable(folder + "/" + kCategoriesFile, ours.categories);
  testing::WriteTable(folder + "/" + kMarksFile, ours.marks);
  // With the same tables on all three sides the merge must change nothing, so what is read back
  // can be compared with ours directly.
  const CatalogueMerge merge = MergeCatalogues(ours, ours, ours);
  WriteCatalogueTables(folder, {merge.categories.merged, merge.marks.merged});
  const CatalogueTables back = ReadCatalogueTables(folder);
  EXPECT_TRUE(DiffTables(ours.categories, back.categories, "CDCats").empty());
  EXPECT_TRUE(DiffTables(ours.marks, back.marks, "CDMarks").empty());
  const std::vector<PrintedRecord> printed = PrintTable(back.categories, "CDCats");
  ASSERT_EQ(printed.size(), 1u);
  // Each value is printed as a pair of column name and text, in column order, so 1 is the name,
  // right after the id.
  EXPECT_EQ(printed[0].values[1], (std::pair<std::string, std::string>{"name", "Родник"}));
}

}  // namespace
}  // namespace orvenna::catalogue
