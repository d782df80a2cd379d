// The main window on a real X server at the scale given by QT_SCALE_FACTOR, in English or in the
// language named by the second argument: it fits the screen, its column titles are whole, the
// details rows are never cut below and, at the designed size, not at the side either. A picture
// of the screen is kept in the folder given as the first argument. However short the window, the
// marks grid shows five rows and its splitter moves; the map panel keeps the window on the screen.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "EditorFixture.h"
#include "orvenna/app/DetailsPane.h"
#include "orvenna/app/FindBar.h"
#include "orvenna/app/Translation.h"
#include "orvenna/app/TwinsDialog.h"
#include "orvenna/catalogue/MarkDetails.h"
#include "orvenna/catalogue/Schema.h"

namespace orvenna::app {
namespace {

QString artefacts;
QString language;  // empty: English

TEST_F(EditorTest, TheWindowFitsTheScreenWithWholeColumnTitles) {
  ShowLoadedOnScreen();
  ASSERT_FALSE(HasFatalFailure());
  const QRect screen = main_->screen()->availableGeometry();
  // The X server reports the window's place and size when it gets to it.
  (void)QTest::qWaitFor([&] { return screen.contains(main_->frameGeometry()); }, 30000);
  EXPECT_TRUE(screen.contains(main_->frameGeometry()))
      << main_->frameGeometry().x() << "," << main_->frameGeometry().y() << " "
      << main_->frameGeometry().width() << "x" << main_->frameGeometry().height() << " on "
      << screen.width() << "x" << screen.height();
  for (const DataGrid* grid : {&main_->GrCats(), &main_->GRMarks()}) {
    for (int c = 0; c < grid->Model().columnCount(); ++c) {
      if (grid->isColumnHidden(c)) continue;
      EXPECT_GE(grid->columnWidth(c), TitleWidth(*grid->horizontalHeader(), c))
          << grid->Model().FieldOf(c).FieldName();
    }
  }
  // A line shows every details row; at the designed size none is cut.
  DataGrid& cats = main_->GrCats();
  cats.setCurrentIndex(cats.Model().index(2, cats.ColumnOf("name")));
  QApplication::processEvents();
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1");
  // A window too short for both keeps the grid's five rows and lets the details scroll.
  const DataGrid& marks = main_->GRMarks();
  if (marks.height() > marks.minimumHeight()) {
    EXPECT_EQ(main_->Details().verticalScrollBar()->maximum(), 0);
  }
  EXPECT_GE(main_->Details().widget()->height(),
            main_->Details().widget()->minimumSizeHint().height());
  if (main_->size() == QSize(879, 483)) {
    EXPECT_EQ(main_->Details().horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(main_->Details().PointsTable().horizontalScrollBar()->maximum(), 0);
  }
  const QString file =
      artefacts + "/editor-scale" + scale + (language.isEmpty() ? "" : "-" + language) + ".png";
  ASSERT_TRUE(main_->screen()->grabWindow(0).save(file)) << file.toStdString();
}

QString ScreenshotName(const char* what) {
  return artefacts + "/editor-" + what + "-scale" + qEnvironmentVariable("QT_SCALE_FACTOR", "1") +
         (language.isEmpty() ? "" : "-" + language) + ".png";
}

// A picture of the screen once the window is painted on it: a window made anew for the browser
// shows black until it is drawn again.
bool SavePicture(const QWidget& window, const char* what) {
  QImage shot;
  const bool painted = QTest::qWaitFor(
      [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed()) return false;
        shot = window.screen()->grabWindow(0).toImage();
        const qreal ratio = shot.devicePixelRatio();
        const QPoint centre = window.frameGeometry().center() * ratio;
        int black = 0;
        for (int dx = -10; dx < 10; ++dx) {
          const QPoint at = centre + QPoint(dx, 0);
          black += !shot.valid(at) || shot.pixelColor(at) == QColor(Qt::black) ? 1 : 0;
        }
        return black < 10;
      },
      30000);
  return painted && shot.save(ScreenshotName(what));
}

TEST_F(EditorTest, TheGridKeepsFiveRowsTheSplitterMovesAndTheMapKeepsTheWindowOnTheScreen) {
  ShowLoadedOnScreen();
  ASSERT_FALSE(HasFatalFailure());
  CategoryWith(10);
  const QRect screen = main_->screen()->availableGeometry();
  auto onScreen = [&] {
    const QRect frame = main_->frameGeometry();
    return ::testing::AssertionResult(screen.contains(frame))
           << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
           << " on " << screen.width() << "x" << screen.height();
  };
  DataGrid& grid = main_->GRMarks();
  const int row = grid.verticalHeader()->defaultSectionSize();
  auto rowsShown = [&] { return grid.viewport()->height() / row; };
  EXPECT_TRUE(QTest::qWaitFor([&] { return rowsShown() >= 5; }, 10000)) << rowsShown();

  // Up, the details take room while the grid keeps its five rows; down, the grid takes it back.
  QWidget* handle = main_->findChild<QSplitter*>("pnlMarks")->handle(1);
  const int before = grid.height();
  DragHandle(handle, {0, -2 * row});
  const int up = grid.height();
  EXPECT_LE(up, before);
  EXPECT_GE(rowsShown(), 5);
  DragHandle(handle, {0, 4 * row});
  EXPECT_GT(grid.height(), up);
  EXPECT_GE(rowsShown(), 5);

  const QSize size = main_->size();
  main_->Show1Click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return main_->pnlGoogle().isVisible() && onScreen(); }, 10000));
  EXPECT_TRUE(onScreen());
  EXPECT_GE(rowsShown(), 5);
  EXPECT_GT(main_->pnlGoogle().width(), 0);
  ASSERT_TRUE(SavePicture(*main_, "map"));
  main_->Show1Click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return main_->size() == size; }, 10000));
  EXPECT_EQ(main_->size(), size);
  EXPECT_TRUE(onScreen());
  ASSERT_TRUE(SavePicture(*main_, "rows"));
}

