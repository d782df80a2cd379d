// The grid's own order and filters over a category's marks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/MarkView.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/catalogue/UndoHistory.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/testsupport/TempDir.h"

namespace orvenna::catalogue {
namespace {

using recordset::TRecordTable;
using testing::Points;

// Names of every kind: a point, a line, a polygon and one without points; Cyrillic in both
// cases ("\xC0" is А, "\xE0" а, "\xC1" Б, "\xE1" б).
class MarkViewTest : public ::testing::Test {
 protected:
  // The initializer reads root_ and prompter_, so both have to be declared before window_, as
  // members are initialized in the order of their declaration. The tables are written to disk
  // before OpenProject, which loads them from the folder.
  MarkViewTest() : window_(prompter_, (root_.path() / "program").string()) {
    const std::string dir = (root_.path() / "p").string();
    std::filesystem::create_directories(dir);
    testing::WriteTable(dir + "/Categorymarks.sml", testing::Categories({{1, "All"}}, 2));
    // The last point repeats the first and so closes the ring. Mark 2, with two different points,
    // is the line, and marks 1 and 5, with one point each, are the points.
    const std::string square = Points({{10, 10}, {12, 10}, {12, 12}, {10, 10}});
    testing::WriteTable(
        dir + "/marks.sml",
        testing::Marks({{1, "\xE1pier", 1, Points({{30.5, 60.0}}), 1, "pier.png", "Quiet harbour"},
                        {2, "trail", 1, Points({{-170, 5}, {170, 6}}), 2, "walk.png", "long"},
                        {3, "\xC0zone", 1, square, 3, "PIER.PNG", ""},
                        {4, "\xE0note", 1, "", 4, "", "no points at all"},
                        {5, "Trail", 1, Points({{179, 5}}), 5, "walk.png", "HARBOUR view"}},
                       6));
    window_.OpenProject(dir);
  }
  TRecordTable& Marks() { return window_.CDMarks(); }
  // Turns positions in the view into mark ids, so the expectations below name marks and not
  // places. The rows are positions from 0: row 4 is mark 5 here.
  std::vector<int32_t> Ids(const std::vector<int>& rows) {
    std::vector<int32_t> ids;
    for (int row : rows) ids.push_back(Marks().FieldAt(kMarkId).IntegerIn(Marks().RowAt(row)));
    return ids;
  }
  // Step returns false until the index is complete. With 2 as its size and five marks it takes
  // more than one call, so the joins between the steps are covered too.
  std::shared_ptr<const MarkIndex> Index() {
    MarkIndexBuilder builder(Marks());
    while (!builder.Step(Marks(), 2)) {
    }
    return builder.Take();
  }
  // Gives the ids that pass the filter, in the order of `order`, or in the view's own order when
  // that is empty. The callback appends, because the rows can arrive in several batches.
  std::vector<int32_t> Found(const MarkFilter& filter, const std::vector<int>& order = {}) {
    std::vector<int> rows;
    // The index is a temporary, but it lives until the end of the full expression and so outlasts
    // the callbacks. No stop is asked for through the empty token, so the result has to be true.
    EXPECT_TRUE(FilterMarks(
        *Index(), filter, Marks().ViewStart(), Marks().ViewCount(), order, {},
        [&](std::vector<int> batch) { rows.insert(rows.end(), batch.begin(), batch.end()); }, 2));
    return Ids(rows);
  }

