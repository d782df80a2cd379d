// The details pane driven as people use it: it follows the marks grid, and its edits are
// changes of the marks table that undo and redo like grid edits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include "EditorFixture.h"
#include "orvenna/app/Coordinates.h"
#include "orvenna/app/DetailsPane.h"
#include "orvenna/app/FindBar.h"
#include "orvenna/app/MapPanel.h"
#include "orvenna/app/MapSettings.h"
#include "orvenna/app/Settings.h"
#include "orvenna/catalogue/MarkDetails.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/marks/Mark.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::app {
namespace {

using catalogue::kMarkColor1;
using catalogue::kMarkDescr;
using catalogue::kMarkLatB;
using catalogue::kMarkLatT;
using catalogue::kMarkLonL;
using catalogue::kMarkLonR;
using catalogue::kMarkName;
using catalogue::kMarkPicname;
using catalogue::kMarkScale2;
using catalogue::kMarkVisible;

// Sample categories by their grid row.
constexpr int kChurches = 0;  // marks of one point
constexpr int kBridges = 2;   // lines

// Typed characters, any letters (QTest types ASCII only).
void TypeText(QWidget& widget, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(&widget, &release);
  }
}

class DetailsTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    ShowInFront();
    ShowLoaded();
  }
  template <class W>
  W& Widget(const char* name) {
    auto* w = main_->Details().findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return *w;
  }
  QTableWidget& Points() { return main_->Details().PointsTable(); }
  marks::TArrayExtended StoredPoints() { return main_->Catalogue().ReadCurrentMark().points; }
  std::string Text(size_t field) { return Marks().FieldAt(field).TextValue(); }
  // Types into a points cell and leaves its editor with Enter.
  void TypeIntoPoint(int row, int column, const QString& text) {
    Points().setFocus();
    Points().setCurrentCell(row, column);
    QTest::keyClick(&Points(), Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();  // the editor commits after the key
  }
  // Makes a mark current through the grid, as the arrow keys do.
  void PickMark(int row) {
    DataGrid& grid = main_->GRMarks();
    grid.setCurrentIndex(grid.Model().index(row, grid.ColumnOf("name")));
  }
  void Click(const char* button) {
    QTest::mouseClick(&Widget<QToolButton>(button), Qt::LeftButton);
  }
};