// What the everyday commands show, pictured: the selection after a title click with the current
// cell framed and the save's message in the status bar, the find bar's count, the marks menu.
TEST_F(EditorTest, SelectionMessagesFindAndTheMarksMenuPictured) {
  ShowLoadedOnScreen();
  ASSERT_FALSE(HasFatalFailure());
  CategoryWith(10);
  DataGrid& grid = main_->GRMarks();
  Click(grid, 1);
  Click(grid, 3, Qt::ControlModifier);
  QHeaderView& titles = *grid.horizontalHeader();
  QTest::mouseClick(
      titles.viewport(), Qt::LeftButton, Qt::NoModifier,
      QPoint(titles.sectionViewportPosition(grid.ColumnOf("scale1")) + 4, titles.height() / 2));
  main_->Save1Click();
  QApplication::processEvents();
  EXPECT_FALSE(main_->statusBar()->currentMessage().isEmpty());
  ASSERT_TRUE(SavePicture(*main_, "selection"));

  main_->FindClick();
  main_->Find().AllCategories().setChecked(true);
  QTest::keyClicks(&main_->Find().Text(), "Church");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !main_->Find().Searching(); }, 30000));
  QApplication::processEvents();
  EXPECT_FALSE(main_->Find().Count().text().isEmpty());
  EXPECT_TRUE(main_->screen()->availableGeometry().contains(main_->frameGeometry()));
  EXPECT_GE(main_->Find().Text().width(), main_->Find().Text().minimumWidth());
  ASSERT_TRUE(SavePicture(*main_, "find"));
  main_->Find().Close();

  // Pictured once it is on the screen, however long a loaded machine takes; closed after.
  bool pictured = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup || !popup->isVisible() || !popup->windowHandle() ||
        !popup->windowHandle()->isExposed()) {
      return;
    }
    pictured = main_->screen()->grabWindow(0).save(ScreenshotName("marks-menu"));
    poll.stop();
    popup->close();
  });
  poll.start(50);
  main_->PopupMarks().exec(
      grid.viewport()->mapToGlobal(grid.visualRect(grid.currentIndex()).center()));
  EXPECT_TRUE(pictured);
}

