// Moving, copying and deleting marks and categories across windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/testsupport/TempDir.h"

namespace orvenna::catalogue {
namespace {

namespace fs = std::filesystem;
using testing::Points;

// Two windows, each on its own copy of one project: categories 1, 2, 3; marks 5 "Pier" in
// category 1, 17 "House" and 40 "Lake" in category 2, 41 "Road" in category 3.
class OperationsTest : public ::testing::Test {
 protected:
  // Both windows get equal tables in separate directories, so a change in one window can only
  // reach the other through a command that names both.
  OperationsTest() {
    Open(first_, "a");
    Open(second_, "b");
  }

  // The files must be on disk before OpenProject reads them. The closing arguments 4 and 42 are
  // the next free ids: the tests below see the first new category become 4 and the first copied
  // mark become 42.
  void Open(std::unique_ptr<CatalogueWindow>& window, const std::string& name) {
    const std::string dir = (root_.path() / name).string();
    fs::create_directories(dir);
    testing::WriteTable(dir + "/Categorymarks.sml",
                        testing::Categories({{1, "one"}, {2, "two"}, {3, "three"}}, 4));
    testing::WriteTable(
        dir + "/marks.sml",
        testing::Marks({{5, "Pier", 1, Points({{30.5, 60.0}}, 0xA1B2C3D4)},
                        {17, "House", 2, Points({{30.1, 59.9}, {30.2, 59.95}})},
                        {40, "Lake", 2, Points({{29.9, 60.1}, {29.95, 60.1}, {29.9, 60.1}})},
                        {41, "Road", 3, ""}},
                       42));
    window = std::make_unique<CatalogueWindow>(prompter_, dir);
    window->OpenProject(dir);
  }

  // Lists the marks in view order, and only those of the current category, so a test selects a
  // category before calling it.
  static std::vector<std::string> Names(const CatalogueWindow& window) {
    std::vector<std::string> names;
    for (const auto& line : window.ListMarks()) names.push_back(line.name);
    return names;
  }
  static std::string CurrentCategory(const CatalogueWindow& window) {
    return window.CDCats().FieldNamed("id").TextValue();
  }

