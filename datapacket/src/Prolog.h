// The start of a datapacket: its form, its declaration and its character set.
#pragma once

#include <string_view>

namespace orvenna::datapacket::detail {

// Whether the bytes are a binary datapacket, by their first bytes.
bool IsBinaryPacket(std::string_view b);

// Whether the text is UTF-8 as the reader takes it: at most three bytes a character.
bool WellFormedUtf8(std::string_view s);

// Letters compared without regard to case.
bool EqualNoCase(std::string_view a, std::string_view b);

// The value of the encoding attribute in the declaration's content, or empty.
std::string_view DeclaredEncoding(std::string_view decl);

// Skips blanks and the declaration; returns where the elements start. `decl` receives the
// declaration's content.
const char* SkipProlog(const char* p, const char* end, std::string_view* decl);

}  // namespace orvenna::datapacket::detail
