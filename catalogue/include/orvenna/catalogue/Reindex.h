// Renumbering the marks.
#pragma once

#include "orvenna/recordset/Table.h"

namespace orvenna::catalogue {

// Renumbers the marks of a table: every record version its text lists gets id 0, 1, 2, ... in
// that order, and the auto-increment counter the number of them (links suspended and resumed
// whatever happens). The table reopens on its renumbered text with the change log unchanged.
// A closed table raises CatalogueError and stays closed.
void ReindexMarks(recordset::TRecordTable& marks);

}  // namespace orvenna::catalogue
