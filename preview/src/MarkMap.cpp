// What the map page is told of the marks, as JSON.
#include "orvenna/preview/MarkMap.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "orvenna/text/CodePage.h"

namespace orvenna::preview {
namespace {

using nlohmann::json;

// Only the text is folded to lower case, so the prefix must be given in lower case. The folding
// covers A to Z alone and does not depend on the locale.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

// JSON has no NaN or infinity, so such a point yields nothing and the caller skips it. Latitude
// comes first, as Leaflet expects, although the stored point begins with the longitude.
std::optional<json> LatLon(const marks::TMarkPoint& point) {
  const double lat = point.lat.ToDouble();
  const double lon = point.lon.ToDouble();
  if (!std::isfinite(lat) || !std::isfinite(lon)) return std::nullopt;
  return json::array({lat, lon});
}

json Color(int32_t value) {
  const WebColor color = MarkColor(value);
  return {{"color", color.rgb}, {"opacity", color.opacity}};
}

json MarkJson(const MapMark& mark) {
  const marks::MarkValues& values = mark.values;
  json points = json::array();
  for (const marks::TMarkPoint& point : values.points) {
    if (std::optional<json> latLon = LatLon(point)) points.push_back(*latLon);
  }
  json icon = nullptr;
  if (mark.icon) {
    icon = {{"name", text::CodePageToUtf8(mark.icon->name)},
            {"width", mark.icon->width},
            {"height", mark.icon->height}};
  }
  // The kind is worked out from all stored points, while the points array holds just the finite
  // ones, so the two can differ: two points of which one is NaN give "line" with a single
  // position.
  return {
      {"id", mark.id},
      {"name", text::CodePageToUtf8(values.name)},
      {"description", text::CodePageToUtf8(values.description)},
      {"kind", marks::GeometryKindName(marks::KindOf(values.points))},
      {"points", std::move(points)},
      {"icon", std::move(icon)},
      // No colour: the map draws the mark in its own default line and translucent fill.
      {"line", values.color1Null ? json(nullptr) : Color(values.color1)},
      {"fill", values.color2Null ? json(nullptr) : Color(values.color2)},
  };
}

}  // namespace

bool IsAcceptedTileTemplate(std::string_view urlTemplate) {
  std::string_view rest;
  if (StartsWithIgnoringCase(urlTemplate, "https://")) {
    rest = urlTemplate.substr(8);
  } else if (StartsWithIgnoringCase(urlTemplate, "http://")) {
    rest = urlTemplate.substr(7);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == '/') return false;
  for (char c : urlTemplate) {
    const auto u = static_cast<unsigned char>(c);
    // The comparison uses the unsigned value because a signed char would make bytes from 0x80 up
    // negative, and they would be refused as control bytes. Braces pass, since the placeholders
    // need them.
    if (u <= 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' ||
        c == '`') {
      return false;
    }
  }
  return true;
}

// For example, 0x800000FF gives "#ff0000" with opacity 128 / 255, about 0.5, and 0x000000FF gives
// the same red with opacity 1.
WebColor MarkColor(int32_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Shifting the unsigned value fills with zeros. With a negative int32_t the sign would be
  // carried into the alpha computed below.
  const auto v = static_cast<uint32_t>(value);
  char rgb[7];
  for (int i = 0; i < 3; ++i) {  // red, green, blue
    const uint32_t channel = (v >> (8 * i)) & 0xFF;
    rgb[2 * i] = kHex[channel >> 4];
    rgb[2 * i + 1] = kHex[channel & 0xF];
  }
  rgb[6] = '\0';
  const uint32_t alpha = v >> 24;
  return {std::string("#") + rgb, alpha == 0 ? 1.0 : alpha / 255.0};
}

// Absent values are written as null rather than left out, so each key is present whatever the view
// holds.
std::string MapViewJson(const MapView& view) {
  const json document = {
      {"tiles",
       {{"url", view.tileTemplate},
        {"attribution", view.attribution},
        {"maxNativeZoom", view.tileMaxNativeZoom ? json(*view.tileMaxNativeZoom) : json(nullptr)}}},
      {"current", view.current ? MarkJson(*view.current) : json(nullptr)},
      {"showOthers", view.showOthers},
      {"allCategories", view.allCategories},
      {"texts",
       {{"noMark", view.texts.noMark},
        {"noPoints", view.texts.noPoints},
        {"tilesUnavailable", view.texts.tilesUnavailable},
        {"otherMarks", view.texts.otherMarks},
        {"allCategories", view.texts.allCategories},
        {"zoomToSelection", view.texts.zoomToSelection},
        {"zoomToCategory", view.texts.zoomToCategory},
        {"newPoint", view.texts.newPoint},
        {"newLine", view.texts.newLine},
        {"newPolygon", view.texts.newPolygon},
        {"removePoint", view.texts.removePoint},
        {"lasso", view.texts.lasso}}},
  };
  // Settings and texts may hold malformed UTF-8; it must not stop the map.
  return document.dump(-1, ' ', true, json::error_handler_t::replace);
}

// The points are one flat list, two numbers each, so latitude and longitude must be pushed
// together or not at all; a point with one bad coordinate is skipped whole.
std::optional<std::string> MapFeatureJson(int32_t id, const marks::MarkValues& values, int icon) {
  json points = json::array();
  for (const marks::TMarkPoint& point : values.points) {
    const double lat = point.lat.ToDouble();
    const double lon = point.lon.ToDouble();
    if (!std::isfinite(lat) || !std::isfinite(lon)) continue;
    points.push_back(lat);
    points.push_back(lon);
  }
  if (points.empty()) return std::nullopt;
  const marks::GeometryKind kind = marks::KindOf(values.points);
  json mark = json::array({id, marks::GeometryKindName(kind), text::CodePageToUtf8(values.name),
                           icon, std::move(points)});
  // A point mark's array ends after its points, with five elements. Lines and polygons get four
  // more, colour and opacity for color1 and then color2, and readers find them by position.
  if (kind != marks::GeometryKind::Point) {
    // No colour: null, and the map draws its own default line or translucent fill.
    for (const auto& [value, null] : {std::pair{values.color1, values.color1Null},
                                      std::pair{values.color2, values.color2Null}}) {
      const WebColor color = MarkColor(value);
      mark.push_back(null ? json(nullptr) : json(color.rgb));
      mark.push_back(null ? json(nullptr) : json(color.opacity));
    }
  }
  return mark.dump(-1, ' ', true, json::error_handler_t::replace);
}

std::string MapFeedJson(const MapFeedChunk& chunk) {
  json icons = json::array();
  for (const MapFeedIcon& i : chunk.icons) {
    // Four values starting with a number make a JSON array here: index, name, width, height.
    icons.push_back({i.index, text::CodePageToUtf8(i.icon.name), i.icon.width, i.icon.height});
  }
  std::string text = json{
      {"reset", chunk.reset},
      {"done", chunk.done},
      {"icons", std::move(icons)},
      {"removed",
       chunk.removed}}.dump(-1, ' ', true, json::error_handler_t::replace);
  // The marks are JSON already: they go in as they are.
  text.pop_back();
  // The pop_back above took off the object's closing brace, so the marks can be appended as its
  // last key and the brace put back at the end. The leading comma is right because the object
  // already has other keys. Each mark must be one complete JSON text, as MapFeatureJson returns
  // it, since nothing parses it again here.
  text += ",\"marks\":[";
  for (size_t i = 0; i < chunk.marks.size(); ++i) {
    if (i > 0) text += ',';
    text += chunk.marks[i];
  }
  text += "]}";
  return text;
}

}  // namespace orvenna::preview
