// The editor driven from the keyboard and the mouse as people use it every day: shortcuts,
// the title and status bar, undo, deletes, ranges and check boxes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>

#include "EditorFixture.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/text/Files.h"

namespace orvenna::app {
namespace {

using ::testing::HasSubstr;

// Sends key presses and clicks to the shown editor window, then checks what they lead to: table
// rows, pending changes, the cursor, the status bar, enabled commands and the saved file. SetUp
// shows the window without opening a project, so each test calls Load before it edits. Answers to
// dialogs are queued in dialogs_ before the key that raises them, and what was asked is read back
// from it afterwards. TypeName only fills a cell; the change is posted when a later key moves the
// cursor off the row.
class EverydayTest : public EditorTest {
 protected:
  // Shortcuts and QApplication::focusWidget() depend on the active window, so the window must be
  // in front before the first key is sent.
  void SetUp() override {
    EditorTest::SetUp();
    ShowInFront();
  }
  // Looks the action up by object name, not by menu text; findChild gives null for an unknown
  // name, so names used here must match the window's.
  QAction* Command(const char* name) { return main_->findChild<QAction*>(name); }
  // The key goes to the given widget, whichever one has the focus, so a test that depends on focus
  // sets it first.
  void Key(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&widget, static_cast<Qt::Key>(key), modifiers);
  }
  // Loads through the shortcut, so Ctrl+L is covered by each test. If no category table is active
  // afterwards, the first reported error becomes the failure message.
  void Load() {
    Key(*main_, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(Cats().Active()) << (dialogs_.errors.empty() ? "" : dialogs_.errors.front());
  }
  // Types a new name into the current row of a grid and leaves the editor with Enter.
  void TypeName(DataGrid& grid, const QString& name) {
    grid.setFocus();
    // Keeps the row and moves only the column, so F2 opens the editor on the name.
    grid.setCurrentIndex(grid.Model().index(grid.Model().CurrentRow(), grid.ColumnOf("name")));
    Key(grid, Qt::Key_F2);
    // An opened cell editor takes the focus, which is how it is found; null means that F2 opened
    // none.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // With the old text selected, typing replaces it instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, name);
    Key(*editor, Qt::Key_Return);
  }
  // Reads the record under the table's cursor, so comparing with it checks the cursor's place as
  // well as the name.
  std::string CurrentName(TRecordTable& table) { return table.FieldNamed("name").TextValue(); }
  QString Status(int field) { return main_->StatusFields().value(field); }
};

TEST_F(EverydayTest, ShortcutsOpenSaveAndTheTitleMarksUnsavedChanges) {
  // With no project open, commands that need one are disabled, and so is each entry of both popup
  // menus. Load1 and New1 stay enabled as the ways out of this state.
  for (const char* name : {"Save1", "Reindex1", "SelectAll1", "Undo1", "Redo1"}) {
    EXPECT_FALSE(Command(name)->isEnabled()) << name;
  }
  for (QMenu* popup : {&main_->PopupCats(), &main_->PopupMarks()}) {
    for (const QAction* action : popup->actions()) EXPECT_FALSE(action->isEnabled());
  }
  EXPECT_TRUE(Command("Load1")->isEnabled());
  EXPECT_TRUE(Command("New1")->isEnabled());
  EXPECT_EQ(Status(0), "No project open");

  Load();
  EXPECT_TRUE(Command("Save1")->isEnabled());
  EXPECT_TRUE(main_->PopupMarks().actions().front()->isEnabled());
  EXPECT_FALSE(main_->isWindowModified());
  EXPECT_EQ(Status(0).toStdString(), programDir_);
  EXPECT_THAT(Status(1).toStdString(), ::testing::MatchesRegex("8 categories, [0-9]+ marks"));
  EXPECT_EQ(Status(2), QString("%1 in category").arg(Marks().ViewCount()));

  TypeName(main_->GrCats(), "Renamed");
  Key(main_->GrCats(), Qt::Key_Down);  // posts
  EXPECT_TRUE(main_->isWindowModified());
  EXPECT_TRUE(Command("Undo1")->isEnabled());

  Key(*main_, Qt::Key_S, Qt::ControlModifier);
  // A save clears the modified mark and the undo steps together, so a saved change can no longer
  // be undone.
  EXPECT_FALSE(main_->isWindowModified());
  EXPECT_FALSE(Command("Undo1")->isEnabled());
  EXPECT_THAT(main_->statusBar()->currentMessage().toStdString(),
              HasSubstr("Saved Categorymarks.sml and marks.sml"));
  // The message says nothing certain about the disk, so the file itself is read back.
  EXPECT_THAT(text::ReadWholeFile(programDir_ + "Categorymarks.sml"), HasSubstr("Renamed"));

  Key(*main_, Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(main_->MapShown());
  Key(*main_, Qt::Key_R, Qt::ControlModifier);
  EXPECT_THAT(main_->statusBar()->currentMessage().toStdString(), HasSubstr("Renumbered"));
  EXPECT_TRUE(dialogs_.prompter.questions.empty());  // nothing to undo: no question
}

TEST_F(EverydayTest, UndoAndRedoFromTheKeyboardRestoreThePendingState) {
  Load();
  // The category needs a second mark: Down must have a row to go to, or the edit would not be
  // posted.
  const int row = CategoryWith(2);
  DataGrid& grid = main_->GRMarks();
  const std::string before = CurrentName(Marks());
  TypeName(grid, "typed");
  Key(grid, Qt::Key_Down);
  EXPECT_EQ(Marks().PendingChangeCount(), 1);
  // Undo takes the pending change away instead of adding a reverse one: the count goes from 1 to
  // 0, not to 2, and the modified mark goes with it.
  Key(grid, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Marks().PendingChangeCount(), 0);
  EXPECT_FALSE(main_->isWindowModified());
  EXPECT_EQ(CurrentName(Marks()), before);  // the cursor is back on the mark
  EXPECT_EQ(main_->GrCats().Model().CurrentRow(), row);
  Key(grid, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(CurrentName(Marks()), "typed");
  EXPECT_TRUE(main_->isWindowModified());

  // Reindex asks first when there are steps to lose; No keeps them.
  dialogs_.prompter.answers = {catalogue::Answer::No};
  Key(*main_, Qt::Key_R, Qt::ControlModifier);
  ASSERT_EQ(dialogs_.prompter.questions.size(), 1u);
  // Undo still being enabled shows that No stopped the command before the steps were dropped.
  EXPECT_TRUE(Command("Undo1")->isEnabled());
}

TEST_F(EverydayTest, DeleteAsksLikeCtrlDeleteAndACategoryGoesWithItsMarks) {
  Load();
  CategoryWith(2);
  const int marks = Marks().ViewCount();
  const int total = Cats().ViewCount();
  // One answer for each question, in order: the mark's delete is refused, the category's is
  // accepted.
  dialogs_.confirmAnswers = {false, true};
  Key(main_->GRMarks(), Qt::Key_Delete);
  EXPECT_EQ(dialogs_.confirmations.back(), "Delete record?");
  EXPECT_EQ(Marks().ViewCount(), marks);

  main_->GrCats().setFocus();
  Key(main_->GrCats(), Qt::Key_Delete);
  EXPECT_EQ(dialogs_.confirmations.back(),
            "Delete the category and its " + std::to_string(marks) + " marks?");
  EXPECT_EQ(Cats().ViewCount(), total - 1);
  // Each mark deleted with the category is a pending change of its own in the marks table.
  EXPECT_EQ(Marks().PendingChangeCount(), marks);
  // One Ctrl+Z brings back the category and its marks, so the whole delete has to be a single undo
  // step.
  Key(*main_, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Cats().ViewCount(), total);
  EXPECT_EQ(Marks().ViewCount(), marks);
  EXPECT_EQ(Cats().PendingChangeCount() + Marks().PendingChangeCount(), 0);
}

TEST_F(EverydayTest, ShiftClickSelectsARangeAndCtrlASelectsAll) {
  Load();
  CategoryWith(4);
  DataGrid& grid = main_->GRMarks();
  Click(grid, 1);
  // Rows 1 to 3 with both ends counted make 3, and the row clicked last becomes current.
  Click(grid, 3, Qt::ShiftModifier);
  EXPECT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), 3);
  EXPECT_EQ(grid.Model().CurrentRow(), 3);
  EXPECT_EQ(Status(3), "3 selected");
  Click(grid, 0, Qt::ShiftModifier);  // the range starts where it started
  // The anchor is still row 1, so the range is now rows 0 and 1, and rows 2 and 3 drop out. Had
  // the anchor moved to row 3, 4 would be selected.
  EXPECT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), 2);
  Key(grid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), Marks().ViewCount());
  EXPECT_EQ(grid.Model().CurrentRow(), 0);
}