TEST_F(DetailsTest, ThePaneFollowsTheGridAndTypedTextIsOneUndoStep) {
  PickCategory(*main_, kChurches);
  DataGrid& grid = main_->GRMarks();
  EditorTest::Click(grid, 2);
  auto& name = Widget<QLineEdit>("DetailsName");
  EXPECT_EQ(name.text().toStdString(), text::CodePageToUtf8(NameAt(2)));
  EXPECT_EQ(name.maxLength(), 255);
  EXPECT_EQ(Widget<QLabel>("DetailsKind").text(), "Point, 1 point");
  EXPECT_EQ(Points().rowCount(), 1);
  // A point has no colours to show.
  EXPECT_TRUE(Widget<QWidget>("DetailsColor1").isHidden());

  name.setFocus();
  name.selectAll();
  TypeText(name, "Собор");
  QTest::keyClick(&name, Qt::Key_Tab);  // leaving the field writes it
  EXPECT_EQ(text::CodePageToUtf8(Text(kMarkName)), "Собор");
  EXPECT_EQ(grid.Model().index(2, grid.ColumnOf("name")).data().toString(), "Собор");
  EXPECT_EQ(Marks().PendingChangeCount(), 1);
  EXPECT_TRUE(main_->isWindowModified());

  auto& description = Widget<QPlainTextEdit>("DetailsDescription");
  description.setFocus();
  description.selectAll();
  QTest::keyClicks(&description, "first");
  QTest::keyClick(&description, Qt::Key_Return);
  QTest::keyClicks(&description, "second");
  EditorTest::Click(grid, 2);  // leaving for the grid writes it, with the catalogues' line break
  EXPECT_EQ(Text(kMarkDescr), "first\r\nsecond");
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), 2);

  QTest::keyClick(&grid, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(description.toPlainText().toStdString(), [&] {
    std::string d = text::CodePageToUtf8(Text(kMarkDescr));
    std::erase(d, '\r');
    return d;
  }());
  EXPECT_NE(Text(kMarkDescr), "first\r\nsecond");
  QTest::keyClick(&grid, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(name.text().toStdString(), text::CodePageToUtf8(NameAt(2)));
  EXPECT_EQ(Marks().PendingChangeCount(), 0);
  EXPECT_FALSE(main_->isWindowModified());
  QTest::keyClick(&grid, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(name.text(), "Собор");

  // Another mark shows its own details.
  EditorTest::Click(grid, 0);
  EXPECT_EQ(name.text().toStdString(), text::CodePageToUtf8(NameAt(0)));
}

TEST_F(DetailsTest, PointsAreAddedEditedMovedAndRemovedWithTheExtentFollowing) {
  PickCategory(*main_, kBridges);
  PickMark(0);
  ASSERT_EQ(StoredPoints().size(), 2u);
  EXPECT_EQ(Widget<QLabel>("DetailsKind").text(), "Line, 2 points");
  EXPECT_FALSE(Widget<QWidget>("DetailsColor1").isHidden());
  const marks::TArrayExtended before = StoredPoints();

  TypeIntoPoint(1, 0, "30.75");
  EXPECT_EQ(StoredPoints()[1].lon.ToDouble(), 30.75);
  EXPECT_EQ(StoredPoints()[1].lat.ToDouble(), before[1].lat.ToDouble());  // kept exactly
  EXPECT_EQ(Points().item(1, 0)->text(), "30.75");
  const double lat0 = before[0].lat.ToDouble();
  const double lat1 = before[1].lat.ToDouble();
  EXPECT_EQ(Marks().FieldAt(kMarkLonR).FloatValue(), std::max(before[0].lon.ToDouble(), 30.75));
  EXPECT_EQ(Marks().FieldAt(kMarkLatT).FloatValue(), std::max(lat0, lat1));

  // Out of range and not a number: refused with the reason, the cell shows the stored value.
  TypeIntoPoint(1, 1, "91");
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(dialogs_.errors[0], "Latitude 91 is out of range: it must lie within -90 and 90.");
  TypeIntoPoint(1, 0, "east");
  ASSERT_EQ(dialogs_.errors.size(), 2u);
  EXPECT_EQ(dialogs_.errors[1], "Longitude \"east\" is not a number of degrees.");
  EXPECT_EQ(Points().item(1, 0)->text(), "30.75");
  EXPECT_EQ(StoredPoints()[1].lat.ToDouble(), lat1);
  dialogs_.errors.clear();

  // Insert adds after the selected point, a copy for the user to move; a copy of the first
  // point as the last closes the line.
  Points().setCurrentCell(1, 0);
  QTest::keyClick(&Points(), Qt::Key_Insert);
  ASSERT_EQ(StoredPoints().size(), 3u);
  EXPECT_EQ(Points().currentRow(), 2);
  Points().setCurrentCell(0, 0);
  Click("DetailsAddPoint");
  EXPECT_EQ(Points().currentRow(), 1);
  QTest::keyClick(&Points(), Qt::Key_Down, Qt::ControlModifier);
  QTest::keyClick(&Points(), Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(Points().currentRow(), 3);
  EXPECT_EQ(Widget<QLabel>("DetailsKind").text(), "Polygon, 4 points");
  EXPECT_EQ(marks::KindOf(StoredPoints()), marks::GeometryKind::Polygon);
  Click("DetailsPointUp");
  EXPECT_EQ(Points().currentRow(), 2);
  EXPECT_EQ(Widget<QLabel>("DetailsKind").text(), "Line, 4 points");
  QTest::keyClick(&Points(), Qt::Key_Delete);
  Click("DetailsRemovePoint");
  EXPECT_EQ(StoredPoints().size(), 2u);
  EXPECT_TRUE(dialogs_.errors.empty());

  // Every point edit was one step: undoing them all gives the stored mark back exactly.
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), 8);
  while (main_->Catalogue().History().CanUndo()) {
    QTest::keyClick(&main_->GRMarks(), Qt::Key_Z, Qt::ControlModifier);
  }
  EXPECT_EQ(Marks().PendingChangeCount(), 0);
  ASSERT_EQ(StoredPoints().size(), 2u);
  EXPECT_EQ(StoredPoints()[1].lon.ToDouble(), before[1].lon.ToDouble());
  EXPECT_EQ(Points().rowCount(), 2);
}

// "+" on a one-point mark puts the new point beside it: the mark becomes a line.
TEST_F(DetailsTest, APointAddedToAOnePointMarkMakesALine) {
  PickCategory(*main_, kChurches);
  PickMark(0);
  const marks::TArrayExtended before = StoredPoints();
  ASSERT_EQ(before.size(), 1u);
  Click("DetailsAddPoint");
  ASSERT_EQ(StoredPoints().size(), 2u);
  EXPECT_EQ(Widget<QLabel>("DetailsKind").text(), "Line, 2 points");
  EXPECT_EQ(marks::KindOf(StoredPoints()), marks::GeometryKind::Line);
  EXPECT_NEAR(StoredPoints()[1].lon.ToDouble(), before[0].lon.ToDouble() + 0.001, 1e-9);
  EXPECT_EQ(StoredPoints()[1].lat.ToDouble(), before[0].lat.ToDouble());
  EXPECT_TRUE(dialogs_.errors.empty());
}

// A scale takes whole numbers from 0 to the field's largest; anything else is refused with
// its reason. An empty scale shows empty and stays so when its box is only passed through.
TEST_F(DetailsTest, ScalesRefuseWhatTheFieldCannotHoldAndAnEmptyOneStaysEmpty) {
  PickCategory(*main_, kChurches);
  PickMark(0);
  auto& scale1 = Widget<QLineEdit>("DetailsScale1");
  auto type = [&](const QString& text) {
    scale1.setFocus();
    scale1.selectAll();
    QTest::keyClicks(&scale1, text);
    QTest::keyClick(&scale1, Qt::Key_Return);
  };
  const int32_t stored = Marks().FieldAt(catalogue::kMarkScale1).IntegerValue();
  const struct {
    const char* typed;
    const char* error;
  } refused[] = {
      {"-5", "A scale cannot be negative: -5."},
      {"12345678901", "A scale of 12345678901 is too large: the largest is 2147483647."},
      {"x1", "\"x1\" is not a scale: a scale is a whole number."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.typed);
    dialogs_.errors.clear();
    type(c.typed);
    ASSERT_EQ(dialogs_.errors.size(), 1u);
    EXPECT_EQ(dialogs_.errors[0], c.error);
    EXPECT_EQ(Marks().FieldAt(catalogue::kMarkScale1).IntegerValue(), stored);
    EXPECT_EQ(scale1.text(), QString::number(stored));
  }
  dialogs_.errors.clear();
  type("1234567890");
  EXPECT_EQ(Marks().FieldAt(catalogue::kMarkScale1).IntegerValue(), 1234567890);

  Marks().EditRecord();
  Marks().FieldAt(catalogue::kMarkScale1).ClearValue();
  Marks().PostRecord();
  PickMark(1);
  PickMark(0);
  EXPECT_EQ(scale1.text(), "");
  const int steps = main_->Catalogue().History().UndoCount();
  scale1.setFocus();
  QTest::keyClick(&scale1, Qt::Key_Return);
  Widget<QLineEdit>("DetailsScale2").setFocus();
  main_->Details().CommitEdits();
  EXPECT_TRUE(Marks().FieldAt(catalogue::kMarkScale1).IsNullValue());
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), steps);
  EXPECT_EQ(scale1.text(), "");
  EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(DetailsTest, IconVisibleScalesAndColoursAreWrittenAsPicked) {
  PickCategory(*main_, kBridges);
  PickMark(1);
  auto& icon = Widget<QComboBox>("DetailsIcon");
  EXPECT_EQ(icon.currentText(), "bridge.png");
  EXPECT_FALSE(icon.itemIcon(icon.currentIndex()).isNull());  // with its picture
  const int church = icon.findText("church.png");
  ASSERT_GT(church, 0);
  icon.setFocus();
  icon.setCurrentIndex(church);
  emit icon.activated(church);
  EXPECT_EQ(Text(kMarkPicname), "church.png");

  auto& visible = Widget<QCheckBox>("DetailsVisible");
  const bool was = Marks().FieldAt(kMarkVisible).BooleanValue();
  EXPECT_EQ(visible.isChecked(), was);
  visible.setFocus();
  QTest::keyClick(&visible, Qt::Key_Space);
  EXPECT_EQ(Marks().FieldAt(kMarkVisible).BooleanValue(), !was);

  auto& scale2 = Widget<QLineEdit>("DetailsScale2");
  scale2.setFocus();
  scale2.selectAll();
  QTest::keyClicks(&scale2, "12");
  QTest::keyClick(&scale2, Qt::Key_Return);
  EXPECT_EQ(Marks().FieldAt(kMarkScale2).IntegerValue(), 12);

  // Colours are Windows colour values: red in the low byte. Cancel changes nothing.
  dialogs_.colors = {QColor(0x11, 0x22, 0x33), std::nullopt};
  auto& color1 = Widget<QPushButton>("DetailsColor1");
  QTest::mouseClick(&color1, Qt::LeftButton);
  EXPECT_EQ(Marks().FieldAt(kMarkColor1).IntegerValue(), 0x332211);
  QTest::mouseClick(&color1, Qt::LeftButton);
  EXPECT_EQ(Marks().FieldAt(kMarkColor1).IntegerValue(), 0x332211);
  EXPECT_EQ(dialogs_.colorTitles, (std::vector<std::string>{"Line colour", "Line colour"}));
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), 4);
  EXPECT_TRUE(dialogs_.errors.empty());
}

