// The details pane's edits of the current mark.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/MarkDetails.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/testsupport/TempDir.h"

namespace orvenna::catalogue {
namespace {

using recordset::TRecordTable;
using testing::Points;

// Each test opens a fresh project on disk with one category, 1 "Fuel", and two marks in it: 5
// "Pier" with one point and 6 "Trail" with two. Expected ids, counts and extents in the tests come
// from these rows.
class MarkDetailsTest : public ::testing::Test {
 protected:
  // The window exists before the project does, but both tables must be written before OpenProject
  // reads them.
  MarkDetailsTest() : window_(prompter_, (root_.path() / "program").string()) {
    const std::string dir = (root_.path() / "p").string();
    std::filesystem::create_directories(dir);
    testing::WriteTable(dir + "/Categorymarks.sml", testing::Categories({{1, "Fuel"}}, 2));
    // The last argument, 7, is the id the next new mark will get. Pier's 0xA1B2C3D4 fills the
    // bytes of its point that the program does not interpret, so a test can see whether an edit
    // keeps them.
    testing::WriteTable(dir + "/marks.sml",
                        testing::Marks({{5, "Pier", 1, Points({{30.5, 60.0}}, 0xA1B2C3D4u)},
                                        {6, "Trail", 1, Points({{30.1, 59.9}, {30.3, 59.7}})}},
                                       7));
    window_.OpenProject(dir);
  }
  TRecordTable& Marks() { return window_.CDMarks(); }
  marks::TArrayExtended CurrentPoints() { return window_.ReadCurrentMark().points; }
  double Float(size_t field) { return Marks().FieldAt(field).FloatValue(); }
  // The table as one text, taken before and after an edit: equal texts show that an undo or a
  // refusal left no trace in it.
  std::string Saved() { return datapacket::MergedPacketText(Marks()); }

