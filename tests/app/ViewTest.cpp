// The grids' own order from a click on a title, and the find bar's filters, driven by the
// mouse and the keyboard; the files keep the catalogue's order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "EditorFixture.h"
#include "orvenna/app/FindBar.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/marks/Mark.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::app {
namespace {

// The category's position in the catalogue's order, as PickCategory() takes it.
constexpr int kChurches = 0;
// Milliseconds, the limit for a background search to finish.
constexpr int kWait = 30000;

class ViewTest : public EditorTest {
 protected:
  void SetUp() override {
    // The base class sets up first, because the calls after it use its window.
    EditorTest::SetUp();
    ShowInFront();
    ShowLoaded();
  }
  // A click on the middle of a column's title.
  static void ClickTitle(DataGrid& grid, const std::string& field) {
    QHeaderView* header = grid.horizontalHeader();
    const int column = grid.ColumnOf(field);
    // The viewport position allows for horizontal scrolling, and the middle of the title keeps
    // clear of the resize grips at its edges.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  // view is an index into the table's own order, not a grid row; callers holding a grid row
  // convert it with ViewIndex() first. The text is read from the given row and not through the
  // cursor, so looking at names leaves the current mark alone.
  static std::string Name(TfrmMain& window, int view) {
    TRecordTable& marks = window.Catalogue().CDMarks();
    return marks.FieldNamed("name").TextIn(marks.RowAt(view));
  }
  // The names the grid shows, top to bottom (code page).
  static std::vector<std::string> Shown(TfrmMain& window) {
    std::vector<std::string> names;
    const TableModel& model = window.GRMarks().Model();
    for (int row = 0; row < model.rowCount(); ++row) {
      // A grid row that stands for no mark of the view has a negative index and is skipped.
      if (model.ViewIndex(row) >= 0) names.push_back(Name(window, model.ViewIndex(row)));
    }
    return names;
  }
  std::vector<std::string> Shown() { return Shown(*main_); }
  std::string Current() { return Marks().FieldNamed("name").TextValue(); }
  // The position among the shown names serves as the grid row. With duplicate names it is the
  // first one; a missing name records a failure and gives the position past the end.
  int RowOf(TfrmMain& window, const std::string& name) {
    const std::vector<std::string> shown = Shown(window);
    const auto it = std::find(shown.begin(), shown.end(), name);
    EXPECT_NE(it, shown.end()) << name;
    return static_cast<int>(it - shown.begin());
  }
  FindBar& Bar() { return main_->Find(); }
  // The find bar searches in the background, so a test waits here after changing a filter and
  // before reading the grid.
  void Settle() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Bar().Searching(); }, kWait));
  }
  // Names that differ only in case compare as equal, so a stable sort leaves them in the order
  // they had.
  static bool CaseLess(const std::string& a, const std::string& b) {
    return text::CompareIgnoringCase(a, b) < 0;
  }
};

