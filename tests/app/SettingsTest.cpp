// What the editor remembers between runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdlib>

#include "EditorFixture.h"
#include "orvenna/app/DataGrid.h"
#include "orvenna/app/Dialogs.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/app/Settings.h"

namespace orvenna::app {
namespace {

// Two sample projects beside a program folder, and settings of the test's own.
class SettingsTest : public ::testing::Test {
 protected:
  // Each test gets an emptied settings store and two freshly generated sample folders. A failed
  // ASSERT here makes GoogleTest skip the test body, so no test runs on half-built folders.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // A default-constructed QSettings opens the application's own store, the same one the tests
    // read back below. Clearing it first keeps values left by one test from satisfying or
    // upsetting the next, such as the empty LastFolder() expected before anything is written.
    QSettings().clear();
    for (const char* name : {"one", "two"}) {
      const std::string folder = dir_.filePath(name).toStdString() + "/";
      // std::system() hands the line to a shell, so both paths are quoted to survive spaces.
      const std::string command = std::string("'") + ORVENNA_MAKE_SAMPLE + "' '" + folder + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    programDir_ = dir_.filePath("one").toStdString() + "/";
  }
  // The streamed errors.front() is evaluated only when the expectation fails, that is when the
  // list has an entry, so it never reads from an empty list.
  void TearDown() override { EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front(); }

  // The folder comes without a trailing slash, unlike programDir_, which is why the tests pass a
  // window's ProjectDir() through QDir::cleanPath() before comparing.
  QString Project(const char* name) { return dir_.filePath(name); }

