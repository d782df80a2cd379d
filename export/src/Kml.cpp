/*
 * Builds KML text by appending fixed template pieces and converted values to one growing string.
 * The caller collects placemarks with AppendKmlPlacemark, then FormatKmlDocument wraps them. Mark
 * texts arrive in the code page and are converted to UTF-8 first, then escaped for the place they
 * go to: entities for names and references, split sections for descriptions. No state is kept
 * between calls.
 */
#include "orvenna/export/Kml.h"

#include "orvenna/text/CodePage.h"

namespace orvenna::exporting {
namespace {

// The pieces are not well-formed alone: each opens elements that a later one closes, so they fit
// together only in the order AppendKmlPlacemark appends them.
constexpr std::string_view kHead =
    "\t\t<Placemark>\r\n"
    "\t\t\t<name>";
constexpr std::string_view kAfterName =
    "</name>\r\n"
    "     <description>\r\n"
    "       <![CDATA[";
// Ends the CDATA section that kAfterName opened and leaves Style open; the pieces of each geometry
// close it.
constexpr std::string_view kAfterDescription =
    "]]>\r\n"
    "     </description>\r\n"
    "\t    <Style>\r\n";

constexpr std::string_view kPointStyle =
    "    \t\t<IconStyle>\r\n"
    "    \t  \t<Icon>\r\n"
    "\t\t        <href>";
constexpr std::string_view kPointAfterHref =
    "</href>\r\n"
    "\t      \t</Icon>\r\n"
    "\t     \t</IconStyle>\r\n"
    "\t    </Style>\r\n"
    "     <Point>\r\n"
    "      <coordinates>";
constexpr std::string_view kPointTail =
    "</coordinates>\r\n"
    "     </Point>\r\n"
    "  </Placemark>\r\n";

// Lines and polygons share this start; what follows the color differs.
constexpr std::string_view kLineColor =
    "    \t\t<LineStyle>\r\n"
    "\t\t      <color>";
constexpr std::string_view kLineAfterColor =
    "</color>\r\n"
    "\t\t\t    <width>3</width>\r\n"
    "\t       \t</LineStyle>\r\n"
    "\t    </Style>\r\n"
    "\t\t  <LineString>\r\n"
    "\t\t\t  <tessellate>1</tessellate>\r\n"
    "\t\t\t  <coordinates>";
constexpr std::string_view kLineTail =
    "\t\t\t  </coordinates>\r\n"
    "\t\t\t</LineString>\r\n"
    "\t\t</Placemark>\r\n";

constexpr std::string_view kPolygonAfterLineColor =
    "</color>\r\n"
    "\t\t\t    <width>3</width>\r\n"
    "\t     \t</LineStyle>\r\n"
    "    \t\t<PolyStyle>\r\n"
    "      \t\t<color>";
constexpr std::string_view kPolygonAfterFillColor =
    "</color>\r\n"
    "    \t\t</PolyStyle>\r\n"
    "\t    </Style>\r\n"
    "     <Polygon><outerBoundaryIs>\r\n"
    "\t\t    <LinearRing>\r\n"
    "\t\t\t    <tessellate>1</tessellate>\r\n"
    "\t\t\t      <coordinates>";
constexpr std::string_view kPolygonTail =
    "\t\t\t  </coordinates>\r\n"
    "\t\t\t</LinearRing>\r\n"
    "    </outerBoundaryIs></Polygon>\r\n"
    "\t\t</Placemark>\r\n";

// UTF-8 of code-page text, with the control characters that XML cannot carry in any form
// (NUL included, which would also end the export file) turned into spaces.
std::string XmlUtf8(std::string_view codePageText) {
  std::string utf8 = text::CodePageToUtf8(codePageText);
  for (char& c : utf8) {
    auto u = static_cast<unsigned char>(c);
    // The unsigned value matters: where char is signed, the bytes of multi-byte UTF-8 characters
    // would be negative and count as control characters.
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') c = ' ';
  }
  return utf8;
}

// Longitude comes before latitude, as KML orders them, with altitude 0. The trailing space
// separates this point from the next.
void AppendCoordinate(std::string& out, const TMarkPoint& p) {
  text::AppendFixed6(out, p.lon);
  out.push_back(',');
  text::AppendFixed6(out, p.lat);
  out.append(",0 ");
}

}  // namespace

// The result is neither converted nor escaped here; AppendKmlPlacemark does both, so escaping it
// earlier would double the entities.
std::string KmlIconReference(std::string_view iconName, bool forKmz, std::string_view programDir) {
  if (forKmz) return std::string(iconName);
  std::string ref(programDir);
  ref.append("MarksIcons/");
  ref.append(iconName);
  return ref;
}

void AppendKmlColor(std::string& out, int32_t color) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto v = static_cast<uint32_t>(color);
  // 32 bits give at most 8 hex digits, collected lowest first and written out backwards.
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHex[v & 0xF];
    v >>= 4;
  } while (v != 0);
  // Pads to six digits but never cuts: 255 gives "0000FF", 0 gives "000000" and -1 gives all eight
  // digits, "FFFFFFFF".
  for (int i = n; i < 6; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

// A single pass over the input, so the '&' of an entity just written is not escaped again.
void AppendKmlNameText(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      default:
        out.push_back(c);
    }
  }
}

