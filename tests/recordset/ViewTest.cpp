// A detail table's view of its master's current record.
#include <gtest/gtest.h>

#include <functional>

#include "orvenna/testsupport/Catalogue.h"

namespace orvenna::recordset {
namespace {

using testing::Catalogue;
using testing::EventLog;
using Names = std::vector<std::string>;

// Checks two linked tables, where the marks table shows the marks whose categoryid equals the id
// of the current category. Catalogue's Open takes the category ids, then the category of each
// mark, then the category to make current, and the marks are named m1, m2 and so on in that list's
// order. Moving the categories cursor first completes a pending mark edit and then changes the
// view. The later tests put bookmarks and a selection list on top of this view and check that they
// follow their records. SetCategory edits and posts the current mark, which can take it out of the
// view and move the cursor.
void SetCategory(TRecordTable& marks, int32_t category) {
  marks.EditRecord();
  marks.FieldNamed("categoryid").SetIntegerValue(category);
  marks.PostRecord();
}

TEST(View, ShowsTheMarksOfTheCurrentCategory) {
  Catalogue c;
  c.Open({5, 7, 9}, {5, 7, 7, 9}, 7);
  EXPECT_EQ(c.ViewNames(), (Names{"m2", "m3"}));
  c.marks.MoveFirst();
  // Row numbers count within the view: m2 is second in the whole order but row 1 here.
  EXPECT_EQ(c.marks.RowNumber(), 1);
  c.marks.MoveNext();
  EXPECT_EQ(c.marks.RowNumber(), 2);
  EXPECT_FALSE(c.marks.AtEnd());
  // The move stops at the end of the category, though m4 of category 9 follows in the order. The
  // last mark stays current.
  c.marks.MoveNext();
  EXPECT_TRUE(c.marks.AtEnd());
  EXPECT_EQ(c.Current(), "m3");
  EXPECT_EQ(c.marks.RowAt(1).rowNumber, 2);
}

TEST(View, CategoryWithoutMarksIsEmpty) {
  Catalogue c;
  c.Open({5, 6, 7}, {5, 7}, 6);
  c.marks.MoveFirst();
  EXPECT_TRUE(c.marks.AtEnd());
  EXPECT_EQ(c.marks.ViewCount(), 0);
  // With no row in the view there is no current record, so fields read null and the bookmark is
  // empty.
  EXPECT_TRUE(c.marks.FieldNamed("name").IsNullValue());
  EXPECT_TRUE(c.marks.CurrentBookmark().empty());
}

TEST(View, PostedNewMarkGoesAfterItsCategoryAndBecomesCurrent) {
  Catalogue c;
  c.Open({5, 7, 9}, {5, 7, 7, 9}, 7);
  c.marks.MoveFirst();
  c.marks.InsertRecord();
  // The new mark takes its category from the master's current record when the insert begins,
  // before anything is written.
  EXPECT_EQ(c.marks.FieldNamed("categoryid").IntegerValue(), 7);
  c.marks.FieldNamed("name").SetTextValue("new");
  c.marks.PostRecord();
  EXPECT_EQ(c.ViewNames(), (Names{"m2", "m3", "new"}));
  EXPECT_EQ(c.Current(), "new");
  EXPECT_EQ(c.marks.RowNumber(), 3);
  EXPECT_EQ(c.marks.FieldNamed("id").IntegerValue(), 1000);
}

// More marks than the building sort keeps in row order, so that a record put back at the
// end of its category, or of the categories, would show.
TEST(View, ChangesTakenBackPutTheirRecordsWhereTheyStood) {
  Catalogue c;
  // All 14 marks belong to category 1, so the changes below start from one long run of equal keys.
  c.Open({1, 2, 3}, std::vector<std::optional<int32_t>>(14, 1), 1);
  const Names opened = c.ViewNames();
  // Takes changes back from the newest to the oldest until both logs are empty.
  auto takeBackAll = [&] {
    while (c.marks.ChangeLogLength() > 0) c.marks.TakeBackLastChange();
    while (c.cats.ChangeLogLength() > 0) c.cats.TakeBackLastChange();
  };
  // The second round repeats the same changes on the tables as the merges left them, which must
  // give the same view again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "as opened" : "after a merge");
    c.marks.MoveFirst();
    c.marks.MoveRows(2);
    c.marks.DeleteRecord();
    // Deleting m3 makes m4 current, so three rows further is m7, and that mark moves to category
    // 2.
    c.marks.MoveRows(3);
    SetCategory(c.marks, 2);
    c.marks.MoveFirst();
    c.marks.EditRecord();
    c.marks.FieldNamed("name").SetTextValue("renamed");
    c.marks.PostRecord();
    c.marks.InsertRecord();
    c.marks.FieldNamed("name").SetTextValue("new");
    c.marks.PostRecord();
    c.cats.MoveFirst();
    c.cats.DeleteRecord();
    c.GoToCategory(1);
    takeBackAll();
    c.cats.MoveFirst();
    EXPECT_EQ(c.cats.FieldNamed("id").IntegerValue(), 1);
    // The delete, the category change, the rename and the insert are undone, and the marks stand
    // in their opening order, not merely in the right category.
    EXPECT_EQ(c.ViewNames(), opened);
    c.marks.MergeChanges();
    c.cats.MergeChanges();
  }
}

// What follows the log tells a change taken back and redone from one made anew in its stead,
// though both have the same record number and places, and a merge from changes taken back.
TEST(View, EachChangeOfTheLogIsToldApartFromOneMadeAgainInItsStead) {
  Catalogue c;
  c.Open({1, 2}, {1, 1, 2}, 1);
  // Returns the places of log entry 0, so it needs an empty log when called; otherwise it would
  // describe an older change.
  const auto rename = [&](const char* name) {
    c.marks.MoveFirst();
    c.marks.EditRecord();
    c.marks.FieldNamed("name").SetTextValue(name);
    c.marks.PostRecord();
    return c.marks.ChangePlacesAt(0);
  };
  const ChangePlaces made = rename("first");
  EXPECT_EQ(made.removed, made.added);  // in its place
  EXPECT_NE(made.serial, 0u);
  const TakenChange taken = c.marks.TakeBackLastChange();
  c.marks.ReapplyChange(taken);
  // Taking a change back and reapplying it keeps its serial, since it is the same change.
  EXPECT_EQ(c.marks.ChangePlacesAt(0).serial, made.serial);
  c.marks.TakeBackLastChange();
  const ChangePlaces again = rename("second");
  // The second rename reuses the record number and the places of the first, so the serial is the
  // one thing here that tells them apart.
  EXPECT_EQ(c.marks.Stored().changeLog.back().record, taken.entry.record);
  EXPECT_EQ(again.added, made.added);
  EXPECT_NE(again.serial, made.serial);
  // Serial 0 means that there is no such entry, which is why a real change must have another
  // value.
  EXPECT_EQ(c.marks.ChangePlacesAt(1).serial, 0u);  // past the log
  const uint64_t start = c.marks.ChangeLogStart();
  c.marks.MergeChanges();
  // An empty log alone could also come from changes taken back. The changed start value shows that
  // a merge emptied it.
  EXPECT_NE(c.marks.ChangeLogStart(), start);
}

TEST(View, NewMarkWithNothingWrittenIsNotStored) {
  Catalogue c;
  c.Open({7}, {7}, 7);
  c.marks.AppendRecord();
  // Leaving the new mark drops it, because the preset category does not count as something
  // written.
  c.marks.MoveFirst();
  EXPECT_EQ(c.marks.Stored().records.size(), 1u);
  EXPECT_EQ(c.marks.PendingChangeCount(), 0);
}

TEST(View, NewMarkOfAnotherCategoryLandsAtAnEndOfTheView) {
  // The view shows category 7. A mark of category 3 sorts before it, so the cursor lands on the
  // first row, m2; one of category 9 sorts after it, so it lands on the last, m3.
  for (auto [category, current] : {std::pair{3, "m2"}, std::pair{9, "m3"}}) {
    Catalogue c;
    c.Open({5, 7, 9}, {5, 7, 7, 9}, 7);
    c.marks.InsertRecord();
    c.marks.FieldNamed("categoryid").SetIntegerValue(category);
    c.marks.PostRecord();
    EXPECT_EQ(c.Current(), current) << category;
    EXPECT_EQ(c.ViewNames(), (Names{"m2", "m3"}));
  }
}

TEST(View, EditThatMovesTheMarkOutLandsOnTheFirstOrLast) {
  Catalogue c;
  c.Open({3, 7, 9}, {7, 7, 7, 7}, 7);
  c.marks.MoveFirst();
  c.marks.MoveRows(2);  // m3
  // Category 3 sorts before 7, so m3 leaves towards the front and the cursor goes to the first
  // mark, m1.
  SetCategory(c.marks, 3);
  EXPECT_EQ(c.Current(), "m1");
  c.marks.MoveNext();  // m2
  // Category 9 sorts after 7, so m2 leaves towards the back and the cursor goes to the last mark,
  // m4.
  SetCategory(c.marks, 9);
  EXPECT_EQ(c.Current(), "m4");
  EXPECT_EQ(c.ViewNames(), (Names{"m1", "m4"}));
  // The first call moves m4 out and lands on m1, and the second moves m1 out, which empties the
  // view.
  SetCategory(c.marks, 3);
  SetCategory(c.marks, 3);
  EXPECT_EQ(c.marks.ViewCount(), 0);
  EXPECT_TRUE(c.marks.FieldNamed("name").IsNullValue());
  c.GoToCategory(3);
  // Marks stand in a category in the order in which they arrived: m3, then m4, then m1.
  EXPECT_EQ(c.ViewNames(), (Names{"m3", "m4", "m1"}));
}

TEST(View, EditKeepingTheCategoryKeepsThePlace) {
  Catalogue c;
  c.Open({7}, {7, 7, 7}, 7);
  c.marks.MoveFirst();
  c.marks.MoveNext();
  c.marks.EditRecord();
  c.marks.FieldNamed("name").SetTextValue("renamed");
  c.marks.PostRecord();
  // The post stores a new version, yet it keeps the middle row because its key did not change.
  EXPECT_EQ(c.ViewNames(), (Names{"m1", "renamed", "m3"}));
  EXPECT_EQ(c.marks.RowNumber(), 2);
}

TEST(View, DeleteMakesTheFollowingMarkCurrent) {
  Catalogue c;
  c.Open({7, 8}, {7, 7, 7, 8}, 7);
  c.marks.MoveFirst();
  c.marks.DeleteRecord();
  EXPECT_EQ(c.Current(), "m2");
  c.marks.MoveNext();
  // m3 is the last mark of the view, so the cursor falls back to m2 instead of going on to m4,
  // which belongs to category 8.
  c.marks.DeleteRecord();
  EXPECT_EQ(c.Current(), "m2");
  c.marks.DeleteRecord();
  EXPECT_EQ(c.marks.ViewCount(), 0);
}

TEST(View, FollowsTheCategoriesCursor) {
  Catalogue c;
  c.Open({1, 2}, {1, 2, 1, 2}, 1);
  EventLog log(c.dsMarks);
  c.marks.MoveNext();
  // The marks cursor stood on m3. The switch does not keep its row and starts on the first mark of
  // category 2.
  c.cats.MoveNext();
  EXPECT_EQ(c.ViewNames(), (Names{"m2", "m4"}));
  EXPECT_EQ(c.Current(), "m2");
  c.cats.EditRecord();  // the same category: the cursor stays
  c.marks.MoveNext();
  c.cats.FieldNamed("name").SetTextValue("renamed");
  EXPECT_EQ(c.Current(), "m4");
  c.cats.PostRecord();
  c.cats.InsertRecord();  // a new category has no id yet: no marks
  EXPECT_EQ(c.marks.ViewCount(), 0);
  c.cats.CancelRecord();
  EXPECT_EQ(c.ViewNames(), (Names{"m2", "m4"}));
  // A closed master puts no limit on the marks, so the four of them show.
  c.cats.Close();  // the whole order shows, the cursor stays
  EXPECT_EQ(c.marks.ViewCount(), 4);
  EXPECT_EQ(c.Current(), "m2");
  c.cats.Reopen();
  // Reopened categories start on their first record, so the view goes to category 1 and not back
  // to category 2.
  EXPECT_EQ(c.ViewNames(), (Names{"m1", "m3"}));
}

TEST(View, CategoriesMoveCompletesThePendingMarkEditFirst) {
  Catalogue c;
  c.Open({1, 2}, {1, 2}, 1);
  c.marks.EditRecord();
  c.marks.FieldNamed("name").SetTextValue("edited");
  // The edit has to be posted before the view changes, while its mark is still current. Going back
  // to category 1 shows the stored result.
  c.cats.MoveNext();
  EXPECT_EQ(c.marks.State(), TableState::Browse);
  EXPECT_EQ(c.marks.PendingChangeCount(), 1);
  c.GoToCategory(1);
  EXPECT_EQ(c.ViewNames(), (Names{"edited"}));
}

TEST(View, OnlyTheCategoryKeyOfTheFieldWritesCompletesThePendingMarkEdit) {
  Catalogue c;
  c.Open({1, 2}, {1, 2}, 1);
  c.marks.EditRecord();
  c.marks.FieldNamed("name").SetTextValue("edited");
  // The categories enter edit state again no more after this, so the marks edit begun below is
  // disturbed by field writes alone.
  c.cats.EditRecord();  // entering edit state is a change of the current record
  EXPECT_EQ(c.marks.State(), TableState::Browse);
  c.marks.EditRecord();
  c.marks.FieldNamed("name").SetTextValue("again");
  c.cats.FieldNamed("name").SetTextValue("renamed");
  c.cats.FieldNamed("visible").SetBooleanValue(false);
  c.cats.FieldNamed("AfterScale").SetIntegerValue(4);
  // The three writes leave the category's id alone, so the view need not change and the mark edit
  // stays pending.
  EXPECT_EQ(c.marks.State(), TableState::Edit);
  EXPECT_EQ(c.Current(), "again");

  // A key the program may write: that write counts.
  TRecordTable cats("CDCats");
  // A plain integer field is declared for the key here, so that the test can write it.
  cats.DeclareField<TIntegerField>("id");
  cats.DeclareField<TStringField>("name", 20);
  TDataSource ds(&cats);
  TRecordTable marks("CDMarks");
  catalogue::DeclareMarkFields(marks);
  catalogue::LinkMarksToCategories(marks, ds);
  cats.OpenOn(testing::Cats({1, 2}));
  marks.OpenOn(testing::Marks({1, 2}));
  // The categories go first, because entering edit state there would complete an edit already
  // begun on the marks.
  cats.EditRecord();
  marks.EditRecord();
  marks.FieldNamed("name").SetTextValue("edited");
  cats.FieldNamed("name").SetTextValue("renamed");
  EXPECT_EQ(marks.State(), TableState::Edit);
  // Writing the key from 1 to 2 counts even before the category is posted: the mark edit is
  // completed and the view moves to category 2, whose first row is m2.
  cats.FieldNamed("id").SetIntegerValue(2);
  EXPECT_EQ(marks.State(), TableState::Browse);
  EXPECT_EQ(marks.FieldNamed("name").TextIn(marks.RowAt(0)), "m2");
}

TEST(View, FollowsTheCategoryOnceAnEditThatCouldNotCompleteEnds) {
  // The pending mark can end in a post or a cancel, and the view has to catch up with the category
  // in both cases.
  for (bool post : {false, true}) {
    Catalogue c;
    StoredTable marks = testing::Marks({1, 2});
    marks.columns[testing::kMarkName].attributes |= kAttrRequired;
    c.cats.OpenOn(testing::Cats({1, 2}));
    c.marks.OpenOn(std::move(marks));
    // With the links suspended the categories move to 2 while the marks still show category 1, so
    // the insert begins under the old category.
    c.cats.SuspendLinks();
    c.cats.MoveNext();
    c.marks.InsertRecord();
    c.marks.FieldNamed("categoryid").SetIntegerValue(2);  // modified, yet without its name
    c.cats.ResumeLinks();                                 // the edit cannot be completed: it stays
    // The refused post keeps the new mark in its buffer, and the failure does not come out of
    // ResumeLinks.
    EXPECT_EQ(c.marks.State(), TableState::Insert);
    if (post) {
      c.marks.FieldNamed("name").SetTextValue("named");
      c.marks.PostRecord();
      // Ending the edit lets the view go to category 2, where the new mark follows m2.
      EXPECT_EQ(c.ViewNames(), (Names{"m2", "named"}));
    } else {
      c.marks.CancelRecord();
      EXPECT_EQ(c.ViewNames(), (Names{"m2"}));
    }
  }
}

TEST(View, DeletedCategoryLeavesItsMarks) {
  Catalogue c;
  c.Open({1, 2}, {1, 2, 2}, 1);
  c.cats.DeleteRecord();
  // The next category becomes current after the delete, so its marks show. m1 stays stored, since
  // the deletion does not reach the marks.
  EXPECT_EQ(c.ViewNames(), (Names{"m2", "m3"}));
  EXPECT_EQ(c.marks.Stored().records.size(), 3u);
}

TEST(View, CategoriesClosedGivesNoRangeAndNoCategoryOnInsert) {
  Catalogue c;
  c.marks.OpenOn(testing::Marks({2, 1}));
  // Without an open master the whole order shows, sorted by category: m2 of category 1 comes
  // before m1 of category 2.
  EXPECT_EQ(c.ViewNames(), (Names{"m2", "m1"}));
  c.marks.InsertRecord();
  // No category is current, so there is no value to preset.
  EXPECT_TRUE(c.marks.FieldNamed("categoryid").IsNullValue());
  c.marks.CancelRecord();
  c.cats.OpenOn(testing::Cats({1, 2}));
  // Opening the categories puts the link to work at once and limits the marks to those of category
  // 1.
  EXPECT_EQ(c.ViewNames(), (Names{"m2"}));
}

TEST(Bookmarks, SeekFindsTheMarkAndFailsOutsideTheView) {
  Catalogue c;
  c.Open({1, 2}, {1, 1, 1, 2}, 1);
  c.marks.MoveNext();
  Bookmark b = c.marks.CurrentBookmark();
  ASSERT_EQ(b.size(), 20u);
  c.marks.MoveFirst();
  c.marks.SeekBookmark(b);
  EXPECT_EQ(c.Current(), "m2");
  c.marks.SeekBookmark({});  // no effect
  EXPECT_EQ(c.Current(), "m2");

  // In category 2 the bookmarked m2 is still stored but outside the view, so seeking it fails and
  // the cursor stays on m4.
  c.cats.MoveNext();
  try {
    c.marks.SeekBookmark(b);
    FAIL();
  } catch (const ETableError& e) {
    EXPECT_STREQ(e.what(), "CDMarks: Record not found");
  }
  EXPECT_EQ(c.Current(), "m4");
  c.cats.MoveFirst();
  c.marks.SeekBookmark(b);
  EXPECT_EQ(c.Current(), "m2");
  // A bookmark is 20 bytes long, so one of 7 is refused and not read as a position.
  EXPECT_THROW(c.marks.SeekBookmark(std::string(7, 'x')), ETableError);
}

TEST(Bookmarks, RowBookmarksAreTheOnesTheCursorGivesThere) {
  Catalogue c;
  c.Open({1, 2}, {1, 1, 2, 2}, 2);  // the view starts at the third mark of the order
  for (int i = 0; i < 2; ++i) {
    c.marks.MoveFirst();
    c.marks.MoveRows(i);
    // A bookmark made from a row index must equal the one the cursor gives, or bookmarks from the
    // two could not be compared.
    EXPECT_EQ(c.marks.BookmarkAt(i), c.marks.CurrentBookmark()) << i;
  }
  c.marks.SeekBookmark(c.marks.BookmarkAt(0));
  EXPECT_EQ(c.Current(), "m3");
  // The view has two rows, so index 2 is the first one outside it.
  try {
    c.marks.BookmarkAt(2);
    FAIL();
  } catch (const ETableError& e) {
    EXPECT_STREQ(e.what(), "CDMarks: Row index out of range: 2");
  }
}

TEST(Bookmarks, FindTheMarkThroughOrderChangesAndItsEditsUntilItIsDeleted) {
  Catalogue c;
  c.Open({1, 2}, {1, 1, 1}, 1);
  // Opening left the cursor on m1, so two rows further is m3.
  c.marks.MoveRows(2);
  Bookmark third = c.marks.CurrentBookmark();
  c.marks.MoveFirst();
  c.marks.DeleteRecord();  // the order changes: found by record number
  c.marks.SeekBookmark(third);
  EXPECT_EQ(c.Current(), "m3");
  EXPECT_EQ(c.marks.RowNumber(), 2);
  // Taken after the delete, so it matches the present order, whereas third dates from before it.
  Bookmark fresh = c.marks.CurrentBookmark();
  c.marks.EditRecord();
  c.marks.FieldNamed("name").SetTextValue("edited");
  c.marks.PostRecord();
  c.marks.MoveFirst();
  c.marks.SeekBookmark(fresh);  // the order is as it was: found by position
  EXPECT_EQ(c.Current(), "edited");
  c.marks.MoveFirst();
  c.marks.SeekBookmark(third);  // both changed: followed to the edited version
  EXPECT_EQ(c.Current(), "edited");
  c.marks.MergeChanges();
  c.marks.MoveFirst();
  // The merge discards the version that third was taken on, yet the bookmark still leads to the
  // edited one.
  c.marks.SeekBookmark(third);
  EXPECT_EQ(c.Current(), "edited");
  c.marks.DeleteRecord();
  // Following ends at a deletion, so both bookmarks now fail, whichever version they were taken
  // on.
  EXPECT_THROW(c.marks.SeekBookmark(third), ETableError);
  EXPECT_THROW(c.marks.SeekBookmark(fresh), ETableError);
}

TEST(Bookmarks, CompareByPositionAndEmptyIsHighest) {
  Catalogue c;
  c.Open({1}, {1, 1}, 1);
  Bookmark a = c.marks.CurrentBookmark();
  c.marks.MoveNext();
  Bookmark b = c.marks.CurrentBookmark();
  EXPECT_EQ(TRecordTable::OrderBookmarks(a, b), -1);
  EXPECT_EQ(TRecordTable::OrderBookmarks(b, a), 1);
  EXPECT_EQ(TRecordTable::OrderBookmarks(a, a), 0);
  // An empty bookmark ranks after a real one and equal to another empty one, which keeps the
  // comparison usable for sorting.
  EXPECT_EQ(TRecordTable::OrderBookmarks({}, a), 1);
  EXPECT_EQ(TRecordTable::OrderBookmarks(a, {}), -1);
  EXPECT_EQ(TRecordTable::OrderBookmarks({}, {}), 0);
}

class Selection : public ::testing::Test {
 protected:
  // Rows count from 1, so row 1 moves by 0. The call leaves the cursor on the selected mark.
  void Select(int row) {
    c.marks.MoveFirst();
    c.marks.MoveRows(row - 1);
    list.SetCurrentSelected(true);
  }
  Catalogue c;
  // Declared after c, since it is built on c's source and is destroyed before it.
  TBookmarkList list{c.dsMarks};
};

TEST_F(Selection, StaysSortedByViewPosition) {
  c.Open({1, 2}, {2, 1, 1, 1}, 1);
  // m1 belongs to category 2, so rows 1 to 3 are m2, m3 and m4. Selecting them as m4, m2, m3 still
  // gives a list in view order.
  for (int row : {3, 1, 2}) Select(row);
  // Selecting a mark twice adds no second entry, so the count stays 3.
  Select(1);  // already there
  ASSERT_EQ(list.SelectedCount(), 3);
  Names names;
  for (int i = 0; i < 3; ++i) {
    c.marks.SeekBookmark(list.SelectedItem(i));
    names.push_back(c.Current());
  }
  EXPECT_EQ(names, (Names{"m2", "m3", "m4"}));
  EXPECT_TRUE(list.CurrentSelected());
  // The loop ended on m4, so this takes m4 off the list and leaves two.
  list.SetCurrentSelected(false);
  EXPECT_EQ(list.SelectedCount(), 2);
  EXPECT_FALSE(list.CurrentSelected());
}

TEST_F(Selection, RowsOfTheViewAnswerWithoutMovingTheCursor) {
  c.Open({1, 2}, {2, 1, 1, 1}, 1);
  Select(1);
  Select(3);
  c.marks.MoveFirst();
  c.marks.MoveRows(1);
  std::vector<bool> selected;
  for (int i = 0; i < c.marks.ViewCount(); ++i) {
    // The question is put through row bookmarks, so the cursor stays on row 2 while the rows are
    // asked.
    selected.push_back(list.Selected(c.marks.BookmarkAt(i)));
  }
  EXPECT_EQ(selected, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(c.marks.RowNumber(), 2);
  EXPECT_EQ(c.marks.BookmarkAt(1), c.marks.CurrentBookmark());
  EXPECT_THROW(c.marks.BookmarkAt(3), ETableError);
  // An empty bookmark names no record and so is not selected.
  EXPECT_FALSE(list.Selected({}));
}

TEST_F(Selection, ACategorySwitchOrAReopeningEmptiesIt) {
  c.Open({1, 2}, {1, 1, 2}, 1);
  Select(1);
  Select(2);
  c.cats.MoveNext();
  c.cats.MoveFirst();  // back, unseen: the selection went with the switch all the same
  EXPECT_EQ(c.Current(), "m1");
  EXPECT_EQ(list.SelectedCount(), 0);
  c.cats.MoveFirst();  // no switch
  Select(1);
  c.cats.EditRecord();
  c.cats.FieldNamed("name").SetTextValue("renamed");
  c.cats.PostRecord();  // the same category: the selection stays
  EXPECT_EQ(list.SelectedCount(), 1);
  c.marks.Close();
  EXPECT_EQ(list.SelectedCount(), 0);
  c.marks.Reopen();
  Select(1);
  {
    // Reopening while links are suspended holds back their events, yet the list must still notice
    // that its bookmarks are out of date.
    LinksSuspension s(c.marks);
    c.marks.Reopen();
  }
  EXPECT_EQ(list.SelectedCount(), 0);
}

TEST_F(Selection, DeleteSelectedDeletesFromTheLastAndEmptiesTheList) {
  c.Open({1, 2}, {1, 1, 1, 1, 2}, 1);
  EventLog log(c.dsMarks);
  Select(2);
  Select(4);
  // Select moves the cursor and so records events of its own; they are cleared to leave those of
  // the deletion.
  log.events.clear();
  list.DeleteSelected();
  EXPECT_EQ(list.SelectedCount(), 0);
  EXPECT_EQ(c.ViewNames(), (Names{"m1", "m3"}));
  // Two marks go, but the links are suspended meanwhile and hear of it once.
  EXPECT_EQ(log.events, (std::vector<LinkEvent>{LinkEvent::DataChanged}));
  EXPECT_FALSE(c.marks.LinksSuspended());
}

TEST_F(Selection, DeleteSelectedDeletesNothingTheViewDoesNotShow) {
  c.Open({1, 2}, {1, 1, 2}, 1);
  Select(1);
  Select(2);
  c.cats.MoveNext();
  // The list was made in category 1 and the view now shows category 2, so nothing is deleted and
  // the suspension still ends.
  list.DeleteSelected();
  EXPECT_EQ(list.SelectedCount(), 0);
  EXPECT_FALSE(c.marks.LinksSuspended());
  EXPECT_EQ(c.marks.PendingChangeCount(), 0);
  EXPECT_EQ(c.ViewNames(), (Names{"m3"}));
}

TEST_F(Selection, FollowsItsRecordsWhereverTheyMoveInTheView) {
  c.Open({1, 2}, {1, 1, 1, 1, 2}, 1);
  Select(2);
  Select(4);
  // Asks row by row which bookmarks are selected, as a display would, and leaves the cursor alone.
  auto highlighted = [&] {
    Names names;
    for (int i = 0; i < c.marks.ViewCount(); ++i) {
      if (list.Selected(c.marks.BookmarkAt(i))) {
        names.push_back(c.marks.FieldNamed("name").TextIn(c.marks.RowAt(i)));
      }
    }
    return names;
  };
  // Goes through the list's own items and seeks them, as an action on the selection would. It must
  // name the same marks as highlighted, and it moves the cursor.
  auto acted = [&] {
    Names names;
    for (int i = 0; i < list.SelectedCount(); ++i) {
      c.marks.SeekBookmark(list.SelectedItem(i));
      names.push_back(c.Current());
    }
    return names;
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    Names selected;
  };
  const Step steps[] = {
      {"the first mark moved away",
       [&] {
         // m1 leaves the view, so the selected marks move from rows 2 and 4 to rows 1 and 3.
         c.marks.MoveFirst();
         SetCategory(c.marks, 2);
       },
       {"m2", "m4"}},
      {"a new mark",
       [&] {
         c.marks.InsertRecord();
         c.marks.FieldNamed("name").SetTextValue("new");
         c.marks.PostRecord();
       },
       {"m2", "m4"}},
      {"a selected mark edited",
       [&] {
         // The first row is m2 by now, because m1 has left the category.
         c.marks.MoveFirst();
         c.marks.EditRecord();
         c.marks.FieldNamed("name").SetTextValue("m2 edited");
         c.marks.PostRecord();
       },
       {"m2 edited", "m4"}},
      {"saved", [&] { c.marks.MergeChanges(); }, {"m2 edited", "m4"}},
      {"a mark before them deleted after the edit",
       [&] {
         c.marks.MoveFirst();
         c.marks.EditRecord();
         c.marks.FieldNamed("name").SetTextValue("m2 again");
         c.marks.PostRecord();
         // The view is m2, m3, m4 and the new mark, so this step reaches m3, which stands between
         // the selected ones.
         c.marks.MoveNext();
         c.marks.DeleteRecord();  // m3
       },
       {"m2 again", "m4"}},
      {"a selected mark moved away",
       [&] {
         c.marks.MoveFirst();
         // With m3 gone the second row is m4, a selected mark. Leaving the view takes it off the
         // list.
         c.marks.MoveNext();
         SetCategory(c.marks, 2);  // m4
       },
       {"m2 again"}},
      {"a selected mark deleted",
       [&] {
         c.marks.MoveFirst();
         c.marks.DeleteRecord();
       },
       {}},
  };
  // The steps build on each other, so their order matters: later ones count rows in the view that
  // earlier ones left.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(highlighted(), step.selected);
    EXPECT_EQ(acted(), step.selected);
  }
}

TEST_F(Selection, ChangesTakenBackEmptyIt) {
  c.Open({1, 2}, {1, 1, 2}, 1);
  c.marks.MoveFirst();
  c.marks.EditRecord();
  c.marks.FieldNamed("name").SetTextValue("edited");
  c.marks.PostRecord();
  Select(1);
  const TakenChange taken = c.marks.TakeBackLastChange();
  // The selected mark is still in the view after the change is taken back, but the list is emptied
  // as a whole instead of being adjusted.
  EXPECT_EQ(list.SelectedCount(), 0);
  Select(2);
  // Reapplying the change empties the list in the same way, though the newly selected m2 was not
  // part of it.
  c.marks.ReapplyChange(taken);
  EXPECT_EQ(list.SelectedCount(), 0);
}

TEST(MasterLink, SuspendedCategoriesDoNotMoveTheView) {
  Catalogue c;
  c.Open({1, 2}, {1, 1, 2}, 1);
  c.marks.MoveNext();
  Bookmark b = c.marks.CurrentBookmark();
  c.cats.SuspendLinks();
  c.cats.MoveNext();
  EXPECT_EQ(c.ViewNames(), (Names{"m1", "m2"}));
  c.marks.MoveFirst();
  c.marks.SeekBookmark(b);
  EXPECT_EQ(c.Current(), "m2");
  // The categories are back on category 1 before the links resume, so the marks see no switch and
  // the cursor stays on m2.
  c.cats.MoveFirst();
  c.cats.ResumeLinks();
  EXPECT_EQ(c.Current(), "m2");
  c.cats.SuspendLinks();
  c.cats.MoveNext();
  // This time another category is current at the resume, and the view moves to it.
  c.cats.ResumeLinks();
  EXPECT_EQ(c.ViewNames(), (Names{"m3"}));
}

TEST(MasterLink, SurvivesTheCategoriesSourceGoingFirst) {
  // Held by pointer so that it outlives the block below and can be destroyed at a chosen moment
  // after its source.
  auto marks = std::make_unique<TRecordTable>("CDMarks");
  marks->DeclareField<TIntegerField>("categoryid");
  marks->SetOrderFieldNames("categoryid");
  marks->SetMasterKeyFields("id");
  {
    TRecordTable cats("CDCats");
    cats.DeclareField<TAutoIncField>("id");
    // At the end of the block the source is destroyed before the categories table, as it was
    // declared later, while the marks are still open and linked to it.
    TDataSource ds(&cats);
    marks->SetMasterLinkSource(&ds);
    cats.OpenOn(testing::Cats({1}));
    marks->OpenOn(testing::Marks({1, 2}));
    EXPECT_EQ(marks->ViewCount(), 1);
  }
  marks->MoveFirst();
  EXPECT_EQ(marks->ViewCount(), 2) << "without its source the link shows every mark";
  // Destroying the marks must work as well when the source they were linked to no longer exists.
  marks.reset();
}

}  // namespace
}  // namespace orvenna::recordset
