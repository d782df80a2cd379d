// The waypoint file: its writer and its reader.
#include "orvenna/exchange/Waypoints.h"

#include <iconv.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "ByteScan.h"
#include "ImportSupport.h"
#include "orvenna/exchange/Format.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::exchange {
namespace {

// A field of the comma-separated record: commas, line breaks and NULs (which would end the
// file) become spaces so that the record keeps its fields and its line.
void AppendWaypointField(std::string& out, std::string_view text) {
  // The field is cleaned in place after it is appended. Starting at this offset leaves the
  // record's own commas, written before it, alone. Each replaced byte becomes exactly one space,
  // so the length never changes.
  size_t start = out.size();
  out.append(text);
  char* p = out.data() + start;
  char* end = p + text.size();
  // Skips eight bytes at a time while none of them needs replacing.
  while (end - p >= 8) {
    uint64_t w;
    // Copying through memcpy lets the word be read at any address, since a field can start at any
    // offset of the record.
    std::memcpy(&w, p, 8);
    if ((FlagBytesEqual(w, '\0') | FlagBytesEqual(w, ',') | FlagBytesEqual(w, '\r') |
         FlagBytesEqual(w, '\n')) == 0) {
      p += 8;
      continue;
    }
    // At least one of these eight bytes may need replacing, so the block is walked byte by byte.
    for (char* q = p; q < p + 8; ++q) {
      if (*q == ',' || *q == '\r' || *q == '\n' || *q == '\0') *q = ' ';
    }
    p += 8;
  }
  // The last seven bytes or fewer do not fill a word and are checked singly; a text shorter than
  // eight bytes is handled here alone.
  for (; p < end; ++p) {
    if (*p == ',' || *p == '\r' || *p == '\n' || *p == '\0') *p = ' ';
  }
}

}  // namespace

// Replaces commas only; line breaks and NULs stay, unlike in AppendWaypointField.
std::string CommasToSpaces(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == ',') c = ' ';
  }
  return out;
}

// The mark must have at least one point, as front() of an empty list is undefined. Further points
// are not written.
void AppendWaypointLine(std::string& out, const marks::MarkValues& mark) {
  const marks::TMarkPoint& first = mark.points.front();
  out.append("-1,");
  AppendWaypointField(out, mark.name);
  out.push_back(',');
  text::AppendFixed6(out, first.lat);
  out.push_back(',');
  text::AppendFixed6(out, first.lon);
  // Counting from 0, the name is field 1, the latitude 2 and the longitude 3; these constants fill
  // fields 4 to 9, so the description lands in field 10, where ReadWaypointFile looks for it.
  // Adding or dropping a comma here would break that.
  out.append(",,2,1,5,,65535,");
  AppendWaypointField(out, mark.description);
  out.append(",0,0,0,-777,7,0,17,7,5.0,0,,,\r\n");
}

// Makes exactly four lines, the number the reader skips before the first mark. The publisher must
// therefore hold no line break; it stands on the fourth line, the one IsOurs compares.
std::string WaypointFileHeader(std::string_view publisher) {
  std::string header("OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\n");
  header.append(publisher);
  header.append("\r\n");
  return header;
}

// The lines must be finished records, each with its own line end, as AppendWaypointLine makes
// them.
std::string FormatWaypointFile(std::string_view lines, std::string_view publisher) {
  return WaypointFileHeader(publisher).append(lines);
}

namespace {

// The file takes each line as it is made, after the header.
class WaypointWriter : public MarkWriter {
 public:
  using MarkWriter::MarkWriter;
  std::unique_ptr<MarkWriter> Fresh() const override {
    return std::make_unique<WaypointWriter>(dirs_);
  }

 private:
  void Make(const marks::MarkValues& mark) override { AppendWaypointLine(text_, mark); }
  bool Streams() const override { return true; }
  void WriteHead(text::ByteSink& file) override { file.Write(WaypointFileHeader()); }
  // The format has no closing part, so only the records not yet written remain.
  void WriteRest(text::ByteSink& file, std::string_view unwritten) override {
    file.Write(unwritten);
  }
};

}  // namespace

