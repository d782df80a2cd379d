// GPX 1.1: a mark's elements and the document's frame.
#pragma once

#include <string>
#include <string_view>

#include "orvenna/marks/Mark.h"

namespace orvenna::exchange {

// Appends a mark that has at least one point: a point as a wpt to waypoints, a line or a
// polygon as a trk of one trkseg, whose om:mark extension keeps its kind and stored colours,
// to tracks. The document holds every waypoint before every track.
void AppendGpxMark(std::string& waypoints, std::string& tracks, const marks::MarkValues& mark);

inline constexpr std::string_view kGpxDocumentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"Orvenna Marks Editor\" "
    "xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:om=\"https://orvenna.example/gpx/1\">\n";
inline constexpr std::string_view kGpxDocumentTail = "</gpx>";
// The file is head, waypoints, tracks and tail, every line ending in CR LF like the other
// exports.

}  // namespace orvenna::exchange
