// A mark's geometry: its blob and its kind.
#include "orvenna/marks/Mark.h"

#include <algorithm>
#include <cstring>

namespace orvenna::marks {

// The division drops a partial tail: a 50-byte blob gives two points and its last 2 bytes are not
// read. Copying raw bytes works because TMarkPoint has exactly the blob's layout.
TArrayExtended DecodeGeometry(std::string_view blob) {
  TArrayExtended points(blob.size() / sizeof(TMarkPoint));
  // The data pointers of an empty vector or view may be null, which memcpy does not allow even for
  // zero bytes.
  if (!points.empty()) std::memcpy(points.data(), blob.data(), points.size() * sizeof(TMarkPoint));
  return points;
}

std::string EncodeGeometry(const TArrayExtended& points) {
  std::string bytes(points.size() * sizeof(TMarkPoint), '\0');
  if (!points.empty()) std::memcpy(bytes.data(), points.data(), bytes.size());
  return bytes;
}

GeometryKind KindOf(const TArrayExtended& points) {
  if (points.empty()) return GeometryKind::None;
  if (points.size() == 1) return GeometryKind::Point;
  const TMarkPoint& first = points.front();
  const TMarkPoint& last = points.back();
  // The comparison has no tolerance, so a ring whose ends differ in the last bit is a line, while
  // two identical points already make a polygon.
  bool closed = text::ExactlyEqual(first.lon, last.lon) && text::ExactlyEqual(first.lat, last.lat);
  return closed ? GeometryKind::Polygon : GeometryKind::Line;
}

bool HasMappablePoints(const TArrayExtended& points) {
  // Comparisons with a NaN are false, and an infinity is outside the ranges.
  auto within = [](const text::Extended80& value, double limit) {
    const double v = value.ToDouble();
    return v >= -limit && v <= limit;
  };
  // all_of is true for an empty range, so a mark without points has to be turned away first.
  return !points.empty() && std::all_of(points.begin(), points.end(), [&](const TMarkPoint& p) {
    return within(p.lon, 180) && within(p.lat, 90);
  });
}

const char* GeometryKindName(GeometryKind kind) {
  switch (kind) {
    case GeometryKind::Point:
      return "point";
    case GeometryKind::Line:
      return "line";
    case GeometryKind::Polygon:
      return "polygon";
    case GeometryKind::None:
      break;
  }
  return "none";
}

}  // namespace orvenna::marks
