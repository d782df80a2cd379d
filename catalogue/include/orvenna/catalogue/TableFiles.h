// A table file resaved or checked on its own, as the command line does.
#pragma once

#include <cstddef>
#include <string>

namespace orvenna::catalogue {

// Reads the table file `in` into a table named "Table" that declares no fields (every column
// as read) and writes it to `out` exactly as the table saves itself; with merge, the change
// log is merged first. Nothing is written when the read fails.
void ResaveTableFile(const std::string& in, const std::string& out, bool merge);

enum class TableKind { Any, Categories, Marks };

struct TableFileSummary {
  size_t records = 0;  // live records
  size_t columns = 0;  // columns of the file
  int pendingChanges = 0;
};

// Reads a table file; for Categories or Marks it also binds that table's declared fields as
// an open of a project does, under the table's name (CDCats, CDMarks).
TableFileSummary CheckTableFile(const std::string& path, TableKind kind);

}  // namespace orvenna::catalogue
