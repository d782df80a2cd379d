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

// The first point again at the end unless the last one already equals it.
void CloseRing(marks::TArrayExtended& points);

}  // namespace orvenna::exchange::importing
