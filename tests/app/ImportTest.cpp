// The editor's import: the dialog and files dropped on a category.
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>
#include <algorithm>

#include "EditorFixture.h"
#include "orvenna/text/Files.h"

namespace orvenna::app {
namespace {

// Imports marks through the menu command and by dropping files on the categories grid, then checks
// the marks' names, the messages and the category they went to. Imported marks come after those
// already there, so tests record ViewNames first and expect that list with the new names added.
// Input files are written to the test's folder, and their paths are queued in dialogs_ before the
// command runs or carried as URLs in hand-made drag events. Of the three items in this sample,
// Buoy and the track Path are imported; Far, at latitude 95, lies beyond 90 and only yields a
// message.
constexpr char kGpx[] =
    "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
    "<wpt lat=\"59.5\" lon=\"30.25\"><name>Buoy</name></wpt>"
    "<wpt lat=\"95\" lon=\"0\"><name>Far</name></wpt>"
    "<trk><name>Path</name><trkseg><trkpt lat=\"60\" lon=\"30\"/><trkpt lat=\"60.5\" lon=\"30.5\"/>"
    "</trkseg></trk></gpx>";

// Has no SetUp of its own: each test calls ShowLoaded itself, because the first one must see the
// menu before a project is open.
class ImportTest : public EditorTest {
 protected:
  // The file lands in the folder that programDir_ names, so an expected error text can be built
  // from programDir_ and the bare file name.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
    text::WriteFileAtomically(path, bytes);
    return path;
  }
  QAction* ImportCommand() { return main_->PopupCats().findChild<QAction*>("mnImport"); }
  // Gives the names in view order as the bytes the table holds, with no conversion to UTF-8; the
  // encoding test compares those bytes.
  std::vector<std::string> ViewNames() {
    std::vector<std::string> names;
    for (int row = 0; row < Marks().ViewCount(); ++row) names.push_back(NameAt(row));
    return names;
  }
};

TEST_F(ImportTest, ImportOnTheCategoriesMenuAddsTheFilesMarksAsOneUndoableStep) {
  ASSERT_NE(ImportCommand(), nullptr);
  EXPECT_FALSE(ImportCommand()->isEnabled());  // no project yet
  ShowLoaded();
  EXPECT_TRUE(ImportCommand()->isEnabled());
  PickCategory(*main_, 1);
  const std::vector<std::string> before = ViewNames();
  // Kept to show that an import changes the tables only: the file on disk must be the same
  // afterwards, until a save.
  const std::string saved = text::ReadWholeFile(programDir_ + "marks.sml");

  dialogs_.openFileNames.push_back(Write("in.gpx", kGpx));
  ImportCommand()->trigger();
  EXPECT_EQ(dialogs_.openTitles, std::vector<std::string>{"Import Marks"});
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  std::vector<std::string> expected = before;
  expected.insert(expected.end(), {"Buoy", "Path"});
  EXPECT_EQ(ViewNames(), expected);
  // The grid's model must have followed the table, not just the table itself.
  EXPECT_EQ(main_->GRMarks().model()->rowCount(), static_cast<int>(expected.size()));
  ASSERT_EQ(dialogs_.prompter.messages.size(), 1u);
  EXPECT_NE(dialogs_.prompter.messages[0].find("mark \"Far\" has coordinates outside"),
            std::string::npos);
  EXPECT_TRUE(main_->isWindowModified());
  EXPECT_EQ(text::ReadWholeFile(programDir_ + "marks.sml"), saved);

  // A single undo removes both imported marks, so the import is one step however many marks it
  // adds.
  main_->UndoClick();
  EXPECT_EQ(ViewNames(), before);

  // A cancelled dialog imports nothing; a file not of its format changes nothing and reports
  // no count of marks beside its error.
  ImportCommand()->trigger();
  // No file name was queued this time, which stands for a cancelled dialog.
  EXPECT_EQ(ViewNames(), before);
  // Clears whatever the earlier commands left, so that an empty message at the end proves that the
  // failed import wrote none.
  main_->statusBar()->clearMessage();
  // The content is GPX but the name says kml: the extension picks the reader, which then refuses
  // the root element.
  dialogs_.openFileNames.push_back(Write("bad.kml", "<gpx/>"));
  ImportCommand()->trigger();
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(dialogs_.errors[0],
            "Cannot import \"" + programDir_ + "bad.kml\": the root element is not kml.");
  EXPECT_EQ(ViewNames(), before);
  EXPECT_EQ(main_->statusBar()->currentMessage(), "");
}

// A waypoint file names no encoding: the one picked in the dialog reads it.
TEST_F(ImportTest, TheEncodingPickedInTheDialogReadsAWaypointFile) {
  ShowLoaded();
  PickCategory(*main_, 1);
  // KOI8-R "Мост", which the bytes alone would take for Windows-1251 "нНЯР".
  const std::string wpt = Write("koi8.wpt",
                                "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\n"
                                "\r\n1,\xED\xCF\xD3\xD4,59.9375,30.5,,2,1,5,,65535,d\r\n");
  // The same file is imported twice, the second time with KOI8-R picked, so the last two names
  // show the two readings side by side.
  for (const char* encoding : {"", "KOI8-R"}) {
    dialogs_.openFileNames.push_back(wpt);
    dialogs_.openEncodings.push_back(encoding);
    ImportCommand()->trigger();
  }
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  const std::vector<std::string> names = ViewNames();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2], "\xED\xCF\xD3\xD4");
  // Read as KOI8-R, the letters are recoded to the Windows-1251 bytes of the same word: ED becomes
  // CC, CF becomes EE, D3 becomes F1 and D4 becomes F2.
  EXPECT_EQ(names.back(), "\xCC\xEE\xF1\xF2");
}

