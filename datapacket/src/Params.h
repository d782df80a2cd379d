#pragma once

#include <string_view>

namespace orvenna::datapacket::detail {

// Parameter names with a type of their own. Parameters with these names are written as
// attributes; any other parameter is written as a PARAM child element.
bool IsListedParam(std::string_view name);

}  // namespace orvenna::datapacket::detail