  QTemporaryDir dir_;
  std::string programDir_;
  ScriptedDialogs dialogs_;
};

// The file dialog once it is shown; null when none comes.
QFileDialog* OpenedFileDialog() {
  QFileDialog* dialog = nullptr;
  // qWaitFor() keeps handling events while it polls. The assignment inside the lambda is
  // deliberate: it stores the dialog and tests it for null at once, and a modal widget of another
  // type casts to null, so the wait goes on.
  const bool shown = QTest::qWaitFor(
      [&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); },
      60000);
  return shown ? dialog : nullptr;
}

// The save dialog as the user meets it: it opens on the entry the request names, and a
// confirmed dialog hands back the entry chosen.
TEST_F(SettingsTest, TheSaveDialogOpensOnAndReturnsItsFilterEntry) {
  QtDialogs dialogs;
  const std::string target = dir_.filePath("out.kml").toStdString();
  // Both directions are tried: opened on entry 0 the user picks entry 1, then the reverse, so
  // neither a fixed start entry nor an unchanged result could pass.
  for (int entry : {0, 1}) {
    catalogue::SaveFileRequest request{".kml", "tavi.kml",
                                       "Track Files ( *.kml)|*.kml|All Files (*.* )|*.*", entry};
    QString openedOn;
    // The timer has to be queued before AskSaveFileName(), which blocks in the dialog's own event
    // loop. That loop runs the lambda, and the locals captured by reference are still alive then.
    QTimer::singleShot(0, [&] {
      QFileDialog* dialog = OpenedFileDialog();
      if (!dialog) return;
      openedOn = dialog->selectedNameFilter();
      dialog->selectNameFilter(dialog->nameFilters().at(1 - entry));
      dialog->selectFile(QString::fromStdString(target));
      QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
    });
    EXPECT_EQ(dialogs.AskSaveFileName(request), target);
    EXPECT_EQ(openedOn, entry == 0 ? "Track Files ( *.kml)" : "All Files (*.* )");
    // The request is read and written: filterEntry goes in as the entry to open on and comes back
    // as the one chosen.
    EXPECT_EQ(request.filterEntry, 1 - entry);
  }
}

// The import dialog hands back the file picked and the encoding chosen below the file types.
TEST_F(SettingsTest, TheImportDialogReturnsTheFileAndTheEncodingChosen) {
  QtDialogs dialogs;
  const std::string target = dir_.filePath("one/marks.sml").toStdString();
  // A null QString equals an empty one, so the first pass looks for the entry whose data is empty
  // and the second for a named encoding.
  for (const QString& wanted : {QString(), QString("KOI8-R")}) {
    QTimer::singleShot(0, [&] {
      QFileDialog* dialog = OpenedFileDialog();
      if (!dialog) return;
      auto* encoding = dialog->findChild<QComboBox*>("encoding");
      // Rejecting ends the modal loop, so a missing widget fails the expectations below instead of
      // leaving the test blocked in the dialog.
      if (!encoding) return dialog->reject();
      encoding->setFocus();
      // The keyboard picks the entry, as a user without a mouse would.
      while (encoding->currentData().toString() != wanted &&
             encoding->currentIndex() + 1 < encoding->count()) {
        QTest::keyClick(encoding, Qt::Key_Down);
      }
      dialog->selectFile(QString::fromStdString(target));
      // "fileNameEdit" is the object name of the name field in Qt's own widget dialog. A native
      // dialog has no such child.
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      if (!name) return dialog->reject();
      QTest::keyClick(name, Qt::Key_Return);
    });
    const UserDialogs::ImportChoice choice = dialogs.AskImportFile("Import Marks", "All|*");
    EXPECT_EQ(choice.path, target);
    EXPECT_EQ(choice.encoding, wanted.toStdString());
  }
}

TEST_F(SettingsTest, ValuesLastFoldersAndRecentProjectsOutliveTheirWriter) {
  EXPECT_EQ(settings::Value("map/zoom", 7).toInt(), 7);
  settings::SetValue("map/zoom", 12);
  EXPECT_EQ(settings::Value("map/zoom", 7).toInt(), 12);

  EXPECT_EQ(settings::LastFolder("save-kml"), "");
  settings::SetLastFolder("save-kml", "/tmp/exports");
  // An empty folder does not overwrite the stored one: the first path is still expected two lines
  // below.
  settings::SetLastFolder("save-kml", "");
  settings::SetLastFolder("project", "/tmp/projects");
  EXPECT_EQ(settings::LastFolder("save-kml"), "/tmp/exports");
  EXPECT_EQ(settings::LastFolder("project"), "/tmp/projects");

  // Twelve folders go into a list that keeps ten, so /p/0 and /p/1 drop out and /p/11 leads.
  // Adding "/p/5/" then matches the existing "/p/5" despite its slash and moves it to the front:
  // /p/5, /p/11, /p/10 and so on, still ten.
  for (int i = 0; i < 12; ++i) settings::AddRecentProject(QString("/p/%1").arg(i));
  settings::AddRecentProject("/p/5/");
  const QStringList recent = settings::RecentProjects();
  ASSERT_EQ(recent.size(), 10);
  EXPECT_EQ(recent.front(), "/p/5");
  EXPECT_EQ(recent[1], "/p/11");
  EXPECT_EQ(recent.count("/p/5"), 1);
  EXPECT_FALSE(recent.contains("/p/0"));
  EXPECT_FALSE(recent.contains("/p/1"));

  QSettings fresh;
  fresh.sync();
  EXPECT_EQ(fresh.value("map/zoom").toInt(), 12);
}

TEST_F(SettingsTest, RecentProjectsReachTheDiskOnceTheEventLoopRuns) {
  QFile file(QSettings().fileName());
  settings::AddRecentProject(Project("one"));
  // Just the posted DeferredDelete events are delivered, with no sync() call, so the write must be
  // complete once those have been handled.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains(QFileInfo(Project("one")).fileName().toUtf8()));
}

TEST_F(SettingsTest, FoldersGivenOpenOneWindowEachAndATableFileItsFolder) {
  TfrmMain main(dialogs_, programDir_);
  main.show();
  // The first path goes to the window itself and the second to a further one, so Windows(), which
  // leaves out the main window, holds one entry for two paths.
  main.OpenFolders({Project("one"), Project("two") + "/marks.sml"});
  ASSERT_EQ(main.Windows().size(), 1u);
  EXPECT_EQ(QDir::cleanPath(QString::fromStdString(main.Catalogue().ProjectDir())), Project("one"));
  EXPECT_EQ(QDir::cleanPath(QString::fromStdString(main.Windows()[0]->Catalogue().ProjectDir())),
            Project("two"));
  EXPECT_GT(main.Windows()[0]->Catalogue().CDMarks().ViewCount(), 0);
  EXPECT_EQ(settings::RecentProjects(), (QStringList{Project("two"), Project("one")}));
}

TEST_F(SettingsTest, WindowPlaceSplitterAndColumnWidthsComeBack) {
  const QRect place(140, 120, 900, 560);
  int nameColumn = -1;
  int marksHeight = -1;
  {
    TfrmMain main(dialogs_, programDir_);
    main.RememberLayout();
    main.show();
    main.setGeometry(place);
    main.findChild<QSplitter*>("pnlMain")->setSizes({300, 580});
    main.findChild<QSplitter*>("pnlMarks")->setSizes({200, 300});
    // The splitter may adjust the sizes asked for to the height it has, so the result is read back
    // and compared later instead of the 200 requested.
    marksHeight = main.findChild<QSplitter*>("pnlMarks")->sizes().front();
    nameColumn = main.GRMarks().ColumnOf("name");
    ASSERT_GE(nameColumn, 0);
    main.GRMarks().setColumnWidth(nameColumn, 222);
    main.close();
  }
  TfrmMain main(dialogs_, programDir_);
  main.RememberLayout();
  main.show();
  // The widths are compared after loading, so a load that reset the columns would be noticed.
  main.Load1Click();
  EXPECT_EQ(main.size(), place.size());
  EXPECT_EQ(main.findChild<QSplitter*>("pnlMain")->sizes().front(), 300);
  EXPECT_EQ(main.findChild<QSplitter*>("pnlMarks")->sizes().front(), marksHeight);
  EXPECT_EQ(main.GRMarks().columnWidth(nameColumn), 222);

  // A further window takes the splitter and the columns, not the main window's place, and
  // leaves that place alone when it closes.
  TfrmMain* further = main.New1Click();
  EXPECT_EQ(further->GRMarks().columnWidth(nameColumn), 222);
  EXPECT_EQ(further->findChild<QSplitter*>("pnlMain")->sizes().front(), 300);
  EXPECT_NE(further->pos(), main.pos());
  further->setGeometry(QRect(400, 300, 500, 400));
  further->close();
  TfrmMain next(dialogs_, programDir_);
  next.RememberLayout();
  // The main window is still open, so the stored place is the one its predecessor saved. Had the
  // further window written its own on closing, this would be 500 by 400.
  EXPECT_EQ(next.size(), place.size());
}

// The marks splitter lives under one key; a layout that earlier versions kept only under the
// window's "details" key still comes back, and the next save leaves the one key alone.
TEST_F(SettingsTest, TheMarksSplitterIsSavedOnceAndItsEarlierKeyStillRead) {
  const QString kept = "windows/frmMain/splitters/pnlMarks";
  const QString earlier = "frmMain/details";
  QList<int> dragged;
  {
    TfrmMain main(dialogs_, programDir_);
    main.RememberLayout();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, 60000));
    auto* splitter = main.findChild<QSplitter*>("pnlMarks");
    const QList<int> before = splitter->sizes();
    // handle(1) separates the first two parts; Qt keeps handle(0) hidden.
    DragHandle(splitter->handle(1), {0, -40});
    dragged = splitter->sizes();
    // Unless the drag moved something, the later comparison would also pass on the default layout.
    ASSERT_NE(dragged, before);
    main.close();
  }
  QSettings settings;
  ASSERT_TRUE(settings.contains(kept));
  EXPECT_FALSE(settings.contains(earlier));

  // Moving the saved value to the earlier key reproduces the old layout with real splitter data.
  settings.setValue(earlier, settings.value(kept));
  settings.remove(kept);
  {
    TfrmMain main(dialogs_, programDir_);
    main.RememberLayout();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, 60000));
    // The sizes are polled because the layout can still settle after the window is exposed.
    QTRY_COMPARE_WITH_TIMEOUT(main.findChild<QSplitter*>("pnlMarks")->sizes(), dragged, 60000);
    main.close();
  }
  EXPECT_TRUE(settings.contains(kept));
  EXPECT_FALSE(settings.contains(earlier));
}

