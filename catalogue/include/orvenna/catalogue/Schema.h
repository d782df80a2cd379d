// The catalogue's two tables: their files, their columns, and how a mark is read and written.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "orvenna/marks/Mark.h"
#include "orvenna/recordset/Table.h"
#include "orvenna/text/Message.h"

namespace orvenna::catalogue {

// Fixed names inside a project directory.
inline constexpr char kCategoriesFile[] = "Categorymarks.sml";
inline constexpr char kMarksFile[] = "marks.sml";
inline constexpr char kCategoriesBackup[] = "Categorymarks.~sml";
inline constexpr char kMarksBackup[] = "marks.~sml";

// What a column of a catalogue table holds, as its field and its file column say it.
enum class ColumnKind { AutoInc, String, Memo, Integer, Smallint, Float, Boolean, Blob };

// One column of a catalogue table: the one place that its field declaration, its column in
// the table file and its grid column read.
struct Column {
  std::string_view name;
  ColumnKind kind;
  int32_t size;         // characters of a String column; 0 for the others
  int gridWidth;        // the editor's grid column width; 0: hidden
  const char* caption;  // how a message names its value; none: "The text"
};

// The categories table (CDCats), in binding order.
inline constexpr Column kCategoryColumns[] = {
    {"id", ColumnKind::AutoInc, 0, 32, {}},
    {"name", ColumnKind::String, 256, 200, {}},
    {"visible", ColumnKind::Boolean, 0, 18, {}},
    {"AfterScale", ColumnKind::Smallint, 0, 20, {}},
    {"BeforeScale", ColumnKind::Smallint, 0, 20, {}},
};

// Positions of the categories table's declared fields (FieldAt).
enum CategoryFieldIndex : size_t {
  kCategoryId,
  kCategoryName,
  kCategoryVisible,
  kCategoryAfterScale,
  kCategoryBeforeScale,
};

// The marks table (CDMarks), in binding order.
inline constexpr Column kMarkColumns[] = {
    {"id", ColumnKind::AutoInc, 0, 0, {}},
    {"name", ColumnKind::String, 255, 200, text::Form("Name")},
    {"descr", ColumnKind::Memo, 0, 0, text::Form("Description")},
    {"scale1", ColumnKind::Integer, 0, 20, {}},
    {"scale2", ColumnKind::Integer, 0, 20, {}},
    {"lonlatarr", ColumnKind::Blob, 0, 0, {}},
    {"lonL", ColumnKind::Float, 0, 0, {}},
    {"latT", ColumnKind::Float, 0, 0, {}},
    {"LonR", ColumnKind::Float, 0, 0, {}},
    {"LatB", ColumnKind::Float, 0, 0, {}},
    {"color1", ColumnKind::Integer, 0, 0, {}},
    {"color2", ColumnKind::Integer, 0, 0, {}},
    {"visible", ColumnKind::Boolean, 0, 18, {}},
    {"picname", ColumnKind::String, 20, 100, text::Form("Icon name")},
    {"categoryid", ColumnKind::Integer, 0, 0, {}},
};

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

static_assert(std::size(kCategoryColumns) == kCategoryBeforeScale + 1);
static_assert(std::size(kMarkColumns) == kMarkCategoryId + 1);

// The declared fields of a table of those columns, in their order, KeepTrailingBlanks set.
void DeclareFields(recordset::TRecordTable& table, std::span<const Column> columns);
inline void DeclareCategoryFields(recordset::TRecordTable& cats) {
  DeclareFields(cats, kCategoryColumns);
}
inline void DeclareMarkFields(recordset::TRecordTable& marks) {
  DeclareFields(marks, kMarkColumns);
}

// The columns that the table files carry for these fields, as the tables write them.
std::vector<recordset::StoredColumn> FileColumns(std::span<const Column> columns);
inline std::vector<recordset::StoredColumn> CategoryFileColumns() {
  return FileColumns(kCategoryColumns);
}
inline std::vector<recordset::StoredColumn> MarkFileColumns() { return FileColumns(kMarkColumns); }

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

// Writes a mark's values into the marks table's pending edit or insert, in the order name,
// descr, picname, the points, color1, color2: the texts as they are (the caller fits them to
// their fields), a null colour where the values say so, and the points as WriteMarkPoints
// writes them. A field that already holds its value is left alone, so that an unchanged
// value is no change.
void WriteMark(recordset::TRecordTable& marks, const marks::MarkValues& values);

// The points as lonlatarr (marks::EncodeGeometry) and their extent: lonL, latT, LonR, LatB the
// smallest longitude, the largest latitude, the largest longitude, the smallest latitude
// (all null without points); each only where it changes.
void WriteMarkPoints(recordset::TRecordTable& marks, const marks::TArrayExtended& points);

}  // namespace orvenna::catalogue