// Lines imported without colours hold none: the pane shows none, not black.
TEST_F(DetailsTest, AMarkWithoutColoursShowsNone) {
  const std::string gpx = dir_.filePath("plain.gpx").toStdString();
  text::WriteFileAtomically(
      gpx,
      "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
      "<trk><name>Plain</name><trkseg><trkpt lat=\"60\" lon=\"30\"/>"
      "<trkpt lat=\"60.5\" lon=\"30.5\"/></trkseg><trkseg><trkpt lat=\"61\" lon=\"31\"/>"
      "<trkpt lat=\"61.5\" lon=\"31.5\"/></trkseg></trk></gpx>");
  PickCategory(*main_, kBridges);
  dialogs_.openFileNames.push_back(gpx);
  main_->PopupCats().findChild<QAction*>("mnImport")->trigger();
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  std::vector<int> rows;
  for (int row = 0; row < Marks().ViewCount(); ++row) {
    if (NameAt(row).starts_with("Plain")) rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 2u);
  auto& color1 = Widget<QPushButton>("DetailsColor1");
  auto& color2 = Widget<QPushButton>("DetailsColor2");
  auto expectNone = [&](const char* when) {
    for (QPushButton* button : {&color1, &color2}) {
      EXPECT_FALSE(button->isHidden()) << when;
      EXPECT_EQ(button->text(), "") << when;
      EXPECT_TRUE(button->icon().isNull()) << when;
    }
  };
  DataGrid& grid = main_->GRMarks();
  EditorTest::Click(grid, rows[0]);
  expectNone("one mark");
  EditorTest::Click(grid, rows[1], Qt::ControlModifier);
  ASSERT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), 2);
  QTRY_COMPARE_WITH_TIMEOUT(Widget<QLineEdit>("DetailsName").placeholderText(),
                            QString("2 marks selected"), 10000);
  expectNone("two marks");
}