TEST_F(ImportTest, FilesDroppedOnACategoryRowAreImportedIntoIt) {
  ShowLoaded();
  PickCategory(*main_, 0);
  DataGrid& cats = main_->GrCats();
  const int target = 2;
  auto cellOf = [&](int row) { return cats.visualRect(cats.Model().index(row, 1)); };
  // Drag events hold only a pointer to their data, so these objects must outlive the events sent
  // with them.
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(Write("in.gpx", kGpx)))});
  QMimeData unknown;
  unknown.setUrls({QUrl::fromLocalFile(QString::fromStdString(Write("notes.txt", "x")))});

  // Builds an enter or a move event over the given row and returns whether the grid accepted it,
  // which is its answer to whether the files may be dropped there.
  auto send = [&](QEvent::Type type, const QMimeData* data, int row) {
    QDragMoveEvent e(cellOf(row).center(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier,
                     type);
    QApplication::sendEvent(cats.viewport(), &e);
    return e.isAccepted();
  };
  EXPECT_FALSE(send(QEvent::DragEnter, &unknown, target));
  EXPECT_TRUE(send(QEvent::DragEnter, &files, target));
  EXPECT_TRUE(send(QEvent::DragMove, &files, target));
  // DropRow counts from one, so grid row 2 gives 3; after the drop it is back to -1.
  EXPECT_EQ(main_->DropRow(), target + 1);

  PickCategory(*main_, target);
  const std::vector<std::string> before = ViewNames();
  // Goes back to category 0 so that the drop itself has to make the target current.
  PickCategory(*main_, 0);
  QDropEvent drop(QPointF(cellOf(target).center()), Qt::CopyAction, &files, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(cats.viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(main_->DropRow(), -1);
  EXPECT_EQ(Cats().RowNumber(), target + 1);
  std::vector<std::string> expected = before;
  expected.insert(expected.end(), {"Buoy", "Path"});
  EXPECT_EQ(ViewNames(), expected);
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
}

TEST_F(ImportTest, AGeoPackageExportedFromTheMenuDropsBackOnAnotherCategory) {
  ShowLoaded();
  PickCategory(*main_, 0);
  const std::vector<std::string> exported = ViewNames();
  ASSERT_FALSE(exported.empty());
  const std::string path = dir_.filePath("category.gpkg").toStdString();
  dialogs_.prompter.fileNames = {path};
  QAction* item = main_->PopupCats().findChild<QAction*>("mnExportCatalogToGeoPackage");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "Export To GeoPackage");
  item->trigger();
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  ASSERT_EQ(dialogs_.prompter.saveRequests.size(), 1u);
  EXPECT_EQ(dialogs_.prompter.saveRequests[0].filter,
            "Track Files ( *.gpkg)|*.gpkg|All Files (*.* )|*.*");

  DataGrid& cats = main_->GrCats();
  const int target = 2;
  PickCategory(*main_, target);
  // Only the number of these names matters below: it tells where the added marks begin.
  std::vector<std::string> expected = ViewNames();
  PickCategory(*main_, 0);
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  const QPointF at = cats.visualRect(cats.Model().index(target, 1)).center();
  QDragMoveEvent enter(at.toPoint(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier,
                       QEvent::DragEnter);
  QApplication::sendEvent(cats.viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(cats.viewport(), &drop);
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  // A GeoPackage keeps a layer per kind: the category's marks come back with their names.
  std::vector<std::string> got = ViewNames();
  // A shorter list would put the start of the range below past its end.
  ASSERT_GE(got.size(), expected.size());
  // The marks that were there come first, so the rest are the added ones: with 5 before and 12
  // now, the last 7.
  std::vector<std::string> added(got.begin() + static_cast<std::ptrdiff_t>(expected.size()),
                                 got.end());
  std::vector<std::string> want = exported;
  // Storing by kind can change the order, so both lists are sorted; names that occur more than
  // once still have to match in number.
  std::sort(added.begin(), added.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(added, want);
}

TEST_F(ImportTest, ManyWarningsShowTheFirstOnesAndHowManyMore) {
  ShowLoaded();
  std::string gpx = "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">";
  for (int i = 0; i < 25; ++i) gpx += "<wpt lat=\"95\" lon=\"0\"><name>Far</name></wpt>";
  gpx += "<wpt lat=\"1\" lon=\"2\"><name>Near</name></wpt>";  // a file of no marks fails
  dialogs_.openFileNames.push_back(Write("far.gpx", gpx + "</gpx>"));
  ImportCommand()->trigger();
  ASSERT_EQ(dialogs_.prompter.messages.size(), 1u);
  const std::string& message = dialogs_.prompter.messages[0];
  // Of 25 warnings, 5 are only counted, which leaves 20 shown. The 21 newlines make 22 lines: an
  // opening line, 20 warnings at one line each and the closing count.
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 21);
  EXPECT_TRUE(message.ends_with("\n... and 5 more")) << message;
}

}  // namespace
}  // namespace orvenna::app
