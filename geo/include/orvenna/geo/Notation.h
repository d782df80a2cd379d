// Positions on the earth as people write them, and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvenna/text/Error.h"

namespace orvenna::geo {

// A text that holds no position, or one off the earth; the message is the user's to read.
class GeoError : public text::Error {
 public:
  using Error::Error;
};

// A position on the WGS 84 ellipsoid in decimal degrees.
struct LatLon {
  double lat = 0;
  double lon = 0;
  bool operator==(const LatLon&) const = default;
};

// The ways of writing a position: decimal degrees, degrees and decimal minutes, degrees,
// minutes and seconds, UTM (UPS near the poles) and MGRS.
enum class Notation { Degrees, DegreesMinutes, DegreesMinutesSeconds, UtmUps, Mgrs };
inline constexpr Notation kNotations[] = {Notation::Degrees, Notation::DegreesMinutes,
                                          Notation::DegreesMinutesSeconds, Notation::UtmUps,
                                          Notation::Mgrs};

// A notation's lasting name ("d", "dm", "dms", "utm", "mgrs") and the notation of a name.
std::string_view NotationName(Notation notation);
std::optional<Notation> NotationNamed(std::string_view name);
// Whether the notation writes latitude and longitude apart (the three of degrees).
bool HasAxes(Notation notation);

// A position as the notation writes it: latitude first ("59.938600, 30.314100",
// "59°56.3160'N 30°18.8460'E", "59°56'18.96\"N 30°18'50.76\"E", "36N 349937 6647618",
// "36VUM4993647618"), to about a metre or better. A value that is no number shows as such
// ("nan, 30.500000"), in decimal degrees where the notation has no room for it.
std::string FormatPosition(LatLon position, Notation notation);
// One axis in a notation of degrees: decimal degrees with up to eight decimals, or minutes to
// four and seconds to two decimals with the hemisphere's letter.
std::string FormatLatitude(double lat, Notation notation);
std::string FormatLongitude(double lon, Notation notation);

// A position written in any of the notations, whatever the one shown: two angles (decimal,
// with minutes or with seconds; a hemisphere's letter before or after each; latitude first
// unless the letters say otherwise; separated by a comma, a semicolon or spaces), UTM/UPS
// ("36N 349937 6647618") or MGRS (with or without spaces). Throws GeoError.
LatLon ParsePosition(std::string_view text);
// One axis in any notation of degrees; a hemisphere's letter must fit the axis. Range is the
// caller's to check. Throws GeoError.
double ParseLatitude(std::string_view text);
double ParseLongitude(std::string_view text);

}  // namespace orvenna::geo
