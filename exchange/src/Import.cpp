// What every reader shares: trimmed texts, UTF-8 as code-page text, points checked, and the
// warnings of the marks left out.
#include <cstring>

#include "ImportSupport.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::exchange {

using marks::TArrayExtended;
using marks::TMarkPoint;
namespace importing {

// The result is a view into text and lives only as long as it does. For two blanks, "a b" and a
// line break, first is 2 and the last kept position 4, so 4 - 2 + 1 = 3 characters remain. A text
// of blanks alone gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Longitude comes first, as in KML tuples. The point is cleared before parsing, so no value from
// an earlier use survives a failure.
PointCheck MakePoint(std::string_view lonText, std::string_view latText, TMarkPoint& point) {
  point = TMarkPoint{};
  if (!text::ParseDecimal(lonText, point.lon) || !text::ParseDecimal(latText, point.lat)) {
    return PointCheck::Unreadable;
  }
  return CheckRange(point);
}

// The limits themselves are allowed, and the comparison is exact: 180 passes, anything above it
// fails.
PointCheck CheckRange(const TMarkPoint& point) {
  static const text::Extended80 k90 = text::Extended80::FromDouble(90);
  static const text::Extended80 k180 = text::Extended80::FromDouble(180);
  static const text::Extended80 kMinus90 = text::Extended80::FromDouble(-90);
  static const text::Extended80 kMinus180 = text::Extended80::FromDouble(-180);
  bool inRange =
      text::CompareExact(point.lat, kMinus90) >= 0 && text::CompareExact(point.lat, k90) <= 0 &&
      text::CompareExact(point.lon, kMinus180) >= 0 && text::CompareExact(point.lon, k180) <= 0;
  return inRange ? PointCheck::Ok : PointCheck::OutOfRange;
}

// Every call either adds the mark or adds exactly one warning. The check comes before the test for
// points, so a mark with a bad coordinate is reported for that. The name is passed separately
// because mark.name is already code-page text.
void AddMark(ImportedFile& file, ImportedMark mark, std::string_view utf8Name, PointCheck check) {
  switch (check) {
    case PointCheck::Unreadable:
      file.warnings.push_back(
          text::Message(text::Form("%1 has coordinates that cannot be read and was not imported."),
                        {WarningMarkName(utf8Name)}));
      return;
    case PointCheck::OutOfRange:
      file.warnings.push_back(
          text::Message(text::Form("%1 has coordinates outside latitude -90..90 or longitude "
                                   "-180..180 and was not imported."),
                        {WarningMarkName(utf8Name)}));
      return;
    case PointCheck::Ok:
      break;
  }
  if (mark.points.empty()) {
    file.warnings.push_back(text::Message(text::Form("%1 has no points and was not imported."),
                                          {WarningMarkName(utf8Name)}));
    return;
  }
  file.marks.push_back(std::move(mark));
}

// A lone point is its own first and last, so nothing is added. The copy is taken because first
// refers into the array that push_back may move.
void CloseRing(TArrayExtended& points) {
  if (points.empty()) return;
  const TMarkPoint& first = points.front();
  const TMarkPoint& last = points.back();
  if (!text::ExactlyEqual(first.lon, last.lon) || !text::ExactlyEqual(first.lat, last.lat)) {
    TMarkPoint copy = first;
    points.push_back(copy);
  }
}

}  // namespace importing

// Escaping keeps a warning on one line. Doubling the backslash keeps a real tab, shown as \t,
// apart from a name that contains a backslash and a t, shown as \\t.
text::Message WarningMarkName(std::string_view utf8Name) {
  std::string out;
  for (char c : utf8Name) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return text::Message(text::Form("mark \"%1\""), {out});
}

}  // namespace orvenna::exchange
