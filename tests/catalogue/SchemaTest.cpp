// The catalogue's tables: their declared fields, file columns, and a mark read and written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvenna/catalogue/Schema.h"
#include "orvenna/recordset/Errors.h"
#include "orvenna/testsupport/ProjectFiles.h"

namespace orvenna::catalogue {
namespace {

using recordset::TRecordTable;

// Checks that the two catalogue tables agree in their declared fields, index constants and file
// columns, then writes marks through a bound table. FieldNames walks a table in binding order so
// that a whole list can be compared at once. BoundMarksTest declares the mark fields before each
// test; a test then opens the table on a stored table built in memory, changes a record between
// EditRecord or InsertRecord and PostRecord, and reads the fields back. The declaring has to come
// first, because OpenOn matches declared fields to the file's columns.
std::vector<std::string> FieldNames(const TRecordTable& table) {
  std::vector<std::string> names;
  for (size_t i = 0; i < table.FieldTotal(); ++i) names.push_back(table.FieldAt(i).FieldName());
  return names;
}

TEST(SchemaTest, DeclaresBothTablesInBindingOrder) {
  TRecordTable cats("CDCats"), marks("CDMarks");
  DeclareCategoryFields(cats);
  DeclareMarkFields(marks);
  // The match is exact in case, with lonL and latT beside LonR and LatB, although binding to a
  // file's columns ignores case.
  EXPECT_EQ(FieldNames(cats),
            (std::vector<std::string>{"id", "name", "visible", "AfterScale", "BeforeScale"}));
  EXPECT_EQ(FieldNames(marks),
            (std::vector<std::string>{"id", "name", "descr", "scale1", "scale2", "lonlatarr",
                                      "lonL", "latT", "LonR", "LatB", "color1", "color2", "visible",
                                      "picname", "categoryid"}));
  const std::vector<std::string> catKinds{"AutoInc", "String", "Boolean", "SmallInt", "SmallInt"};
  for (size_t i = 0; i < catKinds.size(); ++i) EXPECT_EQ(cats.FieldAt(i).KindName(), catKinds[i]);
  const std::vector<std::string> markKinds{"AutoInc", "String",  "Memo",    "Integer", "Integer",
                                           "Blob",    "Float",   "Float",   "Float",   "Float",
                                           "Integer", "Integer", "Boolean", "String",  "Integer"};
  for (size_t i = 0; i < markKinds.size(); ++i) {
    EXPECT_EQ(marks.FieldAt(i).KindName(), markKinds[i]) << marks.FieldAt(i).FieldName();
  }
  // Fields are reached by these constants, so a field added in the middle shifts the ones after
  // it. With the order above, picname has to be 13 and categoryid 14.
  const std::pair<size_t, const char*> indexes[] = {{kMarkName, "name"},
                                                    {kMarkDescr, "descr"},
                                                    {kMarkGeometry, "lonlatarr"},
                                                    {kMarkColor1, "color1"},
                                                    {kMarkColor2, "color2"},
                                                    {kMarkPicname, "picname"},
                                                    {kMarkCategoryId, "categoryid"}};
  for (auto [index, name] : indexes) EXPECT_EQ(marks.FieldAt(index).FieldName(), name);
  const std::pair<size_t, const char*> categoryIndexes[] = {{kCategoryId, "id"},
                                                            {kCategoryName, "name"},
                                                            {kCategoryVisible, "visible"},
                                                            {kCategoryAfterScale, "AfterScale"},
                                                            {kCategoryBeforeScale, "BeforeScale"}};
  for (auto [index, name] : categoryIndexes) EXPECT_EQ(cats.FieldAt(index).FieldName(), name);
  // The files carry the fields' columns, in the same order.
  const std::pair<const TRecordTable*, std::vector<recordset::StoredColumn>> files[] = {
      {&cats, CategoryFileColumns()}, {&marks, MarkFileColumns()}};
  for (const auto& [table, columns] : files) {
    // A fatal check, since the loop below indexes both lists and would run past the shorter one.
    ASSERT_EQ(columns.size(), table->FieldTotal());
    for (size_t i = 0; i < columns.size(); ++i) {
      EXPECT_EQ(columns[i].name, table->FieldAt(i).FieldName());
    }
  }
  EXPECT_TRUE(cats.FieldNamed("id").ReadOnly());
  EXPECT_TRUE(marks.FieldNamed("id").ReadOnly());
  EXPECT_FALSE(marks.FieldNamed("name").ReadOnly());
  EXPECT_EQ(cats.FieldNamed("name").Size(), 256);
  EXPECT_EQ(marks.FieldNamed("name").Size(), 255);
  EXPECT_EQ(marks.FieldNamed("picname").Size(), 20);
  EXPECT_TRUE(cats.KeepTrailingBlanks());
  EXPECT_TRUE(marks.KeepTrailingBlanks());
}

class BoundMarksTest : public ::testing::Test {
 protected:
  BoundMarksTest() { DeclareMarkFields(marks_); }
  TRecordTable marks_{"CDMarks"};
};

// The declared Size of 20 limits what SetTextValue puts in picname, not what a file already holds.
// The name has 25 letters and an extension, 29 characters; typed again it loses the last nine,
// extension included.
TEST_F(BoundMarksTest, TextValuesKeepTrailingBlanksAndTheirLimits) {
  const std::string longName(25, 'p');
  marks_.OpenOn(testing::Marks({{1, "Pier", 1, "", 0, longName + ".png"}}, 2));
  EXPECT_EQ(marks_.FieldNamed("picname").TextValue(), longName + ".png");  // stored: in full
  marks_.EditRecord();
  marks_.FieldNamed("picname").SetTextValue(longName + ".png");
  marks_.FieldNamed("name").SetTextValue("three blanks   ");
  marks_.PostRecord();
  EXPECT_EQ(marks_.FieldNamed("picname").TextValue(), std::string(20, 'p'));  // typed: cut
  EXPECT_EQ(marks_.FieldNamed("name").TextValue(), "three blanks   ");
}

TEST_F(BoundMarksTest, FileWithoutADeclaredFieldOrWithAnotherKindDoesNotOpen) {
  struct Case {
    const char* what;
    size_t column;
    recordset::ColumnType type;
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {"renamed", 13, recordset::ColumnType::String, "icon", "CDMarks: Field 'picname' not found"},
      {"other kind", 3, recordset::ColumnType::String, "scale1",
       "CDMarks: Type mismatch for field 'scale1', expecting: Integer actual: String"},
  };
  // Both cases open the same marks_ object, so a refused open has to leave it closed and fit for
  // another try. Column 13 is picname and column 3 scale1, counted from 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recordset::StoredTable stored = testing::Marks({}, 1);
    stored.columns[c.column].name = c.name;
    stored.columns[c.column].type = c.type;
    stored.columns[c.column].width = 20;
    try {
      marks_.OpenOn(stored);
      ADD_FAILURE() << "opened";
    } catch (const recordset::ETableError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(marks_.Active());
  }
}

TEST_F(BoundMarksTest, ColumnNamesBindWithoutRegardToCase) {
  recordset::StoredTable stored = testing::Marks({{1, "Pier", 1, ""}}, 2);
  // The row names no icon, so the pier.png read below is one that testing::Marks fills in.
  stored.columns[13].name = "PICNAME";
  marks_.OpenOn(stored);
  EXPECT_EQ(marks_.FieldNamed("picname").TextValue(), "pier.png");
}

TEST_F(BoundMarksTest, WrittenMarkReadsBackAndTheSameValuesAgainAreNoChange) {
  marks_.OpenOn(testing::Marks({}, 1));
  marks::MarkValues values;
  values.name = "Lake";
  values.description = "two\r\nlines";
  values.iconName = "lake.png";
  values.color1 = 255;
  values.color2Null = true;
  // A point is longitude, latitude and four further bytes. The first carries 1 to 4 and the second
  // zeroes, so the round trip has to keep those bytes as well.
  values.points = {
      marks::TMarkPoint{
          text::Extended80::FromDouble(30.5), text::Extended80::FromDouble(59.25), {1, 2, 3, 4}},
      marks::TMarkPoint{text::Extended80::FromDouble(-1.5), text::Extended80::FromDouble(60), {}}};
  marks_.InsertRecord();
  WriteMark(marks_, values);
  marks_.PostRecord();
  const marks::MarkValues read = ReadCurrentMark(marks_);
  EXPECT_EQ(read.name, values.name);
  EXPECT_EQ(read.description, values.description);
  EXPECT_EQ(read.iconName, values.iconName);
  EXPECT_EQ(read.color1, 255);
  EXPECT_FALSE(read.color1Null);
  EXPECT_TRUE(read.color2Null);
  // Two points of 24 bytes: ten for the longitude, ten for the latitude and four more.
  EXPECT_EQ(marks_.FieldAt(kMarkGeometry).TextValue().size(), 48u);
  EXPECT_EQ(marks::EncodeGeometry(read.points), marks::EncodeGeometry(values.points));
  // The extent: west, north, east, south.
  EXPECT_EQ(marks_.FieldAt(kMarkLonL).FloatValue(), -1.5);
  // The extent is not among the values given; WriteMark works it out from the points, north from
  // the second and south from the first. All four numbers are exact in binary, so equality on
  // doubles holds.
  EXPECT_EQ(marks_.FieldAt(kMarkLatT).FloatValue(), 60);
  EXPECT_EQ(marks_.FieldAt(kMarkLonR).FloatValue(), 30.5);
  EXPECT_EQ(marks_.FieldAt(kMarkLatB).FloatValue(), 59.25);

  const int changes = marks_.ChangeLogLength();
  marks_.EditRecord();
  // The record is posted with the values it already has, a null color2 among them, and the change
  // log must not grow.
  WriteMark(marks_, values);
  marks_.PostRecord();
  EXPECT_EQ(marks_.ChangeLogLength(), changes);

  // Without points the geometry and its extent become null, not empty or zero. A color2 that is no
  // longer null but was never given a number is stored as 0, which has to stay distinct from null.
  values.points.clear();
  values.color2Null = false;
  marks_.EditRecord();
  WriteMark(marks_, values);
  marks_.PostRecord();
  EXPECT_TRUE(marks_.FieldAt(kMarkGeometry).IsNullValue());
  for (size_t f : {kMarkLonL, kMarkLatT, kMarkLonR, kMarkLatB}) {
    EXPECT_TRUE(marks_.FieldAt(f).IsNullValue()) << f;
  }
  EXPECT_EQ(marks_.FieldAt(kMarkColor2).IntegerValue(), 0);
  EXPECT_FALSE(marks_.FieldAt(kMarkColor2).IsNullValue());
}

}  // namespace
}  // namespace orvenna::catalogue
