// The exports' round trip as the fuzz targets check it.
#include "ExportCheck.h"

#include <libxml/parser.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvenna/exchange/Kml.h"
#include "orvenna/exchange/Waypoints.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Extended80.h"
#include "orvenna/text/Files.h"

namespace orvenna::fuzzing {
namespace {

using exchange::FormatId;
using exchange::ImportedMark;
using marks::GeometryKind;
using marks::MarkValues;

// The one icon of the program's icon folder; other icon names are missing icons.
constexpr char kIconName[] = "a.png";
constexpr std::string_view kIconBytes = "not decoded by an export";

struct Scratch {
  Scratch() {
    // TMPDIR when given (the runner's scratch), else in memory where the system offers it:
    // every input writes four files, each synced.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = tmp && *tmp                                 ? tmp
                          : std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                      : "/tmp";
    pattern += "/orvenna-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    programDir = dir + "/program/";
    std::filesystem::create_directories(marks::IconFolderIn(programDir));
    text::WriteFileAtomically(marks::IconFolderIn(programDir) + kIconName, kIconBytes);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string dir;
  std::string programDir;
};

const Scratch& TheScratch() {
  static const Scratch scratch;
  return scratch;
}

[[noreturn]] void Fail(const char* format, const std::string& what, std::string_view file) {
  std::fprintf(stderr, "%s export: %s\n--- file (%zu bytes) ---\n", format, what.c_str(),
               file.size());
  // Written by length, since an archive can hold NULs, at which a %s would stop.
  std::fwrite(file.data(), 1, file.size(), stderr);
  std::fputs("\n---\n", stderr);
  std::abort();
}

// Takes the length of a sequence from its lead byte, gathers the payload bits, then judges the
// code point. For E2 82 AC, 0xE2 & 0x0F gives 2, the next byte makes 0x82 and the last 0x20AC,
// which passes. An empty string is valid.
bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t length = b < 0x80                 ? 1
                    : b >= 0xC2 && b <= 0xDF ? 2
                    : b >= 0xE0 && b <= 0xEF ? 3
                    : b >= 0xF0 && b <= 0xF4 ? 4
                                             : 0;
    // Length 0 marks a byte that cannot start a sequence, 0x80 to 0xC1 or 0xF5 up; let through, it
    // would never advance i. The second test stops a sequence cut off by the end from being read
    // past it.
    if (length == 0 || i + length > s.size()) return false;
    char32_t cp = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point that needs each length, indexed by that length. E0 80 80 decodes to
    // 0, below 0x800, and is refused as overlong.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Every CR is followed by an LF and every LF follows a CR.
bool CrLfOnly(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    // A CR in the last place fails before s[i + 1] is read, as an LF in the first place does
    // before s[i - 1] below.
    if (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')) return false;
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) return false;
  }
  return true;
}

void IgnoreXmlMessages(void*, const char*, ...) {}

bool WellFormedXml(std::string_view s) {
  // Quiet for this check alone: the readers must keep quiet on their own.
  const xmlGenericErrorFunc handler = xmlGenericError;
  void* const context = xmlGenericErrorContext;
  xmlSetGenericErrorFunc(nullptr, IgnoreXmlMessages);
  xmlDocPtr doc = xmlReadMemory(s.data(), static_cast<int>(s.size()), "export.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // Put back before either return, so that a handler installed by the calling program still sees
  // what the import prints later.
  xmlSetGenericErrorFunc(context, handler);
  if (doc == nullptr) return false;
  xmlFreeDoc(doc);
  return true;
}

// ---- what a format keeps of a mark

// XML documents carry no control characters but tab and line breaks (the exports write spaces
// for them), and a reader sees every line break as LF.
std::string AsXmlText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // Skips the LF of a pair, so that "\r\n\r" becomes two LFs and not three.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.push_back('\n');
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
      // The cast in the test above keeps bytes from 0x80 up, negative where char is signed, out of
      // this branch.
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Cuts blanks from the ends and leaves inner ones; empty or all-blank text gives an empty string.
// In "  ab " the first kept index is 2 and the last 3, so the length is 3 - 2 + 1 = 2.
std::string Trimmed(std::string_view text, std::string_view blanks = " \t\r\n") {
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// A waypoint field: commas, line breaks and NULs would end the field, the line or the file.
std::string AsWaypointField(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == ',' || c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return out;
}

// The one code-page byte without a character comes back as '?'.
constexpr char kUnassigned = '\x98';

// The mark an import should give. A field the format does not carry stays at its default, so an
// import that fills it in fails the comparison.
struct Expected {
  std::string name, description, iconName;
  std::optional<int32_t> color1, color2;
  marks::TArrayExtended points;
  bool lostCharacters = false;
};

std::string Decimals(const text::Extended80& value, FormatId format) {
  std::string s;
  if (format == FormatId::Gpx) {
    text::AppendFixed9(s, value);
    if (s == "180.000000000") s.insert(0, 1, '-');  // the antimeridian as GPX writes it
  } else {
    text::AppendFixed6(s, value);
  }
  // A value that rounds to zero is zero whatever its sign.
  if (s.find_first_not_of("-0.") == std::string::npos && s.front() == '-') s.erase(0, 1);
  return s;
}

Expected ExpectedMark(FormatId format, const MarkValues& m, const std::string& programDir) {
  Expected e;
  const GeometryKind kind = marks::KindOf(m.points);
  const std::optional<int32_t> color1 = m.color1Null ? std::nullopt : std::optional(m.color1);
  const std::optional<int32_t> color2 = m.color2Null ? std::nullopt : std::optional(m.color2);
  switch (format) {
    case FormatId::Wpt:
      // Texts go as they are, no conversion; readers trim the spaces of a field.
      e.name = Trimmed(AsWaypointField(m.name), " ");
      e.description = Trimmed(AsWaypointField(m.description), " ");
      e.points = {m.points.front()};
      return e;
    case FormatId::Kml:
    case FormatId::Kmz: {
      // The name is character data (trimmed by readers), the description one CDATA value
      // (kept exactly), the icon the file name of the point's icon reference; colours as
      // they are stored, null ones as 0, for the kinds that have them.
      e.name = Trimmed(AsXmlText(m.name));
      e.description = AsXmlText(m.description);
      if (kind == GeometryKind::Point) {
        std::string reference = format == FormatId::Kml
                                    ? marks::IconFolderIn(programDir) + AsXmlText(m.iconName)
                                    : AsXmlText(m.iconName);
        reference = Trimmed(reference);
        const size_t slash = reference.find_last_of("/\\");
        e.iconName = slash == std::string::npos ? reference : reference.substr(slash + 1);
        e.points = {m.points.front()};
      } else {
        // An opaque colour is read back without its alpha.
        auto readBack = [](int32_t c) {
          return (static_cast<uint32_t>(c) >> 24) == 0xFF ? c & 0xFFFFFF : c;
        };
        e.color1 = readBack(m.color1);
        if (kind == GeometryKind::Polygon) e.color2 = readBack(m.color2);
        e.points = m.points;
      }
      break;
    }
    case FormatId::GeoJson:
    case FormatId::GeoPackage:
    case FormatId::Csv:
    case FormatId::Shapefile:
      Fail(std::string(exchange::FormatOf(format).name).c_str(),
           "GDAL's formats are not checked here", "");
    case FormatId::Gpx:
      // Character data throughout, trimmed by readers; the stored colours of lines and
      // polygons, null ones left out.
      e.name = Trimmed(AsXmlText(m.name));
      e.description = Trimmed(AsXmlText(m.description));
      if (kind == GeometryKind::Point) {
        e.iconName = Trimmed(AsXmlText(m.iconName));
        e.points = {m.points.front()};
      } else {
        e.color1 = color1;
        e.color2 = color2;
        e.points = m.points;
      }
      break;
  }
  for (std::string* t : {&e.name, &e.description, &e.iconName}) {
    for (char& c : *t) {
      if (c == kUnassigned) {
        c = '?';
        e.lostCharacters = true;
      }
    }
  }
  return e;
}

std::string Shown(const std::optional<int32_t>& c) { return c ? std::to_string(*c) : "null"; }

void Compare(const char* formatName, FormatId format, const Expected& e, const ImportedMark& got,
             size_t index, std::string_view file) {
  auto differ = [&](const char* what, const std::string& want, const std::string& have) {
    Fail(formatName,
         "mark " + std::to_string(index) + ": " + what + " \"" + want + "\" came back as \"" +
             have + "\"",
         file);
  };
  if (got.name != e.name) differ("name", e.name, got.name);
  if (got.description != e.description) differ("description", e.description, got.description);
  if (got.iconName != e.iconName) differ("icon", e.iconName, got.iconName);
  if (got.color1 != e.color1) differ("colour 1", Shown(e.color1), Shown(got.color1));
  if (got.color2 != e.color2) differ("colour 2", Shown(e.color2), Shown(got.color2));
  if (got.lostCharacters != e.lostCharacters) {
    differ("lost characters", e.lostCharacters ? "yes" : "no", got.lostCharacters ? "yes" : "no");
  }
  if (got.points.size() != e.points.size()) {
    differ("point count", std::to_string(e.points.size()), std::to_string(got.points.size()));
  }
  for (size_t i = 0; i < e.points.size(); ++i) {
    const std::string want =
        Decimals(e.points[i].lon, format) + " " + Decimals(e.points[i].lat, format);
    const std::string have =
        Decimals(got.points[i].lon, format) + " " + Decimals(got.points[i].lat, format);
    if (want != have) differ(("point " + std::to_string(i)).c_str(), want, have);
  }
}

// A coordinate of a waypoint line: an optional minus, digits without a leading zero, a full
// stop and six digits, within the limit.
bool IsCoordinate(std::string_view s, double limit) {
  std::string_view digits = s.substr(s.starts_with('-') ? 1 : 0);
  const size_t point = digits.find('.');
  // The full stop and six digits make 7 characters: "-0.500000" leaves "0.500000", where 8 - 1 =
  // 7. A stop in first place has no digits before it and is refused.
  if (point == std::string_view::npos || point == 0 || digits.size() - point != 7) return false;
  // A leading zero is allowed only as the sole digit before the stop: "0.500000" passes,
  // "05.000000" does not.
  if (digits[0] == '0' && point != 1) return false;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != point && (digits[i] < '0' || digits[i] > '9')) return false;
  }
  // Copied because strtod needs a terminating NUL and a view into the line has none of its own; it
  // would read on into the next field.
  const double v = std::strtod(std::string(s).c_str(), nullptr);
  return v >= -limit && v <= limit;
}

// The header, then one line of 24 fields per mark, the fixed fields as the format has them.
void CheckWaypointLines(const std::vector<MarkValues>& written, std::string_view file) {
  const std::string header = exchange::WaypointFileHeader();
  if (!file.starts_with(header)) Fail("wpt", "the header differs", file);
  std::string_view rest = file.substr(header.size());
  for (size_t index = 0; index < written.size(); ++index) {
    const size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) Fail("wpt", "a waypoint line is missing", file);
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
      const size_t comma = line.find(',', start);
      fields.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    const std::string at = "line " + std::to_string(index + 5) + ": ";
    if (fields.size() != 24) Fail("wpt", at + std::to_string(fields.size()) + " fields", file);
    static const char* const kFixed[24] = {"-1", nullptr, nullptr, nullptr, "",  "2", "1",    "5",
                                           "",   "65535", nullptr, "0",     "0", "0", "-777", "7",
                                           "0",  "17",    "7",     "5.0",   "0", "",  "",     ""};
    for (size_t i = 0; i < 24; ++i) {
      if (kFixed[i] && fields[i] != kFixed[i]) {
        Fail("wpt", at + "field " + std::to_string(i + 1) + " differs", file);
      }
    }
    const MarkValues& m = written[index];
    if (fields[1] != AsWaypointField(m.name)) Fail("wpt", at + "the name differs", file);
    if (fields[10] != AsWaypointField(m.description)) {
      Fail("wpt", at + "the description differs", file);
    }
    if (!IsCoordinate(fields[2], 90) || !IsCoordinate(fields[3], 180)) {
      Fail("wpt", at + "a coordinate is malformed", file);
    }
  }
  if (!rest.empty()) Fail("wpt", "more lines than marks", file);
}

}  // namespace

