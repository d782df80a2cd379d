// Points out of text pasted from web maps, messages and other programs.
#include <gtest/gtest.h>

#include "orvenna/geo/Pasted.h"

namespace orvenna::geo {
namespace {

constexpr LatLon kPalace{59.9386, 30.3141};

TEST(PastedTest, ReadsEachFormPeoplePaste) {
  // A link may hold several positions, and the marked place wins over the map's view: mlat and
  // mlon over #map, !3d and !4d over @, pt over ll, and q over the 0,0 of a geo link. The yandex
  // links give the longitude first, and %2C there is an escaped comma. What stands beside the
  // position becomes the name without its separator, and in "Dom 12, 59.9386, 30.3141" the 12 must
  // stay in the name.
  const struct {
    const char* line;
    const char* name;
    LatLon position;
  } cases[] = {
      {"59.9386, 30.3141", "", kPalace},
      {"59°56'19\"N 30°18'51\"E", "", {59.938611, 30.314167}},
      {"N 59° 56.316' E 30° 18.846'", "", kPalace},
      {"geo:59.9386,30.3141", "", kPalace},
      {"geo:59.9386,30.3141,12;u=35", "", kPalace},
      {"geo:0,0?q=59.9386,30.3141(Palace Square)", "Palace Square", kPalace},
      {"https://www.openstreetmap.org/#map=17/59.9386/30.3141", "", kPalace},
      {"https://www.openstreetmap.org/?mlat=59.9386&mlon=30.3141#map=12/59.9/30.2", "", kPalace},
      {"https://www.google.com/maps/@59.9386,30.3141,15z", "", kPalace},
      {"https://www.google.com/maps/place/Palace/@59.93,30.31,17z/"
       "data=!3m1!4b1!4m6!3m5!8m2!3d59.9386!4d30.3141",
       "", kPalace},
      {"https://maps.google.com/?q=59.9386,30.3141", "", kPalace},
      {"https://yandex.ru/maps/?ll=30.3141%2C59.9386&z=16", "", kPalace},
      {"https://yandex.ru/maps/2/saint-petersburg/?ll=30.31,59.93&pt=30.3141,59.9386,pm2rdm&z=16",
       "", kPalace},
      {"https://www.bing.com/maps?cp=59.9386~30.3141&lvl=16", "", kPalace},
      {"Palace Square\t59.9386\t30.3141", "Palace Square", kPalace},
      {"Palace Square\t59.9386, 30.3141", "Palace Square", kPalace},
      {"59.9386, 30.3141\tPalace Square", "Palace Square", kPalace},
      {"Palace Square: 59.9386, 30.3141", "Palace Square", kPalace},
      {"Dom 12, 59.9386, 30.3141", "Dom 12", kPalace},
      {"59.9386 30.3141 Palace Square", "Palace Square", kPalace},
      {"Meet here https://www.openstreetmap.org/#map=17/59.9386/30.3141", "Meet here", kPalace},
      {"Camp 36N 349937 6647618", "Camp", {59.9386, 30.3141}},
      {"Camp 36V UM 49936 47618", "Camp", {59.9386, 30.3141}},
  };
  for (const auto& c : cases) {
    try {
      const PastedPoint point = ReadPastedLine(c.line);
      EXPECT_EQ(point.name, c.name) << c.line;
      // Grid positions are rounded to a metre, and half a metre of easting is about 0.000009
      // degrees of longitude at this latitude.
      EXPECT_NEAR(point.position.lat, c.position.lat, 1e-5) << c.line;
      EXPECT_NEAR(point.position.lon, c.position.lon, 1e-5) << c.line;
    } catch (const GeoError& e) {
      ADD_FAILURE() << c.line << ": " << e.what();
    }
  }
}

TEST(PastedTest, RefusesLinesWithoutAPoint) {
  // The reason depends on how far the reading got. A link without coordinates is reported as a
  // link and other text as no position, while coordinates that were found but lie out of range get
  // the range message, without the name that stood before them.
  const struct {
    const char* line;
    const char* reason;
  } cases[] = {
      {"Palace Square", "\"Palace Square\" is not a position."},
      {"https://www.openstreetmap.org/about",
       "The link \"https://www.openstreetmap.org/about\" holds no coordinates."},
      {"geo:", "The link \"geo:\" holds no coordinates."},
      {"https://maps.google.com/?q=95.1,30.3",
       "Latitude 95.1 is out of range: it must lie within -90 and 90."},
      {"Far away\t59.9, 230.5",
       "Longitude 230.5 is out of range: it must lie within -180 and 180."},
  };
  for (const auto& c : cases) {
    try {
      const PastedPoint point = ReadPastedLine(c.line);
      ADD_FAILURE() << c.line << " read as " << point.name;
    } catch (const GeoError& e) {
      EXPECT_STREQ(e.what(), c.reason) << c.line;
    }
  }
}

TEST(PastedTest, ListsTheLinesItCannotRead) {
  // The five lines cover a named point, a blank line, plain talk, an indented geo link and a
  // position out of range, the last one without a line end.
  const PastedPoints pasted = ReadPastedPoints(
      "Palace Square\t59.9386\t30.3141\r\n"
      "\r\n"
      "see you there\r\n"
      "  geo:59.9386,30.3141  \r\n"
      "95, 30");
  ASSERT_EQ(pasted.points.size(), 2u);
  EXPECT_EQ(pasted.points[0].name, "Palace Square");
  // The spaces around the link are trimmed and do not become a name.
  EXPECT_EQ(pasted.points[1].name, "");
  EXPECT_EQ(pasted.points[1].position, (LatLon{59.9386, 30.3141}));
  ASSERT_EQ(pasted.unread.size(), 2u);
  EXPECT_EQ(pasted.unread[0].number, 3);
  EXPECT_EQ(pasted.unread[0].text, "see you there");
  EXPECT_EQ(pasted.unread[0].reason.English(), "\"see you there\" is not a position.");
  EXPECT_EQ(pasted.unread[1].number, 5);
  // Text of nothing but blanks is no error, and gives neither points nor unread lines.
  EXPECT_TRUE(ReadPastedPoints("\n \n").points.empty());
  EXPECT_TRUE(ReadPastedPoints("").unread.empty());
}

}  // namespace
}  // namespace orvenna::geo
