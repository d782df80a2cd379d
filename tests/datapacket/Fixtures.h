// Datapacket texts and stored tables that the datapacket tests share.
#pragma once

#include <string>
#include <vector>

#include "orvenna/recordset/StoredTable.h"

namespace orvenna::datapacket::testing {

using recordset::ColumnType;
using recordset::StoredColumn;
using recordset::StoredTable;

using recordset::MakeColumn;

// The categories table's columns as its file holds them.
inline std::vector<StoredColumn> CategoryColumns() {
  return {MakeColumn("id", ColumnType::Int32, 0, "Autoinc", recordset::kAttrReadOnly),
          MakeColumn("name", ColumnType::String, 256), MakeColumn("visible", ColumnType::Boolean),
          MakeColumn("AfterScale", ColumnType::Int16),
          MakeColumn("BeforeScale", ColumnType::Int16)};
}

// Appends a record with the given state, filled by `fill` on a builder.
template <class Fill>
void AddRecord(StoredTable& t, Fill fill, uint8_t state = 0) {
  auto layout = t.Layout();
  recordset::RecordBuilder b(layout);
  fill(b);
  t.records.push_back({state, b.Build()});
}

// The categories of the example file: "Fuel & food" and "Lakes", counter at 3.
inline StoredTable ExampleCategories() {
  StoredTable t;
  t.columns = CategoryColumns();
  t.autoIncValue = 3;
  AddRecord(t, [](auto& b) {
    b.SetInt(0, 1);
    b.SetBytes(1, "Fuel & food");
    b.SetBool(2, true);
    b.SetInt(3, 3);
    b.SetInt(4, 19);
  });
  // The last two columns stay unset and so null, which is why the second ROW of kExampleText has
  // no AfterScale or BeforeScale.
  AddRecord(t, [](auto& b) {
    b.SetInt(0, 2);
    b.SetBytes(1, "Lakes");
    b.SetBool(2, false);
  });
  return t;
}

// Tests compare this byte for byte with the writer's output, so even the two blanks after the
// declaration count.
inline const std::string kExampleText =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"id\" fieldtype=\"i4\" readonly=\"true\" SUBTYPE=\"Autoinc\"/>"
    "<FIELD attrname=\"name\" fieldtype=\"string\" WIDTH=\"256\"/>"
    "<FIELD attrname=\"visible\" fieldtype=\"boolean\"/>"
    "<FIELD attrname=\"AfterScale\" fieldtype=\"i2\"/>"
    "<FIELD attrname=\"BeforeScale\" fieldtype=\"i2\"/>"
    "</FIELDS><PARAMS AUTOINCVALUE=\"3\"/></METADATA><ROWDATA>"
    "<ROW id=\"1\" name=\"Fuel &amp; food\" visible=\"TRUE\" AfterScale=\"3\" BeforeScale=\"19\"/>"
    "<ROW id=\"2\" name=\"Lakes\" visible=\"FALSE\"/>"
    "</ROWDATA></DATAPACKET>";

}  // namespace orvenna::datapacket::testing
