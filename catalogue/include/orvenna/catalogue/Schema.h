#pragma once

#include <vector>

#include "orvenna/marks/Mark.h"
#include "orvenna/recordset/Table.h"

namespace orvenna::catalogue {

// Fixed names inside a project directory.
inline constexpr char kCategoriesFile[] = "Categorymarks.sml";
inline constexpr char kMarksFile[] = "marks.sml";
inline constexpr char kCategoriesBackup[] = "Categorymarks.~sml";
inline constexpr char kMarksBackup[] = "marks.~sml";

// The declared fields of the categories table (CDCats), in their binding order:
// id, name, visible, AfterScale, BeforeScale; KeepTrailingBlanks set.
void DeclareCategoryFields(recordset::TRecordTable& cats);

// The declared fields of the marks table (CDMarks), in their binding order: id, name, descr,
// scale1, scale2, lonlatarr, lonL, latT, LonR, LatB, color1, color2, visible, picname,
// categoryid; KeepTrailingBlanks set.
void DeclareMarkFields(recordset::TRecordTable& marks);

// Positions of the marks table's declared fields (FieldAt).
enum MarkFieldIndex : size_t {
  kMarkId,
  kMarkName,
  kMarkDescr,
  kMarkScale1,
  kMarkScale2,
  kMarkGeometry,
  kMarkLonL,
  kMarkLatT,
  kMarkLonR,
  kMarkLatB,
  kMarkColor1,
  kMarkColor2,
  kMarkVisible,
  kMarkPicname,
  kMarkCategoryId,
};

// The columns that the table files carry for these fields, as the tables write them.
std::vector<recordset::StoredColumn> CategoryFileColumns();
std::vector<recordset::StoredColumn> MarkFileColumns();

// Makes the marks table a detail of the categories behind `cats`: ordered by categoryid and
// limited to the current category's id.
void LinkMarksToCategories(recordset::TRecordTable& marks, recordset::TDataSource& cats);

// The current mark of a marks table as plain values, read in the order name, color1, color2,
// picname, descr, lonlatarr. No current mark (closed table, empty view) gives empty texts,
// zero colours and no points. Moves no cursor and changes nothing. With
// NameDescriptionFirstPoint only those are read, in that order.
marks::MarkValues ReadCurrentMark(const recordset::TRecordTable& marks,
                                  marks::MarkParts parts = marks::MarkParts::All);

// The same reads on a row of the view (see TRecordTable::RowAt). Reads of different rows may
// run on several threads at once while the table does not change.
marks::MarkValues ReadMarkIn(const recordset::TRecordTable& marks, const recordset::RowRef& row,
                             marks::MarkParts parts = marks::MarkParts::All);

}  // namespace orvenna::catalogue
