// Positions written in each notation and read back from any of them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "orvenna/geo/Notation.h"

namespace orvenna::geo {
namespace {

constexpr LatLon kPalace{59.9386, 30.3141};
constexpr LatLon kOpera{-33.8568, 151.2153};
// Beyond 84 degrees north, where UTM ends and the polar UPS grid takes over, so its grid forms
// carry no zone number.
constexpr LatLon kNearPole{89.5, 10};
// The one position here with a western longitude, for the minus sign and the W.
constexpr LatLon kWest{40.689247, -74.044502};

TEST(NotationTest, WritesEachNotation) {
  // For kPalace, 0.9386 of a degree is 56.316 minutes, and 0.316 of a minute is 18.96 seconds. In
  // the UTM form the letter after the zone is the hemisphere, N, while MGRS has the latitude band,
  // V. UTM rounds to the metre and MGRS cuts off, hence 349937 in one and 49936 in the other.
  const struct {
    LatLon position;
    Notation notation;
    const char* text;
  } cases[] = {
      {kPalace, Notation::Degrees, "59.938600, 30.314100"},
      {kPalace, Notation::DegreesMinutes, "59°56.3160'N 30°18.8460'E"},
      {kPalace, Notation::DegreesMinutesSeconds, "59°56'18.96\"N 30°18'50.76\"E"},
      {kPalace, Notation::UtmUps, "36N 349937 6647618"},
      {kPalace, Notation::Mgrs, "36VUM4993647618"},
      {kOpera, Notation::DegreesMinutesSeconds, "33°51'24.48\"S 151°12'55.08\"E"},
      {kOpera, Notation::UtmUps, "56S 334901 6252289"},
      {kWest, Notation::DegreesMinutes, "40°41.3548'N 74°02.6701'W"},
      {kNearPole, Notation::UtmUps, "N 2009640 1945331"},
      {kNearPole, Notation::Mgrs, "ZAG0963945331"},
      // Rounding carries into the degrees; a map panned round the world wraps.
      {{0.9999999, 200}, Notation::DegreesMinutesSeconds, "1°00'00.00\"N 160°00'00.00\"W"},
      {{0, 360}, Notation::Degrees, "0.000000, 0.000000"},
      // A stored value that is no number still shows, whatever the notation.
      {{NAN, 30.5}, Notation::UtmUps, "nan, 30.500000"},
      {{59.9, INFINITY}, Notation::Mgrs, "59.900000, nan"},
      {{NAN, 30.5}, Notation::DegreesMinutes, "nan 30°30.0000'E"},
  };
  for (const auto& c : cases) {
    // A latitude of 0.9999999 is 59 minutes and 59.9996 seconds, which rounds to 60.00 and must
    // carry twice; longitude 200 becomes 200 - 360 = -160, so 160 W. The grid forms need both
    // axes, so one bad value turns the whole pair into decimal degrees, while degrees and minutes
    // replace the bad axis alone. Infinity shows as nan too.
    EXPECT_EQ(FormatPosition(c.position, c.notation), c.text) << NotationName(c.notation);
  }
}

TEST(NotationTest, WritesOneAxis) {
  // A single axis drops trailing zeros and keeps up to eight decimals, where a whole position has
  // six fixed ones.
  EXPECT_EQ(FormatLatitude(59.9386, Notation::Degrees), "59.9386");
  // The value rounds to zero at eight decimals, and the minus sign must go with it.
  EXPECT_EQ(FormatLongitude(-0.000000001, Notation::Degrees), "0");
  EXPECT_EQ(FormatLongitude(30.123456789, Notation::Degrees), "30.12345679");
  EXPECT_EQ(FormatLatitude(-33.8568, Notation::DegreesMinutes), "33°51.4080'S");
  // Minutes are padded to two digits, so 2.67012 minutes are written as 02 and 40.21 seconds.
  EXPECT_EQ(FormatLongitude(-74.044502, Notation::DegreesMinutesSeconds), "74°02'40.21\"W");
  // Zero longitude counts as east.
  EXPECT_EQ(FormatLongitude(0, Notation::DegreesMinutesSeconds), "0°00'00.00\"E");
}

TEST(NotationTest, EveryNotationReadsBackWithinAMetre) {
  for (LatLon position : {kPalace, kOpera, kNearPole, kWest}) {
    for (Notation notation : kNotations) {
      const std::string text = FormatPosition(position, notation);
      const LatLon read = ParsePosition(text);
      // A hundred-thousandth of a degree of latitude is about 1.1 m, enough for the forms that
      // give whole metres.
      EXPECT_NEAR(read.lat, position.lat, 1e-5) << text;
      // Degrees of longitude shrink with the cosine of the latitude, so the allowance grows by the
      // same factor to stay near a metre on the ground. At 89.5 degrees the cosine is about
      // 0.0087, which allows about 0.00115 degrees.
      EXPECT_NEAR(read.lon, position.lon, 1e-5 / std::cos(position.lat * std::numbers::pi / 180))
          << text;
    }
  }
}

TEST(NotationTest, ReadsWhatPeopleType) {
  // A comma separates the axes in "59.9386, 30.3141" but is the decimal mark in "59,9386 30,3141".
  // Hemisphere letters settle which axis is which, so the longitude may come first, and they also
  // show where one axis ends when degrees, minutes and seconds are bare numbers. After a UTM zone
  // the letter may be the hemisphere or the band, as 36N and 36V give one place, but S means
  // south: 56S reads as kOpera, although band S lies in the north.
  const struct {
    const char* text;
    LatLon position;
    // Allowed error in degrees, wider where the text itself is rounded to seconds or metres.
    double within;
  } cases[] = {
      {"59.9386, 30.3141", kPalace, 1e-9},
      {"59.9386 30.3141", kPalace, 1e-9},
      {"  59.9386;30.3141 ", kPalace, 1e-9},
      {"59,9386 30,3141", kPalace, 1e-9},
      {"-33.8568 151.2153", kOpera, 1e-9},
      {"59°56'19\"N 30°18'51\"E", {59.938611, 30.314167}, 1e-6},
      {"59°56'19\"N, 30°18'51\"E", {59.938611, 30.314167}, 1e-6},
      {"30°18'51\"E 59°56'19\"N", {59.938611, 30.314167}, 1e-6},
      {"59° 56' 19\" N 30° 18' 51\" E", {59.938611, 30.314167}, 1e-6},
      {"59°56′19″N 30°18′51″E", {59.938611, 30.314167}, 1e-6},
      {"59º56'19''N 30º18'51''E", {59.938611, 30.314167}, 1e-6},
      {"N 59° 56.316' E 30° 18.846'", kPalace, 1e-9},
      {"N59°56.316' E30°18.846'", kPalace, 1e-9},
      {"S 33 51.408 E 151 12.918", kOpera, 1e-9},
      {"59.9386 N 30.3141 E", kPalace, 1e-9},
      {"33.8568S 151.2153E", kOpera, 1e-9},
      {"40°41.3548'N 74°02.6701'W", kWest, 1e-6},
      {"59.9386\xC2\xA0"
       "30.3141",
       kPalace, 1e-9},
      {"36N 349937 6647618", kPalace, 1e-5},
      {"36n 349937 6647618", kPalace, 1e-5},
      {"36V 349937 6647618", kPalace, 1e-5},
      {"36 N 349937, 6647618", kPalace, 1e-5},
      {"56S 334901 6252289", kOpera, 1e-5},
      {"S33 51.408 E151 12.918", kOpera, 1e-9},
      {"33 51 24.48 S 151 12 55.08 E", kOpera, 1e-7},
      {"33 51.408S 151 12.918E", kOpera, 1e-9},
      {"S 33 51 24.48 E 151 12 55.08", kOpera, 1e-7},
      {"N 2009640 1945331", kNearPole, 1e-3},
      {"36VUM4993647618", kPalace, 1e-5},
      {"36vum4993647618", kPalace, 1e-5},
      {"36V UM 49936 47618", kPalace, 1e-5},
      {"ZAG0963945331", kNearPole, 1e-3},
  };
  for (const auto& c : cases) {
    try {
      const LatLon read = ParsePosition(c.text);
      EXPECT_NEAR(read.lat, c.position.lat, c.within) << c.text;
      // At 60 degrees north a degree of longitude is half as long as one of latitude, so the same
      // error on the ground is twice as many degrees.
      EXPECT_NEAR(read.lon, c.position.lon, c.within * 2) << c.text;
    } catch (const GeoError& e) {
      // ADD_FAILURE does not leave the test, so one unread text does not hide the cases after it.
      ADD_FAILURE() << c.text << ": " << e.what();
    }
  }
}

TEST(NotationTest, RefusesWhatIsNoPosition) {
  // Text that could be split in more than one way is refused, not guessed at: six bare numbers
  // have no letter to show where the latitude ends. Two latitudes, 75 minutes and zone 61 are
  // refused as well. A pair that reads well but lies off the globe gets the range message, which
  // names the axis and the value.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "\"\" is not a position."},
      {"Palace Square", "\"Palace Square\" is not a position."},
      {"59.9386", "\"59.9386\" is not a position."},
      {"59.9386 30.3141 12", "\"59.9386 30.3141 12\" is not a position."},
      {"59°N 60°N", "\"59°N 60°N\" is not a position."},
      {"59 56 N 30 18 51", "\"59 56 N 30 18 51\" is not a position."},
      {"59 56 19 30 18 51", "\"59 56 19 30 18 51\" is not a position."},
      {"N 59 56 E", "\"N 59 56 E\" is not a position."},
      {"30°E 60°W", "\"30°E 60°W\" is not a position."},
      {"nan, 30", "\"nan, 30\" is not a position."},
      {"inf 30", "\"inf 30\" is not a position."},
      {"59°75' 30", "\"59°75' 30\" is not a position."},
      {"61N 349937 6647618", "\"61N 349937 6647618\" is not a position."},
      {"36VUF4953047870", "\"36VUF4953047870\" is not a position."},
      {"95, 30", "Latitude 95 is out of range: it must lie within -90 and 90."},
      {"59.9386, 200.5", "Longitude 200.5 is out of range: it must lie within -180 and 180."},
  };
  for (const auto& c : cases) {
    try {
      const LatLon read = ParsePosition(c.text);
      ADD_FAILURE() << c.text << " read as " << read.lat << ", " << read.lon;
    } catch (const GeoError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
}

TEST(NotationTest, ReadsOneAxisInAnyNotationOfDegrees) {
  // One axis goes through the same kinds of notation, but here the range is not checked, so 200
  // comes back as 200 while ParsePosition refuses 200.5.
  const struct {
    bool latitude;
    const char* text;
    double value;
  } cases[] = {
      {true, "59.9386", 59.9386},
      {true, " 59,9386 ", 59.9386},
      {true, "59°56.316'", 59.9386},
      {true, "59° 56.316' N", 59.9386},
      {true, "N 59 56.316", 59.9386},
      {true, "59 56", 59 + 56 / 60.0},
      {false, "30°18'50.76\"E", 30.3141},
      {false, "74°02.6701'W", -74.044502},
      {false, "-74.044502", -74.044502},
      {false, "200", 200},  // the catalogue checks the range, with its own message
  };
  for (const auto& c : cases) {
    const double value = c.latitude ? ParseLatitude(c.text) : ParseLongitude(c.text);
    // The allowance covers the rounding in the text: 2.6701 minutes are 0.0445017 degrees, not
    // 0.044502.
    EXPECT_NEAR(value, c.value, 1e-6) << c.text;
  }
  // A letter of the other axis has its own message, because the text is a good angle in the wrong
  // field.
  const struct {
    bool latitude;
    const char* text;
    const char* message;
  } refused[] = {
      {false, "east", "Longitude \"east\" is not a number of degrees."},
      {true, "59 56 30 1", "Latitude \"59 56 30 1\" is not a number of degrees."},
      {true, "", "Latitude \"\" is not a number of degrees."},
      {true, "nan", "Latitude \"nan\" is not a number of degrees."},
      {true, "30°18'E", "\"30°18'E\" is a longitude, not a latitude."},
      {false, "59°56'N", "\"59°56'N\" is a latitude, not a longitude."},
  };
  for (const auto& c : refused) {
    try {
      // The value is dropped, as only the exception matters here.
      c.latitude ? ParseLatitude(c.text) : ParseLongitude(c.text);
      ADD_FAILURE() << c.text;
    } catch (const GeoError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
}

// The front ends word a refusal in the user's language by its form and arguments.
TEST(NotationTest, RefusalsCarryTheirForms) {
  const struct {
    // Wrapping each call lets one table hold three different parsers.
    std::function<void()> parse;
    const char* form;
    std::vector<std::string> arguments;
  } cases[] = {
      {[] { ParsePosition("Palace"); }, "\"%1\" is not a position.", {"Palace"}},
      {[] { ParsePosition("95, 30"); },
       "%1 %2 is out of range: it must lie within %3 and %4.",
       {"Latitude", "95", "-90", "90"}},
      {[] { ParseLongitude("east"); },
       "%1 \"%2\" is not a number of degrees.",
       {"Longitude", "east"}},
      {[] { ParseLatitude("30E"); }, "\"%1\" is a longitude, not a latitude.", {"30E"}},
  };
  for (const auto& c : cases) {
    try {
      c.parse();
      ADD_FAILURE() << c.form;
    } catch (const GeoError& e) {
      // The form keeps its placeholders, so a translation can put the arguments in another order.
      EXPECT_EQ(e.Said().FormText(), c.form);
      std::vector<std::string> arguments;
      // Arguments are messages themselves, so each must be turned into English before it can be
      // compared with plain strings.
      for (const text::Message& argument : e.Said().Arguments()) {
        arguments.push_back(argument.English());
      }
      EXPECT_EQ(arguments, c.arguments) << c.form;
    }
  }
}

TEST(NotationTest, NamesLastBetweenRuns) {
  for (Notation notation : kNotations) {
    // A name must lead back to its own notation, or a notation saved by name would come back as
    // another one.
    EXPECT_EQ(NotationNamed(NotationName(notation)), notation);
  }
  // Pinned apart from the loop, which would still pass if the name and its lookup changed
  // together.
  EXPECT_EQ(NotationNamed("utm"), Notation::UtmUps);
  // An unknown name gives no value instead of some default, so the caller has to choose one.
  EXPECT_EQ(NotationNamed("gars"), std::nullopt);
}

}  // namespace
}  // namespace orvenna::geo