void AppendCdataText(std::string& out, std::string_view utf8) {
  // For example, "a]]>b" becomes "a]]]]><![CDATA[>b", which a parser reads back as the original
  // text across two sections. Each round drops at least two characters, so the loop ends.
  for (;;) {
    size_t end = utf8.find("]]>");
    if (end == std::string_view::npos) break;
    // "]]" closes this section; the ">" opens the next one.
    out.append(utf8.substr(0, end + 2));
    out.append("]]><![CDATA[");
    utf8.remove_prefix(end + 2);
  }
  out.append(utf8);
}

void AppendKmlPlacemark(std::string& out, const MarkValues& mark, std::string_view iconReference) {
  const TArrayExtended& points = mark.points;
  out.append(kHead);
  AppendKmlNameText(out, XmlUtf8(mark.name));
  out.append(kAfterName);
  AppendCdataText(out, XmlUtf8(mark.description));
  out.append(kAfterDescription);
  GeometryKind kind = KindOf(points);
  if (kind == GeometryKind::Point) {
    out.append(kPointStyle);
    // A reference is text of the document like the name; unescaped, an '&' or '<' in an
    // icon name would break the document.
    AppendKmlNameText(out, XmlUtf8(iconReference));
    out.append(kPointAfterHref);
    // Needs at least one point: front() of an empty array is undefined.
    AppendCoordinate(out, points.front());
    out.append(kPointTail);
    return;
  }
  out.append(kLineColor);
  AppendKmlColor(out, mark.color1);
  if (kind == GeometryKind::Line) {
    out.append(kLineAfterColor);
  } else {
    out.append(kPolygonAfterLineColor);
    AppendKmlColor(out, mark.color2);
    out.append(kPolygonAfterFillColor);
  }
  for (const TMarkPoint& p : points) AppendCoordinate(out, p);
  out.append(kind == GeometryKind::Line ? kLineTail : kPolygonTail);
}

std::string FormatKmlDocument(std::string_view placemarks) {
  std::string doc;
  // The fixed text around the placemarks takes 118 bytes, so 128 avoids a second allocation.
  doc.reserve(placemarks.size() + 128);
  doc.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml xmlns=\"");
  doc.append(kKmlNamespace);
  doc.append("\">\r\n<Document>\r\n");
  // Inserted as it stands: the placemarks must already be escaped UTF-8. Empty input gives an
  // empty Document element.
  doc.append(placemarks);
  doc.append("</Document>\r\n</kml>");
  return doc;
}

}  // namespace orvenna::exporting