TEST_F(ViewTest, ATitleClickSortsThenTheOtherWayThenTheCatalogueOrder) {
  PickCategory(*main_, kChurches);
  DataGrid& grid = main_->GRMarks();
  const std::vector<std::string> own = Shown();
  ASSERT_GE(own.size(), 9u);
  // Puts the cursor on a mark in the middle, so the checks below can follow it to its new row and
  // back.
  Click(grid, 4);
  const std::string current = Current();

  std::vector<std::string> ascending = own;
  std::stable_sort(ascending.begin(), ascending.end(), CaseLess);
  std::vector<std::string> descending = own;
  // The comparison is swapped instead of the ascending list being reversed: reversing would also
  // turn round names that compare equal, whereas the grid is expected to keep those in the
  // catalogue's order both ways.
  std::stable_sort(descending.begin(), descending.end(),
                   [](const std::string& a, const std::string& b) { return CaseLess(b, a); });
  // If the sample were already in name order, the first click would prove nothing.
  ASSERT_NE(ascending, own);

  ClickTitle(grid, "name");
  EXPECT_EQ(Shown(), ascending);
  EXPECT_TRUE(grid.horizontalHeader()->isSortIndicatorShown());
  EXPECT_EQ(grid.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(Current(), current);  // the cursor stays on its mark, on its new row
  EXPECT_EQ(Name(*main_, grid.Model().ViewIndex(grid.currentIndex().row())), current);
  // The tint alternates down the grid as it is shown.
  EXPECT_EQ(grid.Model().index(1, 0).data(TableModel::RowNumberRole).toInt(), 2);

  ClickTitle(grid, "name");
  EXPECT_EQ(Shown(), descending);
  EXPECT_EQ(grid.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

  ClickTitle(grid, "name");
  EXPECT_EQ(Shown(), own);
  EXPECT_FALSE(grid.horizontalHeader()->isSortIndicatorShown());
  EXPECT_EQ(Current(), current);

  // The keyboard sorts by the current cell's column as its title's click does.
  grid.setFocus();
  QTest::keyClick(&grid, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(Shown(), ascending);
  QTest::keyClick(&grid, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(Shown(), descending);
  QTest::keyClick(&grid, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(Shown(), own);

  // Another column starts ascending again; the categories grid sorts the same way.
  ClickTitle(grid, "visible");
  ClickTitle(grid, "name");
  EXPECT_EQ(Shown(), ascending);
  DataGrid& cats = main_->GrCats();
  ClickTitle(cats, "name");
  ClickTitle(cats, "name");
  std::vector<std::string> categories;
  for (int row = 0; row < cats.Model().rowCount(); ++row) {
    // Two mappings are needed: ViewIndex() turns the grid row into a view position, and RowAt()
    // turns that into the table's row.
    categories.push_back(
        Cats().FieldNamed("name").TextIn(Cats().RowAt(cats.Model().ViewIndex(row))));
  }
  EXPECT_TRUE(
      std::is_sorted(categories.begin(), categories.end(),
                     [](const std::string& a, const std::string& b) { return CaseLess(b, a); }));
  // A category picked on the sorted grid shows its own marks, sorted by name.
  Click(cats, 0);
  // Row 0 of the descending grid is the last category by name, so a click that ignored the grid's
  // order would pick another one.
  EXPECT_EQ(Cats().FieldNamed("name").TextValue(), categories.front());
  const std::vector<std::string> shown = Shown();
  // Changing the category must neither lose marks nor drop the marks grid's own sorting.
  EXPECT_EQ(static_cast<int>(shown.size()), Marks().ViewCount());
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), CaseLess));
}

TEST_F(ViewTest, ClicksKeysSelectionAndDeleteActOnTheMarksAsShown) {
  PickCategory(*main_, kChurches);
  DataGrid& grid = main_->GRMarks();
  grid.setFocus();
  ClickTitle(grid, "name");
  ClickTitle(grid, "name");  // descending
  const std::vector<std::string> shown = Shown();
  Click(grid, 0);
  EXPECT_EQ(Current(), shown[0]);
  QTest::keyClick(&grid, Qt::Key_Down);
  EXPECT_EQ(Current(), shown[1]);
  // The Down key left the anchor on row 1, so Shift and a click on row 3 select rows 1 to 3, three
  // marks.
  Click(grid, 3, Qt::ShiftModifier);
  recordset::TBookmarkList& selection = main_->Catalogue().MarksSelection();
  ASSERT_EQ(selection.SelectedCount(), 3);
  std::vector<std::string> selected;
  // The selection is read back through the grid's role, row by row, which gives the names in the
  // order shown.
  for (int row = 0; row < grid.Model().rowCount(); ++row) {
    if (grid.Model().index(row, 0).data(TableModel::SelectedRole).toBool()) {
      selected.push_back(Name(*main_, grid.Model().ViewIndex(row)));
    }
  }
  EXPECT_EQ(selected, (std::vector<std::string>{shown[1], shown[2], shown[3]}));

  // The answer has to be in place before the key is sent, because the question is asked while the
  // key is being handled.
  dialogs_.confirmAnswers = {true};
  QTest::keyClick(&grid, Qt::Key_Delete);
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  std::vector<std::string> left = shown;
  // The end of the range is exclusive: this removes entries 1, 2 and 3.
  left.erase(left.begin() + 1, left.begin() + 4);
  EXPECT_EQ(Shown(), left);  // still sorted, without the three

  // A new mark appended at the end of the sorted grid goes to its place once posted.
  Click(grid, static_cast<int>(left.size()) - 1);
  QTest::keyClick(&grid, Qt::Key_Down);
  // Down on the last row starts a new record, which is not posted yet.
  ASSERT_EQ(Marks().State(), TableState::Insert);
  QTest::keyClicks(&grid, "Z");  // opens the cell's editor
  QTest::keyClicks(QApplication::focusWidget(), "z new");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  // Leaving the row is what posts the new mark.
  QTest::keyClick(&grid, Qt::Key_Up);
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  const std::vector<std::string> after = Shown();
  EXPECT_EQ(after.size(), left.size() + 1);
  EXPECT_TRUE(
      std::is_sorted(after.begin(), after.end(),
                     [](const std::string& a, const std::string& b) { return CaseLess(b, a); }));
  EXPECT_THAT(after, ::testing::Contains("Zz new"));
  // Up went from the new row to the one above it, which stays where it was.
  EXPECT_EQ(Current(), left.back());
  EXPECT_EQ(Name(*main_, grid.Model().ViewIndex(grid.currentIndex().row())), left.back());
}

// The same edits saved from a sorted and from an unsorted window give the same bytes.
TEST_F(ViewTest, NoSavedByteDependsOnTheGridsOrder) {
  const std::string copy = programDir_ + "copy";
  // The files are copied before either window changes anything, so both edits start from identical
  // bytes.
  std::filesystem::create_directories(copy);
  for (const char* file : {catalogue::kCategoriesFile, catalogue::kMarksFile}) {
    std::filesystem::copy_file(programDir_ + file, copy + "/" + file);
  }
  TfrmMain other(dialogs_, programDir_);
  other.show();
  other.OpenFolder(copy);
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();

  // Only the first window is sorted, its categories ascending and its marks descending; the other
  // keeps the catalogue's order.
  ClickTitle(main_->GrCats(), "name");
  ClickTitle(main_->GRMarks(), "name");
  ClickTitle(main_->GRMarks(), "name");
  PickCategory(other, 1);
  // The marks are named, so that both windows change the same ones.
  const std::string flipped = Name(other, 2), doomed = Name(other, 0);
  // Each window gets the same edits: one mark's visibility is flipped, another mark is deleted,
  // then the project is saved.
  for (TfrmMain* window : {main_.get(), &other}) {
    // on the sorted grid, row 1 shows the category the other window has on row 1
    PickCategory(*window, window == main_.get() ? main_->GrCats().Model().GridRowOf(1) : 1);
    DataGrid& grid = window->GRMarks();
    const QRect check =
        grid.visualRect(grid.Model().index(RowOf(*window, flipped), grid.ColumnOf("visible")));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, check.center());
    // The row is looked up anew in each window, since the same mark sits on different rows in the
    // two grids.
    Click(grid, RowOf(*window, doomed));
    // The scripted answers are set again for each window, as each deletion asks its own question.
    dialogs_.confirmAnswers = {true};
    QTest::keyClick(&grid, Qt::Key_Delete);
    window->Save1Click();
  }
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  for (const char* file : {catalogue::kCategoriesFile, catalogue::kMarksFile}) {
    EXPECT_EQ(catalogue::testing::ReadFile(programDir_ + file),
              catalogue::testing::ReadFile(copy + "/" + file))
        << file;
  }
  EXPECT_NE(main_->GRMarks().SortColumn(), -1);  // it was saved sorted
}

TEST_F(ViewTest, FiltersByKindVisibleIconAndTheMapsViewBesideTheText) {
  DataGrid& grid = main_->GRMarks();
  QTest::keyClick(main_.get(), Qt::Key_F, Qt::ControlModifier);
  // Every category: what the filters show is what the marks hold.
  for (int category = 0; category < Cats().ViewCount(); ++category) {
    PickCategory(*main_, category);
    Settle();
    // A copy of what the filters look at, read straight from the table, so the expected names are
    // worked out independently of the find bar.
    struct Mark {
      std::string name, description, icon;
      marks::GeometryKind kind;
      bool visible;
      double lon;
    };
    std::vector<Mark> all;
    for (int i = 0; i < Marks().ViewCount(); ++i) {
      // The visible flag is needed below, so the parts that include it are requested explicitly.
      const marks::MarkValues m = catalogue::ReadMarkIn(Marks(), Marks().RowAt(i),
                                                        marks::MarkParts::AllWithScalesAndVisible);
      // A mark without points gets longitude 0, because front() on an empty vector is undefined.
      all.push_back({m.name, m.description, m.iconName, marks::KindOf(m.points), m.visible,
                     m.points.empty() ? 0 : m.points.front().lon.ToDouble()});
    }
    // Compares the grid with the marks that pass the predicate, in the catalogue's order, as the
    // grid is not sorted here. The count label is checked only when something matches.
    const auto expect = [&](const char* what, auto pass) {
      std::vector<std::string> names;
      for (const Mark& m : all) {
        if (pass(m)) names.push_back(m.name);
      }
      EXPECT_EQ(Shown(), names) << what << " in category " << category;
      if (!names.empty()) {
        EXPECT_EQ(Bar().Count().text().toStdString(), std::to_string(names.size()) + " found")
            << what;
      }
    };
    QComboBox& kind = Bar().Kind();
    kind.setFocus();
    QTest::keyClick(&kind, Qt::Key_Down);  // points
    Settle();
    expect("points", [](const Mark& m) { return m.kind == marks::GeometryKind::Point; });
    QTest::keyClick(&kind, Qt::Key_Down);  // lines
    Settle();
    expect("lines", [](const Mark& m) { return m.kind == marks::GeometryKind::Line; });
    QTest::keyClick(&kind, Qt::Key_Down);  // polygons
    Settle();
    expect("polygons", [](const Mark& m) { return m.kind == marks::GeometryKind::Polygon; });
    // Home returns to the first entry, which filters nothing: every mark shows again and the count
    // is blank.
    QTest::keyClick(&kind, Qt::Key_Home);
    Settle();
    EXPECT_EQ(static_cast<int>(Shown().size()), Marks().ViewCount());
    EXPECT_EQ(Bar().Count().text(), "");

    QComboBox& visible = Bar().Visible();
    visible.setFocus();
    QTest::keyClick(&visible, Qt::Key_End);  // not visible
    Settle();
    expect("not visible", [](const Mark& m) { return !m.visible; });
    QTest::keyClick(&visible, Qt::Key_Up);  // visible
    Settle();
    expect("visible", [](const Mark& m) { return m.visible; });
    QTest::keyClick(&visible, Qt::Key_Home);

    // The icon to look for is taken from the first mark, so an empty category has to be left
    // before front() is called.
    if (all.empty()) continue;
    QComboBox& icon = Bar().Icon();
    // The marks hold their text in the code page while the box shows Unicode, so the name is
    // converted before the lookup.
    const int entry = icon.findText(text::CodePageToUtf8(all.front().icon).c_str());
    // findText() gives -1 for a name that is not listed, and entry 0 stands for no filter, so only
    // positive positions are usable.
    if (entry > 0) {
      icon.setFocus();
      for (int i = 0; i < entry; ++i) QTest::keyClick(&icon, Qt::Key_Down);
      Settle();
      expect("icon",
             [&](const Mark& m) { return text::EqualIgnoringCase(m.icon, all.front().icon); });
      // and the text beside it
      Bar().Text().setFocus();
      QTest::keyClicks(&Bar().Text(), "1");
      Settle();
      // The filters narrow each other: a mark must have the icon, whatever its case, and also
      // contain "1" in its name or description.
      expect("icon and text", [&](const Mark& m) {
        return text::EqualIgnoringCase(m.icon, all.front().icon) &&
               (m.name + "\n" + m.description).find('1') != std::string::npos;
      });
      // Both filters are reset so that the next category starts with all its marks showing.
      Bar().Text().clear();
      icon.setFocus();
      QTest::keyClick(&icon, Qt::Key_Home);
      Settle();
    }
  }

  // The map's view, as the map panel tells it: east of 30°.
  Bar().SetBoundsSource([](FindBar::BoundsAnswer answer) {
    // The source replies through a callback, here within the call itself.
    answer(catalogue::GeoBounds{30, -90, 180, 90});
  });
  PickCategory(*main_, kChurches);
  QTest::mouseClick(&Bar().InMapView(), Qt::LeftButton);
  ASSERT_TRUE(Bar().InMapView().isChecked());
  Settle();
  const std::vector<std::string> east = Shown();
  EXPECT_GT(east.size(), 0u);
  // Some marks must pass and some must not, or the filter would not be tested. ViewCount() still
  // counts the whole category, as the filter affects the grid and not the table.
  EXPECT_LT(static_cast<int>(east.size()), Marks().ViewCount());
  for (int row = 0; row < grid.Model().rowCount(); ++row) {
    const marks::MarkValues m =
        catalogue::ReadMarkIn(Marks(), Marks().RowAt(grid.Model().ViewIndex(row)));
    ASSERT_FALSE(m.points.empty());
    EXPECT_GE(m.points.front().lon.ToDouble(), 30) << m.name;
  }
  // No map shown: the box does not stay checked.
  Bar().SetBoundsSource([](FindBar::BoundsAnswer answer) { answer(std::nullopt); });
  // The first click clears the box, and the second checks it again and asks the new source, whose
  // empty answer unchecks it.
  QTest::mouseClick(&Bar().InMapView(), Qt::LeftButton);
  QTest::mouseClick(&Bar().InMapView(), Qt::LeftButton);
  EXPECT_FALSE(Bar().InMapView().isChecked());
  Settle();
  EXPECT_EQ(static_cast<int>(Shown().size()), Marks().ViewCount());

  // Esc closes the bar and drops every filter.
  Bar().Kind().setCurrentIndex(1);
  Settle();
  QTest::keyClick(&Bar().Text(), Qt::Key_Escape);
  EXPECT_EQ(Bar().Kind().currentIndex(), 0);
  // Shown() is read without Settle(), so dropping the filters has to take effect at once and not
  // after another search.
  EXPECT_EQ(static_cast<int>(Shown().size()), Marks().ViewCount());
}

}  // namespace
}  // namespace orvenna::app