namespace {

using importing::PointCheck;
using marks::TMarkPoint;

// The datums of waypoint files that an import converts: the name the file's second line
// gives, the ellipsoid and the shift of its centre to WGS 84 in metres.
struct Datum {
  std::string_view name;
  // Empty when the coordinates are taken as WGS 84 without any conversion.
  std::string_view definition;  // PROJ's longitude-latitude form
};
constexpr Datum kDatums[] = {
    {"WGS 84", ""},
    {"NAD83", ""},
    {"Pulkovo 1942 (1)", "+proj=longlat +a=6378245 +rf=298.3 +towgs84=28,-130,-95"},
    {"European 1950", "+proj=longlat +ellps=intl +towgs84=-87,-98,-121"},
    {"NAD27 CONUS", "+proj=longlat +ellps=clrk66 +towgs84=-8,160,176"},
    {"Ord Srvy Grt Britn", "+proj=longlat +ellps=airy +towgs84=375,-111,431"},
    {"CH-1903", "+proj=longlat +ellps=bessel +towgs84=674,15,405"},
    {"Tokyo", "+proj=longlat +ellps=bessel +towgs84=-148,507,685"},
};

// Converts points of a datum to WGS 84.
class DatumShift {
 public:
  DatumShift(std::string_view name, std::string_view definition) {
    context_ = proj_context_create();
    // A constructor that throws gets no destructor call, so each failure must release what was
    // made before it: nothing here, the context below.
    if (!context_) throw std::bad_alloc();
    // Three shifts need no grid: nothing is ever fetched. A failure is told, never logged.
    proj_context_set_enable_network(context_, 0);
    proj_log_level(context_, PJ_LOG_NONE);
    // With +type=crs PROJ takes the string as a coordinate system; without it, it would be read as
    // an operation and could not serve as the source.
    const std::string source = std::string(definition) + " +no_defs +type=crs";
    shift_ = proj_create_crs_to_crs(context_, source.c_str(),
                                    "+proj=longlat +datum=WGS84 +no_defs +type=crs", nullptr);
    if (!shift_) {
      proj_context_destroy(context_);
      throw ImportFormatError(text::Message(
          text::Form("its datum \"%1\" cannot be converted: PROJ cannot set up the shift"),
          {std::string(name)}));
    }
  }
  ~DatumShift() {
    // The transformation was made in the context, so it goes first.
    proj_destroy(shift_);
    proj_context_destroy(context_);
  }
  // A copy would destroy the same PROJ objects a second time.
  DatumShift(const DatumShift&) = delete;
  DatumShift& operator=(const DatumShift&) = delete;

  // False when the point cannot be converted.
  bool Apply(TMarkPoint& point) const {
    // Both sides are longitude-latitude strings, so longitude comes first and both values are in
    // degrees. The height is taken as 0.
    PJ_COORD c = proj_coord(point.lon.ToDouble(), point.lat.ToDouble(), 0, 0);
    c = proj_trans(shift_, PJ_FWD, c);
    // PROJ marks a failed conversion with infinite coordinates. The point is changed only after
    // this test, so a failure leaves it as it was.
    if (!std::isfinite(c.lp.lam) || !std::isfinite(c.lp.phi)) return false;
    point.lon = text::Extended80::FromDouble(c.lp.lam);
    point.lat = text::Extended80::FromDouble(c.lp.phi);
    return true;
  }