void CheckExportRoundTrip(FormatId format, const std::vector<MarkValues>& marks) {
  const Scratch& scratch = TheScratch();
  const exchange::Format& info = exchange::FormatOf(format);
  const std::string formatName(info.name);
  std::unique_ptr<exchange::MarkWriter> writer = info.newWriter(scratch.programDir);
  const std::string path = scratch.dir + "/export" + info.Extension();
  writer->Begin(path);
  std::vector<MarkValues> written;
  for (const MarkValues& mark : marks) {
    MarkValues read = mark;
    if (info.reads == marks::MarkParts::NameDescriptionFirstPoint) {
      read = MarkValues{};
      read.name = mark.name;
      read.description = mark.description;
      if (!mark.points.empty()) read.points = {mark.points.front()};
    }
    if (!marks::HasMappablePoints(read.points)) continue;
    writer->Append(read);
    written.push_back(std::move(read));
  }
  writer->Finish();
  const std::string file = text::ReadWholeFile(path);

  if (format == FormatId::Kml || format == FormatId::Gpx) {
    if (!ValidUtf8(file)) Fail(formatName.c_str(), "not valid UTF-8", file);
    if (!WellFormedXml(file)) Fail(formatName.c_str(), "not well-formed XML", file);
  }
  if (format != FormatId::Kmz && !CrLfOnly(file)) {
    Fail(formatName.c_str(), "a line break that is not CR LF", file);
  }
  if (format == FormatId::Wpt) CheckWaypointLines(written, file);

  exchange::ImportedFile imported;
  try {
    imported = exchange::ReadImportFile(format, file);
  } catch (const exchange::ImportFormatError& e) {
    Fail(formatName.c_str(), std::string("the file does not import: ") + e.what(), file);
  }
  if (!imported.warnings.empty()) {
    Fail(formatName.c_str(), "the import warns: " + imported.warnings.front().English(), file);
  }
  // A GPX file holds its waypoints before its tracks.
  std::vector<const MarkValues*> order;
  for (const MarkValues& m : written) {
    if (format != FormatId::Gpx || marks::KindOf(m.points) == GeometryKind::Point) {
      order.push_back(&m);
    }
  }
  for (const MarkValues& m : written) {
    if (format == FormatId::Gpx && marks::KindOf(m.points) != GeometryKind::Point) {
      order.push_back(&m);
    }
  }
  if (imported.marks.size() != order.size()) {
    Fail(formatName.c_str(),
         std::to_string(order.size()) + " marks came back as " +
             std::to_string(imported.marks.size()),
         file);
  }
  for (size_t i = 0; i < order.size(); ++i) {
    Compare(formatName.c_str(), format, ExpectedMark(format, *order[i], scratch.programDir),
            imported.marks[i], i, file);
  }

  // An archive packs the used icons that the icon folder holds, under the name met first.
  std::vector<std::string> packed;
  if (format == FormatId::Kmz) {
    for (const std::string& name : writer->UsedIcons().Names()) {
      if (text::EqualIgnoringCase(name, kIconName)) packed.push_back(name);
    }
  }
  if (imported.icons.size() != packed.size()) {
    Fail(formatName.c_str(), std::to_string(imported.icons.size()) + " icons came back", file);
  }
  for (size_t i = 0; i < packed.size(); ++i) {
    if (imported.icons[i].name != packed[i] || imported.icons[i].bytes != kIconBytes) {
      Fail(formatName.c_str(), "icon \"" + packed[i] + "\" came back otherwise", file);
    }
  }
}

// A missing colour becomes 0 beside its null flag. ExpectedMark relies on that 0 for Kml and Kmz,
// where it reads the colour without the flag.
MarkValues StoredMark(const ImportedMark& mark) {
  MarkValues m;
  m.name = mark.name;
  m.description = mark.description;
  m.iconName = mark.iconName;
  m.color1Null = !mark.color1;
  m.color1 = mark.color1.value_or(0);
  m.color2Null = !mark.color2;
  m.color2 = mark.color2.value_or(0);
  m.points = mark.points;
  return m;
}

}  // namespace orvenna::fuzzing
