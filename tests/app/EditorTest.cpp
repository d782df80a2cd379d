// The editor as a person uses it: menus, grids, editing, export, drag and drop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <set>

#include "EditorFixture.h"
#include "orvenna/app/CellDelegate.h"
#include "orvenna/app/CodePageText.h"
#include "orvenna/app/DataGrid.h"
#include "orvenna/app/DetailsPane.h"
#include "orvenna/app/Dialogs.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/app/MapPanel.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/testsupport/ExportSupport.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::app {
namespace {

// Checks the window as its constructor leaves it: nothing is loaded or shown here, so the sizes,
// captions and hidden panel below are the starting state that other tests build on.
TEST_F(EditorTest, MenuBarContextMenusAndLayout) {
  const QList<QAction*> items = main_->menuBar()->actions();
  EXPECT_EQ(Texts(items), (QStringList{"Load", "Open...", "Recent", "Save", "Edit", "|", "Reindex",
                                       "New", "|", "Show Google", "Map Settings..."}));
  QStringList withMnemonics;
  for (const QAction* item : items) {
    // "Recent" holds the folders opened last, "Edit" the commands on the marks.
    EXPECT_EQ(item->menu() != nullptr,
              item->objectName() == "Recent1" || item->objectName() == "Edit1");
    // The raw caption keeps its & marker, while Texts strips it. Comparing both lists tells a
    // changed word from a moved mnemonic: "R&ecent" turned into "&Recent" would pass the first
    // check and fail the one after this loop.
    withMnemonics << item->text();
  }
  EXPECT_EQ(withMnemonics,
            (QStringList{"&Load", "&Open...", "R&ecent", "&Save", "&Edit", "|", "&Reindex", "&New",
                         "|", "Show &Google", "&Map Settings..."}));
  // The order counts as well as the words: ContextMenuExportsWriteWhatTheCoreWrites triggers these
  // entries by position, 0 for KML and 1 for WPT. Both context menus begin with this same list,
  // and the empty text after it stands where the commands of each menu begin.
  const QStringList exports{"Export To Kml", "Export To Wpt",      "Export To Kmz",
                            "Export To Gpx", "Export To GeoJSON",  "Export To GeoPackage",
                            "Export To CSV", "Export To Shapefile"};
  EXPECT_EQ(Texts(main_->PopupCats().actions()), (exports + QStringList{"", "Import..."}));
  EXPECT_EQ(Texts(main_->PopupMarks().actions()),
            (exports + QStringList{"", "Delete", "Select All", "Move to Category",
                                   "Find Duplicates...", "Show on Map"}));

  EXPECT_EQ(Caption(*main_), "Edit Marks");
  EXPECT_EQ(main_->pos(), QPoint(310, 113));
  EXPECT_EQ(main_->size(), QSize(879, 483));
  EXPECT_TRUE(main_->pnlGoogle().isHidden());
  // No browser exists until the panel is first shown; MapPageOnlyWhileThePanelIsShown relies on
  // the same null.
  EXPECT_EQ(main_->ie(), nullptr);

  // The designed widths, each widened to its whole title; the title is the tooltip too.
  auto shown = [](const DataGrid& grid) {
    // Reduces a grid to its visible columns as name and width code, so that the expected lists
    // hold no pixel width that depends on the font. Hidden columns are passed over but still take
    // an index, which is why the loop runs over the model's columns.
    std::vector<std::pair<std::string, int>> columns;
    for (int c = 0; c < grid.Model().columnCount(); ++c) {
      if (grid.isColumnHidden(c)) continue;
      const std::string name = grid.Model().FieldOf(c).FieldName();
      const int title = TitleWidth(*grid.horizontalHeader(), c);
      // The title's width has to exceed the bare text, since the header needs room around it; a
      // TitleWidth equal to the text alone would let the header cut the title short.
      EXPECT_GT(title, grid.fontMetrics().horizontalAdvance(QString::fromStdString(name)));
      EXPECT_EQ(grid.Model().headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString(),
                QString::fromStdString(name));
      // Stretching is tested before the width, because a stretched column's width depends on the
      // grid and could happen to equal the title's. A fixed number such as 32 for "id" therefore
      // means a designed width that differs from the title's own.
      const bool stretched = grid.horizontalHeader()->sectionResizeMode(c) == QHeaderView::Stretch;
      columns.emplace_back(name, stretched                      ? 0
                                 : grid.columnWidth(c) == title ? -1
                                                                : grid.columnWidth(c));
    }
    return columns;
  };
  // -1: as wide as the title; 0: as wide as the grid leaves it
  using Columns = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(
      shown(main_->GrCats()),
      (Columns{{"id", 32}, {"name", 0}, {"visible", -1}, {"AfterScale", -1}, {"BeforeScale", -1}}));
  EXPECT_EQ(
      shown(main_->GRMarks()),
      (Columns{{"name", 200}, {"scale1", -1}, {"scale2", -1}, {"visible", -1}, {"picname", 100}}));

  // A column made narrower than its title by hand keeps the title whole.
  DataGrid& marks = main_->GRMarks();
  // Five pixels is narrower than the title, so the grid has to push the section back to TitleWidth
  // as soon as it is set; no event loop runs between the two calls.
  const int scale1 = marks.ColumnOf("scale1");
  marks.setColumnWidth(scale1, 5);
  EXPECT_EQ(marks.columnWidth(scale1), TitleWidth(*marks.horizontalHeader(), scale1));
}

// At the designed size both grids show every column and its title whole, the categories
// names included; a list longer than the grid takes its scroll bar's room from the names.
TEST_F(EditorTest, AtTheDesignedSizeBothGridsShowEveryColumnWhole) {
  ShowLoaded();
  // The rest of the test speaks about the designed size, so it stops here if showing or loading
  // has resized the window.
  ASSERT_EQ(main_->size(), QSize(879, 483));
  DataGrid& cats = main_->GrCats();
  // Run twice, before and after the list outgrows its grid. Pending events are handled first, so
  // that the layout and the stretched column have settled before anything is measured.
  auto expectWhole = [&](const char* when) {
    SCOPED_TRACE(when);
    QApplication::processEvents();
    for (const DataGrid* grid : {&cats, &main_->GRMarks()}) {
      const QHeaderView& header = *grid->horizontalHeader();
      // A scroll range of 0 means the columns fit side by side. The two position checks below then
      // pin both ends of each visible section inside the viewport, which would also catch a grid
      // already scrolled sideways.
      EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0) << grid->objectName().toStdString();
      for (int c = 0; c < header.count(); ++c) {
        if (grid->isColumnHidden(c)) continue;
        const std::string name = grid->Model().FieldOf(c).FieldName();
        EXPECT_GE(header.sectionSize(c), TitleWidth(header, c)) << name;
        EXPECT_GE(header.sectionViewportPosition(c), 0) << name;
        EXPECT_LE(header.sectionViewportPosition(c) + header.sectionSize(c),
                  grid->viewport()->width())
            << name;
      }
    }
  };
  expectWhole("the sample");
  const int name = cats.ColumnOf("name");
  // The room an item view keeps at both sides of a cell's text: the style's focus margin plus one
  // pixel, twice. With a style margin of 2 that makes 6 pixels on top of the text's advance.
  const int margins = 2 * (cats.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
  for (int row = 0; row < cats.Model().rowCount(); ++row) {
    const QString text = cats.Model().index(row, name).data().toString();
    EXPECT_GE(cats.columnWidth(name), cats.fontMetrics().horizontalAdvance(text) + margins)
        << text.toStdString();
  }

  // The rows go in through the table, not the grid, so this also needs the grid to follow records
  // appended behind its back. Thirty are enough to bring up the vertical scroll bar, which is
  // asserted below.
  for (int i = 0; i < 30; ++i) {
    Cats().AppendRecord();
    Cats().FieldNamed("name").SetTextValue("More");
    Cats().PostRecord();
  }
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  QApplication::processEvents();
  ASSERT_TRUE(cats.verticalScrollBar()->isVisible());
  // The scroll bar has narrowed the viewport, and the stretched name column has to give up that
  // room. Titles and columns must still be whole; the category names themselves are measured only
  // in the shorter list above.
  expectWhole("a long list");
}

// The map panel beside the grids: the window grows by it where the screen has room, and
// gives the width back when it is hidden again.
TEST_F(EditorTest, ShowGoogleGrowsTheWindowAndHidingGivesTheWidthBack) {
  main_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
  QWidget& marks = *main_->findChild<QWidget*>("pnlMarks");
  const QRect screen = main_->screen()->availableGeometry();
  // 879 is the window's designed width, 392 the map panel's and 32 the allowance kept at the
  // screen's edge: 1303 pixels in all. On a narrower screen the window could not grow by the whole
  // panel and the widths below would not hold.
  ASSERT_GE(screen.width(), 879 + 392 + 32);  // the test's screen has room for both
  // Both widths are taken before the panel opens and compared after showing and after hiding it,
  // to prove that the growth goes to the panel and the grids neither gain nor lose by it.
  const int designedCats = main_->GrCats().width();
  const int marksWidth = marks.width();

  // The same command shows and hides the panel, so the order of these calls matters: each odd call
  // below opens it and each even one closes it, and a call added in between would turn the later
  // checks round.
  main_->Show1Click();
  EXPECT_FALSE(main_->pnlGoogle().isHidden());
  EXPECT_EQ(main_->Show1().text(), "Hide &Google");
  EXPECT_EQ(main_->pnlGoogle().width(), 392);
  EXPECT_EQ(main_->width(), 879 + 392);
  // The window has to fit with 32 pixels to spare at the right and below. Left at x = 310 it would
  // need 310 + 879 + 392 + 32 = 1613 pixels, so on a screen ending before that it must move left,
  // as the next check expects.
  EXPECT_TRUE(screen.contains(QRect(main_->pos(), main_->size() + QSize(32, 32))));
  EXPECT_LT(main_->x(), 310);  // moved back onto the screen
  EXPECT_EQ(main_->GrCats().width(), designedCats);
  EXPECT_EQ(marks.width(), marksWidth);
  EXPECT_EQ(main_->Details().horizontalScrollBar()->maximum(), 0);

  main_->Show1Click();
  EXPECT_TRUE(main_->pnlGoogle().isHidden());
  EXPECT_EQ(main_->Show1().text(), "Show &Google");
  EXPECT_FALSE(main_->MapShown());
  EXPECT_EQ(main_->width(), 879);
  // Hiding undoes the move as well as the growth: the window returns to the place it had before
  // the panel pushed it to the left.
  EXPECT_EQ(main_->pos(), QPoint(310, 113));
  EXPECT_EQ(main_->GrCats().width(), designedCats);
  EXPECT_EQ(marks.width(), marksWidth);
  EXPECT_NE(main_->ie(), nullptr);  // the browser starts when the panel is first shown

  // With less room than the panel's width, the window grows to the screen's edge and the grids
  // give the rest: the marks while their details stay whole, then the categories.
  const int wide = screen.width() - 32 - 100;
  main_->resize(wide, main_->height());
  main_->move(screen.topLeft());
  QApplication::processEvents();
  const int catsWidth = main_->GrCats().width();
  main_->Show1Click();
  EXPECT_EQ(main_->width(), wide + 100);
  EXPECT_EQ(main_->pnlGoogle().width(), 392);
  // The categories keep their width, so the whole shortfall comes out of the marks side, and the
  // details pane must still not need to scroll sideways.
  EXPECT_EQ(main_->GrCats().width(), catsWidth);
  EXPECT_EQ(main_->Details().horizontalScrollBar()->maximum(), 0);
  main_->Show1Click();
  EXPECT_EQ(main_->width(), wide);
  EXPECT_EQ(main_->GrCats().width(), catsWidth);

  // The marks side as narrow as its grid's columns: the categories give, the columns stay whole.
  auto* grids = main_->findChild<QSplitter*>("pnlMain");
  // Sets the splitter so that the marks side has just its columns' width and nothing to spare; the
  // handle's width is taken off first, as the sizes given to a splitter exclude it. With the marks
  // unable to shrink, the categories are the side left to give way.
  const int columns = ColumnsWidth(main_->GRMarks());
  grids->setSizes({grids->width() - grids->handleWidth() - columns, columns});
  QApplication::processEvents();
  // Confirms the starting point, since a splitter may adjust the sizes it is given to its
  // children's least widths. Without this the checks after Show1Click could pass for the wrong
  // reason.
  ASSERT_EQ(marks.width(), columns);
  ASSERT_EQ(main_->GRMarks().horizontalScrollBar()->maximum(), 0);
  main_->Show1Click();
  EXPECT_EQ(marks.width(), columns);
  EXPECT_EQ(main_->GRMarks().horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(main_->Details().horizontalScrollBar()->maximum(), 0);
  main_->Show1Click();

  // A maximized window keeps its size; the grids keep their least widths beside the map.
  const QSize normal = main_->size();
  main_->showMaximized();
  // Maximizing is carried out by the window system and may arrive later, so the test waits for a
  // size other than the normal one, for up to 30 seconds, before it records the maximized size.
  ASSERT_TRUE(QTest::qWaitFor([&] { return main_->size() != normal; }, 30000));
  const QSize maximized = main_->size();
  main_->Show1Click();
  EXPECT_EQ(main_->size(), maximized);
  EXPECT_EQ(main_->pnlGoogle().width(), 392);
  // The window cannot grow here, so the panel's 392 pixels come out of the grids alone, and these
  // are the floors they must not be pressed below.
  EXPECT_GE(main_->GrCats().width(), 160);
  EXPECT_GE(marks.width(), 300);
}

// Covers windows opened with no folder picked and then one opened with a folder queued. The
// positions are 20 pixels right and down of the main window's 310, 113, and the same for both, so
// a further window is not placed relative to the one it was asked from.
TEST_F(EditorTest, NewWindowsLandOneOverTheOther) {
  TfrmMain* first = main_->New1Click();
  TfrmMain* second = first->New1Click();  // asked from a further window: still the main's
  EXPECT_EQ(first->pos(), QPoint(330, 133));
  EXPECT_EQ(second->pos(), QPoint(330, 133));
  // Both windows are held in the main window's list, including the one asked for through the
  // first; the main window itself is not counted.
  EXPECT_EQ(main_->Windows().size(), 2u);
  EXPECT_EQ(dialogs_.prompter.directoryTitles,
            (std::vector<std::string>{"Select Main Directory", "Select Main Directory"}));
  EXPECT_EQ(Caption(*second), "Edit Marks");
  EXPECT_FALSE(second->Catalogue().CDCats().Active());

  // No folder was chosen for this window, yet Load still has one to open: it falls back on the
  // main window's program folder.
  second->Load1Click();
  EXPECT_EQ(Caption(*second), "Project :" + programDir_);
  // The queued folder is the picker's next answer, so it must be pushed before New1Click. With a
  // folder picked the new window loads at once, without a call to Load1Click.
  dialogs_.prompter.directories.push_back(programDir_);
  TfrmMain* third = main_->New1Click();
  EXPECT_EQ(Caption(*third), "Project :" + programDir_);
  EXPECT_EQ(third->GrCats().Model().rowCount(), 8);
}

// "Open..." (Ctrl+O) opens a folder picked in this window, after the close question; "Recent"
// lists the folders opened last, the latest first, and opens the one chosen.
TEST_F(EditorTest, OpenAndRecentOpenAFolderInThisWindow) {
  // Ctrl+O is sent as a real key press further down, and a shortcut is delivered only in an active
  // window; showing the window alone would not do.
  ShowInFront();
  main_->Load1Click();
  QTemporaryDir second;
  const std::string secondDir = second.path().toStdString() + "/";
  const std::string make = std::string("'") + ORVENNA_MAKE_SAMPLE + "' '" + secondDir + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  // One posted change is what makes the close question appear when the other folder is opened.
  Cats().EditRecord();
  Cats().FieldNamed("name").SetTextValue("changed");
  Cats().PostRecord();

  dialogs_.prompter.directories = {secondDir};
  // "No" drops the change and lets the opening go on. Both replies are queued before the key
  // press, because the picker and the question are answered while keyClick is still running.
  dialogs_.prompter.answers = {catalogue::Answer::No};
  QTest::keyClick(main_.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(dialogs_.prompter.directoryTitles, std::vector<std::string>{"Select Main Directory"});
  EXPECT_EQ(dialogs_.directoryWindows, std::vector<QWidget*>{main_.get()});
  EXPECT_EQ(dialogs_.prompter.questions, std::vector<std::string>{"Have changes...|Save Changes?"});
  EXPECT_EQ(Caption(*main_), "Project :" + secondDir);
  // The folder replaced the one in this window; unlike "New", no further window was made.
  EXPECT_TRUE(main_->Windows().empty());

  QMenu& recent = main_->Recent1();
  // The menu is not popped up here, so the signal that precedes its opening is sent by hand; the
  // entries are read after it, when the list is up to date.
  emit recent.aboutToShow();
  const QStringList folders = Texts(recent.actions());
  // At least two and not exactly two: the settings belong to the whole run, so folders opened by
  // earlier tests may follow. The two newest are the ones pinned.
  ASSERT_GE(folders.size(), 2);
  // The entries show a folder without its closing slash, while the fixture's paths carry one, so
  // it is put back before comparing.
  EXPECT_EQ(folders[0].toStdString() + "/", secondDir);
  EXPECT_EQ(folders[1].toStdString() + "/", programDir_);
  recent.actions()[1]->trigger();
  EXPECT_EQ(Caption(*main_), "Project :" + programDir_);
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
}

TEST_F(EditorTest, SaveAndReindexFromTheMenuBar) {
  ShowLoaded();
  // Finds the menu bar's actions by object name, so these checks do not depend on captions or on
  // the order of the items.
  auto item = [&](const char* name) { return main_->menuBar()->findChild<QAction*>(name); };
  Cats().EditRecord();
  Cats().FieldNamed("name").SetTextValue("saved");
  Cats().PostRecord();
  item("Save1")->trigger();
  EXPECT_EQ(Cats().PendingChangeCount(), 0);
  // Saving leaves a second file beside the table, with a tilde in its extension, as well as the
  // new content in the table's own file; both are read from the disk, not from the window's
  // tables.
  EXPECT_FALSE(text::ReadWholeFile(programDir_ + "Categorymarks.~sml").empty());
  EXPECT_THAT(text::ReadWholeFile(programDir_ + "Categorymarks.sml"),
              ::testing::HasSubstr("saved"));

  item("Reindex1")->trigger();
  // Collects the ids over all categories, because the marks table shows just those of the current
  // category. A set is sorted, so its ends are the least and greatest id: {0, 1, 2} passes with 2
  // = 3 - 1, while {0, 2} fails because 2 is not 2 - 1.
  std::set<int> ids;
  for (int row = 0; row < Cats().ViewCount(); ++row) {
    PickCategory(*main_, row);
    for (int m = 0; m < Marks().ViewCount(); ++m) {
      ids.insert(Marks().FieldNamed("id").VariantIn(Marks().RowAt(m)).AsInteger());
    }
  }
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(*ids.begin(), 0);
  EXPECT_EQ(*ids.rbegin(), static_cast<int>(ids.size()) - 1);
  EXPECT_TRUE(dialogs_.errors.empty());
}

// Loads without showing the window, so the models must fill from the tables alone, with no
// painting or layout to prompt them.
TEST_F(EditorTest, LoadFillsBothGridsInViewOrder) {
  main_->Load1Click();
  EXPECT_TRUE(dialogs_.errors.empty());
  EXPECT_EQ(Caption(*main_), "Project :" + programDir_);
  TableModel& cats = main_->GrCats().Model();
  ASSERT_EQ(cats.rowCount(), 8);
  ASSERT_EQ(cats.rowCount(), Cats().ViewCount());
  const int catName = main_->GrCats().ColumnOf("name");
  for (int row = 0; row < cats.rowCount(); ++row) {
    // Model rows count from 0 and record numbers from 1. The same shift by one recurs wherever
    // RowNumber meets a grid row in these tests.
    EXPECT_EQ(cats.index(row, 0).data(TableModel::RowNumberRole).toInt(), row + 1);
    // The grid's model gives Unicode, the table gives bytes in its code page, so the table's side
    // is converted before the comparison.
    EXPECT_EQ(cats.index(row, catName).data().toString(),
              FromCodePage(Cats().FieldNamed("name").TextIn(Cats().RowAt(row))));
  }
  TableModel& marks = main_->GRMarks().Model();
  const int markName = main_->GRMarks().ColumnOf("name");
  int total = 0;
  for (int row = 0; row < cats.rowCount(); ++row) {
    // Moving the grid's current index moves the table's cursor, and the marks table then shows
    // that category's marks; both are checked for each category, and the total guards against a
    // loop that compared empty lists.
    PickCategory(*main_, row);
    EXPECT_EQ(Cats().RowNumber(), row + 1);
    ASSERT_EQ(marks.rowCount(), Marks().ViewCount());
    total += marks.rowCount();
    for (int m = 0; m < marks.rowCount(); ++m) {
      EXPECT_EQ(marks.index(m, 0).data(TableModel::RowNumberRole).toInt(), m + 1);
      EXPECT_EQ(marks.index(m, markName).data().toString(), FromCodePage(NameAt(m)));
    }
  }
  EXPECT_GT(total, 10);
}

TEST_F(EditorTest, EditingPostsOnRowChangeAndEscCancels) {
  ShowLoaded();
  // Two marks are needed: one to edit and one to move to, as it is the change of row that posts.
  CategoryWith(2);
  DataGrid& grid = main_->GRMarks();
  const int name = grid.ColumnOf("name");
  // Changes are counted from this figure, so the steps below read as +0 while editing, +1 after
  // the first post, still +1 after Esc and +2 after the typed value.
  const int pending = Marks().PendingChangeCount();
  const std::string second = NameAt(1);

  grid.setCurrentIndex(grid.Model().index(0, name));
  // Setting a value through the model puts the record into the Edit state but posts nothing. The
  // grid already shows the new text while the count of pending changes stands still.
  ASSERT_TRUE(grid.Model().setData(grid.Model().index(0, name), QString("Пристань"), Qt::EditRole));
  EXPECT_EQ(Marks().State(), TableState::Edit);
  EXPECT_EQ(Marks().PendingChangeCount(), pending);
  EXPECT_EQ(grid.Model().index(0, name).data().toString(), "Пристань");

  // Making another row current is what posts the edit. The stored name is then in the code page,
  // hence the conversion from the UTF-8 literal.
  grid.setCurrentIndex(grid.Model().index(1, name));
  EXPECT_EQ(Marks().State(), TableState::Browse);
  EXPECT_EQ(Marks().PendingChangeCount(), pending + 1);
  EXPECT_EQ(NameAt(0), text::Utf8ToCodePage("Пристань"));
  EXPECT_EQ(Marks().RowNumber(), 2);

  // The edit is begun on the second row and then dropped: Esc restores the old name and leaves the
  // count where the first post put it.
  grid.Model().setData(grid.Model().index(1, name), QString("dropped"), Qt::EditRole);
  QTest::keyClick(&grid, Qt::Key_Escape);
  EXPECT_EQ(Marks().State(), TableState::Browse);
  EXPECT_EQ(NameAt(1), second);
  EXPECT_EQ(Marks().PendingChangeCount(), pending + 1);

  // Typed into the cell editor, then a click on another row.
  QApplication::setActiveWindow(main_.get());
  grid.setFocus();
  grid.setCurrentIndex(grid.Model().index(1, name));
  // The first letter goes to the grid, which opens the editor with it; the rest go to the editor.
  // Sent the other way round there would be no editor to receive them, and the name would not come
  // out as "Typed".
  QTest::keyClick(&grid, 'T');
  ASSERT_TRUE(grid.Editing());
  QTest::keyClicks(QApplication::focusWidget(), "yped");
  // One click does three things in order: it closes the editor, posts the typed name to the second
  // row and makes the first row current.
  Click(grid, 0);
  EXPECT_FALSE(grid.Editing());
  EXPECT_EQ(Marks().State(), TableState::Browse);
  EXPECT_EQ(Marks().RowNumber(), 1);
  EXPECT_EQ(Marks().PendingChangeCount(), pending + 2);
  EXPECT_EQ(NameAt(1), "Typed");
  EXPECT_EQ(NameAt(0), text::Utf8ToCodePage("Пристань"));
  EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(EditorTest, InsertAndDownOnTheLastRowAddARow) {
  ShowLoaded();
  DataGrid& grid = main_->GrCats();
  const int rows = grid.Model().rowCount();
  QTest::keyClick(&grid, Qt::Key_Insert);
  EXPECT_EQ(Cats().State(), TableState::Insert);
  EXPECT_EQ(grid.Model().rowCount(), rows + 1);
  // A row still being inserted has no record number yet and reports -1. It sits at the top here
  // because a row is inserted before the current one, which is the first after loading.
  EXPECT_EQ(grid.Model().index(0, 0).data(TableModel::RowNumberRole).toInt(), -1);
  QTest::keyClick(&grid, Qt::Key_Escape);
  EXPECT_EQ(Cats().State(), TableState::Browse);
  EXPECT_EQ(grid.Model().rowCount(), rows);

  // Leaving an unchanged inserted row drops it and lands on the record clicked.
  const std::string third = Cats().FieldNamed("name").TextIn(Cats().RowAt(2));
  QTest::keyClick(&grid, Qt::Key_Insert);
  // With the new row at 0, the records 0, 1 and 2 are shown at grid rows 1, 2 and 3, so this
  // points at the third record. Leaving drops the untouched row, everything below moves up by one,
  // and the same record ends at row 2.
  grid.setCurrentIndex(grid.Model().index(3, 1));
  EXPECT_EQ(Cats().State(), TableState::Browse);
  EXPECT_EQ(grid.Model().rowCount(), rows);
  EXPECT_EQ(Cats().FieldNamed("name").TextValue(), third);
  EXPECT_EQ(grid.currentIndex().row(), 2);

  QApplication::setActiveWindow(main_.get());
  grid.setFocus();
  QTest::keyClick(&grid, Qt::Key_Insert);
  main_->GRMarks().setFocus();
  EXPECT_EQ(Cats().State(), TableState::Browse);  // left unchanged: dropped with the focus
  EXPECT_EQ(grid.Model().rowCount(), rows);

  grid.setCurrentIndex(grid.Model().index(rows - 1, 1));
  // Down on the last row appends instead of moving: the new row's index equals the old row count,
  // one past the former last row.
  QTest::keyClick(&grid, Qt::Key_Down);
  EXPECT_EQ(Cats().State(), TableState::Insert);
  EXPECT_EQ(grid.Model().CurrentRow(), rows);
  // Once a value has been set, the row counts as changed, so leaving it posts the record instead
  // of dropping it as above, and the view keeps rows + 1 records.
  grid.Model().setData(grid.Model().index(rows, grid.ColumnOf("name")), QString("Новая"),
                       Qt::EditRole);
  grid.setCurrentIndex(grid.Model().index(0, 1));
  EXPECT_EQ(Cats().State(), TableState::Browse);
  EXPECT_EQ(Cats().ViewCount(), rows + 1);
  EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(EditorTest, ClosingTheMainWindowAsksEveryWindowWithChanges) {
  ShowLoaded();
  // Each New1Click takes one folder from the queue, so one is pushed before each call. All three
  // windows hold the same folder, each with tables and pending changes of its own.
  dialogs_.prompter.directories.push_back(programDir_);
  TfrmMain* other = main_->New1Click();
  dialogs_.prompter.directories.push_back(programDir_);
  TfrmMain* unchanged = main_->New1Click();
  TRecordTable& otherCats = other->Catalogue().CDCats();
  otherCats.EditRecord();
  otherCats.FieldNamed("name").SetTextValue("changed");
  otherCats.PostRecord();

  Cats().EditRecord();
  Cats().FieldNamed("name").SetTextValue("changed");
  Cats().PostRecord();
  const std::string question = "Have changes...|Save Changes?";
  // Cancel in the other window keeps the program running, every window as it was.
  dialogs_.prompter.answers = {catalogue::Answer::No, catalogue::Answer::Cancel};
  EXPECT_FALSE(main_->close());
  EXPECT_EQ(dialogs_.prompter.questions, (std::vector<std::string>{question, question}));
  EXPECT_TRUE(main_->isVisible());
  EXPECT_TRUE(other->isVisible());
  EXPECT_TRUE(unchanged->isVisible());
  EXPECT_EQ(Cats().PendingChangeCount(), 1);
  EXPECT_EQ(otherCats.PendingChangeCount(), 1);

  dialogs_.prompter.answers = {catalogue::Answer::No, catalogue::Answer::No};
  EXPECT_TRUE(main_->close());
  // Two questions from the refused attempt and two from this one. The third window has no changes
  // and would have made it six had it asked.
  EXPECT_EQ(dialogs_.prompter.questions.size(), 4u);  // the unchanged window asks nothing
  EXPECT_FALSE(other->isVisible());
  EXPECT_FALSE(unchanged->isVisible());
}

// Each window's close question and the folder picker of "New" sit over their own window; a
// question names the folder it is about.
TEST_F(EditorTest, QuestionsSitOverTheirWindowAndNameItsFolder) {
  ShowLoaded();
  QTemporaryDir second;
  const std::string secondDir = second.path().toStdString() + "/";
  const std::string make = std::string("'") + ORVENNA_MAKE_SAMPLE + "' '" + secondDir + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  dialogs_.prompter.directories.push_back(secondDir);
  TfrmMain* other = main_->New1Click();
  // The picker was recorded over the new window, so that window already exists when the folder is
  // asked for.
  EXPECT_EQ(dialogs_.directoryWindows, std::vector<QWidget*>{other});
  // Activation arrives through the window system, so the test waits for it, for up to ten seconds,
  // instead of looking once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == other; }, 10000));
  // A change in each window makes both ask, so the recorded windows and folders can be compared
  // pair by pair; the folders differ, or a question naming the wrong one would go unnoticed.
  for (TRecordTable* cats : {&Cats(), &other->Catalogue().CDCats()}) {
    cats->EditRecord();
    cats->FieldNamed("name").SetTextValue("changed");
    cats->PostRecord();
  }
  dialogs_.prompter.answers = {catalogue::Answer::No, catalogue::Answer::Cancel};
  EXPECT_FALSE(main_->close());
  EXPECT_EQ(dialogs_.questionWindows, (std::vector<QWidget*>{main_.get(), other}));
  EXPECT_EQ(dialogs_.questionFolders, (std::vector<std::string>{programDir_, secondDir}));
}

TEST_F(EditorTest, ClosingCompletesTheTypedValueAndAsksAboutIt) {
  ShowLoaded();
  DataGrid& grid = main_->GrCats();
  QApplication::setActiveWindow(main_.get());
  grid.setFocus();
  grid.setCurrentIndex(grid.Model().index(0, grid.ColumnOf("name")));
  // The value is left in the open editor, neither posted nor confirmed. Closing has to complete it
  // before counting changes; otherwise the window would find nothing to ask about and the typing
  // would be lost.
  QTest::keyClick(&grid, 'T');
  ASSERT_TRUE(grid.Editing());
  QTest::keyClicks(QApplication::focusWidget(), "yped");
  dialogs_.prompter.answers = {catalogue::Answer::Cancel};
  EXPECT_FALSE(main_->close());
  EXPECT_EQ(dialogs_.prompter.questions, std::vector<std::string>{"Have changes...|Save Changes?"});
  EXPECT_EQ(Cats().FieldNamed("name").TextValue(), "Typed");
  // Cancel keeps the window open but does not undo the post: the typed name is now an ordinary
  // pending change.
  EXPECT_EQ(Cats().PendingChangeCount(), 1);
  EXPECT_TRUE(main_->isVisible());
}

TEST_F(EditorTest, LoadAsksTheCloseQuestionOverPendingChanges) {
  ShowLoaded();
  Cats().EditRecord();
  Cats().FieldNamed("name").SetTextValue("changed");
  Cats().PostRecord();
  // Cancel must leave the edited record alone, whereas "No" below lets the load go ahead and read
  // the tables from the disk again, which brings back the old name and clears the count.
  dialogs_.prompter.answers = {catalogue::Answer::Cancel};
  main_->Load1Click();
  EXPECT_EQ(dialogs_.prompter.questions, std::vector<std::string>{"Have changes...|Save Changes?"});
  EXPECT_EQ(Cats().FieldNamed("name").TextValue(), "changed");
  EXPECT_EQ(Cats().PendingChangeCount(), 1);
  dialogs_.prompter.answers = {catalogue::Answer::No};
  main_->Load1Click();
  EXPECT_EQ(Cats().PendingChangeCount(), 0);
  EXPECT_NE(Cats().FieldNamed("name").TextValue(), "changed");
}

TEST_F(EditorTest, ARenumberingMarksTheWindowChangedAndTheCloseQuestionAsks) {
  ShowLoaded();
  EXPECT_FALSE(main_->isWindowModified());
  // Renumbering edits no field by hand, but it still has to count as a change, for the title's
  // mark as well as for the close question.
  main_->Reindex1Click();
  EXPECT_TRUE(main_->isWindowModified());
  dialogs_.prompter.answers = {catalogue::Answer::Cancel};
  EXPECT_FALSE(main_->close());
  EXPECT_EQ(dialogs_.prompter.questions.size(), 1u);
}

TEST_F(EditorTest, ARightClickMakesTheRowCurrentBeforeTheMenu) {
  ShowLoaded();
  // CategoryWith leaves the category it found current, so a different row is chosen as the one to
  // click; clicking the current row would prove nothing.
  const int source = CategoryWith(3);
  DataGrid& cats = main_->GrCats();
  const int other = source == 0 ? 1 : 0;
  const QRect cell = cats.visualRect(cats.Model().index(other, cats.ColumnOf("name")));
  auto rightClick = [](DataGrid& grid, const QRect& rect) {
    // Should a menu open, it closes again.
    QTimer::singleShot(0, [] {
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    QTest::mousePress(grid.viewport(), Qt::RightButton, Qt::NoModifier, rect.center());
    QTest::mouseRelease(grid.viewport(), Qt::RightButton, Qt::NoModifier, rect.center());
  };
  rightClick(cats, cell);
  EXPECT_EQ(cats.Model().CurrentRow(), other);

  // The right click above changed the category, so one with three marks has to be made current
  // again before the marks are clicked.
  CategoryWith(3);
  DataGrid& marks = main_->GRMarks();
  Click(marks, 0);
  Click(marks, 1, Qt::ControlModifier);
  const QRect mark = marks.visualRect(marks.Model().index(2, marks.ColumnOf("name")));
  rightClick(marks, mark);
  EXPECT_EQ(marks.Model().CurrentRow(), 2);
  // Rows 0 and 1 were selected and the click fell on row 2, outside the selection, so the
  // selection is replaced by that one row.
  EXPECT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), 1);  // what the menu exports
  const QRect first = marks.visualRect(marks.Model().index(0, marks.ColumnOf("name")));
  // Adds row 0 to the selected row 2. The right click then lands inside the selection and must
  // leave both rows selected, so that a menu command can act on several marks.
  Click(marks, 0, Qt::ControlModifier);
  rightClick(marks, first);
  EXPECT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), 2);  // clicked inside it
}

TEST_F(EditorTest, ADropFromAnotherWindowLandsOnTheRowPointedAtAndClearsTheDropRow) {
  ShowLoaded();
  CategoryWith(1);
  Click(main_->GRMarks(), 0);
  const std::string name = NameAt(0);
  dialogs_.prompter.directories.push_back(programDir_);
  TfrmMain* other = main_->New1Click();
  DataGrid& cats = other->GrCats();
  TRecordTable& otherCats = other->Catalogue().CDCats();
  const int target = otherCats.ViewCount() - 1;  // the last category
  // The id is kept as well as the row, because the category inserted next shifts the rows and the
  // row number alone would no longer lead to the target.
  const std::string targetId = otherCats.FieldNamed("id").TextIn(otherCats.RowAt(target));
  // A new category being typed in at the top of the other window.
  cats.setFocus();
  cats.setCurrentIndex(cats.Model().index(0, cats.ColumnOf("name")));
  QTest::keyClick(&cats, Qt::Key_Insert);
  ASSERT_EQ(otherCats.State(), TableState::Insert);
  // Giving the row a value keeps it from being dropped as untouched when the insert ends, so the
  // drop has to deal with a record that is really being added.
  cats.Model().setData(cats.Model().index(0, cats.ColumnOf("name")), QString("New"), Qt::EditRole);

  auto cellOf = [&](int row) { return cats.visualRect(cats.Model().index(row, 1)); };
  std::unique_ptr<QMimeData> data(main_->MarksDragData());
  // The three numberings differ here: with eight categories the last has view row 7, the grid
  // shows it at row 8 below the inserted one, and DropRow, counting from 1, reports 9.
  const int gridRow = target + 1;  // below the row being inserted
  // A drag is played by sending its events to the viewport by hand, in the order Qt delivers them:
  // enter, move, drop. The mime data stays owned by the test throughout.
  QDragMoveEvent enter(cellOf(gridRow).center(), Qt::CopyAction, data.get(), Qt::LeftButton,
                       Qt::NoModifier, QEvent::DragEnter);
  QApplication::sendEvent(cats.viewport(), &enter);
  QDragMoveEvent move(cellOf(gridRow).center(), Qt::CopyAction, data.get(), Qt::LeftButton,
                      Qt::NoModifier, QEvent::DragMove);
  QApplication::sendEvent(cats.viewport(), &move);
  EXPECT_EQ(other->DropRow(), gridRow + 1);
  QDropEvent drop(QPointF(cellOf(gridRow).center()), Qt::CopyAction, data.get(), Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(cats.viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  // The drop ends the insert and clears the marked row by itself. The button went down in the
  // source window, so this window gets no release that could clear it.
  EXPECT_EQ(other->DropRow(), -1);
  EXPECT_EQ(otherCats.State(), TableState::Browse);

  TRecordTable& otherMarks = other->Catalogue().CDMarks();
  // Looked up by id, since the row positions changed when the insert ended. One pending mark is
  // then the copy, and its name shows that it landed in the category pointed at.
  other->Catalogue().SelectCategoryById(std::stoi(targetId));
  bool copied = false;
  for (int i = 0; i < otherMarks.ViewCount(); ++i) {
    if (otherMarks.FieldNamed("name").TextIn(otherMarks.RowAt(i)) == name) copied = true;
  }
  EXPECT_TRUE(copied) << "not in category " << targetId;
  EXPECT_EQ(otherMarks.PendingChangeCount(), 1);
}

TEST_F(EditorTest, CtrlDeleteAsksForOneOrForAllSelected) {
  ShowLoaded();
  CategoryWith(4);
  DataGrid& grid = main_->GRMarks();
  const int rows = Marks().ViewCount();
  const std::string kept = NameAt(3);
  Click(grid, 0);
  Click(grid, 1, Qt::ControlModifier);
  Click(grid, 2, Qt::ControlModifier);
  Click(grid, 3, Qt::ControlModifier);
  // A second Ctrl+click on the same row takes it out of the selection but leaves it current, so
  // the deletion below must go by the selection and not by the cursor.
  Click(grid, 3, Qt::ControlModifier);  // toggled off again
  EXPECT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), 3);
  EXPECT_TRUE(grid.Model().index(1, 0).data(TableModel::SelectedRole).toBool());
  EXPECT_FALSE(grid.Model().index(3, 0).data(TableModel::SelectedRole).toBool());

  // The first question, about three records, is accepted and the second, about one, is refused.
  // The view therefore loses three rows once, and the mark that was toggled off becomes the first.
  dialogs_.confirmAnswers = {true, false};
  QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Marks().ViewCount(), rows - 3);
  EXPECT_EQ(NameAt(0), kept);

  Click(grid, 0);
  QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(dialogs_.confirmations,
            (std::vector<std::string>{"Delete all selected records?", "Delete record?"}));
  EXPECT_EQ(Marks().ViewCount(), rows - 3);
}

TEST_F(EditorTest, ShiftExtendsAndPlainKeysClearTheSelection) {
  ShowLoaded();
  CategoryWith(4);
  DataGrid& grid = main_->GRMarks();
  recordset::TBookmarkList& selection = main_->Catalogue().MarksSelection();
  Click(grid, 0);
  // Starting from row 0, two steps select rows 0, 1 and 2 and bring the cursor to record 3. The
  // plain Down afterwards moves on to record 4 and empties the selection.
  QTest::keyClick(&grid, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&grid, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(selection.SelectedCount(), 3);
  EXPECT_EQ(Marks().RowNumber(), 3);
  QTest::keyClick(&grid, Qt::Key_Down);
  EXPECT_EQ(selection.SelectedCount(), 0);
  EXPECT_EQ(Marks().RowNumber(), 4);
}

TEST_F(EditorTest, ContextMenuExportsWriteWhatTheCoreWrites) {
  ShowLoaded();
  const int category = CategoryWith(3);
  DataGrid& grid = main_->GRMarks();
  Click(grid, 0);
  Click(grid, 2, Qt::ControlModifier);
  const std::string editorKml = programDir_ + "editor.kml";
  const std::string editorWpt = programDir_ + "editor.wpt";
  dialogs_.prompter.fileNames = {editorKml, editorWpt};
  // Position 0 in the marks menu is KML for the selected marks; position 1 in the categories menu
  // is WPT for the whole category. The file names are handed out in the same order.
  main_->PopupMarks().actions()[0]->trigger();
  main_->PopupCats().actions()[1]->trigger();
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();

  testsupport::ScriptedPrompter prompter;
  // A second catalogue reads the same folder without any window, to give the files to compare
  // with. It repeats the steps made in the grid: the same category, then the first and third marks
  // selected.
  catalogue::CatalogueWindow core(prompter, programDir_);
  core.OpenProject(programDir_);
  core.CDCats().MoveRows(category);
  core.CDMarks().MoveFirst();
  core.MarksSelection().SetCurrentSelected(true);
  // The move is relative: two on from the first mark reaches the third, the one Ctrl-clicked as
  // row 2 above.
  core.CDMarks().MoveRows(2);
  core.MarksSelection().SetCurrentSelected(true);
  prompter.fileNames = {programDir_ + "core.kml", programDir_ + "core.wpt"};
  core.Exporter().Export(catalogue::ExportScope::Selection, catalogue::FormatId::Kml);
  core.Exporter().Export(catalogue::ExportScope::Category, catalogue::FormatId::Wpt);

  EXPECT_FALSE(text::ReadWholeFile(editorKml).empty());
  EXPECT_EQ(text::ReadWholeFile(editorKml), text::ReadWholeFile(programDir_ + "core.kml"));
  EXPECT_EQ(text::ReadWholeFile(editorWpt), text::ReadWholeFile(programDir_ + "core.wpt"));
  EXPECT_EQ(dialogs_.prompter.messages, prompter.messages);
}

TEST_F(EditorTest, RowsAreTintedByRowNumberAndFlagsDrawnAsCheckBoxes) {
  ShowLoaded();
  CategoryWith(4);
  DataGrid& grid = main_->GRMarks();
  Click(grid, 3);
  const QImage image = grid.viewport()->grab().toImage();
  const QPalette palette = grid.palette();
  // Reads one pixel just inside a cell's top left corner, where the background is expected rather
  // than the text; the flag columns are read at the corner itself.
  auto pixel = [&](int row, const char* field, int dx = 4, int dy = 2) {
    const QRect cell = grid.visualRect(grid.Model().index(row, grid.ColumnOf(field)));
    return image.pixelColor(cell.left() + dx, cell.top() + dy);
  };
  EXPECT_EQ(pixel(0, "scale1"), palette.color(QPalette::Base));
  // The tint goes by the record number, which starts at 1: grid row 1 is record 2 and is tinted,
  // rows 0 and 2 are records 1 and 3 and stay plain.
  EXPECT_EQ(pixel(1, "scale1"), kEvenRowTint);
  EXPECT_EQ(pixel(2, "scale1"), palette.color(QPalette::Base));
  EXPECT_EQ(pixel(3, "scale1"), palette.color(QPalette::Highlight));  // selected, not tinted
  // A flag's cell has the button colour where an ordinary cell has the base colour, but the even
  // rows' tint and the highlight take precedence over it.
  EXPECT_EQ(pixel(0, "visible", 0, 0), palette.color(QPalette::Button));
  EXPECT_EQ(pixel(1, "visible", 0, 0), kEvenRowTint);
  EXPECT_EQ(pixel(3, "visible", 0, 0), palette.color(QPalette::Highlight));
}

// A row counts as shown when the centre of its scale1 cell lies in the viewport. Rows scrolled
// away have no pixels in a picture of the viewport, so the helpers below leave them out of both
// lists they compare.
bool RowShown(const DataGrid& grid, int row) {
  const QRect cell = grid.visualRect(grid.Model().index(row, grid.ColumnOf("scale1")));
  return cell.isValid() && grid.viewport()->rect().contains(cell.center());
}
// The rows shown with the highlight in a marks grid, and whether its current cell is framed.
struct Highlighted {
  std::vector<int> rows;
  bool currentFramed = false;
};
// Judges by the painted picture, not by the model: pending paints are handled first, then the
// centre of each shown row's scale1 cell is compared with the highlight colour.
Highlighted HighlightedRows(DataGrid& grid) {
  QApplication::processEvents();
  const QImage image = grid.viewport()->grab().toImage();
  const QColor highlight = grid.palette().color(QPalette::Highlight);
  Highlighted shown;
  const int column = grid.ColumnOf("scale1");
  for (int row = 0; row < grid.Model().rowCount(); ++row) {
    const QRect cell = grid.visualRect(grid.Model().index(row, column));
    if (RowShown(grid, row) && image.pixelColor(cell.center()) == highlight)
      shown.rows.push_back(row);
  }
  const QRect current = grid.visualRect(grid.currentIndex());
  // Two opposite corners in the highlight colour count as a frame. A wholly highlighted cell
  // passes too, so this tells whether the current cell stands out; the list of rows tells whether
  // it is filled.
  shown.currentFramed = current.isValid() && image.pixelColor(current.topLeft()) == highlight &&
                        image.pixelColor(current.bottomRight()) == highlight;
  return shown;
}
// The selected rows shown.
std::vector<int> SelectedRows(DataGrid& grid) {
  std::vector<int> rows;
  for (int row = 0; row < grid.Model().rowCount(); ++row) {
    if (RowShown(grid, row) && grid.Model().index(row, 0).data(TableModel::SelectedRole).toBool())
      rows.push_back(row);
  }
  return rows;
}

// What looks selected is what Ctrl+Delete deletes: a click on a column title or a drop from
// another window leaves the current cell framed, not highlighted.
TEST_F(EditorTest, OnlySelectedRowsLookSelectedAndTheCurrentCellIsFramed) {
  ShowLoaded();
  CategoryWith(4);
  DataGrid& grid = main_->GRMarks();
  Click(grid, 1);
  Click(grid, 3, Qt::ControlModifier);
  QHeaderView& titles = *grid.horizontalHeader();
  const int scale1 = grid.ColumnOf("scale1");
  // Clicks the title's own section, a little in from its left edge; the position comes from the
  // header because the columns' widths depend on the font.
  QTest::mouseClick(titles.viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(titles.sectionViewportPosition(scale1) + 4, titles.height() / 2));
  ASSERT_EQ(SelectedRows(grid), (std::vector<int>{1, 3}));
  EXPECT_EQ(grid.Model().CurrentRow(), 3);  // a title click leaves the cursor where it was
  Highlighted shown = HighlightedRows(grid);
  EXPECT_EQ(shown.rows, SelectedRows(grid));
  EXPECT_TRUE(shown.currentFramed);
  QTest::keyClick(&grid, Qt::Key_Down);  // to a row of its own, the selection cleared
  shown = HighlightedRows(grid);
  EXPECT_TRUE(shown.rows.empty());
  EXPECT_TRUE(shown.currentFramed);

  dialogs_.prompter.directories.push_back(programDir_);
  TfrmMain* other = main_->New1Click();
  PickCategory(*other, 0);
  Click(other->GRMarks(), 0);
  Click(main_->GRMarks(), 0);
  Click(main_->GRMarks(), 2, Qt::ControlModifier);
  // Called on the target window with the source window as its argument; the row counts from 1, so
  // this is the first category. Both grids are checked afterwards, as the drop touches the marks
  // of the two windows.
  other->GrCatsDragDrop(*main_, 1);
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  for (TfrmMain* window : {main_.get(), other}) {
    SCOPED_TRACE(window == other ? "the target" : "the source");
    DataGrid& marks = window->GRMarks();
    EXPECT_EQ(HighlightedRows(marks).rows, SelectedRows(marks));
  }
}

TEST_F(EditorTest, MarksWithoutPointsAreListedInOneMessage) {
  ShowLoaded();
  std::vector<std::string> skipped;
  int row = 0;
  // Stops at the first category that holds marks without points. The condition is tested before
  // another category is picked, so the one found stays current and is the one exported.
  for (; row < Cats().ViewCount() && skipped.empty(); ++row) {
    PickCategory(*main_, row);
    for (int m = 0; m < Marks().ViewCount(); ++m) {
      if (Marks().FieldNamed("lonlatarr").VariantIn(Marks().RowAt(m)).AsString().empty()) {
        skipped.push_back(text::CodePageToUtf8(NameAt(m)));
      }
    }
  }
  ASSERT_FALSE(skipped.empty());
  dialogs_.prompter.fileNames = {programDir_ + "out.kml"};
  main_->PopupCats().actions()[0]->trigger();
  ASSERT_EQ(dialogs_.prompter.messages.size(), 1u);
  for (const std::string& name : skipped) {
    // The line break before the name pins it to the start of a line of its own, and the single
    // message above shows that the marks are not reported one by one.
    EXPECT_THAT(dialogs_.prompter.messages[0], ::testing::HasSubstr("\n" + name));
  }
}

TEST_F(EditorTest, MarksOffTheEarthAreReportedApartFromMarksWithoutPoints) {
  ShowLoaded();
  // A category of three marks or more, each with points.
  auto allHavePoints = [&] {
    for (int m = 0; m < Marks().ViewCount(); ++m) {
      if (Marks().FieldNamed("lonlatarr").VariantIn(Marks().RowAt(m)).AsString().empty()) {
        return false;
      }
    }
    return Marks().ViewCount() >= 3;
  };
  int category = 0;
  // The category is picked before each test, as the check reads the marks now in view. The body
  // raises the number and fails the test when no category is left, so the loop cannot run past the
  // last row.
  for (PickCategory(*main_, category); !allHavePoints(); PickCategory(*main_, category)) {
    ASSERT_LT(++category, Cats().ViewCount());
  }
  // The first two marks moved off the earth, as a damaged file may hold them.
  const std::string far =
      exchange::testing::Blob({exchange::testing::Pt(1, 2), exchange::testing::Pt(190, 2)});
  std::vector<std::string> moved;
  for (int row = 0; row < 2; ++row) {
    // The click makes the row current, and EditRecord works on the current record. The points
    // given hold one valid place and one with 190, which is beyond both limits, so a single bad
    // point is enough to leave the whole mark out.
    Click(main_->GRMarks(), row);
    moved.push_back(text::CodePageToUtf8(NameAt(row)));
    Marks().EditRecord();
    Marks().FieldNamed("lonlatarr").SetTextValue(far);
    Marks().PostRecord();
  }
  const int total = Marks().ViewCount();
  const std::string file = programDir_ + "far.kml";
  dialogs_.prompter.fileNames = {file};
  main_->PopupCats().actions()[0]->trigger();
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  // With five marks in the category this reads "3 marks, 2 skipped": the count written excludes
  // the two moved marks.
  EXPECT_THAT(main_->statusBar()->currentMessage().toStdString(),
              ::testing::StartsWith("Wrote " + file + ": " + std::to_string(total - 2) +
                                    " marks, 2 skipped (off the earth)"));
  ASSERT_EQ(dialogs_.prompter.messages.size(), 1u);
  const std::string& message = dialogs_.prompter.messages[0];
  EXPECT_THAT(message, ::testing::StartsWith("These marks have coordinates that are not finite "
                                             "or lie outside latitude -90..90, longitude "
                                             "-180..180 and were not exported:\n" +
                                             moved[0] + "\n" + moved[1]));
  // The marks do have points, so they must not also be listed in the other report, about marks
  // without any.
  EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr("no points")));
}

TEST_F(EditorTest, DraggingTwoMarksOntoACategoryMovesThem) {
  ShowLoaded();
  const int source = CategoryWith(3);
  const int target = source == 0 ? 1 : 0;
  DataGrid& grid = main_->GRMarks();
  const int rows = Marks().ViewCount();
  const std::set<std::string> moved{NameAt(0), NameAt(2)};
  Click(grid, 0);
  Click(grid, 2, Qt::ControlModifier);
  const int pending = Marks().PendingChangeCount();

  // The drop row counts from 1, hence target + 1. Source and target are the same window, which
  // makes this a move; between two windows the same call copies.
  main_->GrCatsDragDrop(*main_, target + 1);
  EXPECT_TRUE(dialogs_.errors.empty());
  // The drop must not follow the marks: the source category stays current in both the table and
  // the grid, with two marks fewer and one pending change for each mark moved.
  EXPECT_EQ(Cats().RowNumber(), source + 1);
  EXPECT_EQ(main_->GrCats().Model().CurrentRow(), source);
  EXPECT_EQ(Marks().ViewCount(), rows - 2);
  EXPECT_EQ(grid.Model().rowCount(), rows - 2);
  EXPECT_EQ(Marks().PendingChangeCount(), pending + 2);

  PickCategory(*main_, target);
  std::set<std::string> names;
  for (int m = 0; m < Marks().ViewCount(); ++m) names.insert(NameAt(m));
  for (const std::string& name : moved) EXPECT_EQ(names.count(name), 1u) << name;
}

// The marks grid's menu: Delete and Select All as their keys do, Move to Category as a drop
// on the category does, Show on Map with the panel shown.
TEST_F(EditorTest, TheMarksMenuDeletesSelectsMovesAndShowsOnTheMap) {
  ShowLoaded();
  const int source = CategoryWith(4);
  const int target = source == 0 ? 1 : 0;
  DataGrid& grid = main_->GRMarks();
  QMenu& menu = main_->PopupMarks();
  // Looks a command up by object name and requires it to be enabled when it is used. It uses
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
  // that returns the action.
  auto command = [&](const char* name) {
    QAction* action = menu.findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    EXPECT_TRUE(action && action->isEnabled()) << name;
    return action;
  };
  const int rows = Marks().ViewCount();
  command("mnSelectAllMarks")->trigger();
  EXPECT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), rows);

  // Narrows "all selected" to one row again, so the question is the one about a single record and
  // a single mark goes.
  Click(grid, 0);
  dialogs_.confirmAnswers = {true};
  command("mnDeleteMarks")->trigger();
  EXPECT_EQ(dialogs_.confirmations, std::vector<std::string>{"Delete record?"});
  EXPECT_EQ(Marks().ViewCount(), rows - 1);

  // The category began with at least four marks and has lost one, so row 2 still exists.
  const std::set<std::string> moved{NameAt(0), NameAt(2)};
  Click(grid, 0);
  Click(grid, 2, Qt::ControlModifier);
  QMenu* move = menu.findChild<QMenu*>("PopupMoveToCategory");
  ASSERT_NE(move, nullptr);
  // The submenu is not opened here, so its signal is sent by hand to have the categories listed
  // before they are counted and picked by row.
  emit move->aboutToShow();
  ASSERT_EQ(move->actions().size(), Cats().ViewCount());
  // An & in a category's name is doubled in the caption, so that it shows as itself and does not
  // become a mnemonic; the test folds it back before comparing.
  EXPECT_EQ(move->actions()[target]->text().replace("&&", "&").toStdString(),  // no mnemonic
            text::CodePageToUtf8(Cats().FieldNamed("name").TextIn(Cats().RowAt(target))));
  move->actions()[target]->trigger();
  // One mark deleted and two moved away make three fewer than at the start.
  EXPECT_EQ(Marks().ViewCount(), rows - 3);
  EXPECT_EQ(main_->GrCats().Model().CurrentRow(), source);
  PickCategory(*main_, target);
  std::set<std::string> names;
  for (int m = 0; m < Marks().ViewCount(); ++m) names.insert(NameAt(m));
  for (const std::string& name : moved) EXPECT_EQ(names.count(name), 1u) << name;

  command("mnShowOnMap")->trigger();
  EXPECT_TRUE(main_->MapShown());
  EXPECT_FALSE(main_->pnlGoogle().isHidden());
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
}

