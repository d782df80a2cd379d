// The table files' columns of the catalogue's tables, made from their column tables.
#include "orvenna/catalogue/Schema.h"

namespace orvenna::catalogue {

// Translates a table's column declarations into the columns its file stores, in the same order.
// Each kind selects a storage type; only strings pass on their declared size, and the
// self-numbering, memo and blob kinds add a text that names their subtype. A kind without a case
// would add no column and shift those after it, so a new kind needs one here.
std::vector<recordset::StoredColumn> FileColumns(std::span<const Column> columns) {
  using recordset::ColumnType;
  std::vector<recordset::StoredColumn> out;
  out.reserve(columns.size());
  for (const Column& c : columns) {
    std::string name(c.name);
    switch (c.kind) {
      case ColumnKind::AutoInc:
        // Stored as a plain 32-bit integer; the text and the read-only attribute are what set it
        // apart from the Integer kind.
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::Int32, 0, "Autoinc",
                                            recordset::kAttrReadOnly));
        break;
      case ColumnKind::String:
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::String, c.size));
        break;
      case ColumnKind::Memo:
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::Memo, 0, "Text"));
        break;
      case ColumnKind::Integer:
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::Int32));
        break;
      case ColumnKind::Smallint:
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::Int16));
        break;
      case ColumnKind::Float:
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::Float64));
        break;
      case ColumnKind::Boolean:
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::Boolean));
        break;
      case ColumnKind::Blob:
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::Blob, 0, "Binary"));
        break;
    }
  }
  return out;
}

}  // namespace orvenna::catalogue
