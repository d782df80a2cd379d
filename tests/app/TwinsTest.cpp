// "Find Duplicates" as a user meets it: the pairs listed, merged, deleted and undone.
#include <QDoubleSpinBox>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "EditorFixture.h"
#include "orvenna/app/TwinsDialog.h"
#include "orvenna/catalogue/MarkDetails.h"
#include "orvenna/catalogue/Schema.h"

namespace orvenna::app {
namespace {

class TwinsTest : public EditorTest {
 protected:
  // A new mark of the current category at the point, with that name.
  void AddMark(const char* name, double lon, double lat) {
    // The name is written to the table's current mark, so this relies on the added mark having
    // become the current one.
    catalogue::AddMarkWithPoints(Marks(), {catalogue::MakePoint(lon, lat)});
    catalogue::SetMarkText(Marks(), catalogue::kMarkName, name);
  }
  TwinsDialog& Open() {
    // The dialog is opened by the menu's own action and then looked up as a child of the window.
    // trigger() returns with the dialog still open, so the test can go on driving it.
    main_->PopupMarks().findChild<QAction*>("mnFindDuplicates")->trigger();
    auto* dialog = main_->findChild<TwinsDialog*>();
    EXPECT_NE(dialog, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    return *dialog;
  }
  void Press(TwinsDialog& dialog, const char* button) {
    QPushButton* b = dialog.findChild<QPushButton*>(button);
    // A failed ASSERT leaves Press() alone, not the test that called it.
    ASSERT_NE(b, nullptr) << button;
    ASSERT_TRUE(b->isEnabled()) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  QStringList Rows(const TwinsDialog& dialog) {
    QStringList rows;
    for (int i = 0; i < dialog.Pairs().topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = dialog.Pairs().topLevelItem(i);
      rows << item->text(0) + "/" + item->text(1) + " " + item->text(2);
    }
    return rows;
  }
};

TEST_F(TwinsTest, PairsAreFoundMergedAndDeletedEachAsOneUndoStep) {
  ShowLoaded();
  PickCategory(*main_, 0);
  AddMark("Old Pier", 30.5, 60.0);
  AddMark("old pier.", 30.5, 60.0001);  // 11 m north
  AddMark("Old Pier", 31.5, 60.0);      // far away
  // The marks just added are taken off the undo history, so the count checked at the end covers
  // the dialog's actions alone.
  main_->Catalogue().History().Clear();
  const int marks = Marks().ViewCount();

  TwinsDialog& dialog = Open();
  dialog.Distance().setValue(25);
  Press(dialog, "find");
  // 0.0001 degrees of latitude is about 11.1 m, within the 25 m set. The names pair up despite
  // their case and the final full stop.
  ASSERT_EQ(Rows(dialog), QStringList{"Old Pier/old pier. 11.1 m"});
  const QString artefacts = ORVENNA_ARTEFACT_DIR;
  dialog.grab().save(artefacts + "/find-duplicates.png");

  // Merging keeps the older mark, with the list searched again.
  Press(dialog, "merge");
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  EXPECT_EQ(Marks().ViewCount(), marks - 1);
  EXPECT_EQ(Marks().FieldAt(catalogue::kMarkName).TextValue(), "Old Pier");
  EXPECT_TRUE(Rows(dialog).isEmpty());
  EXPECT_FALSE(dialog.findChild<QPushButton*>("merge")->isEnabled());
  main_->UndoClick();
  EXPECT_EQ(Marks().ViewCount(), marks);

  // Undoing brought the mark back but the list is still empty, so the pair has to be searched for
  // again.
  Press(dialog, "find");
  ASSERT_EQ(Rows(dialog).size(), 1);
  Press(dialog, "goSecond");
  EXPECT_EQ(Marks().FieldAt(catalogue::kMarkName).TextValue(), "old pier.");
  // RowNumber() counts from 1, grid rows from 0.
  EXPECT_EQ(main_->GRMarks().currentIndex().row(), Marks().RowNumber() - 1);
  Press(dialog, "deleteSecond");
  EXPECT_EQ(Marks().ViewCount(), marks - 1);
  // The merge was undone, so the deletion is the single step left.
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), 1);

  // The wider distance finds the far one too, beside the kept one.
  dialog.Distance().setValue(100000);
  Press(dialog, "find");
  // One degree of longitude at latitude 60 is about 55.6 km, within the 100 km now allowed.
  EXPECT_EQ(Rows(dialog).size(), 1);
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
}

}  // namespace
}  // namespace orvenna::app
