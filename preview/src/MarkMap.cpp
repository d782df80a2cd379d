#include "orvenna/preview/MarkMap.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "orvenna/text/CodePage.h"

namespace orvenna::preview {
namespace {

using nlohmann::json;

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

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
    if (u <= 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' ||
        c == '`') {
      return false;
    }
  }
  return true;
}

WebColor MarkColor(int32_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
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

std::string MapViewJson(const MapView& view) {
  json others = json::array();
  for (const MapMarker& marker : view.others) {
    const std::optional<json> latLon = LatLon(marker.point);
    if (!latLon) continue;
    others.push_back({{"id", marker.id},
                      {"name", text::CodePageToUtf8(marker.name)},
                      {"lat", (*latLon)[0]},
                      {"lon", (*latLon)[1]}});
  }
  const json document = {
      {"tiles", {{"url", view.tileTemplate}, {"attribution", view.attribution}}},
      {"current", view.current ? MarkJson(*view.current) : json(nullptr)},
      {"others", std::move(others)},
      {"showOthers", view.showOthers},
      {"texts",
       {{"noMark", view.texts.noMark},
        {"noPoints", view.texts.noPoints},
        {"tilesUnavailable", view.texts.tilesUnavailable},
        {"otherMarks", view.texts.otherMarks},
        {"othersNote", view.texts.othersNote}}},
  };
  // Settings and texts may hold malformed UTF-8; it must not stop the map.
  return document.dump(-1, ' ', true, json::error_handler_t::replace);
}

}  // namespace orvenna::preview
