// Lengths, areas, distances and bearings on the WGS 84 ellipsoid.
#pragma once

#include <optional>

#include "orvenna/geo/Notation.h"
#include "orvenna/marks/Mark.h"

namespace orvenna::geo {

// What a mark's geometry measures: a line its length, a polygon its perimeter and area; a
// point, or a mark with points off the earth, nothing.
struct MarkMeasures {
  marks::GeometryKind kind = marks::GeometryKind::None;
  double length = 0;  // metres: a line's length or a polygon's perimeter
  double area = 0;    // square metres, a polygon's only
};
std::optional<MarkMeasures> MeasureMark(const marks::TArrayExtended& points);

// The shortest way between two positions: its length in metres and the bearing it starts
// on, in degrees clockwise from north, 0 up to 360.
struct Course {
  double distance = 0;
  double bearing = 0;
};
Course CourseBetween(LatLon from, LatLon to);

// A measure as people read it: the number, its decimals and its unit.
enum class Unit { Metres, Kilometres, SquareMetres, Hectares, SquareKilometres };
struct Amount {
  double value = 0;
  int decimals = 0;
  Unit unit = Unit::Metres;
};
// Metres below a kilometre (to the centimetre under 10 m), kilometres above; about three
// significant digits.
Amount LengthAmount(double metres);
// Square metres below a hectare, hectares below a square kilometre, then square kilometres.
Amount AreaAmount(double squareMetres);

}  // namespace orvenna::geo