  // Members are destroyed in reverse order, so the window goes before the prompter it was given
  // and the folder its project lies in. Keep window_ last.
  TempDir root_;
  testsupport::ScriptedPrompter prompter_;
  CatalogueWindow window_;
};

TEST_F(MarkViewTest, SortingOrdersTextsInAnyCaseNumbersAndNullsFirstAndKeepsTies) {
  // id ascending is the view's own order here
  ASSERT_EQ(Ids(SortedRows(TakeSortKeys(Marks(), kMarkId), false)),
            (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // Descending is not the ascending list reversed. By name the ascending order is 2, 5, 4, 3, 1,
  // whose reverse would put 5 before 2; the descending order still has 2 before 5, because ties
  // keep the view's order in both directions.
  struct Case {
    size_t field;
    bool descending;
    std::vector<int32_t> ids;
  } cases[] = {
      // Latin before Cyrillic, а and А together before б; "trail" and "Trail" tie and keep
      // their order
      {kMarkName, false, {2, 5, 4, 3, 1}},
      {kMarkName, true, {1, 3, 4, 2, 5}},
      {kMarkColor1, true, {5, 4, 3, 2, 1}},
      // "" first, then pier.png and PIER.PNG together
      {kMarkPicname, false, {4, 1, 3, 2, 5}},
      // every scale is null: the view's order either way
      {kMarkScale1, true, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ids(SortedRows(TakeSortKeys(Marks(), c.field), c.descending)), c.ids)
        << c.field << (c.descending ? " descending" : "");
  }
  std::stop_source stop;
  // The stop is requested before the sort begins, so the outcome does not depend on timing. A
  // stopped sort returns no rows at all rather than some of the 100000, so a caller that passes a
  // token must not take an empty result for an empty table.
  stop.request_stop();
  std::vector<SortKeys::Key> many(100000);
  EXPECT_TRUE(SortedRows(SortKeys{std::move(many), {}}, false, stop.get_token()).empty());
}

TEST_F(MarkViewTest, FiltersTakeTextKindVisibleIconAndBounds) {
  // the second and the fourth hidden
  for (const int row : {1, 3}) {
    // MoveRows goes on from the current row, so each pass returns to the first. Without this the
    // second pass would start at row 1 and move three on to row 4, which is mark 5 and not mark 4.
    Marks().MoveFirst();
    Marks().MoveRows(row);
    Marks().EditRecord();
    Marks().FieldAt(kMarkVisible).SetBooleanValue(false);
    Marks().PostRecord();
  }

  // Builds a filter from the defaults, which let every mark through, and lets the lambda set only
  // what the case is about.
  const auto with = [](auto set) {
    MarkFilter filter;
    set(filter);
    return filter;
  };
  // The expected ids are in the view's order. "pierquiet" guards the border between two texts: the
  // name of mark 1 ends in "pier" and its description begins with "Quiet", so a search over the
  // two simply joined would find it.
  struct Case {
    const char* what;
    MarkFilter filter;
    std::vector<int32_t> ids;
  } cases[] = {
      {"nothing", {}, {1, 2, 3, 4, 5}},
      {"name in any case", with([](MarkFilter& f) { f.text = "TRAIL"; }), {2, 5}},
      {"description", with([](MarkFilter& f) { f.text = "harbour"; }), {1, 5}},
      {"Cyrillic", with([](MarkFilter& f) { f.text = "\xC1"; }), {1}},
      {"not across name and description", with([](MarkFilter& f) { f.text = "pierquiet"; }), {}},
      {"points", with([](MarkFilter& f) { f.kinds = kKindPoint; }), {1, 5}},
      {"lines and polygons",
       with([](MarkFilter& f) { f.kinds = kKindLine | kKindPolygon; }),
       {2, 3}},
      {"visible", with([](MarkFilter& f) { f.visible = true; }), {1, 3, 5}},
      {"not visible", with([](MarkFilter& f) { f.visible = false; }), {2, 4}},
      {"icon in any case", with([](MarkFilter& f) { f.icon = "Pier.png"; }), {1, 3}},
      {"no icon", with([](MarkFilter& f) { f.icon = ""; }), {4}},
      {"an icon nobody has", with([](MarkFilter& f) { f.icon = "none.png"; }), {}},
      {"bounds hold a point",
       with([](MarkFilter& f) {
         // The bounds are given as west, south, east, north. The point at 30.5, 60 lies between 30
         // and 31 and between 59 and 61.
         f.bounds = GeoBounds{30, 59, 31, 61};
       }),
       {1}},
      {"bounds inside a polygon's extent",
       with([](MarkFilter& f) {
         // None of the polygon's corners, at 10 and 12, lies within 11 to 11.5. The mark is found
         // because its extent, 10 to 12 both ways, overlaps the bounds.
         f.bounds = GeoBounds{11, 11, 11.5, 11.5};
       }),
       {3}},
      {"bounds across the antimeridian",
       with([](MarkFilter& f) {
         // A west greater than the east means that the bounds run over 180 degrees: here from 175
         // up to 180 and on from -180 to -175. Longitude 179 is inside; mark 2, whose points are
         // at -170 and 170, stays out although its latitudes fit.
         f.bounds = GeoBounds{175, 0, -175, 10};
       }),
       {5}},
      {"text and kind together",
       with([](MarkFilter& f) {
         // The text alone would take marks 2 and 5. The conditions must all hold, so the kind then
         // drops mark 2, the line.
         f.text = "trail";
         f.kinds = kKindPoint;
       }),
       {5}},
      {"kept whatever they hold",
       with([](MarkFilter& f) {
         // No mark contains this text, so whatever comes back does so through keep alone, which
         // overrides the other conditions.
         f.text = "zzz";
         f.keep = {1, 3};  // record numbers: marks not edited keep the ones they were read with
       }),
       {1, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.filter), c.ids) << c.what;
  // In the order asked for, which a sort gives.
  EXPECT_EQ(Found(with([](MarkFilter& f) { f.text = "a"; }), {4, 3, 2, 1, 0}),
            (std::vector<int32_t>{5, 4, 2, 1}));
  // A stretch of the index, as a category's view is, its rows counted from its start.
  std::vector<int> rows;
  // The stretch starts at position 1 and has three rows: marks 2, 3 and 4 as rows 0, 1 and 2. Row
  // 1 drops out because the А in the name of mark 3 is the Cyrillic letter, which the Latin "a"
  // does not match.
  const std::vector<int> order = {2, 1, 0, 5};  // 5 lies past the stretch
  FilterMarks(*Index(), with([](MarkFilter& f) { f.text = "a"; }), 1, 3, order, {},
              [&](std::vector<int> batch) { rows.insert(rows.end(), batch.begin(), batch.end()); });
  EXPECT_EQ(rows, (std::vector<int>{2, 0}));  // positions 3 and 1: marks 4 and 2
}

TEST_F(MarkViewTest, AnIndexServesAsLongAsTheTableHoldsTheSame) {
  MarkIndexBuilder builder(Marks());
  // Two of five marks are not the whole table, so the builder is caught halfway, where a change to
  // the table matters.
  EXPECT_FALSE(builder.Step(Marks(), 2));
  EXPECT_FALSE(builder.Stale(Marks()));
  Marks().MoveFirst();
  Marks().MoveRows(1);  // a cursor move changes nothing
  EXPECT_FALSE(builder.Stale(Marks()));
  // an edit in its place: the index would find the old name
  Marks().EditRecord();
  Marks().FieldAt(kMarkName).SetTextValue("renamed");
  Marks().PostRecord();
  EXPECT_TRUE(builder.Stale(Marks()));
  // Stepping may go on after the table has changed. The count stays 5, so the edited mark is held
  // once and not in both its old and its new version.
  while (!builder.Step(Marks(), 2)) {
  }
  EXPECT_EQ(builder.Take()->Count(), 5);
}

// An index made once and brought up to each change, against one made anew.
class MarkIndexFollowTest : public ::testing::Test {
 protected:
  MarkIndexFollowTest() : window_(prompter_, (root_.path() / "program").string()) {
    const std::string dir = (root_.path() / "p").string();
    std::filesystem::create_directories(dir);
    // The third category has no marks, which gives the tests an empty view to insert into and a
    // place to move marks to.
    testing::WriteTable(dir + "/Categorymarks.sml",
                        testing::Categories({{1, "Fuel"}, {2, "Lakes"}, {3, "Empty"}}, 4));
    // The ids have gaps so that an id cannot pass for a position or a record number: mark 17 is
    // the third record and the first mark of its category.
    testing::WriteTable(
        dir + "/marks.sml",
        testing::Marks({{5, "Pier", 1, Points({{30.5, 60.0}}), 1, "pier.png", "quiet"},
                        {6, "Cafe", 1, Points({{30.4, 60.1}}), 2, "", ""},
                        {17, "House", 2, Points({{30.1, 59.9}, {30.2, 59.95}}), 3, "", "old"},
                        {40, "Lake", 2, "", 4, "walk.png", ""}},
                       41));
    window_.OpenProject(dir);
  }
  TRecordTable& Cats() { return window_.CDCats(); }
  TRecordTable& Marks() { return window_.CDMarks(); }
  // Returns an index that can still be changed, since Follow updates it in place. Three marks a
  // step against four in the table again takes more than one step.
  std::shared_ptr<MarkIndex> Made() {
    MarkIndexBuilder builder(Marks());
    while (!builder.Step(Marks(), 3)) {
    }
    return builder.Take();
  }
  // The category's `row`th mark, as the window shows them.
  void At(int category, int row) {
    // The category has to be moved first, because it decides which marks the view holds. Both
    // numbers count from 0: At(1, 0) is mark 17, the first in category 2.
    Cats().MoveFirst();
    Cats().MoveRows(category);
    Marks().MoveFirst();
    Marks().MoveRows(row);
  }
  // The value is given as text for number fields too, so Edit(kMarkCategoryId, "3") moves the
  // current mark to category 3.
  void Edit(size_t field, const std::string& value) {
    Marks().EditRecord();
    Marks().FieldAt(field).SetTextValue(value);
    Marks().PostRecord();
  }
  using Row = std::tuple<int32_t, int64_t, uint8_t, int8_t, std::vector<double>, std::string,
                         std::string, std::string>;
  // Copies all that the tests compare, the extent and the search keys included, into plain tuples.
  // Two indexes are then equal only if they hold the same entries in the same order.
  static std::vector<Row> Rows(const MarkIndex& index) {
    std::vector<Row> rows;
    for (int i = 0; i < index.Count(); ++i) {
      const MarkIndex::Entry& e = index.At(i);
      rows.emplace_back(e.record, e.category, e.kind, e.visible,
                        std::vector<double>{e.west, e.south, e.east, e.north},
                        std::string(index.NameKeys(i)), std::string(index.DescrKeys(i)),
                        std::string(index.IconKeys(i)));
    }
    return rows;
  }

  TempDir root_;
  testsupport::ScriptedPrompter prompter_;
  CatalogueWindow window_;
};

TEST_F(MarkIndexFollowTest, AnIndexBroughtUpToEachKindOfChangeEqualsOneMadeAnew) {
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"a name edited in its place", [&] { At(0, 1), Edit(kMarkName, "Cafe Nord"); }},
      {"a description, a new icon and the visible flag",
       [&] {
         At(1, 0);
         // Three fields are set between one EditRecord and one PostRecord, so they reach the index
         // as a single change.
         Marks().EditRecord();
         Marks().FieldAt(kMarkDescr).SetTextValue("New roof");
         Marks().FieldAt(kMarkPicname).SetTextValue("HOUSE.png");
         Marks().FieldAt(kMarkVisible).SetBooleanValue(false);
         Marks().PostRecord();
       }},
      {"a geometry",
       [&] {
         // This is mark 40, which had no points. The new geometry gives it both a kind and an
         // extent, so more than one part of its entry has to be renewed.
         At(1, 1);
         Marks().EditRecord();
         Marks()
             .FieldAt(kMarkGeometry)
             .SetVariantValue(recordset::Variant::Bytes(Points({{-170, 5}, {170, 6}})));
         Marks().PostRecord();
       }},
      {"an insert",
       [&] {
         At(0, 1);
         Marks().InsertRecord();
         Marks().FieldAt(kMarkName).SetTextValue("Quay");
         Marks().PostRecord();
       }},
      {"a delete", [&] { At(0, 0), Marks().DeleteRecord(); }},
      {"a move to a later category", [&] { At(0, 0), Edit(kMarkCategoryId, "3"); }},
      {"a move to an earlier category", [&] { At(1, 1), Edit(kMarkCategoryId, "1"); }},
      {"an undo", [&] { At(0, 0), Edit(kMarkCategoryId, "2"), window_.Undo(); }},
      {"an undo of a delete", [&] { At(1, 0), Marks().DeleteRecord(), window_.Undo(); }},
      {"an undo and a redo",
       [&] { At(1, 0), Marks().DeleteRecord(), window_.Undo(), window_.Redo(); }},
      // the same version number, place and kind of change, another value
      {"an undo and another edit of the same mark",
       [&] {
         // At is called again after the undo, so the second edit does not depend on where Undo
         // leaves the cursor.
         At(0, 0), Edit(kMarkName, "Ferry"), window_.Undo(), At(0, 0), Edit(kMarkName, "Dock");
       }},
      {"several changes at once",
       [&] {
         UndoHistory::Group group(window_.History());
         At(0, 0), Edit(kMarkName, "Ferry");
         At(0, 1), Edit(kMarkCategoryId, "2");
         // Row 2 exists only because the line above has just moved mark 6 into category 2, which
         // held marks 17 and 40 until then. The order of these lines matters.
         At(1, 2), Marks().DeleteRecord();
       }},
      {"a group taken back",
       [&] {
         {
           // The inner block ends the group before Undo is called. The one Undo then has to take
           // back both the move and the delete.
           UndoHistory::Group group(window_.History());
           At(0, 0), Edit(kMarkCategoryId, "3");
           At(1, 0), Marks().DeleteRecord();
         }
         window_.Undo();
       }},
  };
  for (const Case& c : cases) {
    while (window_.History().CanUndo()) window_.Undo();
    // This must come before the index is made: a merge after that makes Follow refuse, as the end
    // of this test shows. Together with the undo loop it gives each case the tables as they were
    // first read.
    Marks().MergeChanges();
    const std::shared_ptr<MarkIndex> index = Made();
    c.change();
    ASSERT_TRUE(index->Follow(Marks())) << c.what;
    EXPECT_EQ(Rows(*index), Rows(*Made())) << c.what;
    // The contents can agree while the index still claims to be made of an older state, so the
    // basis is compared on its own.
    EXPECT_EQ(index->MadeOf(), MarkIndex::BasisOf(Marks())) << c.what;
    // Followed again, the same index serves the next change.
    At(2, 0);
    // The third category is empty in most cases, so this also inserts with no current mark to
    // stand on.
    Marks().InsertRecord();
    Marks().PostRecord();
    ASSERT_TRUE(index->Follow(Marks())) << c.what;
    EXPECT_EQ(Rows(*index), Rows(*Made())) << c.what;
  }
  // A merge of the log is no change taken back: the index is made anew.
  const std::shared_ptr<MarkIndex> index = Made();
  At(0, 0), Edit(kMarkName, "Ferry");
  Marks().MergeChanges();
  EXPECT_FALSE(index->Follow(Marks()));
}

// Random steps with undo and redo in between, followed one at a time or several together.
TEST_F(MarkIndexFollowTest, AnIndexFollowsRandomStepsUndoAndRedo) {
  // The fixed seed makes a failure repeatable with the same standard library. The distribution's
  // algorithm is left to the implementation, so another library may take other steps.
  std::mt19937 random(7);
  // Gives 0 to n - 1. n must be at least 1, as a distribution from 0 to -1 is undefined; hence the
  // check of ViewCount before a row is picked.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  // One index serves all the rounds, so an error made in following one change would stay in it and
  // show up in a later comparison.
  const std::shared_ptr<MarkIndex> index = Made();
  for (int round = 0; round < 400; ++round) {
    // Actions 0 and 1 undo, 2 redoes, and 3 to 7 change a mark. When there is nothing to undo, 0
    // and 1 try a redo, and when that is not possible either, the round makes a change.
    const int action = pick(8);
    if (action < 2 && window_.History().CanUndo()) {
      window_.Undo();
    } else if (action < 3 && window_.History().CanRedo()) {
      window_.Redo();
    } else {
      At(pick(3), 0);
      if (Marks().ViewCount() > 0) Marks().MoveRows(pick(Marks().ViewCount()));
      // In an empty category only the insert can be done. The other choices then do nothing, and
      // Follow must also succeed when nothing has changed.
      const bool hasMark = Marks().ViewCount() > 0;
      switch (pick(4)) {
        case 0:
          if (hasMark) Edit(kMarkName, "n" + std::to_string(round));
          break;
        case 1:
          Marks().InsertRecord();
          Marks().FieldAt(kMarkName).SetTextValue("i" + std::to_string(round));
          Marks().PostRecord();
          break;
        case 2:
          if (hasMark) Marks().DeleteRecord();
          break;
        case 3:
          if (hasMark) Edit(kMarkCategoryId, std::to_string(1 + pick(3)));
          break;
      }
    }
    // Two rounds in three skip the check, so their changes pile up and the next Follow has to take
    // them together.
    if (pick(3) > 0) continue;
    ASSERT_TRUE(index->Follow(Marks())) << "round " << round;
    ASSERT_EQ(Rows(*index), Rows(*Made())) << "round " << round;
  }
}

}  // namespace
}  // namespace orvenna::catalogue
