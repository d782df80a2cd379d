// Coordinates as people paste them from web maps and messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvenna/geo/Notation.h"

namespace orvenna::geo {

// One point of a pasted text: where it is, and the name that came with it (UTF-8, empty
// when the line held coordinates alone).
struct PastedPoint {
  std::string name;
  LatLon position;
};

// A line that holds no point: its number (from 1), its text and why.
struct UnreadLine {
  int number = 0;
  std::string text;
  text::Message reason;
};

struct PastedPoints {
  std::vector<PastedPoint> points;
  std::vector<UnreadLine> unread;
};

// One point per line of UTF-8 text; blank lines are skipped. A line holds a position in any
// notation that ParsePosition reads, a geo: address or a web map's link (OpenStreetMap,
// Google, Yandex, Bing and their like: a marked place before the view's centre), with a name
// before or after it (apart by a tab, or by spaces).
PastedPoints ReadPastedPoints(std::string_view text);

// One line's point; throws GeoError with the reason.
PastedPoint ReadPastedLine(std::string_view line);

}  // namespace orvenna::geo