// What a person sees of the pane: no row cut or squeezed, no value elided, whichever the mark
// and wherever the splitter is dragged.
TEST_F(DetailsTest, RowsAndPointValuesAreWholeAtTheDesignedSizeAndAfterADrag) {
  ASSERT_EQ(main_->size(), QSize(879, 483));
  DetailsPane& pane = main_->Details();
  QTableWidget& points = Points();
  auto expectWhole = [&](const char* when) {
    SCOPED_TRACE(when);
    QApplication::processEvents();
    EXPECT_EQ(pane.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(pane.horizontalScrollBar()->maximum(), 0);
    const QRect shown = pane.viewport()->rect();
    for (const QWidget* w : pane.widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (w->isHidden()) continue;
      const QRect at(w->mapTo(pane.viewport(), QPoint()), w->size());
      EXPECT_TRUE(shown.contains(at)) << w->objectName().toStdString();
      const int least = w->minimumHeight() > 0 ? w->minimumHeight() : w->minimumSizeHint().height();
      EXPECT_GE(w->height(), least) << w->objectName().toStdString();
    }
    EXPECT_EQ(points.horizontalScrollBar()->maximum(), 0);
    const int margins = 2 * (points.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    for (int r = 0; r < points.rowCount(); ++r) {
      for (int c = 0; c < 2; ++c) {
        const QString text = points.item(r, c)->text();
        EXPECT_GE(points.columnWidth(c), points.fontMetrics().horizontalAdvance(text) + margins)
            << text.toStdString();
      }
    }
  };

  // A line shows its colour rows; the widest values in range.
  PickCategory(*main_, kBridges);
  PickMark(0);
  TypeIntoPoint(0, 0, "-179.12345678");
  TypeIntoPoint(1, 1, "-89.87654321");
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  EXPECT_EQ(points.item(0, 0)->text(), "-179.12345678");
  expectWhole("a line");
  const int height = pane.height();

  // A point has no colour rows: the pane keeps its height.
  PickCategory(*main_, kChurches);
  PickMark(0);
  ASSERT_TRUE(Widget<QWidget>("DetailsColor1").isHidden());
  EXPECT_EQ(pane.height(), height);
  expectWhole("a point");

  // Dragged down the splitter stops at whole rows; dragged up, the pane grows.
  auto* splitter = main_->findChild<QSplitter*>("pnlMarks");
  QWidget* handle = splitter->handle(1);
  DragHandle(handle, {0, 120});
  EXPECT_EQ(pane.height(), height);
  expectWhole("dragged down");
  const int description = Widget<QWidget>("DetailsDescription").height();
  DragHandle(handle, {0, -60});
  EXPECT_EQ(pane.height(), height + 60);
  EXPECT_GT(Widget<QWidget>("DetailsDescription").height(), description);
  expectWhole("dragged up");

  // Narrower than its rows, the pane scrolls sideways and its rows stay whole.
  PickCategory(*main_, kBridges);
  PickMark(0);
  DragHandle(handle, {0, 200});
  DragHandle(main_->findChild<QSplitter*>("pnlMain")->handle(1), {250, 0});
  QApplication::processEvents();
  EXPECT_GT(pane.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(pane.verticalScrollBar()->maximum(), 0);
  EXPECT_GE(pane.widget()->height(), pane.widget()->minimumSizeHint().height());
}

// Four typed lines show whole in the description, beside a line's colour rows too.
TEST_F(DetailsTest, TheDescriptionShowsFourWholeLines) {
  ASSERT_EQ(main_->size(), QSize(879, 483));
  auto& description = Widget<QPlainTextEdit>("DetailsDescription");
  for (const int category : {kBridges, kChurches}) {
    SCOPED_TRACE(category == kBridges ? "a line" : "a point");
    PickCategory(*main_, category);
    PickMark(0);
    description.setFocus();
    description.selectAll();
    for (const char* line : {"first", "second", "third"}) {
      QTest::keyClicks(&description, line);
      QTest::keyClick(&description, Qt::Key_Return);
    }
    QTest::keyClicks(&description, "fourth");
    QApplication::processEvents();
    EXPECT_EQ(description.verticalScrollBar()->maximum(), 0);
    QTextCursor first(description.document());
    QTextCursor last(description.document()->lastBlock());
    EXPECT_GE(description.cursorRect(first).top(), 0);
    EXPECT_LE(description.cursorRect(last).bottom(), description.viewport()->height());
    EXPECT_EQ(description.document()->lineCount(), 4);
  }
}

// A stored icon name that the library lacks shows whole with its note; where the box has no
// room left for it, its tooltip has the whole text.
TEST_F(DetailsTest, AMissingIconShowsItsWholeText) {
  PickCategory(*main_, kBridges);
  PickMark(0);
  catalogue::SetMarkText(Marks(), kMarkPicname, "old-drawbridge-1.png");
  auto& icon = Widget<QComboBox>("DetailsIcon");
  EXPECT_EQ(icon.currentText(), "old-drawbridge-1.png (not in the icon library)");
  // The box as wide as Qt makes one that fits the text.
  QComboBox whole;
  whole.setIconSize(icon.iconSize());
  whole.setSizeAdjustPolicy(QComboBox::AdjustToContents);
  whole.addItem(icon.currentText());
  QApplication::processEvents();
  EXPECT_GE(icon.width(), whole.sizeHint().width());
  EXPECT_EQ(icon.toolTip(), "");
  EXPECT_EQ(main_->Details().horizontalScrollBar()->maximum(), 0);

  // The widest name the field holds is too wide for the box at this size: the tooltip has it.
  catalogue::SetMarkText(Marks(), kMarkPicname, "WWWWWWWWWWWWWWWW.png");
  QApplication::processEvents();
  whole.setItemText(0, icon.currentText());
  ASSERT_LT(icon.width(), whole.sizeHint().width());
  EXPECT_EQ(icon.toolTip(), icon.currentText());
  EXPECT_EQ(icon.toolTip(), "WWWWWWWWWWWWWWWW.png (not in the icon library)");
  EXPECT_EQ(main_->Details().horizontalScrollBar()->maximum(), 0);

  // A name from the library needs no tooltip.
  PickMark(1);
  EXPECT_EQ(icon.currentText(), "bridge.png");
  EXPECT_EQ(icon.toolTip(), "");
}

TEST_F(DetailsTest, NoMarkNoPane) {
  PickCategory(*main_, 6);  // the empty category
  ASSERT_EQ(Marks().ViewCount(), 0);
  EXPECT_FALSE(main_->Details().widget()->isEnabled());
  EXPECT_EQ(Widget<QLineEdit>("DetailsName").text(), "");
  EXPECT_EQ(Points().rowCount(), 0);
  PickCategory(*main_, kChurches);
  EXPECT_TRUE(main_->Details().widget()->isEnabled());
}

// With several marks selected the pane edits what they share; what differs shows as mixed
// and stays each mark's own until the user sets it. Each edit is one undo step for them all.
TEST_F(DetailsTest, SelectedMarksShareTheirEditsAndKeepWhatIsMixed) {
  const int category = CategoryWith(3);
  PickCategory(*main_, category);
  recordset::Field& scale1 = Marks().FieldAt(catalogue::kMarkScale1);
  recordset::Field& color1 = Marks().FieldAt(kMarkColor1);
  const struct {
    int32_t scale1, scale2, color1;
    bool visible;
    const char* icon;
  } marks[] = {{5, 3, 0x7F000000, true, "church.png"}, {7, 3, 0x01000000, false, "bridge.png"}};
  for (int row = 0; row < 2; ++row) {
    PickMark(row);
    catalogue::SetMarkInteger(Marks(), catalogue::kMarkScale1, marks[row].scale1);
    catalogue::SetMarkInteger(Marks(), kMarkScale2, marks[row].scale2);
    catalogue::SetMarkInteger(Marks(), kMarkColor1, marks[row].color1);
    catalogue::SetMarkVisible(Marks(), marks[row].visible);
    catalogue::SetMarkText(Marks(), kMarkPicname, marks[row].icon);
  }
  PickMark(2);
  const std::string third = NameAt(2);
  auto value = [&](const recordset::Field& field, int row) {
    return field.IntegerIn(Marks().RowAt(row));
  };
  const int32_t thirdScale2 = value(Marks().FieldAt(kMarkScale2), 2);
  const int steps = main_->Catalogue().History().UndoCount();

  DataGrid& grid = main_->GRMarks();
  EditorTest::Click(grid, 0);
  EditorTest::Click(grid, 1, Qt::ControlModifier);
  ASSERT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), 2);
  auto& name = Widget<QLineEdit>("DetailsName");
  auto& scale1Box = Widget<QLineEdit>("DetailsScale1");
  auto& scale2Box = Widget<QLineEdit>("DetailsScale2");
  auto& visible = Widget<QCheckBox>("DetailsVisible");
  auto& icon = Widget<QComboBox>("DetailsIcon");
  auto& color1Button = Widget<QPushButton>("DetailsColor1");
  EXPECT_FALSE(name.isEnabled());
  EXPECT_FALSE(Points().isEnabled());
  EXPECT_EQ(name.placeholderText(), "2 marks selected");
  EXPECT_EQ(scale1Box.text(), "");
  EXPECT_EQ(scale1Box.placeholderText(), "(mixed)");
  EXPECT_EQ(scale2Box.text(), "3");
  EXPECT_EQ(visible.checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(icon.currentText(), "(mixed)");
  EXPECT_FALSE(color1Button.isHidden());
  EXPECT_EQ(color1Button.text(), "(mixed)");

  // Leaving a mixed field as it is writes nothing.
  scale1Box.setFocus();
  QTest::keyClick(&scale1Box, Qt::Key_Return);
  main_->Details().CommitEdits();
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), steps);

  scale2Box.setFocus();
  scale2Box.selectAll();
  QTest::keyClicks(&scale2Box, "12");
  QTest::keyClick(&scale2Box, Qt::Key_Return);
  visible.setFocus();
  QTest::keyClick(&visible, Qt::Key_Space);
  dialogs_.colors = {QColor(0x11, 0x22, 0x33)};
  QTest::mouseClick(&color1Button, Qt::LeftButton);
  const int church = icon.findText("church.png");
  ASSERT_GT(church, 0);
  icon.setCurrentIndex(church);
  emit icon.activated(church);
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), steps + 4);

  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    const recordset::RowRef at = Marks().RowAt(row);
    EXPECT_EQ(scale1.IntegerIn(at), marks[row].scale1);
    EXPECT_EQ(value(Marks().FieldAt(kMarkScale2), row), 12);
    EXPECT_TRUE(Marks().FieldAt(kMarkVisible).VariantIn(at).AsBoolean());
    // Each keeps its own top byte, red in the low one.
    EXPECT_EQ(static_cast<uint32_t>(color1.IntegerIn(at)),
              (static_cast<uint32_t>(marks[row].color1) & 0xFF000000u) | 0x332211u);
    EXPECT_EQ(Marks().FieldAt(kMarkPicname).TextIn(at), "church.png");
  }
  EXPECT_EQ(value(Marks().FieldAt(kMarkScale2), 2), thirdScale2);
  EXPECT_EQ(NameAt(2), third);
  EXPECT_EQ(scale2Box.text(), "12");
  EXPECT_EQ(visible.checkState(), Qt::Checked);
  EXPECT_EQ(icon.currentText(), "church.png");

  // One undo takes the icon back from both marks, and the pane shows them mixed again.
  QTest::keyClick(&grid, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Marks().FieldAt(kMarkPicname).TextIn(Marks().RowAt(1)), "bridge.png");
  EXPECT_EQ(Marks().FieldAt(kMarkPicname).TextIn(Marks().RowAt(0)), "church.png");

  // Back to one mark, its own fields come back.
  EditorTest::Click(grid, 2);
  EXPECT_TRUE(name.isEnabled());
  EXPECT_EQ(name.text().toStdString(), text::CodePageToUtf8(NameAt(2)));
  EXPECT_EQ(visible.isTristate(), false);
}

