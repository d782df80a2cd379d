// Points out of pasted lines: positions, geo: addresses and web map links.
#include "orvenna/geo/Pasted.h"

#include <cctype>
#include <map>
#include <optional>
#include <regex>

namespace orvenna::geo {
namespace {

// What may stand between a name and its coordinates.
constexpr std::string_view kNameEdges = " \t,;:-|";

// Text made of nothing but edge characters gives an empty string. The default edges include "\r",
// so lines that end in CRLF lose it here.
std::string Trimmed(std::string_view text, std::string_view edges = " \t\r") {
  const size_t first = text.find_first_not_of(edges);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(edges) - first + 1));
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A "%" counts as an escape only with two hex digits after it, which also keeps std::stoi from
// throwing; otherwise it stays as it is. "59.9%2C30.3" becomes "59.9,30.3", and a "+" becomes a
// space.
std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i] == '+' ? ' ' : text[i];
    }
  }
  return decoded;
}

// A link's parts: its host, its path, its query's values by name and its fragment.
struct Link {
  std::string scheme;
  std::string host;
  std::string path;
  std::map<std::string, std::string> query;
  std::string fragment;
};

// Splits at "&" and stores names in lower case. A part without "=" is dropped, and emplace keeps
// the first value of a repeated name, so the link's query wins over a query in its fragment, which
// is read later.
void ReadQuery(std::string_view query, Link& link) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    const size_t equals = pair.find('=');
    if (equals != std::string_view::npos) {
      link.query.emplace(Lower(PercentDecoded(pair.substr(0, equals))),
                         PercentDecoded(pair.substr(equals + 1)));
    }
    // At the last pair this moves start past query.size(), which ends the loop.
    start = end + 1;
  }
}

// Needs a text with a colon, as FindLink's matches have. The parts are cut off from the end,
// fragment first, because a "?" after "#" belongs to the fragment. Decoding follows the cut, so an
// escaped "#" or "?" does not split the link.
Link ReadLink(std::string_view text) {
  Link link;
  const size_t colon = text.find(':');
  link.scheme = Lower(std::string(text.substr(0, colon)));
  std::string_view rest = text.substr(colon + 1);
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    link.fragment = PercentDecoded(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    ReadQuery(rest.substr(question + 1), link);
    rest = rest.substr(0, question);
  }
  // A geo: address has no "//", so its host stays empty and its coordinates land in the path.
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    link.host = Lower(std::string(rest.substr(0, slash)));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  link.path = PercentDecoded(rest);
  // A fragment may carry a query of its own: "#map=15/59.9/30.3&layers=N".
  if (link.fragment.find('=') != std::string::npos) ReadQuery(link.fragment, link);
  return link;
}

