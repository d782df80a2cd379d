// A step over thousands of marks and its undo and redo, from the mouse and the keyboard: the
// window hears of each once, not once a mark, and undoing puts every mark back in its place.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EditorFixture.h"
#include "orvenna/app/DetailsPane.h"
#include "orvenna/app/TableModel.h"
#include "orvenna/testsupport/ProjectFiles.h"

namespace orvenna::app {
namespace {

namespace testing = catalogue::testing;

constexpr int kMarks = 3000;  // in the first category; past the size that reports progress
// Far fewer than one a mark: what a handful of cursor moves and repaints need.
constexpr int kBounded = 40;

class BulkUndoTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    project_ = programDir_ + "bulk";
    std::filesystem::create_directories(project_);
    testing::WriteTable(project_ + "/Categorymarks.sml",
                        testing::Categories({{1, "Many"}, {2, "Few"}, {3, "None"}}, 4));
    std::vector<testing::MarkRow> rows;
    for (int i = 0; i < kMarks + 20; ++i) {
      rows.push_back({i + 1, "m" + std::to_string(i), i < kMarks ? 1 : 2,
                      testing::Points({{30.0 + i / 1e4, 60.0}})});
    }
    testing::WriteTable(project_ + "/marks.sml", testing::Marks(rows, kMarks + 21));
    marksFile_ = testing::ReadFile(project_ + "/marks.sml");
    ShowInFront();
    main_->OpenFolder(project_);
    ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  }

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int row = 0; row < Marks().ViewCount(); ++row) names.push_back(NameAt(row));
    return names;
  }
  // Drops the marks dragged from the marks grid on a row of the categories grid.
  void DropOn(int row) {
    DataGrid& cats = main_->GrCats();
    const QPoint at = cats.visualRect(cats.Model().index(row, 1)).center();
    std::unique_ptr<QMimeData> data(main_->MarksDragData());
    for (QEvent::Type type : {QEvent::DragEnter, QEvent::DragMove}) {
      QDragMoveEvent e(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier, type);
      QApplication::sendEvent(cats.viewport(), &e);
    }
    QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(cats.viewport(), &drop);
    ASSERT_TRUE(drop.isAccepted());
    QTest::mouseRelease(main_->GRMarks().viewport(), Qt::LeftButton);
  }
  // How often the window heard of either table: each time it repaints a grid, refreshes the
  // details and recounts the pending changes.
  int Heard() { return static_cast<int>(catsHeard_->count() + marksHeard_->count()); }
  void Listen() {
    catsHeard_ = std::make_unique<QSignalSpy>(&main_->GrCats().Model(), &TableModel::CursorMoved);
    marksHeard_ = std::make_unique<QSignalSpy>(&main_->GRMarks().Model(), &TableModel::CursorMoved);
  }

  std::string project_, marksFile_;
  std::unique_ptr<QSignalSpy> catsHeard_, marksHeard_;
};

TEST_F(BulkUndoTest, AMoveOfThousandsOfMarksAndItsUndoAreHeardOnceAndUndoPutsThemBack) {
  PickCategory(*main_, 0);
  const std::vector<std::string> before = Names();
  ASSERT_EQ(static_cast<int>(before.size()), kMarks);
  DataGrid& grid = main_->GRMarks();
  Click(grid, 0);
  QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), kMarks);

  Listen();
  DropOn(1);
  EXPECT_LT(Heard(), kBounded);
  EXPECT_EQ(Marks().ViewCount(), 0);
  EXPECT_TRUE(main_->isWindowModified());

  Listen();
  QTest::keyClick(main_.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_LT(Heard(), kBounded);
  EXPECT_EQ(Cats().RowNumber(), 1);
  EXPECT_EQ(Names(), before);  // each mark where it stood
  EXPECT_FALSE(main_->isWindowModified());

  Listen();
  QTest::keyClick(main_.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_LT(Heard(), kBounded);
  EXPECT_EQ(Cats().RowNumber(), 2);
  EXPECT_EQ(Marks().ViewCount(), kMarks + 20);

  QTest::keyClick(main_.get(), Qt::Key_Z, Qt::ControlModifier);
  PickCategory(*main_, 0);
  EXPECT_EQ(Names(), before);
  QTest::keyClick(main_.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(dialogs_.errors.empty());
  EXPECT_EQ(testing::ReadFile(project_ + "/marks.sml"), marksFile_);
}

// A category deleted with its thousands of marks comes back in its place with its marks in
// theirs.
TEST_F(BulkUndoTest, AnUndoneCategoryDeleteComesBackInItsPlace) {
  PickCategory(*main_, 0);
  const std::vector<std::string> before = Names();
  DataGrid& cats = main_->GrCats();
  cats.setFocus();
  dialogs_.confirmAnswers = {true};
  Listen();
  QTest::keyClick(&cats, Qt::Key_Delete);
  EXPECT_EQ(Cats().ViewCount(), 2);
  EXPECT_LT(Heard(), kBounded);

  Listen();
  QTest::keyClick(main_.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_LT(Heard(), kBounded);
  ASSERT_EQ(Cats().ViewCount(), 3);
  EXPECT_EQ(
      cats.Model().data(cats.Model().index(0, cats.ColumnOf("name")), Qt::DisplayRole).toString(),
      "Many");
  EXPECT_EQ(Cats().RowNumber(), 1);
  EXPECT_EQ(Names(), before);
  EXPECT_FALSE(main_->isWindowModified());
}

// One edit in the details pane of thousands of selected marks: each mark posted once, the
// window hearing of it once, and one undo that puts the files' bytes back.
TEST_F(BulkUndoTest, AnEditOfThousandsOfSelectedMarksIsOneStepHeardOnce) {
  PickCategory(*main_, 0);
  DataGrid& grid = main_->GRMarks();
  Click(grid, 0);
  Click(grid, kMarks - 1, Qt::ShiftModifier);
  ASSERT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), kMarks);
  auto* scale2 = main_->Details().findChild<QLineEdit*>("DetailsScale2");
  ASSERT_NE(scale2, nullptr);
  const int steps = main_->Catalogue().History().UndoCount();

  Listen();
  scale2->setFocus();
  scale2->selectAll();
  QTest::keyClicks(scale2, "42");
  QTest::keyClick(scale2, Qt::Key_Return);
  EXPECT_LT(Heard(), kBounded);
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  EXPECT_EQ(Marks().PendingChangeCount(), kMarks);
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), steps + 1);
  const recordset::Field& field = Marks().FieldNamed("scale2");
  for (int row = 0; row < Marks().ViewCount(); ++row) {
    ASSERT_EQ(field.IntegerIn(Marks().RowAt(row)), 42) << row;
  }
  EXPECT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), kMarks);

  Listen();
  QTest::keyClick(main_.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_LT(Heard(), kBounded);
  EXPECT_EQ(Marks().PendingChangeCount(), 0);
  QTest::keyClick(main_.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(dialogs_.errors.empty());
  EXPECT_EQ(testing::ReadFile(project_ + "/marks.sml"), marksFile_);
}

}  // namespace
}  // namespace orvenna::app

int main(int argc, char** argv) { return orvenna::app::RunEditorTests(argc, argv); }