// Ctrl+A leaves the rows where they were: the next click lands on the mark under the pointer.
TEST_F(EverydayTest, CtrlAKeepsTheGridWhereItWas) {
  Load();
  CategoryWith(10);
  DataGrid& grid = main_->GRMarks();
  auto* splitter = main_->findChild<QSplitter*>("pnlMarks");
  splitter->setSizes({grid.minimumHeight(), splitter->height()});  // fewer rows than marks
  // The new sizes must reach the grid before its scroll range can be relied on.
  QApplication::processEvents();
  // setValue clamps to the maximum, so a grid with too little to scroll would never reach row 2.
  ASSERT_GT(grid.verticalScrollBar()->maximum(), 2);
  grid.verticalScrollBar()->setValue(2);
  // rowAt(0) is the row at the top edge of the viewport; the assertion makes sure that one scroll
  // step is one row.
  const int shownFirst = grid.rowAt(0);
  ASSERT_EQ(shownFirst, 2);
  Click(grid, shownFirst + 1);
  Key(grid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), Marks().ViewCount());
  EXPECT_EQ(grid.rowAt(0), shownFirst);
  EXPECT_EQ(grid.Model().CurrentRow(), shownFirst + 1);
}

// A new row, by Insert or by Down on the last row, takes what is typed, also when the id
// column was current.
TEST_F(EverydayTest, ANewCategoryRowTakesWhatIsTyped) {
  Load();
  DataGrid& cats = main_->GrCats();
  cats.setFocus();
  const int id = cats.ColumnOf("id");
  for (const auto& [key, name] : {std::pair{Qt::Key_Insert, "Lakes"}, {Qt::Key_Down, "Hills"}}) {
    SCOPED_TRACE(name);
    // Down adds a row only from the last one, so that pass starts there. The count is read in each
    // pass because the first has already added a row.
    const int row = key == Qt::Key_Insert ? 0 : cats.Model().rowCount() - 1;
    // Clicking the id cell makes id the current column, the case in which typed text could end up
    // in the wrong field.
    QTest::mouseClick(cats.viewport(), Qt::LeftButton, Qt::NoModifier,
                      cats.visualRect(cats.Model().index(row, id)).center());
    ASSERT_EQ(cats.currentIndex().column(), id);
    Key(cats, key);
    ASSERT_EQ(Cats().State(), TableState::Insert);
    EXPECT_EQ(cats.currentIndex().column(), cats.ColumnOf("name"));
    // The first letter goes to the grid, which must open the editor and keep it; the rest go to
    // the editor. For "Lakes" that is "L", then "akes".
    QTest::keyClick(&cats, name[0]);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QString(name + 1));
    Key(*editor, Qt::Key_Return);
    // Down on the last row would begin yet another row, so the row added there is left with Up.
    Key(cats, key == Qt::Key_Insert ? Qt::Key_Down : Qt::Key_Up);  // posts
    EXPECT_EQ(Cats().State(), TableState::Browse);
    // Searches by name, so the test does not depend on where the posted row ends up.
    bool found = false;
    for (int r = 0; r < Cats().ViewCount(); ++r) {
      found = found || Cats().FieldNamed("name").TextIn(Cats().RowAt(r)) == name;
    }
    EXPECT_TRUE(found);
  }
  EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(EverydayTest, CheckBoxesToggleWithAClickOrSpaceAndEditorsStopAtTheFieldWidth) {
  Load();
  DataGrid& grid = main_->GRMarks();
  const int visible = grid.ColumnOf("visible");
  const bool was = Marks().FieldNamed("visible").BooleanValue();
  // visualRect is in viewport coordinates, so the click is sent to the viewport and not to the
  // grid.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                    grid.visualRect(grid.Model().index(0, visible)).center());
  EXPECT_EQ(Marks().FieldNamed("visible").BooleanValue(), !was);
  EXPECT_FALSE(grid.Editing());  // no text editor for a check box
  Key(grid, Qt::Key_Space);
  EXPECT_EQ(Marks().FieldNamed("visible").BooleanValue(), was);
  EXPECT_EQ(Marks().PendingChangeCount(), 0);  // toggled back: nothing changed

  grid.setCurrentIndex(grid.Model().index(0, grid.ColumnOf("picname")));
  Key(grid, Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->clear();
  QTest::keyClicks(editor, QString(30, u'x'));
  // The editor stops at 20 characters while typing, so the last 10 of the 30 keys change nothing.
  EXPECT_EQ(editor->text().size(), 20);
}

TEST_F(EverydayTest, CommandsShowTheBusyCursorAndExportsSayWhatTheyWrote) {
  Load();
  CategoryWith(1);
  Click(main_->GRMarks(), 0);
  const std::string file = programDir_ + "one.kml";
  dialogs_.prompter.fileNames.push_back(file);
  main_->PopupMarks().actions().front()->trigger();
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  EXPECT_THAT(main_->statusBar()->currentMessage().toStdString(),
              ::testing::StartsWith("Wrote " + file + ": 1 marks"));
  // The wait cursor is already on while the file name is asked for; the null override below shows
  // that it was taken off again.
  EXPECT_EQ(dialogs_.cursorsWhileAsked.back(), Qt::WaitCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// What a command did is told in the status bar, over its fields, wide enough to be read.
TEST_F(EverydayTest, SaveExportImportAndRenumberingSayWhatTheyDidWhereItIsSeen) {
  Load();
  QStatusBar& bar = *main_->statusBar();
  auto expectSeen = [&](const std::string& part) {
    SCOPED_TRACE(part);
    QApplication::processEvents();
    const QString message = bar.currentMessage();
    EXPECT_THAT(message.toStdString(), HasSubstr(part));
    // Finds the left edge of the leftmost visible field, which is the room the message has; with
    // no visible field it is the whole bar. Only direct children count, since x() is relative to
    // the parent.
    int free = bar.width();
    for (const QWidget* field : bar.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (field->isVisible()) free = std::min(free, field->x());
    }
    const int needed = bar.fontMetrics().horizontalAdvance(message);
    // A short message must fit whole, while a long one, such as one with a path, needs half the
    // bar. In a bar of 800 pixels, a message of 300 needs 300 and one of 600 needs 400.
    EXPECT_GE(free, std::min(needed, bar.width() / 2)) << free << " of " << bar.width();
  };
  // Comes before the first edit, when there are no undo steps to lose and so no question to
  // answer.
  Key(*main_, Qt::Key_R, Qt::ControlModifier);
  expectSeen("Renumbered the marks from 0");
  TypeName(main_->GrCats(), "Renamed");
  Key(main_->GrCats(), Qt::Key_Down);
  Key(*main_, Qt::Key_S, Qt::ControlModifier);
  expectSeen("Saved Categorymarks.sml and marks.sml");

  CategoryWith(1);
  Click(main_->GRMarks(), 0);
  dialogs_.prompter.fileNames.push_back(programDir_ + "one.kml");
  main_->PopupMarks().actions().front()->trigger();
  expectSeen("Wrote " + programDir_ + "one.kml: 1 marks");

  const std::string gpx = programDir_ + "in.gpx";
  text::WriteFileAtomically(gpx,
                            "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
                            "<wpt lat=\"59.5\" lon=\"30.25\"><name>Buoy</name></wpt></gpx>");
  dialogs_.openFileNames.push_back(gpx);
  main_->PopupCats().findChild<QAction*>("mnImport")->trigger();
  expectSeen("Imported 1 mark");
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
}

TEST_F(EverydayTest, ABadValueKeepsTheRowAndTheTextToPutRight) {
  Load();
  CategoryWith(3);
  DataGrid& grid = main_->GRMarks();
  grid.setFocus();
  // Row 1 of at least three has a row below it, so Down can try to leave.
  grid.setCurrentIndex(grid.Model().index(1, grid.ColumnOf("scale1")));
  Key(grid, Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "abc");
  Key(*editor, Qt::Key_Down);  // leaves the row
  QApplication::processEvents();
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_THAT(dialogs_.errors[0], HasSubstr("not a valid integer"));
  EXPECT_EQ(grid.Model().CurrentRow(), 1);
  // The first editor may be closed by now, so the focused one is looked up again instead of using
  // the old pointer.
  auto* again = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->text(), "abc");
  again->selectAll();
  QTest::keyClicks(again, "7");
  Key(*again, Qt::Key_Return);
  QApplication::processEvents();
  Key(grid, Qt::Key_Down);  // posts
  // Still the one error from "abc"; the corrected value raised none.
  EXPECT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(Marks().PendingChangeCount(), 1);
  EXPECT_EQ(grid.Model().index(1, grid.ColumnOf("scale1")).data().toString(), "7");
}

}  // namespace
}  // namespace orvenna::app
