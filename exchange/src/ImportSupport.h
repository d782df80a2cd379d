// What every reader shares.
#pragma once

#include <string>
#include <string_view>

#include "orvenna/exchange/Import.h"

namespace orvenna::exchange::importing {

// Surrounding spaces, tabs and line breaks removed.
std::string_view TrimBlanks(std::string_view text);

enum class PointCheck { Ok, Unreadable, OutOfRange };

// A longitude and a latitude in decimal text.
PointCheck MakePoint(std::string_view lonText, std::string_view latText, marks::TMarkPoint& point);

// Adds the mark, or a warning naming it when its points were not all good or it has none.
void AddMark(ImportedFile& file, ImportedMark mark, std::string_view utf8Name, PointCheck check);

// A KML document's marks and warnings, with the references of its NetworkLinks (in
// ImportedFile::links), which are not followed.
ImportedFile ReadKmlDocument(std::string_view bytes);
// The warning about NetworkLinks that were not followed, if count is not 0.
void WarnOfLinks(ImportedFile& file, size_t count);

// The first point again at the end unless the last one already equals it.
void CloseRing(marks::TArrayExtended& points);

}  // namespace orvenna::exchange::importing
