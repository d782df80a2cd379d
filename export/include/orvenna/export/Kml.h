#pragma once

#include <string>
#include <string_view>

#include "orvenna/export/Geometry.h"

namespace orvenna::exporting {

inline constexpr std::string_view kKmlNamespace = "http://earth.google.com/kml/2.0";

// The icon reference of a point placemark, still in the code page: the bare icon name for
// a KMZ archive, otherwise programDir (ending in '/') + "MarksIcons/" + the icon name.
std::string KmlIconReference(std::string_view iconName, bool forKmz, std::string_view programDir);

// Appends one Placemark element (UTF-8) for a mark that has at least one point: a Point
// with the icon reference, a LineString or a Polygon. Lines end with CR LF.
void AppendKmlPlacemark(std::string& out, const MarkValues& mark, std::string_view iconReference);

// The KML document around the accumulated placemarks; no final line break.
std::string FormatKmlDocument(std::string_view placemarks);

// Helpers of the templates, public for their tests.
void AppendKmlColor(std::string& out, int32_t color);             // "%06X" of the unsigned value
void AppendKmlNameText(std::string& out, std::string_view utf8);  // & < > escaped
// The text of a CDATA section: every "]]>" is split across two sections.
void AppendCdataText(std::string& out, std::string_view utf8);

}  // namespace orvenna::exporting
