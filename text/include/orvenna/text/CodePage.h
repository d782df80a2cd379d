// The catalogues' code page: conversions to and from UTF-8, and letters compared ignoring case.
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

// One step of the one UTF-8 decoder: the sequence that starts at text[at] (at < size). A
// sequence is well-formed when its lead byte and its continuation bytes (80 to BF) make the
// shortest form of a code point up to U+10FFFF; surrogates (ED A0 to ED BF) count as
// well-formed here and decode to their code points, which no code page holds. A byte that
// starts no well-formed sequence is a step of its own: length 1, not well-formed, and every
// user of the decoder gives it one replacement.
struct Utf8Step {
  char32_t codePoint = 0;  // when well-formed
  uint8_t length = 1;      // 1 to 4
  bool wellFormed = false;
};
Utf8Step DecodeUtf8(std::string_view text, size_t at);

// Converts the one-, two- and three-byte sequences of UTF-8; characters the code page lacks
// become '?'. Every other byte (a four-byte sequence's included, as the datapackets read
// them) becomes a space.
std::string Utf8ToCodePage(std::string_view utf8);

// Converts UTF-8 text from outside the catalogue: every character the code page lacks (four-
// byte sequences included) becomes '?', and so does every byte that starts no well-formed
// sequence; lost is set when a '?' came of either.
std::string Utf8ToCodePage(std::string_view utf8, bool& lost);

// The offset in the UTF-8 text of what Utf8ToCodePage turns into its index-th byte (0-based);
// the text's size for an index at or past the converted text's end.
size_t Utf8OffsetOfCodePageByte(std::string_view utf8, size_t index);

// Order of two code-page texts without regard to letter case: each byte counts as the code
// point of its lower-case character (Latin and Cyrillic letters fold). -1, 0 or 1.
int CompareIgnoringCase(std::string_view a, std::string_view b);

// The code point of a code-page byte's lower-case character, as CompareIgnoringCase counts it.
char32_t FoldedCodePoint(unsigned char byte);

// CompareIgnoringCase(a, b) == 0.
bool EqualIgnoringCase(std::string_view a, std::string_view b);
// Whether text ends with suffix, letters compared as by CompareIgnoringCase. Also for UTF-8
// text and an ASCII suffix: no byte of a longer sequence folds to an ASCII letter.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);

// Whether `part` occurs in `text`, both code-page texts, letters compared as by
// CompareIgnoringCase; an empty part occurs in every text.
bool ContainsIgnoringCase(std::string_view text, std::string_view part);

// Appends the text with each byte replaced by its letter-case key: two texts' keys are equal
// exactly when CompareIgnoringCase finds them equal, and compare as bytes (unsigned) in its
// order, so that searching and sorting a prepared index need no table lookups.
void AppendCaseKeys(std::string& out, std::string_view text);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace orvenna::text
