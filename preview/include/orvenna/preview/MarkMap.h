// The map page of the marks and what it is told of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvenna/marks/Mark.h"

namespace orvenna::preview {

// The map page that draws marks with Leaflet over tiles from a URL template. The page is files
// of its own; what it shows reaches it as JSON documents (MapViewJson, MapFeedJson), never as
// markup.

inline constexpr std::string_view kDefaultTileTemplate =
    "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr std::string_view kDefaultTileAttribution =
    "\xC2\xA9 OpenStreetMap contributors";  // UTF-8

// Where the page finds its parts, relative to the page's own address.
inline constexpr std::string_view kPageFile = "map.html";
inline constexpr std::string_view kScriptFile = "map.js";
// The measures, the ruler and the place under the mouse.
inline constexpr std::string_view kRulerScriptFile = "ruler.js";
inline constexpr std::string_view kStyleFile = "map.css";
inline constexpr std::string_view kClusterScriptFile = "supercluster.js";
inline constexpr std::string_view kEditScriptFile = "leaflet-editable.js";
inline constexpr std::string_view kLassoScriptFile = "leaflet-lasso.js";
inline constexpr std::string_view kChannelScriptFile = "qwebchannel.js";
inline constexpr std::string_view kLeafletFolder = "leaflet/";  // leaflet.js, leaflet.css
inline constexpr std::string_view kIconFolder = "icons/";       // + the icon's name, URL-encoded
// The name under which the page finds the program's object on the web channel.
inline constexpr std::string_view kChannelObject = "bridge";

// An http or https address with a host and nothing that would end it early (blanks, quotes,
// angle brackets, control bytes).
bool IsAcceptedTileTemplate(std::string_view urlTemplate);

// A mark colour as KML reads it (aabbggrr: red in the low byte). The six-digit values, whose
// alpha byte is 0, count as opaque.
struct WebColor {
  std::string rgb;  // "#rrggbb"
  double opacity = 1;
};
WebColor MarkColor(int32_t value);

struct MapIcon {
  std::string name;  // code page, as the mark names it
  uint32_t width = 0;
  uint32_t height = 0;
};

// The mark the map is about. Texts are in the catalogue's code page.
struct MapMark {
  int32_t id = 0;
  marks::MarkValues values;
  std::optional<MapIcon> icon;  // the icon library's image of the mark's icon, if it has one
};

// The page's own texts (UTF-8), so that they can be translated with the program's.
struct MapTexts {
  std::string noMark;
  std::string noPoints;
  std::string tilesUnavailable;
  std::string otherMarks;
  std::string allCategories;
  std::string zoomToSelection;
  std::string zoomToCategory;
  std::string newPoint;
  std::string newLine;
  std::string newPolygon;
  std::string removePoint;
  std::string lasso;
};

struct MapView {
  std::string tileTemplate{kDefaultTileTemplate};
  std::string attribution{kDefaultTileAttribution};  // plain text, UTF-8
  std::optional<int> tileMaxNativeZoom;              // the source has no tiles beyond it
  std::optional<MapMark> current;                    // none before any mark is shown
  bool showOthers = true;
  bool allCategories = false;
  MapTexts texts;
};

// The view as JSON in ASCII (other characters as \u escapes). Points whose coordinates are not
// finite numbers are left out.
std::string MapViewJson(const MapView& view);

// The marks the map covers reach the page as a feed: everything in chunks once, then only
// what changed. A mark is a JSON array [id, kind, name, icon, points, line colour, line
// opacity, fill colour, fill opacity]: kind "point", "line" or "polygon", icon an index into
// the feed's icons or -1, points the finite coordinates as lat, lon, lat, lon..., a colour
// and its opacity null for a mark without that colour.
struct MapFeedIcon {
  int index = 0;
  MapIcon icon;
};
struct MapFeedChunk {
  bool reset = false;              // the page drops the marks it holds first
  std::vector<MapFeedIcon> icons;  // indexes the feed uses for the first time
  std::vector<std::string> marks;  // MapFeatureJson texts: new or changed marks
  std::vector<int32_t> removed;
  bool done = false;  // the page now holds every mark
};
// None for a mark without a finite point: the map has nowhere to draw it.
std::optional<std::string> MapFeatureJson(int32_t id, const marks::MarkValues& values, int icon);
std::string MapFeedJson(const MapFeedChunk& chunk);

}  // namespace orvenna::preview