  // Members are destroyed in reverse order: both windows go before the prompter they were built
  // with and before the directory that holds their files.
  TempDir root_;
  testsupport::ScriptedPrompter prompter_;
  std::unique_ptr<CatalogueWindow> first_;
  std::unique_ptr<CatalogueWindow> second_;
};

TEST_F(OperationsTest, SelectsCategoriesAndRowsOrSaysWhichIsMissing) {
  first_->SelectCategoryById(2);
  EXPECT_EQ(Names(*first_), (std::vector<std::string>{"House", "Lake"}));
  // Rows are counted from 1 within the current category and may be given in any order.
  first_->SelectMarksByRows({2, 1});
  EXPECT_EQ(first_->MarksSelection().SelectedCount(), 2);

  // Category 2 holds two marks, so row 3 is the first one out of range. ADD_FAILURE, unlike FAIL,
  // lets the loop go on to the next case.
  const struct {
    std::function<void()> call;
    const char* message;
  } failures[] = {
      {[&] { first_->SelectCategoryById(9); }, "No category with id 9."},
      {[&] { first_->SelectMarksByRows({3}); }, "No row 3 in category 2."},
  };
  for (const auto& f : failures) {
    try {
      f.call();
      ADD_FAILURE() << "no error for " << f.message;
    } catch (const CatalogueError& e) {
      EXPECT_STREQ(e.what(), f.message);
    }
  }
}

TEST_F(OperationsTest, ListsCategoriesWithTheirMarkCountsAndMarksWithTheirGeometry) {
  std::vector<std::pair<std::string, int>> counts;
  for (const auto& c : first_->ListCategories()) counts.emplace_back(c.id, c.markCount);
  EXPECT_EQ(counts, (std::vector<std::pair<std::string, int>>{{"1", 1}, {"2", 2}, {"3", 1}}));

  first_->SelectCategoryById(2);
  const auto marks = first_->ListMarks();
  ASSERT_EQ(marks.size(), 2u);
  // Row numbers start at 1 while the vector starts at 0, so the second entry, Lake, has row number
  // 2.
  EXPECT_EQ(marks[1].rowNumber, 2);
  EXPECT_EQ(marks[1].id, "40");
  EXPECT_EQ(marks[1].pointCount, 3u);
  // Lake's third point repeats its first, (29.9, 60.1); the closed outline makes it a polygon.
  // Road, with no points at all, is "none".
  EXPECT_STREQ(marks[1].kind, "polygon");
  first_->SelectCategoryById(3);
  EXPECT_STREQ(first_->ListMarks().front().kind, "none");
}

TEST_F(OperationsTest, MovingSelectedMarksChangesTheirCategoryAndKeepsTheCursor) {
  first_->SelectCategoryById(2);
  first_->SelectMarksByRows({1, 2});
  // The drop target is the row above the current category.
  first_->MoveSelectedMarksToCategory(-1);
  // The marks went to category 1 but the cursor stayed on 2, whose view is now empty because both
  // of its marks left.
  EXPECT_EQ(CurrentCategory(*first_), "2");
  EXPECT_TRUE(Names(*first_).empty());
  first_->SelectCategoryById(1);
  EXPECT_EQ(Names(*first_), (std::vector<std::string>{"Pier", "House", "Lake"}));
  // One pending edit for each moved mark.
  EXPECT_EQ(first_->CDMarks().PendingChangeCount(), 2);
}

TEST_F(OperationsTest, CopyingCarriesEveryFieldButTheIdAndSetsTheCategory) {
  first_->SelectCategoryById(1);
  first_->SelectMarksByRows({1});
  second_->SelectCategoryById(3);
  second_->CopyMarksIntoCategory(*first_, -1);  // onto category 2 of the second window

  EXPECT_EQ(CurrentCategory(*second_), "3");
  second_->SelectCategoryById(2);
  ASSERT_EQ(Names(*second_), (std::vector<std::string>{"House", "Lake", "Pier"}));
  const recordset::TRecordTable& to = second_->CDMarks();
  const recordset::TRecordTable& from = first_->CDMarks();
  // RowAt counts from 0 in the current view: Pier was added behind House and Lake, so the copy is
  // at 2. In the first window Pier is alone in category 1, at 0.
  const recordset::RowRef copy = to.RowAt(2);
  first_->SelectCategoryById(1);
  const recordset::RowRef original = from.RowAt(0);
  EXPECT_EQ(to.FieldAt(kMarkId).TextIn(copy), "42");  // the table's next id
  EXPECT_EQ(to.FieldAt(kMarkCategoryId).TextIn(copy), "2");
  // The loop starts past the id and skips the category, the two fields that a copy sets anew. The
  // others are compared as variants, so an empty value must stay empty and not become a blank text
  // or a zero.
  for (size_t p = kMarkId + 1; p < to.FieldTotal(); ++p) {
    if (p == kMarkCategoryId) continue;
    SCOPED_TRACE(to.FieldAt(p).FieldName());
    EXPECT_TRUE(to.FieldAt(p).VariantIn(copy) == from.FieldAt(p).VariantIn(original));
  }
  // A copy leaves the source without changes; the target records one insert.
  EXPECT_EQ(first_->CDMarks().PendingChangeCount(), 0);
  EXPECT_EQ(second_->CDMarks().PendingChangeCount(), 1);
}

TEST_F(OperationsTest, TheMapPageShowsOnlyMarksOnTheEarth) {
  const std::string dir = (root_.path() / "off").string();
  fs::create_directories(dir);
  testing::WriteTable(dir + "/Categorymarks.sml", testing::Categories({{1, "one"}}, 2));
  testing::WriteTable(dir + "/marks.sml",
                      testing::Marks({{1, "Pier", 1, Points({{30.5, 60.0}})},
                                      {2, "Far east", 1, Points({{1e300, 60.0}})},
                                      {3, "Far north", 1, Points({{30.5, 90.5}})}},
                                     4));
  CatalogueWindow window(prompter_, dir);
  window.OpenProject(dir);
  window.SelectCategoryById(1);
  std::vector<bool> shown;
  // Row 1 is an ordinary position. Row 2 has a longitude of 1e300 and row 3 a latitude of 90.5,
  // just past the pole at 90; both must give no page instead of a wrong one.
  for (int row : {1, 2, 3}) {
    window.SelectMarksByRows({row});
    shown.push_back(window.CurrentMarkMapPage().has_value());
  }
  EXPECT_EQ(shown, (std::vector<bool>{true, false, false}));
}

TEST_F(OperationsTest, ADropFindsItsCategoryByItsRecordOnceThePendingEditIsPosted) {
  first_->SelectCategoryById(1);
  first_->SelectMarksByRows({1});  // Pier
  recordset::TRecordTable& cats = second_->CDCats();
  second_->SelectCategoryById(2);
  // The bookmark names the record, not its place. Once the new row stands before "two", position 2
  // belongs to "two", so a drop by position would land in the wrong category.
  const recordset::Bookmark three = cats.BookmarkAt(2);
  cats.InsertRecord();  // a new category, typed but not posted, before "two"
  cats.FieldNamed("name").SetTextValue("new");
  second_->DropMarksOnCategory(*first_, three);
  // The drop posted the typed row first. It took id 4, and the empty view of category 4 below
  // shows that Pier did not go there.
  EXPECT_EQ(cats.State(), recordset::TableState::Browse);
  EXPECT_EQ(cats.FieldNamed("name").TextValue(), "new");  // the cursor came back
  second_->SelectCategoryById(3);
  EXPECT_EQ(Names(*second_), (std::vector<std::string>{"Road", "Pier"}));
  second_->SelectCategoryById(4);
  EXPECT_TRUE(Names(*second_).empty());

  // Dropped on the row being inserted: into that category once it is posted.
  cats.InsertRecord();
  cats.FieldNamed("name").SetTextValue("newer");
  // An empty bookmark stands for the row being inserted. Posting gives that row id 5, and the mark
  // can only be filed under it after that.
  second_->DropMarksOnCategory(*first_, {});
  second_->SelectCategoryById(5);
  EXPECT_EQ(Names(*second_), (std::vector<std::string>{"Pier"}));
  // Two new categories, and below two copies of Pier, one for each drop.
  EXPECT_EQ(cats.PendingChangeCount(), 2);
  EXPECT_EQ(second_->CDMarks().PendingChangeCount(), 2);

  // Within one window the selected marks move, and leave the selection with the view.
  first_->SelectCategoryById(2);
  first_->SelectMarksByRows({2});  // Lake
  // Source and target are the same window, so this is a move and not a copy. Nothing was inserted
  // in this window, so position 2 is still category 3.
  first_->DropMarksOnCategory(*first_, first_->CDCats().BookmarkAt(2));
  EXPECT_EQ(Names(*first_), (std::vector<std::string>{"House"}));
  EXPECT_EQ(first_->MarksSelection().SelectedCount(), 0);
  first_->SelectCategoryById(3);
  EXPECT_EQ(Names(*first_), (std::vector<std::string>{"Road", "Lake"}));
}

TEST_F(OperationsTest, AFailedDropLeavesTheViewOnTheCurrentCategory) {
  // The target's marks file requires a name, which the dropped mark lacks.
  const std::string dir = (root_.path() / "required").string();
  fs::create_directories(dir);
  testing::WriteTable(dir + "/Categorymarks.sml",
                      testing::Categories({{1, "one"}, {2, "two"}, {3, "three"}}, 4));
  recordset::StoredTable marks = testing::Marks({{17, "House", 2, Points({{30.1, 59.9}})}}, 18);
  // The flag is added with |= so that the column keeps its other attributes.
  marks.columns[kMarkName].attributes |= recordset::kAttrRequired;
  testing::WriteTable(dir + "/marks.sml", marks);
  CatalogueWindow target(prompter_, dir);
  target.OpenProject(dir);
  target.SelectCategoryById(2);
  first_->SelectCategoryById(1);
  // The first window's own marks file does not require a name, so the blank one can be posted
  // here; it is refused only when the target posts its copy.
  first_->CDMarks().EditRecord();
  first_->CDMarks().FieldAt(kMarkName).SetTextValue("");
  first_->CDMarks().PostRecord();
  first_->SelectMarksByRows({1});

  try {
    // The drop aims at category 3 while the cursor is on 2, so a failure half way could leave the
    // cursor on the wrong category or a half-filled row in the table. The checks below rule out
    // both.
    target.DropMarksOnCategory(*first_, target.CDCats().BookmarkAt(2));
    FAIL() << "the drop was posted";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Field value required.");
  }
  EXPECT_EQ(CurrentCategory(target), "2");
  EXPECT_EQ(target.CDMarks().State(), recordset::TableState::Browse);
  EXPECT_EQ(Names(target), (std::vector<std::string>{"House"}));
  target.SelectCategoryById(3);
  EXPECT_TRUE(Names(target).empty());
}

TEST_F(OperationsTest, CommandsActOnTheHighlightedMarksAfterTheOrderShifts) {
  first_->SelectCategoryById(2);
  first_->SelectMarksByRows({2});  // Lake
  recordset::TRecordTable& marks = first_->CDMarks();
  // The cursor goes to House while the highlight stays on Lake: the selection does not follow the
  // cursor.
  marks.MoveFirst();
  marks.EditRecord();  // House leaves: Lake is now row 1
  marks.FieldAt(kMarkCategoryId).SetTextValue("3");
  marks.PostRecord();
  // No category is set, yet Well appears in the view of category 2: a new mark takes the current
  // category through the link between the tables.
  marks.InsertRecord();
  marks.FieldNamed("name").SetTextValue("Well");
  marks.PostRecord();
  ASSERT_EQ(Names(*first_), (std::vector<std::string>{"Lake", "Well"}));
  const recordset::TBookmarkList& selection = first_->MarksSelection();
  // Lake was highlighted as row 2 and is now at position 0. Well has taken position 1, the
  // highlighted place, and must not be selected, or the delete below would remove the wrong mark.
  EXPECT_TRUE(selection.Selected(marks.BookmarkAt(0)));
  EXPECT_FALSE(selection.Selected(marks.BookmarkAt(1)));
  first_->MarksSelection().DeleteSelected();
  EXPECT_EQ(Names(*first_), (std::vector<std::string>{"Well"}));
  first_->SelectCategoryById(3);
  EXPECT_EQ(Names(*first_), (std::vector<std::string>{"Road", "House"}));
}

}  // namespace
}  // namespace orvenna::catalogue
