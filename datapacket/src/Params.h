// The datapacket parameters that have a type of their own.
#pragma once

#include <string>
#include <string_view>

namespace orvenna::datapacket::detail {

// Parameter names with a type of their own. Parameters with these names are written as
// attributes; any other parameter is written as a PARAM child element.
bool IsListedParam(std::string_view name);

// The name under which a column's values appear in ROW elements.
std::string AttrName(std::string_view columnName);

}  // namespace orvenna::datapacket::detail
