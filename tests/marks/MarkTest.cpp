// A mark's geometry: its blob, its kind and whether it maps.
#include <gtest/gtest.h>

#include <cstring>

#include "orvenna/marks/Mark.h"
#include "orvenna/testsupport/ExportSupport.h"

namespace orvenna::marks {
namespace {

using exchange::testing::Blob;
using exchange::testing::Pt;
using text::Extended80;

TEST(GeometryTest, DecodesWholeElementsOnly) {
  TArrayExtended two{Pt(30.5, 59.9375), Pt(-1, 2)};
  // A value other than zero in the reserved bytes, so that losing them would be noticed.
  two[1].reserved[0] = 0xEE;
  std::string blob = Blob(two);
  const struct {
    size_t length;
    size_t points;
  } cases[] = {{0, 0}, {23, 0}, {24, 1}, {47, 1}, {48, 2}};
  // An element takes 24 bytes and a partial one at the end is dropped without an error: 47 bytes
  // give one point, 48 give two.
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeGeometry(std::string_view(blob.data(), c.length)).size(), c.points) << c.length;
  }
  TArrayExtended decoded = DecodeGeometry(blob);
  // Must hold before the comparison below reads 48 bytes from the decoded points.
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(std::memcmp(decoded.data(), blob.data(), 48), 0);  // reserved bytes included
  EXPECT_EQ(decoded[1].reserved[0], 0xEE);
  EXPECT_EQ(decoded[0].lon.ToDouble(), 30.5);
  EXPECT_EQ(decoded[0].lat.ToDouble(), 59.9375);
}

TEST(GeometryTest, KindComparesFirstAndLastPointExactly) {
  const Extended80 one = Extended80::FromDouble(1.0);
  // Exponent 0x3FFF with only the top mantissa bit set is 1.0. One unit more in the last place
  // adds 2 to the power -63, which a double cannot hold.
  const Extended80 almostOne = Extended80::FromParts(false, 0x3FFF, (1ULL << 63) + 1);
  const Extended80 zero = Extended80::FromParts(false, 0, 0);
  const Extended80 minusZero = Extended80::FromParts(true, 0, 0);
  // The middle point stays fixed, so only the two ends can decide the kind.
  auto geometry = [](Extended80 lon0, Extended80 lat0, Extended80 lon1, Extended80 lat1) {
    return TArrayExtended{{lon0, lat0, {}}, Pt(5, 5), {lon1, lat1, {}}};
  };
  EXPECT_EQ(KindOf({}), GeometryKind::None);
  EXPECT_EQ(KindOf({Pt(1, 2)}), GeometryKind::Point);
  // Two equal points are enough for a polygon, while a single point stays a point.
  EXPECT_EQ(KindOf({Pt(1, 2), Pt(1, 2)}), GeometryKind::Polygon);
  EXPECT_EQ(KindOf({Pt(1, 2), Pt(1, 3)}), GeometryKind::Line);  // latitude differs only
  EXPECT_EQ(KindOf({Pt(1, 2), Pt(0, 2)}), GeometryKind::Line);
  // A difference below double precision still opens the ring.
  EXPECT_EQ(KindOf(geometry(one, one, almostOne, one)), GeometryKind::Line);
  EXPECT_EQ(KindOf(geometry(one, one, one, one)), GeometryKind::Polygon);
  // The zeros differ in their sign bit, so the ends are compared as numbers and not as bytes.
  EXPECT_EQ(KindOf(geometry(zero, one, minusZero, one)), GeometryKind::Polygon);
  EXPECT_STREQ(GeometryKindName(GeometryKind::None), "none");
  EXPECT_STREQ(GeometryKindName(GeometryKind::Polygon), "polygon");
}

}  // namespace
}  // namespace orvenna::marks
