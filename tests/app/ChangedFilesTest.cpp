// The editor and another program writing the same catalogue: the command line's import, run as
// a process of its own while the window holds the catalogue.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <set>

#include "EditorFixture.h"
#include "orvenna/app/ChangedFilesBar.h"
#include "orvenna/app/ConflictsDialog.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/testsupport/Processes.h"
#include "orvenna/text/Files.h"

namespace orvenna::app {
namespace {

// The longest wait, not a fixed delay: the QTRY macros go on as soon as their condition holds.
constexpr int kEventTimeout = 30000;  // ms

using Names = std::set<std::string>;

// Reads column 1, the name, from either table and leaves out records that are not live. Being a
// set, it merges equal names, so tests that count rows use ViewCount() instead.
Names NamesIn(const recordset::StoredTable& table) {
  const recordset::RecordLayout layout = table.Layout();
  Names names;
  for (const recordset::StoredRecord& r : table.records) {
    if (r.Live()) names.emplace(r.values.Bytes(layout, 1));
  }
  return names;
}

class ChangedFilesTest : public EditorTest {
 protected:
  // File names are appended to this directly, so it has to end in a separator.
  std::string Project() const { return main_->Catalogue().ProjectDir(); }
  // Reads the id at the table's cursor, so the result changes when the current row does.
  int CurrentId(TRecordTable& table) { return table.FieldNamed("id").VariantValue().AsInteger(); }
  // orvenna-marks imports two waypoints, "<prefix>1" and "<prefix>2", into the current
  // category.
  void ImportElsewhere(const std::string& prefix) {
    // The prefix names both the file and the waypoints, so each import in a test needs its own.
    const std::string file = dir_.filePath(QString::fromStdString(prefix + ".gpx")).toStdString();
    text::WriteFileAtomically(file,
                              "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
                              "<wpt lat=\"59.5\" lon=\"30.25\"><name>" +
                                  prefix +
                                  "1</name></wpt>"
                                  "<wpt lat=\"59.6\" lon=\"30.35\"><name>" +
                                  prefix + "2</name></wpt></gpx>");
    // Waits for the process to end, so the files on disk have changed by the time this returns.
    // The window may notice later, which is why callers poll for its reaction.
    const testsupport::Outcome outcome =
        testsupport::Program(
            ORVENNA_MARKS_PROGRAM, dir_.path().toStdString(), prefix,
            {"import", Project(), "--category", std::to_string(CurrentId(Cats())), file})
            .Wait();
    // A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(outcome.status, 0) << outcome.err;
  }
  // Reads the file afresh, so it shows what was really saved, whatever the window holds.
  Names MarksOnDisk() const {
    return NamesIn(*datapacket::ReadPacketFile(Project() + catalogue::kMarksFile));
  }
  Names CategoriesOnDisk() const {
    return NamesIn(*datapacket::ReadPacketFile(Project() + catalogue::kCategoriesFile));
  }
  // Types a new name over the current category's, as a user does, and posts it.
  void RenameCategory(const std::string& name) {
    DataGrid& grid = main_->GrCats();
    grid.setFocus();
    // F2 edits the current cell, so the name cell of the current row has to be made current first.
    grid.setCurrentIndex(grid.Model().index(grid.Model().CurrentRow(), grid.ColumnOf("name")));
    QTest::keyClick(&grid, Qt::Key_F2);
    ASSERT_TRUE(grid.Editing());
    // The keys go to whichever widget has the focus, which is now the cell's editor and not the
    // grid.
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(name));
    // Moving to another row posts it.
    QTest::keyClick(&grid, Qt::Key_Down);
    // Returns to the renamed row. This needs a row below it, or the Down before would not have
    // moved.
    QTest::keyClick(&grid, Qt::Key_Up);
  }
  void Save() { QTest::keyClick(main_.get(), Qt::Key_S, Qt::ControlModifier); }
  ChangedFilesBar& Bar() { return main_->ChangedFiles(); }
};

TEST_F(ChangedFilesTest, AWindowWithoutChangesShowsAnotherProgramsImportAtOnce) {
  ShowLoaded();
  PickCategory(*main_, 1);
  // Moves off the first mark, so that a cursor reset to the top by the reload would show up below.
  main_->GRMarks().setCurrentIndex(main_->GRMarks().Model().index(1, 1));
  const int category = CurrentId(Cats());
  const int mark = CurrentId(Marks());
  const int shown = Marks().ViewCount();

  ImportElsewhere("Far");
  QTRY_COMPARE_WITH_TIMEOUT(Marks().ViewCount(), shown + 2, kEventTimeout);
  EXPECT_TRUE(NamesIn(Marks().Stored()).contains("Far1"));
  EXPECT_EQ(main_->GRMarks().model()->rowCount(), shown + 2);
  // Ids are compared, not row numbers, since they identify the same record even if its row has
  // moved.
  EXPECT_EQ(CurrentId(Cats()), category);
  EXPECT_EQ(CurrentId(Marks()), mark);
  EXPECT_FALSE(Bar().isVisible());
  EXPECT_FALSE(main_->isWindowModified());
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
}

// Each round makes a conflict between a rename here and an import elsewhere, checks that Save
// refuses it, then settles it with one of the bar's buttons. The rounds share one window and
// catalogue, so each starts from what the last one saved.
TEST_F(ChangedFilesTest, WithChangesTheBarOffersTheWaysAndSaveNeverDropsAChangeUnseen) {
  struct Case {
    const char* button;
    // Whether the window's rename and the other program's import survive the button.
    bool keepsMine, keepsTheirs;
  };
  const Case cases[] = {
      {"ChangedFilesMerge", true, true},
      {"ChangedFilesKeepMine", true, false},
      {"ChangedFilesReload", false, true},
  };
  ShowInFront();
  main_->Load1Click();
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    const std::string mine = "Mine" + std::to_string(round);
    // The round number keeps names apart between rounds, and the dash separates it from the
    // waypoint number: "Theirs0-1".
    const std::string theirs = "Theirs" + std::to_string(round++) + "-";
    PickCategory(*main_, 0);
    RenameCategory(mine);
    // The unsaved rename is what brings up the bar; without one the import would simply be shown,
    // as in the test above.
    ASSERT_TRUE(main_->isWindowModified());

    ImportElsewhere(theirs);
    QTRY_VERIFY_WITH_TIMEOUT(Bar().isVisible(), kEventTimeout);
    // Copied after the import, so that the comparison below proves the refused save left both
    // files byte for byte as the other program wrote them.
    const std::string cats = text::ReadWholeFile(Project() + catalogue::kCategoriesFile);
    const std::string marks = text::ReadWholeFile(Project() + catalogue::kMarksFile);

    // Save refuses, says why, and shows the bar again.
    dialogs_.errors.clear();
    Save();
    // Has to stop the test on failure, because the next check indexes the first error.
    ASSERT_EQ(dialogs_.errors.size(), 1u);
    EXPECT_EQ(dialogs_.errors[0], "The files of the catalogue \"" + Project() +
                                      "\" were changed by another program since this window "
                                      "read them: nothing was saved.");
    EXPECT_EQ(text::ReadWholeFile(Project() + catalogue::kCategoriesFile), cats);
    EXPECT_EQ(text::ReadWholeFile(Project() + catalogue::kMarksFile), marks);
    EXPECT_TRUE(Bar().isVisible());
    EXPECT_TRUE(main_->isWindowModified());

    dialogs_.prompter.answers = {catalogue::Answer::Yes};  // Reload's question
    dialogs_.prompter.questions.clear();
    auto* button = Bar().findChild<QPushButton*>(c.button);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(Bar().isVisible());
    // Only the button that discards the rename asks first.
    EXPECT_EQ(dialogs_.prompter.questions.size(), c.keepsMine ? 0u : 1u);
    EXPECT_EQ(NamesIn(Cats().Stored()).contains(mine), c.keepsMine);
    EXPECT_EQ(NamesIn(Marks().Stored()).contains(theirs + "1"), c.keepsTheirs);
    // A rename that was kept is still unsaved at this point, whereas reloading leaves nothing to
    // save.
    EXPECT_EQ(main_->isWindowModified(), c.keepsMine);

    Save();
    // The one error is still that of the refused save: the list was not cleared, so this save
    // added none.
    EXPECT_EQ(dialogs_.errors.size(), 1u);
    EXPECT_EQ(CategoriesOnDisk().contains(mine), c.keepsMine);
    EXPECT_EQ(MarksOnDisk().contains(theirs + "1"), c.keepsTheirs);
    EXPECT_EQ(MarksOnDisk().contains(theirs + "2"), c.keepsTheirs);
    EXPECT_FALSE(main_->isWindowModified());
    // The window's own save is no change by another program.
    EXPECT_FALSE(main_->Catalogue().FilesChanged());
    EXPECT_FALSE(Bar().isVisible());
  }
}