// The selection also changes outside the grid: find drops the marks it hides. The pane then
// shows one mark again.
TEST_F(DetailsTest, ThePaneFollowsASelectionThatFindChanges) {
  PickCategory(*main_, CategoryWith(3));
  DataGrid& grid = main_->GRMarks();
  EditorTest::Click(grid, 0);
  EditorTest::Click(grid, 1, Qt::ControlModifier);
  auto& name = Widget<QLineEdit>("DetailsName");
  ASSERT_FALSE(name.isEnabled());
  main_->FindClick();
  TypeText(main_->Find().Text(), QString::fromStdString(text::CodePageToUtf8(NameAt(1))));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !main_->Find().Searching(); }, 30000));
  EXPECT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), 0);
  EXPECT_TRUE(name.isEnabled());
  EXPECT_EQ(name.text().toStdString(),
            text::CodePageToUtf8(Marks().FieldAt(kMarkName).TextValue()));
}

// The notation is chosen in the map settings, as a user does it, and every window follows.
void ChooseNotation(TfrmMain& window, geo::Notation notation) {
  QAction* settings = window.menuBar()->findChild<QAction*>("MapSettings1");
  ASSERT_NE(settings, nullptr);
  bool chosen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<MapSettingsDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QComboBox& box = dialog->Notation();
    box.setFocus();
    QTest::keyClick(&box, Qt::Key_Home);
    for (int i = 0; i < static_cast<int>(notation); ++i) QTest::keyClick(&box, Qt::Key_Down);
    chosen = box.currentText() == NotationCaption(notation);
    QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  settings->trigger();
  EXPECT_TRUE(chosen);
  EXPECT_EQ(CoordinateNotation::Instance().Current(), notation);
  // The keyboard comes back to the window once the dialog has gone.
  window.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Every test starts in decimal degrees and leaves them so, whatever it chose.
struct DegreesAfterwards {
  DegreesAfterwards() { CoordinateNotation::Instance().Set(geo::Notation::Degrees); }
  ~DegreesAfterwards() { CoordinateNotation::Instance().Set(geo::Notation::Degrees); }
};

TEST_F(DetailsTest, PointsShowAndTakeEveryNotationAndTheLineItsLength) {
  const DegreesAfterwards degrees;
  PickCategory(*main_, kBridges);
  PickMark(0);
  const marks::TArrayExtended before = StoredPoints();
  ASSERT_EQ(before.size(), 2u);
  auto& measures = Widget<QLabel>("DetailsMeasures");
  EXPECT_EQ(measures.text(), MeasuresText(before));
  EXPECT_TRUE(measures.text().startsWith("Length ")) << measures.text().toStdString();
  const int steps = main_->Catalogue().History().UndoCount();

  ChooseNotation(*main_, geo::Notation::DegreesMinutesSeconds);
  ASSERT_EQ(Points().columnCount(), 2);
  EXPECT_EQ(Points().item(0, 1)->text().toStdString(),
            geo::FormatLatitude(before[0].lat.ToDouble(), geo::Notation::DegreesMinutesSeconds));
  // Degrees and minutes into the latitude; the longitude stays exactly as it was.
  TypeIntoPoint(0, 1, "59 56.316");
  EXPECT_NEAR(StoredPoints()[0].lat.ToDouble(), 59.9386, 1e-12);
  EXPECT_TRUE(text::ExactlyEqual(StoredPoints()[0].lon, before[0].lon));
  EXPECT_EQ(Points().item(0, 1)->text(), QString::fromUtf8("59°56'18.96\"N"));
  // A whole position in another notation, typed into one cell, sets the point.
  TypeIntoPoint(0, 0, "36N 349937 6647618");
  EXPECT_NEAR(StoredPoints()[0].lat.ToDouble(), 59.9386, 1e-5);
  EXPECT_NEAR(StoredPoints()[0].lon.ToDouble(), 30.3141, 1e-5);
  // A latitude is no longitude: refused with the reason, the stored value shown again.
  TypeIntoPoint(1, 0, "59d56'N");
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(dialogs_.errors[0], "\"59d56'N\" is a latitude, not a longitude.");
  EXPECT_EQ(Points().item(1, 0)->text().toStdString(),
            geo::FormatLongitude(before[1].lon.ToDouble(), geo::Notation::DegreesMinutesSeconds));

  // UTM: one column of positions, which takes MGRS too.
  ChooseNotation(*main_, geo::Notation::UtmUps);
  EXPECT_EQ(settings::Value("coordinates/notation").toString(), "utm");
  ASSERT_EQ(Points().columnCount(), 1);
  EXPECT_EQ(Points().horizontalHeaderItem(0)->text(), "Position");
  EXPECT_EQ(Points().item(0, 0)->text(), "36N 349937 6647618");
  TypeIntoPoint(1, 0, "36VUM4993547718");
  EXPECT_NEAR(StoredPoints()[1].lat.ToDouble(), 59.9395, 1e-4);
  EXPECT_EQ(Points().item(1, 0)->text(), "36N 349936 6647718");  // the metre square's centre
  EXPECT_EQ(measures.text(), MeasuresText(StoredPoints()));
  EXPECT_EQ(measures.text(), "Length 101 m");  // 100 m of the grid, on the ground
  TypeIntoPoint(1, 0, "59.9386");
  ASSERT_EQ(dialogs_.errors.size(), 2u);
  EXPECT_EQ(dialogs_.errors[1], "\"59.9386\" is not a position.");

  ChooseNotation(*main_, geo::Notation::Degrees);
  ASSERT_EQ(Points().columnCount(), 2);
  EXPECT_EQ(Points().horizontalHeaderItem(0)->text(), "Longitude");
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), steps + 3);
  dialogs_.errors.clear();
}

