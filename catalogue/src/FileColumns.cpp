/*
 * Describes the columns of the two table files by name, type, width and subtype, in file order.
 * Column derives the attributes, so both lists stay plain data.
 */
#include "orvenna/catalogue/Schema.h"

namespace orvenna::catalogue {
namespace {

using recordset::ColumnType;
using recordset::StoredColumn;

StoredColumn Column(std::string name, ColumnType type, int32_t width = 0,
                    std::string subtype = {}) {
  // Only the "Autoinc" subtype makes a column read-only. This must be worked out before subtype is
  // moved from on the next line.
  const uint8_t attributes = subtype == "Autoinc" ? recordset::kAttrReadOnly : 0;
  return recordset::MakeColumn(std::move(name), type, width, std::move(subtype), attributes);
}

}  // namespace

std::vector<StoredColumn> CategoryFileColumns() {
  return {
      Column("id", ColumnType::Int32, 0, "Autoinc"), Column("name", ColumnType::String, 256),
      Column("visible", ColumnType::Boolean),        Column("AfterScale", ColumnType::Int16),
      Column("BeforeScale", ColumnType::Int16),
  };
}

// The order matches MarkFieldIndex, so kMarkGeometry, 5, is lonlatarr in both. Keep the two in
// step when adding a column.
std::vector<StoredColumn> MarkFileColumns() {
  return {
      Column("id", ColumnType::Int32, 0, "Autoinc"),
      Column("name", ColumnType::String, 255),
      Column("descr", ColumnType::Memo, 0, "Text"),
      Column("scale1", ColumnType::Int32),
      Column("scale2", ColumnType::Int32),
      Column("lonlatarr", ColumnType::Blob, 0, "Binary"),
      Column("lonL", ColumnType::Float64),
      Column("latT", ColumnType::Float64),
      Column("LonR", ColumnType::Float64),
      Column("LatB", ColumnType::Float64),
      Column("color1", ColumnType::Int32),
      Column("color2", ColumnType::Int32),
      Column("visible", ColumnType::Boolean),
      Column("picname", ColumnType::String, 20),
      Column("categoryid", ColumnType::Int32),
  };
}

}  // namespace orvenna::catalogue