// The marks grid sorted by a click on its name's title, the other way by a second, with the
// sort mark in the title; the find bar's filters below its text, showing points only.
TEST_F(EditorTest, TheSortedGridAndTheFiltersPictured) {
  ShowLoadedOnScreen();
  ASSERT_FALSE(HasFatalFailure());
  CategoryWith(10);
  DataGrid& grid = main_->GRMarks();
  QHeaderView& titles = *grid.horizontalHeader();
  const int name = grid.ColumnOf("name");
  const QPoint title(titles.sectionViewportPosition(name) + titles.sectionSize(name) / 2,
                     titles.height() / 2);
  QTest::mouseClick(titles.viewport(), Qt::LeftButton, Qt::NoModifier, title);
  QTest::mouseClick(titles.viewport(), Qt::LeftButton, Qt::NoModifier, title);
  EXPECT_TRUE(grid.SortDescending());
  Click(grid, 2);
  QApplication::processEvents();
  ASSERT_TRUE(SavePicture(*main_, "sorted"));

  main_->FindClick();
  main_->Find().Kind().setCurrentIndex(1);  // points
  EXPECT_TRUE(QTest::qWaitFor([&] { return !main_->Find().Searching(); }, 30000));
  QApplication::processEvents();
  EXPECT_TRUE(main_->screen()->availableGeometry().contains(main_->frameGeometry()));
  // At the designed scale the filters' box is whole beside the lists.
  if (qEnvironmentVariable("QT_SCALE_FACTOR", "1") == "1") {
    EXPECT_GE(main_->Find().InMapView().width(), main_->Find().InMapView().sizeHint().width());
  }
  ASSERT_TRUE(SavePicture(*main_, "sorted-filters"));
}

// Three marks selected whose scales, icons and visibility differ: the pane shows what they
// share and says "(mixed)" for the rest, every row whole.
TEST_F(EditorTest, TheMixedValuesOfSelectedMarksPictured) {
  ShowLoadedOnScreen();
  ASSERT_FALSE(HasFatalFailure());
  CategoryWith(3);
  DataGrid& grid = main_->GRMarks();
  Click(grid, 0);
  Marks().EditRecord();
  Marks().FieldNamed("scale1").SetIntegerValue(123456);
  Marks().FieldNamed("visible").SetBooleanValue(!Marks().FieldNamed("visible").BooleanValue());
  Marks().FieldNamed("picname").SetTextValue("bridge.png");
  Marks().PostRecord();
  Click(grid, 1, Qt::ControlModifier);
  Click(grid, 2, Qt::ControlModifier);
  QApplication::processEvents();
  DetailsPane& details = main_->Details();
  const auto* scale1 = details.findChild<QLineEdit*>("DetailsScale1");
  ASSERT_NE(scale1, nullptr);
  EXPECT_EQ(scale1->text(), "");
  EXPECT_FALSE(scale1->placeholderText().isEmpty());
  EXPECT_EQ(details.findChild<QCheckBox*>("DetailsVisible")->checkState(), Qt::PartiallyChecked);
  EXPECT_FALSE(details.findChild<QLineEdit*>("DetailsName")->isEnabled());
  ASSERT_TRUE(SavePicture(*main_, "mixed-values"));
}

// Two marks of one place alike in name: "Find Duplicates" lists the pair, its distance and
// category, with what can be done with it.
TEST_F(EditorTest, TheDuplicatesListPictured) {
  ShowLoadedOnScreen();
  ASSERT_FALSE(HasFatalFailure());
  CategoryWith(3);
  for (const auto& [name, lat] : {std::pair{"Old Pier", 60.0}, std::pair{"old pier.", 60.0001}}) {
    catalogue::AddMarkWithPoints(Marks(), {catalogue::MakePoint(30.5, lat)});
    catalogue::SetMarkText(Marks(), catalogue::kMarkName, name);
  }
  main_->PopupMarks().findChild<QAction*>("mnFindDuplicates")->trigger();
  auto* dialog = main_->findChild<TwinsDialog*>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  dialog->Distance().setValue(25);
  QTest::mouseClick(&dialog->Button("find"), Qt::LeftButton);
  ASSERT_EQ(dialog->Pairs().topLevelItemCount(), 1);
  EXPECT_TRUE(dialog->Button("merge").isEnabled());
  dialog->repaint();  // the list as found, on the screen before the picture
  QApplication::processEvents();
  ASSERT_TRUE(SavePicture(*dialog, "duplicates"));
}

}  // namespace
}  // namespace orvenna::app

int main(int argc, char** argv) {
  if (::geteuid() == 0) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
  }
  QApplication app(argc, argv);
  // The tiles the maps keep, apart from the user's.
  QTemporaryDir cache;
  qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) orvenna::app::artefacts = QString::fromLocal8Bit(argv[1]);
  if (argc > 2) {
    orvenna::app::language = QString::fromLocal8Bit(argv[2]);
    QLocale::setDefault(QLocale(orvenna::app::language));
    if (!orvenna::app::InstallTranslations(app)) {
      std::fprintf(stderr, "no translation for %s\n", argv[2]);
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}
