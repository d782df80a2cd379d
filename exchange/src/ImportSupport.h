// What every reader shares.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "orvenna/exchange/Import.h"

namespace orvenna::exchange::importing {

// Surrounding spaces, tabs and line breaks removed.
std::string_view TrimBlanks(std::string_view text);

enum class PointCheck { Ok, Unreadable, OutOfRange };

// Whether the point lies within latitude -90..90 and longitude -180..180.
PointCheck CheckRange(const marks::TMarkPoint& point);

// A longitude and a latitude in decimal text.
PointCheck MakePoint(std::string_view lonText, std::string_view latText, marks::TMarkPoint& point);

// Adds the mark, or a warning naming it when its points were not all good or it has none.
void AddMark(ImportedFile& file, ImportedMark mark, std::string_view utf8Name, PointCheck check);

// What KML documents hold that an import leaves out, counted.
struct KmlLeftOut {
  size_t holes = 0;         // innerBoundaryIs of polygons
  size_t extendedData = 0;  // placemarks with ExtendedData
  size_t groundOverlays = 0;
  size_t links = 0;  // NetworkLinks not followed
};

// Fills the buffer with a document's next bytes and returns how many; 0 at its end. It may
// throw: the read then fails with that exception.
using XmlSource = std::function<size_t(char* buffer, size_t size)>;

// Adds a KML document's marks and warnings to file as they are read, with the references of
// its NetworkLinks (in ImportedFile::links), which are not followed; what it leaves out is
// added to leftOut.
void ReadKmlDocument(const XmlSource& source, ImportedFile& file, KmlLeftOut& leftOut);
void ReadKmlDocument(std::string_view bytes, ImportedFile& file, KmlLeftOut& leftOut);
// One warning for each kind of what was left out, with its count.
void WarnOfLeftOut(ImportedFile& file, const KmlLeftOut& leftOut);

// The first point again at the end unless the last one already equals it.
void CloseRing(marks::TArrayExtended& points);

}  // namespace orvenna::exchange::importing
