// The renumbering oracle over a libxml2 document.
#pragma once

#include <string>
#include <string_view>

namespace orvenna::catalogue::oracle {

// The renumbering of a marks datapacket through a libxml2 document, which the table's own
// renumbering must match: every child element of DATAPACKET/ROWDATA gets id 0, 1, 2, ... in
// document order and DATAPACKET/METADATA/PARAMS gets AUTOINCVALUE = their number. The text is
// read and written as Windows-1251. Raises CatalogueError with the parser's reason, line and
// the start of the offending text, or when an element is missing.
std::string RenumberMarksPacket(std::string_view packetText);

}  // namespace orvenna::catalogue::oracle
