// Sorting and finding in a category of more marks than the window sorts or searches on its
// own thread: the work runs beside the window, the grid keeps what it showed until the result
// is in, and each new request drops the one before it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "EditorFixture.h"
#include "orvenna/app/DetailsPane.h"
#include "orvenna/app/FindBar.h"
#include "orvenna/testsupport/ProjectFiles.h"

namespace orvenna::app {
namespace {

namespace testing = catalogue::testing;

constexpr int kMarks = DataGrid::kInlineSortRows + 10000;
constexpr int kWait = 120000;

class ManyMarksViewTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    const std::string project = programDir_ + "many";
    std::filesystem::create_directories(project);
    testing::WriteTable(project + "/Categorymarks.sml", testing::Categories({{1, "Many"}}, 2));
    std::vector<testing::MarkRow> rows;
    // Names that sort otherwise than they are stored: m<reversed number>.
    for (int i = 0; i < kMarks; ++i) {
      std::string digits = std::to_string(i);
      rows.push_back({i + 1, "m" + std::string(digits.rbegin(), digits.rend()), 1,
                      testing::Points({{30.0, 60.0}}), 255, "pier.png", ""});
    }
    testing::WriteTable(project + "/marks.sml", testing::Marks(rows, kMarks + 1));
    ShowInFront();
    main_->OpenFolder(project);
    ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
    ASSERT_EQ(Marks().ViewCount(), kMarks);
  }
  void ClickTitle(const std::string& field) {
    DataGrid& grid = main_->GRMarks();
    QHeaderView* header = grid.horizontalHeader();
    const int column = grid.ColumnOf(field);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      {header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                       header->height() / 2});
  }
  std::string ShownName(int row) { return NameAt(main_->GRMarks().Model().ViewIndex(row)); }
  FindBar& Bar() { return main_->Find(); }
};

TEST_F(ManyMarksViewTest, ALargeSortRunsBesideTheWindowAndTheLastClickWins) {
  DataGrid& grid = main_->GRMarks();
  const std::string first = ShownName(0);
  ClickTitle("name");
  ASSERT_TRUE(grid.Sorting());
  // The window goes on: the grid shows the catalogue's order until the sort is in.
  EXPECT_EQ(ShownName(0), first);
  ClickTitle("name");  // the other way before the first sort is in
  ASSERT_TRUE(QTest::qWaitFor([&] { return !grid.Sorting(); }, kWait));
  EXPECT_EQ(grid.SortDescending(), true);
  ASSERT_EQ(grid.Model().rowCount(), kMarks);
  for (int row = 1; row < grid.Model().rowCount(); ++row) {
    ASSERT_GE(ShownName(row - 1), ShownName(row)) << row;
  }
  // Deleting a mark re-sorts beside the window; the grid stays on the same marks meanwhile.
  Click(grid, 0);
  const std::string second = ShownName(1);
  dialogs_.confirmAnswers = {true};
  grid.setFocus();
  QTest::keyClick(&grid, Qt::Key_Delete);
  EXPECT_EQ(ShownName(0), second);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !grid.Sorting(); }, kWait));
  EXPECT_EQ(grid.Model().rowCount(), kMarks - 1);
  EXPECT_EQ(ShownName(0), second);
}

TEST_F(ManyMarksViewTest, FoundMarksArriveAsTheyAreFoundAndATypedKeyDropsTheSearchBefore) {
  DataGrid& grid = main_->GRMarks();
  QTest::keyClick(main_.get(), Qt::Key_F, Qt::ControlModifier);
  QSignalSpy arrived(&grid.Model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy finished(&Bar(), &FindBar::SearchFinished);
  QTest::keyClick(&Bar().Text(), Qt::Key_M);  // every mark: many deliveries
  EXPECT_TRUE(Bar().Searching());
  QTest::keyClick(&Bar().Text(), Qt::Key_1);  // before the search for "m" is in
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Bar().Searching(); }, kWait));
  EXPECT_EQ(finished.count(), 1);  // the search for "m" never finished
  // Every mark whose name starts with m1, in the catalogue's order.
  int expected = 0;
  for (int i = 0; i < Marks().ViewCount(); ++i) expected += NameAt(i).rfind("m1", 0) == 0;
  ASSERT_EQ(grid.Model().rowCount(), expected);
  for (int row = 0; row < grid.Model().rowCount(); ++row) {
    ASSERT_EQ(ShownName(row).rfind("m1", 0), 0u) << row;
  }
  EXPECT_GE(arrived.count(), 1);  // more than one delivery
  EXPECT_EQ(Bar().Count().text(), QString("%1 found").arg(expected));

  // Every category's matches: the count tells them all, the list holds the first of them.
  QTest::mouseClick(&Bar().AllCategories(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Bar().Searching(); }, kWait));
  ASSERT_GT(expected, static_cast<int>(FindBar::kMostListed));
  EXPECT_EQ(Bar().Results().topLevelItemCount(), static_cast<int>(FindBar::kMostListed));
  EXPECT_EQ(Bar().Count().text(), QString("%1 found").arg(expected));
  EXPECT_EQ(Bar().Results().topLevelItem(0)->text(1).toStdString(), ShownName(0));
  QTest::mouseClick(&Bar().AllCategories(), Qt::LeftButton);

  // Sorted and found: the matches in the grid's order.
  ClickTitle("name");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !grid.Sorting() && !Bar().Searching(); }, kWait));
  ASSERT_EQ(grid.Model().rowCount(), expected);
  for (int row = 1; row < grid.Model().rowCount(); ++row) {
    ASSERT_LE(ShownName(row - 1), ShownName(row)) << row;
  }
}

TEST_F(ManyMarksViewTest, AFindRightAfterEditsFindsTheMarksAsTheyAreNow) {
  DataGrid& grid = main_->GRMarks();
  const auto find = [&](const char* text) {
    Bar().Text().setFocus();
    Bar().Text().selectAll();
    QTest::keyClicks(&Bar().Text(), text);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Bar().Searching(); }, kWait)) << text;
    std::vector<std::string> names;
    for (int row = 0; row < grid.Model().rowCount(); ++row) names.push_back(ShownName(row));
    return names;
  };
  QTest::keyClick(main_.get(), Qt::Key_F, Qt::ControlModifier);
  const std::vector<std::string> before = find("m1");
  ASSERT_GT(before.size(), 2u);
  // The first match renamed, the second deleted, then the delete taken back.
  Click(grid, 0);
  auto* name = main_->Details().findChild<QLineEdit*>("DetailsName");
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, "q7");
  grid.setFocus();  // leaving the name writes it
  Click(grid, 1);
  dialogs_.confirmAnswers = {true};
  QTest::keyClick(&grid, Qt::Key_Delete);
  ASSERT_EQ(Marks().ViewCount(), kMarks - 1);
  EXPECT_EQ(find("q7"), std::vector<std::string>{"q7"});
  std::vector<std::string> renamed(before.begin() + 2, before.end());
  EXPECT_EQ(find("m1"), renamed);
  grid.setFocus();
  QTest::keyClick(main_.get(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(Marks().ViewCount(), kMarks);
  renamed.insert(renamed.begin(), before[1]);
  EXPECT_EQ(find("m1"), renamed);
  // And the rename taken back too.
  QTest::keyClick(main_.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(find("q7"), std::vector<std::string>{});
  EXPECT_EQ(find("m1"), before);
}

}  // namespace
}  // namespace orvenna::app