TEST_F(EditorTest, DragOverMarksTheRowUnderThePointerAndDropMoves) {
  ShowLoaded();
  const int source = CategoryWith(2);
  const int target = source == 0 ? 1 : 0;
  Click(main_->GRMarks(), 0);
  const int rows = Marks().ViewCount();
  DataGrid& cats = main_->GrCats();
  auto cellOf = [&](int row) { return cats.visualRect(cats.Model().index(row, 1)); };
  std::unique_ptr<QMimeData> marks(main_->MarksDragData());
  QMimeData other;
  other.setText("not marks");

  // Sends one drag event at the middle of a category's cell and tells whether the window accepted
  // it. Foreign data must be refused on entering and must leave no row marked.
  auto send = [&](QEvent::Type type, const QMimeData* data, int row) {
    QDragMoveEvent e(cellOf(row).center(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier,
                     type);
    QApplication::sendEvent(cats.viewport(), &e);
    return e.isAccepted();
  };
  EXPECT_FALSE(send(QEvent::DragEnter, &other, target));
  EXPECT_EQ(main_->DropRow(), -1);  // as the click in the marks grid left it
  EXPECT_TRUE(send(QEvent::DragEnter, marks.get(), target));
  EXPECT_TRUE(send(QEvent::DragMove, marks.get(), target));
  EXPECT_EQ(main_->DropRow(), target + 1);
  const QImage image = cats.viewport()->grab().toImage();
  EXPECT_EQ(image.pixelColor(cellOf(target).left() + 4, cellOf(target).top() + 2), kDropRowBrush);
  EXPECT_EQ(image.pixelColor(cellOf(source).left() + 4, cellOf(source).top() + 2),
            cats.palette().color(QPalette::Highlight));  // the current cell keeps its colours

  QDropEvent drop(QPointF(cellOf(target).center()), Qt::MoveAction, marks.get(), Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(cats.viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(Marks().ViewCount(), rows - 1);
  EXPECT_EQ(Cats().RowNumber(), source + 1);
  // After a drop within one window the row stays marked until the button's release reaches the
  // marks grid, where the drag began. A drop from another window clears it at once, as tested
  // above.
  EXPECT_EQ(main_->DropRow(), target + 1);  // until the marks grid's button goes up
  QTest::mouseRelease(main_->GRMarks().viewport(), Qt::LeftButton);
  EXPECT_EQ(main_->DropRow(), -1);

  // Marks the row again, so that the leave event has something to clear.
  send(QEvent::DragMove, marks.get(), target);
  QDragLeaveEvent leave;
  QApplication::sendEvent(cats.viewport(), &leave);
  EXPECT_EQ(main_->DropRow(), -1);
}

TEST_F(EditorTest, DraggingBetweenWindowsCopiesWithNewIds) {
  ShowLoaded();
  dialogs_.prompter.directories.push_back(programDir_);
  TfrmMain* other = main_->New1Click();
  CategoryWith(1);
  Click(main_->GRMarks(), 0);
  const marks::MarkValues original = main_->Catalogue().ReadCurrentMark();
  const std::string originalId = Marks().FieldNamed("id").TextValue();

  TRecordTable& otherCats = other->Catalogue().CDCats();
  TRecordTable& otherMarks = other->Catalogue().CDMarks();
  // The number of categories is also the last one's row when counting from 1; picking it in the
  // grid below takes one less.
  const int dropRow = otherCats.ViewCount();  // the last category
  other->GrCatsDragDrop(*main_, dropRow);
  EXPECT_TRUE(dialogs_.errors.empty());
  // The drop leaves the target window on its first category and the source without changes: this
  // was a copy, not a move.
  EXPECT_EQ(otherCats.RowNumber(), 1);
  EXPECT_EQ(Marks().PendingChangeCount(), 0);

  PickCategory(*other, dropRow - 1);
  otherMarks.MoveFirst();
  otherMarks.MoveRows(otherMarks.ViewCount());
  bool found = false;
  for (otherMarks.MoveFirst(); !otherMarks.AtEnd(); otherMarks.MoveNext()) {
    // Both windows loaded the same folder, so the original mark may itself be in the category
    // searched. Skipping its id means that what is found can only be a record with a new one.
    if (otherMarks.FieldNamed("id").TextValue() == originalId) continue;
    const marks::MarkValues copy = other->Catalogue().ReadCurrentMark();
    if (copy.name != original.name || copy.description != original.description) continue;
    found = true;
    EXPECT_EQ(copy.iconName, original.iconName);
    EXPECT_EQ(copy.points.size(), original.points.size());
    EXPECT_EQ(otherMarks.FieldNamed("categoryid").TextValue(),
              otherCats.FieldNamed("id").TextValue());
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(otherMarks.PendingChangeCount(), 1);
}

TEST_F(EditorTest, FailuresGoToTheErrorBoxWithAFullStop) {
  QTemporaryDir empty;
  // A window of its own on an empty folder, sharing the fixture's dialogs, so its error lands in
  // the same list.
  TfrmMain window(dialogs_, empty.path().toStdString() + "/");
  window.Load1Click();
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_THAT(dialogs_.errors[0], ::testing::StartsWith("Cannot open file"));
  EXPECT_EQ(dialogs_.errors[0].back(), '.');
  EXPECT_EQ(Caption(window), "Edit Marks");  // a failed open keeps the window as it was
}

// A broken table file: its message as it is, the file's full path on a line of its own.
TEST_F(EditorTest, TheErrorBoxOfABrokenCatalogueNamesTheFile) {
  for (const char* file : {"marks.sml", "Categorymarks.sml"}) {
    SCOPED_TRACE(file);
    dialogs_.errors.clear();
    const std::string path = programDir_ + file;
    const std::string saved = text::ReadWholeFile(path);
    // Cuts the file off in the middle of a tag. One table is broken at a time and put back at the
    // end of the round, so the second round cannot fail on account of the first file.
    text::WriteFileAtomically(path, "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET");
    main_->Load1Click();
    ASSERT_EQ(dialogs_.errors.size(), 1u);
    const std::string& shown = dialogs_.errors[0];
    const size_t line = shown.rfind('\n');
    ASSERT_NE(line, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(line + 1), path);
    EXPECT_EQ(shown[line - 1], '.');
    // The first place the path is found must be the start of the last line, so it cannot also
    // stand earlier in the message.
    EXPECT_EQ(shown.find(path), line + 1) << "named once";
    text::WriteFileAtomically(path, saved);
  }
}

TEST_F(EditorTest, MapPageOnlyWhileThePanelIsShown) {
  ShowLoaded();
  // With the panel hidden a double click on a mark must not start the browser. The pages below are
  // built as text, which needs no browser either.
  main_->GRMarksDblClick();
  EXPECT_EQ(main_->ie(), nullptr);

  bool withPoints = false, withoutPoints = false;
  for (int row = 0; row < Cats().ViewCount(); ++row) {
    PickCategory(*main_, row);
    for (Marks().MoveFirst(); !Marks().AtEnd(); Marks().MoveNext()) {
      const marks::MarkValues mark = main_->Catalogue().ReadCurrentMark();
      const std::optional<std::string> page = main_->Map().ClassicPage();
      // A mark without points has no place to centre on and yields no page at all, rather than one
      // at a made-up position.
      if (mark.points.empty()) {
        EXPECT_FALSE(page.has_value());
        withoutPoints = true;
        continue;
      }
      ASSERT_TRUE(page.has_value());
      // Latitude comes before longitude, both with six decimals: a first point at 55.5, 37.25 has
      // to appear as "ll=55.500000,37.250000".
      EXPECT_THAT(*page, ::testing::HasSubstr("ll=" + text::FormatFixed6(mark.points[0].lat) + "," +
                                              text::FormatFixed6(mark.points[0].lon)));
      withPoints = true;
    }
  }
  // Both kinds of mark must have turned up in the sample; otherwise one branch of the loop would
  // have been skipped without a sign.
  EXPECT_TRUE(withPoints);
  EXPECT_TRUE(withoutPoints);
}

TEST(EditorDialogs, SaveFiltersBecomeNameFilters) {
  // Captions and patterns alternate between the bars. A caption that already shows its pattern in
  // brackets is kept as it is, odd spaces included, and is not given the pattern a second time.
  EXPECT_EQ(NameFilters("Track Files ( *.kml)|*.kml|All Files (*.* )|*.*"),
            (QStringList{"Track Files ( *.kml)", "All Files (*.* )"}));
  // The caption names one of the two patterns, so the full list is added after it, with spaces in
  // place of the semicolons as Qt's name filters want.
  EXPECT_EQ(NameFilters("Tracks (*.kml)|*.kml;*.kmz"),
            (QStringList{"Tracks (*.kml) (*.kml *.kmz)"}));
  EXPECT_EQ(NameFilters("Icons|*.png;*.gif"), (QStringList{"Icons (*.png *.gif)"}));
  EXPECT_TRUE(NameFilters("").isEmpty());
}

TEST(EditorDialogs, MessagesInTheCodePageAreDecoded) {
  // The two bytes form a valid UTF-8 letter and are read as such. In the next line the first byte
  // opens a UTF-8 pair that the second does not complete, so the text is taken to be in the code
  // page.
  EXPECT_EQ(MessageText("Cannot open file \"/tmp/\xD0\xBA\""), "Cannot open file \"/tmp/к\"");
  EXPECT_EQ(MessageText("\xCF\xF0\xE8"), "При");
}

}  // namespace
}  // namespace orvenna::app

// A main of its own is needed because widgets cannot exist before the application object. No
// prepare step is passed, so the tests start as soon as the platform, settings and cache are set
// up.
int main(int argc, char** argv) { return orvenna::app::RunEditorTests(argc, argv); }
