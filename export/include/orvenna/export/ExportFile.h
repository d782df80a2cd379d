#pragma once

#include <string>
#include <string_view>

namespace orvenna::exporting {

// The bytes of an export file for a text: every line break (CR LF, lone CR, lone LF) becomes
// CR LF, the last line gets one too, a NUL ends the text. No other change.
std::string ToCrLfLines(std::string_view text);

// Writes ToCrLfLines(text) to path whole or not at all (orvenna::text::FileError).
void WriteExportFile(const std::string& path, std::string_view text);

}  // namespace orvenna::exporting