TEST(ConflictsDialogTest, EachConflictGetsTheSidePickedForIt) {
  std::vector<catalogue::MergeConflict> conflicts(2);
  conflicts[0] = {"mark", 5, catalogue::ConflictKind::Field, "name", "Pier", "Mine", "Yours"};
  // The missing last value stands for the record deleted on their side, which the table has to
  // show as "(deleted)".
  conflicts[1] = {"category", 2,           catalogue::ConflictKind::DeletedTheirs, "name", "Lakes",
                  "Ponds",    std::nullopt};
  ConflictsDialog dialog(conflicts);
  dialog.show();
  ASSERT_EQ(dialog.Table().rowCount(), 2);
  EXPECT_EQ(dialog.Table().item(0, 0)->text(), "mark 5");
  EXPECT_EQ(dialog.Table().item(0, 2)->text(), "Mine");
  EXPECT_EQ(dialog.Table().item(0, 3)->text(), "Yours");
  EXPECT_EQ(dialog.Table().item(1, 3)->text(), "(deleted)");
  QComboBox& second = dialog.Choice(1);
  second.setFocus();
  // Picks the next entry, Theirs, in the second row. The first row is left alone, so the result
  // also checks that Ours is the default.
  QTest::keyClick(&second, Qt::Key_Down);
  EXPECT_EQ(dialog.Sides(), (std::vector<catalogue::MergeSide>{catalogue::MergeSide::Ours,
                                                               catalogue::MergeSide::Theirs}));
}

}  // namespace
}  // namespace orvenna::app

int main(int argc, char** argv) { return orvenna::app::RunEditorTests(argc, argv); }
