#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orvenna::exchange {

// Writes pieces that already follow the export file's line rules (CR LF breaks only, no NUL,
// a final CR LF) as they stand, whole or not at all: the exporter builds its texts that way
// and so spares the large texts a second pass.
void WriteExportFileAsIs(const std::string& path, std::initializer_list<std::string_view> pieces);

}  // namespace orvenna::exchange
