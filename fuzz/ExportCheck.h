// The exports' round trip as the fuzz targets check it.
#pragma once

#include <vector>

#include "orvenna/exchange/Format.h"
#include "orvenna/exchange/Import.h"
#include "orvenna/marks/Mark.h"

namespace orvenna::fuzzing {

// Exports the marks as the editor does (a mark the export skips is left out), checks the
// bytes of the file against the format's rules, reads the file back with the format's
// import reader and compares the marks it gives with the marks written, as far as the
// format keeps them. Aborts, showing the file, on the first difference.
void CheckExportRoundTrip(exchange::FormatId format, const std::vector<marks::MarkValues>& marks);

// An imported mark as the catalogue stores it: colours the file lacks are null.
marks::MarkValues StoredMark(const exchange::ImportedMark& mark);

}  // namespace orvenna::fuzzing
