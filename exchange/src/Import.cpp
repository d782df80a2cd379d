#include <cstring>

#include "ImportSupport.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::exchange {

using marks::TArrayExtended;
using marks::TMarkPoint;
namespace importing {

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string Utf8ToCodePageNoting(std::string_view utf8, bool& lost) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    char32_t cp = length == 4 ? b & 0x07 : length == 3 ? b & 0x0F : b & 0x1F;
    bool wellFormed = length > 1 && i + length <= utf8.size();
    for (int k = 1; wellFormed && k < length; ++k) {
      auto c = static_cast<unsigned char>(utf8[i + k]);
      wellFormed = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    unsigned char mapped = wellFormed ? text::UnicodeToCodePage(cp) : '?';
    if (mapped == '?') lost = true;
    out.push_back(static_cast<char>(mapped));
    i += wellFormed ? length : 1;
  }
  return out;
}

PointCheck MakePoint(std::string_view lonText, std::string_view latText, TMarkPoint& point) {
  point = TMarkPoint{};
  if (!text::ParseDecimal(lonText, point.lon) || !text::ParseDecimal(latText, point.lat)) {
    return PointCheck::Unreadable;
  }
  static const text::Extended80 k90 = text::Extended80::FromDouble(90);
  static const text::Extended80 k180 = text::Extended80::FromDouble(180);
  static const text::Extended80 kMinus90 = text::Extended80::FromDouble(-90);
  static const text::Extended80 kMinus180 = text::Extended80::FromDouble(-180);
  bool inRange =
      text::CompareExact(point.lat, kMinus90) >= 0 && text::CompareExact(point.lat, k90) <= 0 &&
      text::CompareExact(point.lon, kMinus180) >= 0 && text::CompareExact(point.lon, k180) <= 0;
  return inRange ? PointCheck::Ok : PointCheck::OutOfRange;
}

void AddMark(ImportedFile& file, ImportedMark mark, std::string_view utf8Name, PointCheck check) {
  switch (check) {
    case PointCheck::Unreadable:
      file.warnings.push_back(WarningMarkName(utf8Name) +
                              " has coordinates that cannot be read and was not imported.");
      return;
    case PointCheck::OutOfRange:
      file.warnings.push_back(WarningMarkName(utf8Name) +
                              " has coordinates outside latitude -90..90 or longitude "
                              "-180..180 and was not imported.");
      return;
    case PointCheck::Ok:
      break;
  }
  if (mark.points.empty()) {
    file.warnings.push_back(WarningMarkName(utf8Name) + " has no points and was not imported.");
    return;
  }
  file.marks.push_back(std::move(mark));
}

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

namespace {

constexpr struct {
  ImportFormat format;
  const char* name;
} kNames[] = {{ImportFormat::Kml, "kml"},
              {ImportFormat::Kmz, "kmz"},
              {ImportFormat::Wpt, "wpt"},
              {ImportFormat::Gpx, "gpx"}};

}  // namespace

const char* ImportFormatName(ImportFormat format) {
  for (const auto& entry : kNames) {
    if (entry.format == format) return entry.name;
  }
  return "";
}

std::optional<ImportFormat> FindImportFormat(std::string_view name) {
  for (const auto& entry : kNames) {
    if (name == entry.name) return entry.format;
  }
  return std::nullopt;
}

std::optional<ImportFormat> ImportFormatOfPath(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = file.find_last_of('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension(file.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return FindImportFormat(extension);
}

std::string WarningMarkName(std::string_view utf8Name) {
  std::string out = "mark \"";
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
  return out + "\"";
}

ImportedFile ReadImportFile(ImportFormat format, std::string_view bytes) {
  switch (format) {
    case ImportFormat::Kml:
      return ReadKml(bytes);
    case ImportFormat::Kmz:
      return ReadKmz(bytes);
    case ImportFormat::Wpt:
      return ReadWaypointFile(bytes);
    case ImportFormat::Gpx:
      break;
  }
  return ReadGpx(bytes);
}

ImportedFile ReadWaypointFile(std::string_view bytes) {
  using namespace importing;
  constexpr std::string_view kSignature = "OziExplorer Waypoint File";
  if (bytes.substr(0, kSignature.size()) != kSignature) {
    throw ImportFormatError("the first line does not start with \"OziExplorer Waypoint File\"");
  }
  ImportedFile file;
  auto trimSpaces = [](std::string_view s) {
    size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string_view{};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
  };
  size_t lineNumber = 0;
  for (size_t pos = 0; pos < bytes.size();) {
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    pos = end;
    if (pos < bytes.size()) {
      bool crLf = bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n';
      pos += crLf ? 2 : 1;
    }
    if (++lineNumber <= 4) continue;
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
      size_t comma = line.find(',', start);
      fields.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (fields.size() < 11) continue;
    ImportedMark mark;
    mark.name = trimSpaces(fields[1]);
    mark.description = trimSpaces(fields[10]);
    TMarkPoint point;
    PointCheck check = MakePoint(trimSpaces(fields[3]), trimSpaces(fields[2]), point);
    mark.points.push_back(point);
    std::string utf8Name = text::CodePageToUtf8(mark.name);
    AddMark(file, std::move(mark), utf8Name, check);
  }
  return file;
}

}  // namespace orvenna::exchange