// An empty value counts as absent, so LinkPoint goes on to its next key. The name must be given in
// lower case, as ReadQuery stores it.
std::optional<std::string> QueryValue(const Link& link, const char* name) {
  const auto found = link.query.find(name);
  if (found == link.query.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

// The first two numbers of a value, in their order ("30.31,59.93,pm2rdm" -> both).
std::optional<std::pair<std::string, std::string>> TwoNumbers(const std::string& value) {
  static const std::regex numbers("(-?\\d+(?:\\.\\d+)?)\\s*[,~/ ]\\s*(-?\\d+(?:\\.\\d+)?)");
  std::smatch match;
  if (!std::regex_search(value, match, numbers)) return std::nullopt;
  return std::pair{match[1].str(), match[2].str()};
}

// The numbers go back through ParsePosition for its range check. A pair off the earth therefore
// throws GeoError out of LinkPoint instead of letting it try the next key.
LatLon LatFirst(const std::pair<std::string, std::string>& numbers) {
  return ParsePosition(numbers.first + ", " + numbers.second);
}
LatLon LonFirst(const std::pair<std::string, std::string>& numbers) {
  return ParsePosition(numbers.second + ", " + numbers.first);
}

// The point of a link, a marked place before the view's centre; the name a geo: address
// carries in its query ("geo:0,0?q=59.9,30.3(Palace)") goes to name.
std::optional<LatLon> LinkPoint(const Link& link, std::string& name) {
  if (link.scheme == "geo") {
    // The query goes before the path, since the path may be a mere placeholder:
    // "geo:0,0?q=59.9,30.3(Palace)" must give 59.9, 30.3 and not 0, 0.
    if (const std::optional<std::string> q = QueryValue(link, "q")) {
      static const std::regex labelled("([^(]*)\\((.*)\\)\\s*");
      std::smatch match;
      std::string where = *q;
      if (std::regex_match(*q, match, labelled)) {
        where = match[1].str();
        name = Trimmed(match[2].str());
      }
      if (const auto numbers = TwoNumbers(where)) return LatFirst(*numbers);
    }
    // Parameters after ";" are cut off, so "59.9,30.3;u=35" leaves "59.9,30.3".
    const std::string body = link.path.substr(0, link.path.find(';'));
    if (const auto numbers = TwoNumbers(body)) return LatFirst(*numbers);
    return std::nullopt;
  }
  const bool yandex =
      link.host.find("yandex.") != std::string::npos || link.host.starts_with("ya.");
  // From here the order of the checks decides which place wins when a link carries several: a
  // marker's own coordinates come before the values that may only tell the view.
  if (const auto lat = QueryValue(link, "mlat"), lon = QueryValue(link, "mlon"); lat && lon) {
    return ParsePosition(*lat + ", " + *lon);
  }
  static const std::regex place("!3d(-?\\d+(?:\\.\\d+)?)!4d(-?\\d+(?:\\.\\d+)?)");
  std::smatch match;
  if (std::regex_search(link.path, match, place)) {
    return ParsePosition(match[1].str() + ", " + match[2].str());
  }
  // These values hold longitude first: "30.31,59.93" is latitude 59.93. This must run before the
  // general keys, where "ll" is read latitude first.
  if (yandex) {
    for (const char* key : {"pt", "whatshere[point]", "ll"}) {
      if (const auto value = QueryValue(link, key)) {
        if (const auto numbers = TwoNumbers(*value)) return LonFirst(*numbers);
      }
    }
  }
  // A value without two numbers, such as a search for a name, is passed over and the next key is
  // tried.
  for (const char* key : {"q", "query", "daddr", "destination", "ll", "sll", "center", "cp"}) {
    if (const auto value = QueryValue(link, key)) {
      if (const auto numbers = TwoNumbers(*value)) return LatFirst(*numbers);
    }
  }
  if (const auto lat = QueryValue(link, "lat")) {
    for (const char* key : {"lon", "lng"}) {
      if (const auto lon = QueryValue(link, key)) return ParsePosition(*lat + ", " + *lon);
    }
  }
  // The first number is the zoom and is skipped: "15/59.9/30.3" gives 59.9, 30.3. The value
  // usually comes from the fragment, which ReadLink adds to the query.
  if (const auto map = QueryValue(link, "map")) {
    static const std::regex view("[\\d.]+/(-?\\d+(?:\\.\\d+)?)/(-?\\d+(?:\\.\\d+)?)");
    if (std::regex_match(*map, match, view)) {
      return ParsePosition(match[1].str() + ", " + match[2].str());
    }
  }
  static const std::regex centre("@(-?\\d+(?:\\.\\d+)?),(-?\\d+(?:\\.\\d+)?)");
  if (std::regex_search(link.path, match, centre)) {
    return ParsePosition(match[1].str() + ", " + match[2].str());
  }
  return std::nullopt;
}

// Where a link starts in the line, if it holds one.
std::optional<std::pair<size_t, size_t>> FindLink(const std::string& line) {
  // A geo: address's label may hold spaces: "geo:0,0?q=59.9,30.3(Palace Square)".
  static const std::regex link("https?://\\S+|geo:[^\\s(]*(?:\\([^)]*\\))?\\S*", std::regex::icase);
  std::smatch match;
  if (!std::regex_search(line, match, link)) return std::nullopt;
  // The pair is the offset and the length of the first link, not its start and end.
  return std::pair{static_cast<size_t>(match.position(0)), static_cast<size_t>(match.length(0))};
}

// Tries one split of a line into name and coordinates. All of where must read as a position; a
// failure is an empty result, so the caller can try the next split.
std::optional<PastedPoint> Named(std::string_view name, std::string_view where) {
  try {
    return PastedPoint{Trimmed(name, kNameEdges), ParsePosition(where)};
  } catch (const GeoError&) {
    return std::nullopt;
  }
}

}  // namespace

// Tries a link first, then the whole line as a position, then splits at tabs, then at spaces. A
// line with a link is judged by that link alone: if it gives no point, the error goes to the
// caller and no split is tried.
PastedPoint ReadPastedLine(std::string_view input) {
  const std::string line = Trimmed(input);
  if (const auto found = FindLink(line)) {
    const std::string address = line.substr(found->first, found->second);
    PastedPoint point{
        Trimmed(line.substr(0, found->first) + " " + line.substr(found->first + found->second),
                kNameEdges),
        {}};
    std::string label;
    const std::optional<LatLon> position = LinkPoint(ReadLink(address), label);
    if (!position) {
      throw GeoError(text::Message(text::Form("The link \"%1\" holds no coordinates."), {address}));
    }
    // Text around the link takes precedence over the label inside a geo: address.
    if (point.name.empty()) point.name = label;
    point.position = *position;
    return point;
  }
  text::Message wholeError;
  try {
    // The whole line goes before any split, or part of a bare position could be taken for a name.
    return {{}, ParsePosition(line)};
  } catch (const GeoError& e) {
    wholeError = e.Said();
  }
  if (const size_t tab = line.find('\t'); tab != std::string::npos) {
    // "name<TAB>latitude<TAB>longitude", or the name last.
    const size_t lastTab = line.rfind('\t');
    // "Palace<TAB>59.9<TAB>30.3" splits at the first tab; "59.9<TAB>30.3<TAB>Palace" fails there
    // and splits at the last one below.
    if (auto point = Named(line.substr(0, tab), line.substr(tab + 1))) return *point;
    if (auto point = Named(line.substr(lastTab + 1), line.substr(0, lastTab))) return *point;
    try {
      // Called for its error alone, since Named has already failed on this same text.
      // "Palace<TAB>95<TAB>30" thus reports the latitude out of range.
      ParsePosition(line.substr(tab + 1));
    } catch (const GeoError& e) {
      wholeError = e.Said();  // the coordinates' own fault says more than the line's
    }
  }
  // A name before the coordinates, or after them; the longest coordinates first.
  std::vector<size_t> spaces;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ' || line[i] == '\t') spaces.push_back(i);
  }
  for (size_t space : spaces) {
    if (auto point = Named(line.substr(0, space), line.substr(space + 1))) return *point;
  }
  // Going from the right moves one more word into the name each time: "59.9 30.3 Palace Square"
  // fails with "Square" as the name, then succeeds with "Palace Square".
  for (auto space = spaces.rbegin(); space != spaces.rend(); ++space) {
    if (auto point = Named(line.substr(*space + 1), line.substr(0, *space))) return *point;
  }
  throw GeoError(wholeError);
}

PastedPoints ReadPastedPoints(std::string_view text) {
  PastedPoints pasted;
  int number = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // Counted before blank lines are skipped, so the number matches the line's place in the pasted
    // text.
    ++number;
    start = end + 1;
    const std::string trimmed = Trimmed(line);
    if (trimmed.empty()) continue;
    try {
      pasted.points.push_back(ReadPastedLine(trimmed));
    } catch (const GeoError& e) {
      // A line that fails is recorded with its reason, and reading goes on with the next.
      pasted.unread.push_back({number, trimmed, e.Said()});
    }
  }
  return pasted;
}

}  // namespace orvenna::geo
