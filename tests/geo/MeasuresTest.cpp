// Lengths, areas and courses on the ellipsoid.
#include <gtest/gtest.h>

#include "orvenna/geo/Measures.h"
#include "orvenna/testsupport/ExportSupport.h"

namespace orvenna::geo {
namespace {

using exchange::testing::Pt;

// One degree of the equator, and of the meridian from the equator, on WGS 84.
constexpr double kEquatorDegree = 111319.49079327357;
// Shorter than the equator's degree. A sphere would make the two equal, so the pair tells an
// ellipsoid formula from a spherical one.
constexpr double kMeridianDegree = 110574.38855779878;

TEST(MeasuresTest, LineLengthFollowsTheEllipsoid) {
  // The middle point splits the degree into two legs of half a degree, so the expected length is
  // reached only if the legs are summed.
  const auto equator = MeasureMark({Pt(0, 0), Pt(0.5, 0), Pt(1, 0)});
  ASSERT_TRUE(equator);
  EXPECT_EQ(equator->kind, marks::GeometryKind::Line);
  EXPECT_NEAR(equator->length, kEquatorDegree, 1e-6);
  EXPECT_EQ(equator->area, 0);
  const auto meridian = MeasureMark({Pt(30, 0), Pt(30, 1)});
  ASSERT_TRUE(meridian);
  EXPECT_NEAR(meridian->length, kMeridianDegree, 1e-6);
  // Across the antimeridian the short way counts.
  const auto across = MeasureMark({Pt(179.5, 0), Pt(-179.5, 0)});
  ASSERT_TRUE(across);
  // The longitudes differ by 359 as plain numbers, but the points lie one degree apart.
  EXPECT_NEAR(across->length, kEquatorDegree, 1e-6);
}

TEST(MeasuresTest, PolygonAreaWhicheverWayItRuns) {
  // Repeating the first point at the end is what makes these rings polygons. The other two rings
  // are the same one-degree cell, run the other way round and moved across the antimeridian.
  const marks::TArrayExtended square{Pt(0, 0), Pt(1, 0), Pt(1, 1), Pt(0, 1), Pt(0, 0)};
  const marks::TArrayExtended clockwise{Pt(0, 0), Pt(0, 1), Pt(1, 1), Pt(1, 0), Pt(0, 0)};
  const marks::TArrayExtended across{Pt(179.5, 0), Pt(-179.5, 0), Pt(-179.5, 1), Pt(179.5, 1),
                                     Pt(179.5, 0)};
  const auto a = MeasureMark(square);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->kind, marks::GeometryKind::Polygon);
  // About 12,309 km², a little more than the cell between the parallels.
  EXPECT_NEAR(a->area, 1.2309e10, 0.001e10);
  // The side along 1 degree north is about 17 m shorter than the one on the equator, which the 200
  // m allowance covers.
  EXPECT_NEAR(a->length, 2 * kEquatorDegree + 2 * kMeridianDegree, 200);
  for (const auto& ring : {clockwise, across}) {
    const auto b = MeasureMark(ring);
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->area, a->area, 1);
    EXPECT_NEAR(b->length, a->length, 1e-3);
  }
}

TEST(MeasuresTest, NothingToMeasure) {
  // An empty result, not an exception, answers a mark without points, with a single point, or with
  // one bad vertex among good ones.
  EXPECT_FALSE(MeasureMark({}));
  EXPECT_FALSE(MeasureMark({Pt(30, 60)}));
  EXPECT_FALSE(MeasureMark({Pt(30, 60), Pt(30, 95)}));  // off the earth
  EXPECT_FALSE(MeasureMark({Pt(30, 60), Pt(NAN, 60)}));
}

TEST(MeasuresTest, CourseGivesDistanceAndBearing) {
  const struct {
    // LatLon puts the latitude first, unlike Pt, so {1, 0} lies due north of the origin.
    LatLon to;
    double distance;
    double bearing;
  } cases[] = {
      {{1, 0}, kMeridianDegree, 0},
      {{0, 1}, kEquatorDegree, 90},
      {{-1, 0}, kMeridianDegree, 180},
      {{0, -1}, kEquatorDegree, 270},
  };
  for (const auto& c : cases) {
    const Course course = CourseBetween({0, 0}, c.to);
    EXPECT_NEAR(course.distance, c.distance, 1e-6) << c.bearing;
    // Bearings run clockwise from north up to 360, so due west is 270 and not -90.
    EXPECT_NEAR(course.bearing, c.bearing, 1e-9) << c.bearing;
  }
  // Only the distance is checked, because two equal points have no direction between them.
  EXPECT_EQ(CourseBetween({59.9386, 30.3141}, {59.9386, 30.3141}).distance, 0);
}

TEST(MeasuresTest, AmountsKeepAboutThreeDigits) {
  const struct {
    bool area;
    double value;
    double shown;
    int decimals;
    Unit unit;
  } cases[] = {
      {false, 2.345, 2.345, 2, Unit::Metres},
      {false, 23.45, 23.45, 1, Unit::Metres},
      {false, 999, 999, 0, Unit::Metres},
      {false, 5020, 5.02, 2, Unit::Kilometres},
      {false, 12345, 12.345, 1, Unit::Kilometres},
      {false, 1234567, 1234.567, 0, Unit::Kilometres},
      {true, 850, 850, 0, Unit::SquareMetres},
      {true, 25000, 2.5, 2, Unit::Hectares},
      {true, 1.2309e10, 12309, 0, Unit::SquareKilometres},
  };
  for (const auto& c : cases) {
    // The value is scaled but not rounded, and decimals tells how many places to show: 12345 m
    // gives 12.345 km with one decimal. Decimals shrink as the number grows: 2.345 has two, 23.45
    // one and 999 none. Areas go through hectares, so 25000 square metres become 2.5.
    const Amount amount = c.area ? AreaAmount(c.value) : LengthAmount(c.value);
    EXPECT_DOUBLE_EQ(amount.value, c.shown) << c.value;
    EXPECT_EQ(amount.decimals, c.decimals) << c.value;
    EXPECT_EQ(amount.unit, c.unit) << c.value;
  }
}

}  // namespace
}  // namespace orvenna::geo
