// Positions written and read through GeographicLib's DMS, UTMUPS and MGRS.
#include "orvenna/geo/Notation.h"

#include <GeographicLib/DMS.hpp>
#include <GeographicLib/GeoCoords.hpp>
#include <GeographicLib/Math.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <regex>
#include <vector>

namespace orvenna::geo {
namespace {

using GeographicLib::DMS;

constexpr std::string_view kNames[] = {"d", "dm", "dms", "utm", "mgrs"};

// Spaces people paste that are not ASCII: no-break, narrow no-break, thin and figure spaces.
constexpr std::string_view kWideSpaces[] = {"\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80\x89",
                                            "\xE2\x80\x87"};
// What ends degrees or minutes, so that a number after a space still belongs to them.
constexpr std::string_view kOpenEnds[] = {"\xC2\xB0",     "\xC2\xBA",     "\xCB\x9A", "'",
                                          "\xE2\x80\xB2", "\xE2\x80\x99", "d"};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHemisphere(char c) { return std::string_view("NSEWnsew").find(c) != std::string_view::npos; }

std::string Plain(std::string_view text) {
  std::string plain(text);
  for (std::string_view wide : kWideSpaces) {
    for (size_t at; (at = plain.find(wide)) != std::string::npos;)
      plain.replace(at, wide.size(), " ");
  }
  for (char& c : plain) {
    if (IsSpace(c)) c = ' ';
  }
  const size_t first = plain.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return plain.substr(first, plain.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> Split(const std::string& text, std::string_view separators) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (separators.find(c) != std::string_view::npos) {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

text::Message NotPosition(std::string_view text) {
  return text::Message(text::Form("\"%1\" is not a position."), {text});
}

// How messages name the axes, as the catalogue does.
constexpr text::Form kLatitude = text::Form("Latitude");
constexpr text::Form kLongitude = text::Form("Longitude");

// Decimal degrees as people read them: up to eight decimals, no trailing zeros.
std::string DecimalText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.8f", value);
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

// Six decimals, as the program writes coordinates; a value that is no number as "nan".
std::string FixedText(double value) {
  if (std::isnan(value)) return "nan";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  return buffer;
}

// DMS writes "030d18'50.76\"E": the degrees get their sign and lose their padding.
std::string AngleText(double value, DMS::component trailing, unsigned decimals, DMS::flag axis) {
  if (!std::isfinite(value)) return FixedText(value);
  std::string text = DMS::Encode(value, trailing, decimals, axis);
  const size_t mark = text.find('d');
  size_t zeros = 0;
  while (zeros + 1 < mark && text[zeros] == '0') ++zeros;
  return text.substr(zeros, mark - zeros) + "\xC2\xB0" + text.substr(mark + 1);
}

std::string AxisText(double value, Notation notation, DMS::flag axis) {
  switch (notation) {
    case Notation::DegreesMinutes:
      return AngleText(value, DMS::MINUTE, 4, axis);
    case Notation::DegreesMinutesSeconds:
      return AngleText(value, DMS::SECOND, 2, axis);
    default:
      return DecimalText(value);
  }
}

// The MGRS reference of the text, spaces dropped, when it has the form of one.
std::optional<std::string> MgrsText(const std::string& text) {
  static const std::regex mgrs(
      "(\\d{1,2}[C-HJ-NP-X][A-HJ-NP-Z]{2}|[ABYZ][A-HJ-NP-Z]{2})(\\d\\d){1,5}", std::regex::icase);
  std::string joined;
  for (char c : text) {
    if (c != ' ') joined += c;
  }
  if (!std::regex_match(joined, mgrs)) return std::nullopt;
  // Between its parts a reference has spaces only: "36V UM 49936 47618".
  for (const std::string& part : Split(text, " ")) {
    if (!std::all_of(part.begin(), part.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
  }
  return joined;
}

// The UTM/UPS coordinates of the text in GeographicLib's form ("36n 349937 6647618") when it
// has the form of them; a band letter stands for its hemisphere.
std::optional<std::string> UtmText(const std::string& text) {
  static const std::regex utm(
      "(\\d{1,2})? ?([A-Z]) +(\\d{5,7}(\\.\\d*)?) *m?[ ,;] *(\\d{1,8}(\\.\\d*)?) *m?",
      std::regex::icase);
  std::smatch match;
  if (!std::regex_match(text, match, utm)) return std::nullopt;
  char zone = static_cast<char>(std::toupper(static_cast<unsigned char>(match[2].str()[0])));
  if (zone != 'N' && zone != 'S') {
    if (!match[1].matched || zone < 'C' || zone > 'X' || zone == 'I' || zone == 'O') {
      return std::nullopt;
    }
    zone = zone < 'N' ? 'S' : 'N';
  }
  return match[1].str() + zone + " " + match[3].str() + " " + match[5].str();
}

LatLon FromGrid(const std::string& grid, std::string_view text) {
  try {
    const GeographicLib::GeoCoords coords(grid);
    return {coords.Latitude(), coords.Longitude()};
  } catch (const GeographicLib::GeographicErr&) {
    throw GeoError(NotPosition(text));
  }
}

// The texts of the two angles: spaces inside an angle ("N 59° 56.316'") are dropped, letters
// that stand alone go with the angle they follow or lead.
std::vector<std::string> AngleTexts(std::string text) {
  // "59,9386 30,3141": decimal commas, the angles apart by spaces.
  if (text.find('.') == std::string::npos && text.find(' ') != std::string::npos) {
    bool decimalCommas = true;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == ',' &&
          (i == 0 || i + 1 == text.size() || !IsDigit(text[i - 1]) || !IsDigit(text[i + 1]))) {
        decimalCommas = false;
      }
    }
    if (decimalCommas) std::replace(text.begin(), text.end(), ',', '.');
  }
  struct Angle {
    std::string text;
    bool leadingLetter = false;
    bool trailingLetter = false;
    bool open = false;  // ends in degrees or minutes, or is a letter awaiting its number
  };
  std::vector<Angle> angles;
  for (const std::string& token : Split(text, " ,;")) {
    const bool letter = token.size() == 1 && IsHemisphere(token[0]);
    if (letter) {
      if (!angles.empty() && !angles.back().leadingLetter && !angles.back().trailingLetter &&
          !angles.back().open) {
        angles.back().text += token;
        angles.back().trailingLetter = true;
      } else {
        angles.push_back({token, true, false, true});
      }
      continue;
    }
    const bool leads = IsHemisphere(token[0]) && token.size() > 1 &&
                       (IsDigit(token[1]) || token[1] == '.' || token[1] == '+' || token[1] == '-');
    if (!leads && !angles.empty() && angles.back().open) {
      angles.back().text += token;
    } else if (!leads && IsDigit(token[0]) && !angles.empty() && angles.back().leadingLetter &&
               IsDigit(angles.back().text.back()) &&
               std::count(angles.back().text.begin(), angles.back().text.end(), ':') < 2) {
      // "N59 56.316": after its letter an angle's parts may stand apart by spaces alone.
      angles.back().text += ":" + token;
    } else {
      angles.push_back({token, leads, false, false});
    }
    Angle& angle = angles.back();
    angle.trailingLetter = IsHemisphere(angle.text.back());
    angle.open = false;
    for (std::string_view end : kOpenEnds) {
      if (angle.text.ends_with(end) && !angle.text.ends_with("''")) angle.open = true;
    }
  }
  std::vector<std::string> texts;
  for (Angle& angle : angles) texts.push_back(std::move(angle.text));
  return texts;
}

// "59 56 19 N 30 18 51 E", "N 59 56.316 E 30 18.846": numbers apart by spaces alone, each
// angle told from the other by its letter, after it or before it.
std::vector<std::string> AnglesByLetters(const std::string& text) {
  const std::vector<std::string> tokens = Split(text, " ,;");
  const bool leading = IsHemisphere(tokens.front()[0]);
  const bool trailing = IsHemisphere(tokens.back().back());
  if (leading == trailing) return {};
  std::vector<std::string> angles;
  bool open = false;
  for (const std::string& token : tokens) {
    const bool letterFirst = IsHemisphere(token[0]);
    if (!open || (leading && letterFirst)) {
      if (!leading && letterFirst) return {};  // a letter with no number before it
      angles.push_back(token);
    } else {
      std::string& angle = angles.back();
      if (IsDigit(angle.back()) && IsDigit(token[0])) angle += ':';
      angle += token;
    }
    open = !(trailing && IsHemisphere(token.back()));
  }
  return angles;
}

double DecodeAngle(const std::string& text, DMS::flag& axis) {
  const double value = DMS::Decode(text, axis);
  if (!std::isfinite(value)) throw GeographicLib::GeographicErr("not finite");
  return value;
}

void CheckRange(double value, double limit, text::Form what) {
  if (std::abs(value) > limit) {
    throw GeoError(text::Message(
        text::Form("%1 %2 is out of range: it must lie within %3 and %4."),
        {text::Message(what), DecimalText(value), DecimalText(-limit), DecimalText(limit)}));
  }
}

// One angle; spaces inside it are dropped, or part its numbers.
double ParseAxis(std::string_view input, DMS::flag axis, text::Form name) {
  const std::string plain = Plain(input);
  std::string angle;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] != ' ') {
      angle += plain[i];
    } else if (IsDigit(plain[i - 1]) && IsDigit(plain[i + 1])) {
      angle += ':';  // "59 56.316": degrees and minutes apart by a space
    }
  }
  if (angle.find('.') == std::string::npos && std::count(angle.begin(), angle.end(), ',') == 1) {
    std::replace(angle.begin(), angle.end(), ',', '.');
  }
  DMS::flag found = DMS::NONE;
  double value = 0;
  try {
    value = DecodeAngle(angle, found);
  } catch (const GeographicLib::GeographicErr&) {
    throw GeoError(text::Message(text::Form("%1 \"%2\" is not a number of degrees."),
                                 {text::Message(name), plain}));
  }
  if (found != DMS::NONE && found != axis) {
    throw GeoError(text::Message(axis == DMS::LATITUDE
                                     ? text::Form("\"%1\" is a longitude, not a latitude.")
                                     : text::Form("\"%1\" is a latitude, not a longitude."),
                                 {plain}));
  }
  return value;
}

}  // namespace

std::string_view NotationName(Notation notation) { return kNames[static_cast<int>(notation)]; }

std::optional<Notation> NotationNamed(std::string_view name) {
  for (Notation notation : kNotations) {
    if (NotationName(notation) == name) return notation;
  }
  return std::nullopt;
}

bool HasAxes(Notation notation) {
  return notation != Notation::UtmUps && notation != Notation::Mgrs;
}

std::string FormatLatitude(double lat, Notation notation) {
  return AxisText(lat, notation, DMS::LATITUDE);
}

std::string FormatLongitude(double lon, Notation notation) {
  return AxisText(lon, notation, DMS::LONGITUDE);
}

std::string FormatPosition(LatLon position, Notation notation) {
  // A map panned round the world gives longitudes past the antimeridian.
  const double lon = GeographicLib::Math::AngNormalize(position.lon);
  const double lat = std::clamp(position.lat, -90.0, 90.0);
  switch (notation) {
    case Notation::Degrees:
      return FixedText(lat) + ", " + FixedText(lon);
    case Notation::DegreesMinutes:
    case Notation::DegreesMinutesSeconds:
      return FormatLatitude(lat, notation) + " " + FormatLongitude(lon, notation);
    case Notation::UtmUps: {
      if (!std::isfinite(lat) || !std::isfinite(lon)) break;  // a stored value off the earth
      std::string text = GeographicLib::GeoCoords(lat, lon).UTMUPSRepresentation(0);
      const size_t zoneEnd = text.find(' ');
      return Upper(text.substr(0, zoneEnd)) + text.substr(zoneEnd);
    }
    case Notation::Mgrs:
      if (!std::isfinite(lat) || !std::isfinite(lon)) break;
      return GeographicLib::GeoCoords(lat, lon).MGRSRepresentation(0);
  }
  return FormatPosition(position, Notation::Degrees);
}

LatLon ParsePosition(std::string_view input) {
  const std::string text = Plain(input);
  if (text.empty()) throw GeoError(NotPosition(text));
  if (const std::optional<std::string> mgrs = MgrsText(text)) return FromGrid(*mgrs, text);
  if (const std::optional<std::string> utm = UtmText(text)) return FromGrid(*utm, text);
  std::vector<std::string> angles = AngleTexts(text);
  if (angles.size() != 2) angles = AnglesByLetters(text);
  if (angles.size() != 2) throw GeoError(NotPosition(text));
  DMS::flag first = DMS::NONE, second = DMS::NONE;
  LatLon position;
  try {
    const double a = DecodeAngle(angles[0], first);
    const double b = DecodeAngle(angles[1], second);
    if ((first != DMS::NONE && first == second) || first == DMS::AZIMUTH ||
        second == DMS::AZIMUTH) {
      throw GeoError(NotPosition(text));
    }
    // Latitude first, unless the letters say otherwise.
    const bool swapped = first == DMS::LONGITUDE || second == DMS::LATITUDE;
    position = swapped ? LatLon{b, a} : LatLon{a, b};
  } catch (const GeographicLib::GeographicErr&) {
    throw GeoError(NotPosition(text));
  }
  CheckRange(position.lat, 90, kLatitude);
  CheckRange(position.lon, 180, kLongitude);
  return position;
}

double ParseLatitude(std::string_view text) { return ParseAxis(text, DMS::LATITUDE, kLatitude); }

double ParseLongitude(std::string_view text) { return ParseAxis(text, DMS::LONGITUDE, kLongitude); }

}  // namespace orvenna::geo
