// Measures through GeographicLib's geodesics on WGS 84.
#include "orvenna/geo/Measures.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/PolygonArea.hpp>
#include <cmath>

namespace orvenna::geo {
namespace {

// Decimals that keep about three significant digits.
int Decimals(double value) {
  if (value >= 100) return 0;
  if (value >= 10) return 1;
  return 2;
}

}  // namespace

std::optional<MarkMeasures> MeasureMark(const marks::TArrayExtended& points) {
  const marks::GeometryKind kind = marks::KindOf(points);
  if ((kind != marks::GeometryKind::Line && kind != marks::GeometryKind::Polygon) ||
      !marks::HasMappablePoints(points)) {
    return std::nullopt;
  }
  const bool polygon = kind == marks::GeometryKind::Polygon;
  GeographicLib::PolygonArea measure(GeographicLib::Geodesic::WGS84(), !polygon);
  // A polygon's last point is its first again: the ring closes by itself.
  const size_t count = polygon ? points.size() - 1 : points.size();
  for (size_t i = 0; i < count; ++i) {
    measure.AddPoint(points[i].lat.ToDouble(), points[i].lon.ToDouble());
  }
  MarkMeasures measures{kind};
  double area = 0;
  // Signed, a ring drawn clockwise gives its own area rather than the rest of the earth's.
  measure.Compute(false, true, measures.length, area);
  if (polygon) measures.area = std::abs(area);
  return measures;
}

Course CourseBetween(LatLon from, LatLon to) {
  Course course;
  double back = 0;
  GeographicLib::Geodesic::WGS84().Inverse(from.lat, from.lon, to.lat, to.lon, course.distance,
                                           course.bearing, back);
  course.bearing = std::fmod(course.bearing + 360, 360);
  return course;
}

Amount LengthAmount(double metres) {
  if (metres < 1000) return {metres, Decimals(metres), Unit::Metres};
  return {metres / 1000, Decimals(metres / 1000), Unit::Kilometres};
}

Amount AreaAmount(double squareMetres) {
  if (squareMetres < 1e4) return {squareMetres, Decimals(squareMetres), Unit::SquareMetres};
  if (squareMetres < 1e6) return {squareMetres / 1e4, Decimals(squareMetres / 1e4), Unit::Hectares};
  return {squareMetres / 1e6, Decimals(squareMetres / 1e6), Unit::SquareKilometres};
}

}  // namespace orvenna::geo