 private:
  PJ_CONTEXT* context_ = nullptr;
  PJ* shift_ = nullptr;
};

// Well-formed UTF-8 throughout, surrogates excepted.
bool IsValidUtf8(std::string_view text) {
  // Plain ASCII and empty text pass too, which is why the caller looks for a byte above 127 first.
  for (size_t i = 0; i < text.size();) {
    const text::Utf8Step step = text::DecodeUtf8(text, i);
    if (!step.wellFormed || (step.codePoint >= 0xD800 && step.codePoint <= 0xDFFF)) return false;
    i += step.length;
  }
  return true;
}

// The file's text in UTF-8, through iconv from the named encoding.
std::string FromEncoding(std::string_view bytes, const std::string& encoding) {
  iconv_t cd = ::iconv_open("UTF-8", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw ImportFormatError(
        text::Message(text::Form("the encoding \"%1\" is not known"), {encoding}));
  }
  // Four bytes for each input byte, plus 16 to spare, let one iconv call take the whole file: 100
  // bytes get room for 416.
  std::string out(bytes.size() * 4 + 16, '\0');
  // iconv's signature wants a non-const pointer, but it only moves the pointer and does not write
  // to the input.
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* to = out.data();
  size_t toLeft = out.size();
  const size_t rc = ::iconv(cd, &in, &inLeft, &to, &toLeft);
  ::iconv_close(cd);
  // The position is what iconv consumed before it stopped: with 60 of 100 bytes left, the message
  // names byte 40, counted from 0.
  if (rc == static_cast<size_t>(-1)) {
    throw ImportFormatError(text::Message(text::Form("the file is not %1 text at byte %2"),
                                          {encoding, std::to_string(bytes.size() - inLeft)}));
  }
  out.resize(out.size() - toLeft);
  return out;
}

// Whether the fourth line names this program as the publisher: the files it writes are in
// the catalogue's code page, whatever their bytes look like.
bool IsOurs(std::string_view bytes) {
  size_t start = 0;
  // Steps past three line feeds to reach the fourth line. A file with fewer, or with lone carriage
  // returns as line ends, is not taken as ours.
  for (int line = 1; line < 4 && start != std::string_view::npos; ++line) {
    start = bytes.find('\n', start);
    if (start != std::string_view::npos) ++start;
  }
  if (start == std::string_view::npos) return false;
  // When the fourth line has no line end, the length becomes huge and substr cuts it at the end of
  // the file.
  const std::string_view fourth = bytes.substr(start, bytes.find_first_of("\r\n", start) - start);
  return fourth == kPublisherWebAddress;
}

// A single leading minus is allowed; an empty text, a lone "-" and "+5" are not integers.
bool IsInteger(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

ImportedFile ReadWaypointFile(std::string_view bytes, const ImportOptions& options) {
  using namespace importing;
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // The text as UTF-8, or none when the file is in the catalogue's code page.
  std::optional<std::string> utf8;
  // The order matters: an encoding the user names wins over everything, then a byte order mark,
  // then our own publisher line, and only then a guess from the bytes. A file of ASCII alone needs
  // no guess and stays in the code page.
  if (!options.encoding.empty()) {
    utf8 = FromEncoding(bytes, options.encoding);
  } else if (bytes.starts_with(kBom)) {
    utf8 = std::string(bytes.substr(kBom.size()));
  } else if (!IsOurs(bytes) &&
             std::ranges::any_of(bytes,
                                 [](char c) { return static_cast<unsigned char>(c) > 127; }) &&
             IsValidUtf8(bytes)) {
    utf8 = std::string(bytes);
  }
  // A conversion from a named encoding can carry the mark over, and it would make the signature
  // test below fail.
  if (utf8 && utf8->starts_with(kBom)) utf8->erase(0, kBom.size());
  const std::string_view text = utf8 ? std::string_view(*utf8) : bytes;

  constexpr std::string_view kSignature = "OziExplorer Waypoint File";
  if (text.substr(0, kSignature.size()) != kSignature) {
    throw ImportFormatError(text::Message(
        text::Form("the first line does not start with \"OziExplorer Waypoint File\"")));
  }
  ImportedFile file;
  auto trimSpaces = [](std::string_view s) {
    size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string_view{};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
  };
  // Stays empty when the datum needs no conversion; the points are then kept as read.
  std::optional<DatumShift> shift;
  size_t lineNumber = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size()) {
      // CR LF counts as one line end, a lone CR or LF as one each. Blank lines are counted too, so
      // warnings give the line number an editor shows.
      bool crLf = text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n';
      pos += crLf ? 2 : 1;
    }
    ++lineNumber;
    if (lineNumber == 2) {
      const std::string_view name = TrimBlanks(line);
      auto datum = std::ranges::find_if(
          kDatums, [&](const Datum& d) { return text::CompareIgnoringCase(d.name, name) == 0; });
      // An unknown datum refuses the whole file, since its marks would otherwise land in the wrong
      // places.
      if (datum == std::end(kDatums)) {
        const std::string shown = utf8 ? std::string(name) : text::CodePageToUtf8(name);
        throw ImportFormatError(text::Message(
            text::Form("its datum \"%1\" is not one that can be converted"), {shown}));
      }
      if (!datum->definition.empty()) shift.emplace(datum->name, datum->definition);
    }
    if (lineNumber <= 4 || TrimBlanks(line).empty()) continue;
    std::vector<std::string_view> fields;
    // Empty fields are kept, the last one included: "a,,b," gives four. Positions therefore stay
    // fixed, and a line without commas gives one field.
    for (size_t start = 0;;) {
      size_t comma = line.find(',', start);
      fields.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    const text::Message place(text::Form("line %1"), {std::to_string(lineNumber)});
    // The highest index used below is 10, so this test also guards every access to fields.
    if (fields.size() < 11) {
      file.warnings.push_back(text::Message(
          fields.size() == 1
              ? text::Form("%1 has %2 field, fewer than a waypoint's 11, and was not imported.")
              : text::Form("%1 has %2 fields, fewer than a waypoint's 11, and was not imported."),
          {place, std::to_string(fields.size())}));
      continue;
    }
    ImportedMark mark;
    const std::string_view name = trimSpaces(fields[1]);
    const std::string_view description = trimSpaces(fields[10]);
    if (utf8) {
      mark.name = text::Utf8ToCodePage(name, mark.lostCharacters);
      mark.description = text::Utf8ToCodePage(description, mark.lostCharacters);
    } else {
      mark.name = name;
      mark.description = description;
    }
    // Warnings need the name in UTF-8, while the mark keeps it in the code page.
    const std::string utf8Name = utf8 ? std::string(name) : text::CodePageToUtf8(name);
    // "59,937500,30,500000": a decimal comma splits each coordinate in two.
    const std::string_view lat = trimSpaces(fields[2]), lon = trimSpaces(fields[3]);
    // The latitude's fraction has four digits or more and no sign, which no longitude has.
    if (IsInteger(lat) && lon.size() >= 4 && lon.find_first_not_of("0123456789") == lon.npos &&
        IsInteger(trimSpaces(fields[4])) && IsInteger(trimSpaces(fields[5]))) {
      // In the example, fields 2 to 5 are 59, 937500, 30 and 500000. A line from
      // AppendWaypointLine leaves field 4 empty and so never matches.
      file.warnings.push_back(text::Message(
          text::Form("%1: %2 has decimal commas in its coordinates and was not imported."),
          {place, WarningMarkName(utf8Name)}));
      continue;
    }
    TMarkPoint point;
    PointCheck check = MakePoint(lon, lat, point);
    if (check == PointCheck::Ok && shift) {
      if (!shift->Apply(point)) {
        check = PointCheck::Unreadable;
      } else {
        // The shift moves the point, so one that was in range before may need refusing now.
        check = CheckRange(point);
      }
    }
    // The point is added whatever the check gave; AddMark receives the result along with the mark.
    mark.points.push_back(point);
    AddMark(file, std::move(mark), utf8Name, check);
  }
  return file;
}

constexpr std::string_view kExtensions[] = {".wpt"};
// A const at namespace scope is local to its file unless declared extern, and other files could
// not link to it.
extern const Format kWptFormat{
    FormatId::Wpt,
    "wpt",
    kExtensions,
    "Wpt",
    "tavi.wpt",
    text::Form("Track Files ( *.wpt)"),
    "mnExportCatalogToWpt",
    "mnSaveSelectedToWpt",
    marks::MarkParts::NameDescriptionFirstPoint,
    [](IconDirs dirs) -> std::unique_ptr<MarkWriter> {
      return std::make_unique<WaypointWriter>(std::move(dirs));
    },
    ReadWaypointFile,
};

}  // namespace orvenna::exchange