// Each grid keeps the columns the user widened under its own name, and only its own.
TEST_F(SettingsTest, AGridRestoresItsOwnColumns) {
  TfrmMain main(dialogs_, programDir_);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, 60000));
  DataGrid& marks = main.GRMarks();
  const int name = marks.ColumnOf("name");
  ASSERT_GE(name, 0);
  // RememberLayout() is not called in this test, so the columns start at their default widths and
  // change just by the drag and the explicit restore.
  const int width = marks.columnWidth(name);
  QHeaderView* header = marks.horizontalHeader();
  QWidget* edges = header->viewport();
  const int y = header->height() / 2;
  // The last pixel of the section lies within the header's resize grip.
  const QPoint from(header->sectionViewportPosition(name) + header->sectionSize(name) - 1, y);
  QTest::mousePress(edges, Qt::LeftButton, Qt::NoModifier, from);
  // The moves are offsets from the press, not from each other, so the column grows by 40 and not
  // by 60. The event is built by hand to carry the left button as held, which is what marks it as
  // a drag.
  for (const int by : {20, 40}) {
    const QPoint to = from + QPoint(by, 0);
    QMouseEvent move(QEvent::MouseMove, to, edges->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(edges, &move);
  }
  QTest::mouseRelease(edges, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 0));
  ASSERT_EQ(marks.columnWidth(name), width + 40);
  const int catsWidth = main.GrCats().columnWidth(main.GrCats().ColumnOf("name"));
  marks.SaveColumns();
  EXPECT_EQ(QSettings().value("columns/GRMarks/name").toInt(), width + 40);
  EXPECT_FALSE(QSettings().contains("columns/GrCats/name"));

  TfrmMain next(dialogs_, programDir_);
  next.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&next, 60000));
  // The new window must begin at the default width; otherwise the equality after RestoreColumns()
  // would prove nothing.
  ASSERT_EQ(next.GRMarks().columnWidth(name), width);
  next.GRMarks().RestoreColumns();
  next.GrCats().RestoreColumns();
  EXPECT_EQ(next.GRMarks().columnWidth(name), width + 40);
  // With no stored width, restoring leaves the column as it was.
  EXPECT_EQ(next.GrCats().columnWidth(next.GrCats().ColumnOf("name")), catsWidth);
}

}  // namespace
}  // namespace orvenna::app

int main(int argc, char** argv) { return orvenna::app::RunEditorTests(argc, argv); }