TEST_F(DetailsTest, APolygonShowsItsPerimeterAndAreaAndAPointNeither) {
  PickCategory(*main_, kBridges);
  PickMark(0);
  auto& measures = Widget<QLabel>("DetailsMeasures");
  Points().setCurrentCell(1, 0);
  Click("DetailsAddPoint");
  TypeIntoPoint(2, 0, "0.001");
  TypeIntoPoint(2, 1, "0");
  TypeIntoPoint(1, 0, "0.001");
  TypeIntoPoint(1, 1, "0.001");
  TypeIntoPoint(0, 0, "0");
  TypeIntoPoint(0, 1, "0");
  Points().setCurrentCell(2, 0);
  Click("DetailsAddPoint");
  TypeIntoPoint(3, 1, "0");
  TypeIntoPoint(3, 0, "0");
  ASSERT_EQ(marks::KindOf(StoredPoints()), marks::GeometryKind::Polygon);
  // Half a square of 111 by 111 m: 6155 m² (the sides' product halved), 379 m round.
  EXPECT_EQ(measures.text(), "Perimeter 379 m, area 6155 m²");
  PickCategory(*main_, kChurches);
  PickMark(0);
  EXPECT_EQ(measures.text(), "");
  EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(DetailsTest, GoToTakesOnlyAPositionAndSaysWhatItReads) {
  const DegreesAfterwards degrees;
  bool checked = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<GoToDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* text = dialog->findChild<QLineEdit*>("GoToText");
    auto* reading = dialog->findChild<QLabel*>("GoToReading");
    QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(text, "Palace Square");
    EXPECT_EQ(reading->text(), "\"Palace Square\" is not a position.");
    EXPECT_FALSE(ok->isEnabled());
    text->selectAll();
    QTest::keyClicks(text, "N59 56.316 E30 18.846");
    EXPECT_EQ(reading->text(), "59.938600, 30.314100");
    EXPECT_TRUE(ok->isEnabled());
    QTest::keyClick(text, Qt::Key_Escape);  // given up: the map stays hidden
    checked = true;
  });
  QTest::keyClick(&main_->GRMarks(), Qt::Key_G, Qt::ControlModifier);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(main_->MapShown());

  // The classic web map has nowhere to go: the status bar says so.
  main_->activateWindow();  // the keyboard back from the dialog
  ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
  MapPreferences classic = main_->Map().Preferences();
  classic.provider = MapPreferences::Provider::ClassicWebMap;
  main_->Map().SetPreferences(classic);
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<GoToDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* text = dialog->findChild<QLineEdit*>("GoToText");
    QTest::keyClicks(text, "59.9386, 30.3141");
    QTest::keyClick(text, Qt::Key_Return);
  });
  QTest::keyClick(&main_->GRMarks(), Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(main_->statusBar()->currentMessage(),
            "Go To needs the map with tiles: the classic web map shows one mark.");
  EXPECT_FALSE(main_->MapShown());
}

}  // namespace
}  // namespace orvenna::app
