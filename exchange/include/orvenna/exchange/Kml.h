// KML 2.0: a mark's placemark, its icon reference and the document's frame.
#pragma once

#include <string>
#include <string_view>

#include "orvenna/marks/Mark.h"

namespace orvenna::exchange {

// The icon reference of a point placemark in UTF-8: the bare icon name (code page) for a
// KMZ archive, otherwise programDir (a path of this system, ending in '/') + kIconFolder +
// the icon name. A byte of programDir that is not part of well-formed UTF-8 is written %XX.
std::string KmlIconReference(std::string_view iconName, bool forKmz, std::string_view programDir);

// Appends one Placemark element (UTF-8) for a mark that has at least one point: a Point
// with the icon reference (UTF-8), a LineString or a Polygon. Every line break is CR LF,
// those of the texts included.
void AppendKmlPlacemark(std::string& out, const marks::MarkValues& mark,
                        std::string_view iconReference);

// The KML document around the accumulated placemarks: head + placemarks + tail; no final
// line break.
inline constexpr std::string_view kKmlDocumentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<kml xmlns=\"http://earth.google.com/kml/2.0\">\r\n"
    "<Document>\r\n";
inline constexpr std::string_view kKmlDocumentTail = "</Document>\r\n</kml>";
std::string FormatKmlDocument(std::string_view placemarks);

// Helpers of the templates, public for their tests.
// "FF" then "%06X" for a colour within 0..FFFFFF (opaque), else "%06X" of the unsigned value.
void AppendKmlColor(std::string& out, int32_t color);
// Code-page text as UTF-8 character data, & < > escaped, line breaks as CR LF.
void AppendKmlNameText(std::string& out, std::string_view codePageText);
// Code-page text as UTF-8 inside a CDATA section, line breaks as CR LF: every "]]>" is
// split across two sections.
void AppendCdataText(std::string& out, std::string_view codePageText);

}  // namespace orvenna::exchange
