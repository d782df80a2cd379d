#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvenna::text {

// The single-byte code page of the catalogues (Windows-1251). The tables are built once
// through iconv; conversions afterwards are table lookups.

// The Unicode code point of a code-page byte; 0xFFFD for the one byte the code page leaves
// unassigned (0x98).
char32_t CodePageToUnicode(unsigned char byte);

// The code-page byte of a code point, or '?' when the code page lacks it.
unsigned char UnicodeToCodePage(char32_t codePoint);

std::string CodePageToUtf8(std::string_view bytes);

// Converts well-formed UTF-8; characters the code page lacks become '?'. Bytes that start
// no well-formed sequence become a space.
std::string Utf8ToCodePage(std::string_view utf8);

// The offset in the UTF-8 text of what Utf8ToCodePage turns into its index-th byte (0-based);
// the text's size for an index at or past the converted text's end.
size_t Utf8OffsetOfCodePageByte(std::string_view utf8, size_t index);

// Order of two code-page texts without regard to letter case: each byte counts as the code
// point of its lower-case character (Latin and Cyrillic letters fold). -1, 0 or 1.
int CompareIgnoringCase(std::string_view a, std::string_view b);

// Whether `part` occurs in `text`, both code-page texts, letters compared as by
// CompareIgnoringCase; an empty part occurs in every text.
bool ContainsIgnoringCase(std::string_view text, std::string_view part);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace orvenna::text
