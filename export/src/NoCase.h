#pragma once

#include <string_view>

namespace orvenna::exporting {

// Order of code-page names ignoring letter case: each byte is compared as the lower-case
// form of its character (Latin and Cyrillic letters fold), by code point. -1, 0 or 1.
int CompareNoCase(std::string_view a, std::string_view b);

}  // namespace orvenna::exporting
