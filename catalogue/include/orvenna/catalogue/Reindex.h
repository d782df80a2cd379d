#pragma once

#include <string>
#include <string_view>

#include "orvenna/recordset/Table.h"

namespace orvenna::catalogue {

// Renumbers a marks datapacket text: every child element of DATAPACKET/ROWDATA gets id 0, 1,
// 2, ... in document order and DATAPACKET/METADATA/PARAMS gets AUTOINCVALUE = their number.
// The text is read and written as Windows-1251. Raises CatalogueError with the parser's
// reason, line and the start of the offending text, or when an element is missing.
std::string RenumberMarksPacket(std::string_view packetText);

// Renumbers the marks of a table through its XML text (links suspended and resumed whatever
// happens). The change log goes back unchanged; a failure leaves the table as it was.
void ReindexMarks(recordset::TRecordTable& marks);

}  // namespace orvenna::catalogue