  // Declaration order matters: window_ is built from prompter_ and root_, so both must be
  // constructed before it and destroyed after it.
  TempDir root_;
  testsupport::ScriptedPrompter prompter_;
  CatalogueWindow window_;
};

TEST_F(MarkDetailsTest, PointEditsCarryTheExtentAndKeepTheUnreadBytes) {
  marks::TArrayExtended points = CurrentPoints();
  points.push_back(MakePoint(31.25, 59.5));
  points.push_back(MakePoint(29.75, 60.25));
  SetMarkPoints(Marks(), points);
  // The geometry and the four extent fields are written as one change to one record, hence one
  // pending change and one undo step.
  EXPECT_EQ(Marks().PendingChangeCount(), 1);
  EXPECT_EQ(window_.History().UndoCount(), 1);
  EXPECT_EQ(Marks().FieldAt(kMarkName).TextValue(), "Pier");
  const marks::TArrayExtended stored = CurrentPoints();
  ASSERT_EQ(stored.size(), 3u);
  // 0xD4 is the lowest byte of the 0xA1B2C3D4 the fixture stored, which comes first in
  // little-endian order.
  EXPECT_EQ(stored[0].reserved[0], 0xD4);  // the first point's unread bytes stay
  EXPECT_EQ(stored[2].lat.ToDouble(), 60.25);
  // The extent is the smallest and largest of each coordinate: longitudes 30.5, 31.25, 29.75 give
  // left 29.75 and right 31.25; latitudes 60, 59.5, 60.25 give top 60.25 and bottom 59.5.
  EXPECT_EQ(Float(kMarkLonL), 29.75);
  EXPECT_EQ(Float(kMarkLatT), 60.25);
  EXPECT_EQ(Float(kMarkLonR), 31.25);
  EXPECT_EQ(Float(kMarkLatB), 59.5);
  EXPECT_EQ(marks::KindOf(stored), marks::GeometryKind::Line);
  SetMarkPoints(Marks(), stored);  // the same points again: no change
  EXPECT_EQ(window_.History().UndoCount(), 1);

  // Closing the ring makes it a polygon; removing every point leaves no geometry nor extent.
  points.push_back(points.front());
  SetMarkPoints(Marks(), points);
  EXPECT_EQ(marks::KindOf(CurrentPoints()), marks::GeometryKind::Polygon);
  SetMarkPoints(Marks(), {});
  EXPECT_TRUE(CurrentPoints().empty());
  EXPECT_TRUE(Marks().FieldAt(kMarkGeometry).IsNullValue());
  EXPECT_TRUE(Marks().FieldAt(kMarkLonL).IsNullValue());
  EXPECT_TRUE(Marks().FieldAt(kMarkLatB).IsNullValue());
  // Adding points, closing the ring and clearing make three steps; setting the same points again
  // made none.
  EXPECT_EQ(window_.History().UndoCount(), 3);
}

// The map moves a mark by its id: that mark becomes current and gets the points and their
// extent in one undo step; an id the category does not show is refused.
TEST_F(MarkDetailsTest, PointsOfAMarkByItsId) {
  // Mark 5 is current at the start, so the edit below has to move to mark 6 by itself.
  ASSERT_EQ(Marks().FieldAt(kMarkId).IntegerValue(), 5);
  const std::string opened = Saved();
  marks::TArrayExtended points = MarkPointsOf(Marks(), 6);
  ASSERT_EQ(points.size(), 2u);
  points[1] = MakePoint(30.75, 59.25);
  SetMarkPointsOf(Marks(), 6, points);
  EXPECT_EQ(Marks().FieldAt(kMarkId).IntegerValue(), 6);
  EXPECT_EQ(window_.History().UndoCount(), 1);
  EXPECT_EQ(CurrentPoints()[1].lon.ToDouble(), 30.75);
  // With (30.1, 59.9) kept and the second point moved to (30.75, 59.25), the right edge grows from
  // 30.3 to 30.75 and the bottom drops from 59.7 to 59.25.
  EXPECT_EQ(Float(kMarkLonR), 30.75);
  EXPECT_EQ(Float(kMarkLatB), 59.25);
  window_.Undo();
  EXPECT_EQ(MarkPointsOf(Marks(), 6)[1].lon.ToDouble(), 30.3);
  EXPECT_EQ(Saved(), opened);

  const std::string before = Saved();
  // std::function gives the two lambdas one common type, which the braced list needs. Reading and
  // writing must refuse an unknown id with the same message.
  for (auto call : {std::function<void()>([&] { SetMarkPointsOf(Marks(), 9, points); }),
                    std::function<void()>([&] { MarkPointsOf(Marks(), 9); })}) {
    try {
      call();
      ADD_FAILURE();
    } catch (const CatalogueError& e) {
      EXPECT_STREQ(e.what(), "No mark 9 in this category.");
    }
  }
  EXPECT_EQ(Saved(), before);
}

// A mark drawn on the map: a new mark of the current category, current, one undo step.
TEST_F(MarkDetailsTest, ANewMarkWithPoints) {
  const std::string opened = Saved();
  const int count = Marks().ViewCount();
  const marks::TArrayExtended points{MakePoint(30.25, 59.5), MakePoint(30.5, 59.75)};
  AddMarkWithPoints(Marks(), points);
  EXPECT_EQ(Marks().ViewCount(), count + 1);
  EXPECT_EQ(Marks().FieldAt(kMarkId).IntegerValue(), 7);  // the counter's next value
  EXPECT_EQ(Marks().FieldAt(kMarkCategoryId).IntegerValue(), 1);
  EXPECT_EQ(CurrentPoints().size(), 2u);
  EXPECT_EQ(Float(kMarkLonL), 30.25);
  EXPECT_EQ(Float(kMarkLatT), 59.75);
  EXPECT_EQ(window_.History().UndoCount(), 1);
  window_.Undo();
  EXPECT_EQ(Marks().ViewCount(), count);
  // Undoing takes back the whole insertion, not just the points: the table's text is again what it
  // was on opening.
  EXPECT_EQ(Saved(), opened);

  marks::TArrayExtended wrong = points;
  // The latitude is set directly because MakePoint would already refuse 91; this way the check
  // inside AddMarkWithPoints is the one reached.
  wrong[1].lat = text::Extended80::FromDouble(91);
  EXPECT_THROW(AddMarkWithPoints(Marks(), wrong), CatalogueError);
  EXPECT_EQ(Marks().ViewCount(), count);
  // A refusal must not leave the table in the middle of an insert.
  EXPECT_EQ(Marks().State(), recordset::TableState::Browse);
}

TEST_F(MarkDetailsTest, RefusedValuesSayWhyAndChangeNothing) {
  const std::string opened = Saved();
  // The messages show the number without trailing zeros, as in -181. NaN needs its own case: it
  // compares false with both bounds, so a test for "below -180 or above 180" alone would let it
  // through.
  struct Case {
    double lon, lat;
    const char* message;
  } cases[] = {
      {180.5, 0, "Longitude 180.5 is out of range: it must lie within -180 and 180."},
      {-181, 0, "Longitude -181 is out of range: it must lie within -180 and 180."},
      {0, 90.01, "Latitude 90.01 is out of range: it must lie within -90 and 90."},
      {0, -95, "Latitude -95 is out of range: it must lie within -90 and 90."},
      {std::nan(""), 0, "Longitude nan is out of range: it must lie within -180 and 180."},
  };
  for (const Case& c : cases) {
    try {
      MakePoint(c.lon, c.lat);
      ADD_FAILURE() << c.message;
    } catch (const CatalogueError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The bounds themselves are allowed.
  EXPECT_NO_THROW(MakePoint(-180, 90));
  EXPECT_NO_THROW(MakePoint(180, -90));

  marks::TArrayExtended points = CurrentPoints();
  points[0].lat = text::Extended80::FromDouble(91);
  EXPECT_THROW(SetMarkPoints(Marks(), points), CatalogueError);
  try {
    // One character over the limit of 20; the same field takes exactly 20 below.
    SetMarkText(Marks(), kMarkPicname, std::string(21, 'x'));
    ADD_FAILURE();
  } catch (const CatalogueError& e) {
    EXPECT_STREQ(e.what(), "Icon name takes at most 20 characters.");
  }
  EXPECT_THROW(SetMarkText(Marks(), kMarkName, std::string(256, 'x')), CatalogueError);
  EXPECT_EQ(Marks().State(), recordset::TableState::Browse);
  EXPECT_EQ(Saved(), opened);
  EXPECT_EQ(Marks().PendingChangeCount(), 0);

  // At the width, and a long description, are taken whole.
  SetMarkText(Marks(), kMarkPicname, std::string(20, 'y'));
  SetMarkText(Marks(), kMarkDescr, std::string(5000, 'd'));
  EXPECT_EQ(Marks().FieldAt(kMarkPicname).TextValue(), std::string(20, 'y'));
  EXPECT_EQ(Marks().FieldAt(kMarkDescr).TextValue().size(), 5000u);
}

TEST_F(MarkDetailsTest, EachEditIsOneUndoStepAndAnUnchangedValueIsNone) {
  const std::string opened = Saved();
  // These three values equal what mark 5 already holds, so no edit is recorded.
  SetMarkText(Marks(), kMarkName, "Pier");
  SetMarkInteger(Marks(), kMarkColor1, 255);
  SetMarkVisible(Marks(), true);
  EXPECT_EQ(Marks().PendingChangeCount(), 0);
  EXPECT_EQ(window_.History().UndoCount(), 0);

  SetMarkText(Marks(), kMarkName, "Old pier");
  SetMarkInteger(Marks(), kMarkScale2, 20);
  SetMarkInteger(Marks(), kMarkColor2, 0x0000FF);
  SetMarkVisible(Marks(), false);
  EXPECT_EQ(window_.History().UndoCount(), 4);
  // The two undos take back the visibility and then the second colour, newest first, so the scale
  // of 20 stays while the colour returns to 0x00FF00.
  window_.Undo();
  window_.Undo();
  EXPECT_EQ(Marks().FieldAt(kMarkScale2).IntegerValue(), 20);
  EXPECT_EQ(Marks().FieldAt(kMarkColor2).IntegerValue(), 0x00FF00);
  window_.Redo();
  EXPECT_EQ(Marks().FieldAt(kMarkColor2).IntegerValue(), 0x0000FF);
  while (window_.History().CanUndo()) window_.Undo();
  EXPECT_EQ(Saved(), opened);
  EXPECT_EQ(Marks().PendingChangeCount(), 0);
}

// The marks refuse new points when their file says the table is read-only, or says it of a
// column that the points or their extent are written to; of any other column, they take them.
TEST(MarkPointsReadOnlyTest, TheTableOrAColumnOfThePointsSaysSo) {
  // An empty param adds no table parameter, and an empty column marks no column read-only.
  struct Case {
    const char* what;
    std::string param, value, column;
    bool readOnly;
  };
  const Case cases[] = {
      {"nothing said", "", "", "", false},
      {"the table", "READONLY", "TRUE", "", true},
      {"the table, in other letters", "ReadOnly", "true", "", true},
      {"the table, not", "READONLY", "FALSE", "", false},
      {"another parameter", "LCID", "1049", "", false},
      {"the points", "", "", "lonlatarr", true},
      {"an extent column", "", "", "LatB", true},
      {"the name", "", "", "name", false},
  };
  // Every case gets its own directory and window, since the read-only marking is put into the file
  // before the project is opened.
  for (const Case& c : cases) {
    TempDir root;
    const std::string dir = (root.path() / "p").string();
    std::filesystem::create_directories(dir);
    testing::WriteTable(dir + "/Categorymarks.sml", testing::Categories({{1, "Fuel"}}, 2));
    recordset::StoredTable marks = testing::Marks({{5, "Pier", 1, Points({{30.5, 60.0}})}}, 6);
    if (!c.param.empty()) marks.params.push_back({c.param, c.value});
    for (recordset::StoredColumn& column : marks.columns) {
      // The flag is added with |= so that the column's other attributes stay as they were.
      if (column.name == c.column) column.attributes |= recordset::kAttrReadOnly;
    }
    testing::WriteTable(dir + "/marks.sml", marks);
    testsupport::ScriptedPrompter prompter;
    CatalogueWindow window(prompter, (root.path() / "program").string());
    window.OpenProject(dir);
    EXPECT_EQ(MarkPointsReadOnly(window.CDMarks()), c.readOnly) << c.what;
  }
}

}  // namespace
}  // namespace orvenna::catalogue
