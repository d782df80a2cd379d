// A table file resaved or checked on its own.
#include "orvenna/catalogue/TableFiles.h"

#include <algorithm>

#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/recordset/Table.h"

namespace orvenna::catalogue {

// No fields are declared, so one function serves any kind of table. With merge, the pending
// changes are folded into the records before saving; without it the table is saved as it was
// loaded.
void ResaveTableFile(const std::string& in, const std::string& out, bool merge) {
  recordset::TRecordTable table("Table");
  datapacket::LoadPacketFile(table, in);
  if (merge) table.MergeChanges();
  datapacket::SavePacketFile(table, out);
}

TableFileSummary CheckTableFile(const std::string& path, TableKind kind) {
  recordset::TRecordTable table(kind == TableKind::Categories ? "CDCats"
                                : kind == TableKind::Marks    ? "CDMarks"
                                                              : "Table");
  // The expected fields must be declared before the load, so that the file is read against them.
  // Any other kind is loaded with no expectations.
  if (kind == TableKind::Categories) DeclareCategoryFields(table);
  if (kind == TableKind::Marks) DeclareMarkFields(table);
  datapacket::LoadPacketFile(table, path);
  const recordset::StoredTable& stored = table.Stored();
  // Records that are not live are left out of the count, though they are still in the stored list.
  return {
      static_cast<size_t>(std::ranges::count_if(stored.records, &recordset::StoredRecord::Live)),
      stored.columns.size(), table.PendingChangeCount()};
}

}  // namespace orvenna::catalogue
