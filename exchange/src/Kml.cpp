#include "orvenna/exchange/Kml.h"

#include <cstring>

#include "orvenna/text/CodePage.h"

namespace orvenna::exchange {
namespace {

constexpr std::string_view kHead =
    "\t\t<Placemark>\r\n"
    "\t\t\t<name>";
constexpr std::string_view kAfterName =
    "</name>\r\n"
    "     <description>\r\n"
    "       <![CDATA[";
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

// The UTF-8 form of every code-page byte, with the control characters that XML cannot
// carry in any form (NUL included, which would also end the export file) as spaces.
struct Utf8Forms {
  Utf8Forms() {
    for (int b = 0; b < 256; ++b) {
      auto byte = static_cast<unsigned char>(b);
      std::string utf8;
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
        utf8 = " ";
      } else {
        text::AppendUtf8(utf8, text::CodePageToUnicode(byte));
      }
      length[b] = static_cast<uint8_t>(utf8.size());
      std::memcpy(bytes[b], utf8.data(), utf8.size());
    }
  }
  char bytes[256][4] = {};
  uint8_t length[256] = {};
};

const Utf8Forms& Forms() {
  static const Utf8Forms forms;
  return forms;
}

// Text as UTF-8 character data: code-page text converted (kConvert) or UTF-8 text as it is.
template <bool kEscape, bool kConvert = true>
void AppendUtf8Text(std::string& out, std::string_view codePageText) {
  const Utf8Forms& forms = Forms();
  size_t start = out.size();
  out.resize(start + codePageText.size() * 5);  // "&amp;" is the longest form
  char* w = out.data() + start;
  for (size_t i = 0; i < codePageText.size(); ++i) {
    char c = codePageText[i];
    auto b = static_cast<unsigned char>(c);
    if (c == '\r' || c == '\n') {
      // Written as the file will hold it, so that the text needs no second pass.
      if (c == '\r' && i + 1 < codePageText.size() && codePageText[i + 1] == '\n') ++i;
      *w++ = '\r';
      *w++ = '\n';
    } else if (kEscape && (c == '&' || c == '<' || c == '>')) {
      std::string_view ref = c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
      std::memcpy(w, ref.data(), ref.size());
      w += ref.size();
    } else if (!kConvert && b >= 0x80) {
      *w++ = c;
    } else {
      std::memcpy(w, forms.bytes[b], 4);
      w += forms.length[b];
    }
  }
  out.resize(static_cast<size_t>(w - out.data()));
}

void AppendCoordinate(std::string& out, const marks::TMarkPoint& p) {
  text::AppendFixed6(out, p.lon);
  out.push_back(',');
  text::AppendFixed6(out, p.lat);
  out.append(",0 ");
}

// The length of the well-formed UTF-8 sequence that starts at text[i]; 0 when none does.
size_t WellFormedLength(std::string_view text, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size() || at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return length;
}

// A path of this system as UTF-8: a byte that is not part of a well-formed sequence is
// written as %XX, as a URL names such a byte.
void AppendPathAsUtf8(std::string& out, std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < path.size();) {
    const size_t length = WellFormedLength(path, i);
    if (length == 0) {
      const auto byte = static_cast<unsigned char>(path[i++]);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.append(path.substr(i, length));
      i += length;
    }
  }
}

}  // namespace

std::string KmlIconReference(std::string_view iconName, bool forKmz, std::string_view programDir) {
  std::string ref;
  if (!forKmz) {
    AppendPathAsUtf8(ref, programDir);
    ref.append(kIconFolder);
  }
  ref.append(text::CodePageToUtf8(iconName));
  return ref;
}

void AppendKmlColor(std::string& out, int32_t color) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto v = static_cast<uint32_t>(color);
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHex[v & 0xF];
    v >>= 4;
  } while (v != 0);
  for (int i = n; i < 6; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

void AppendKmlNameText(std::string& out, std::string_view codePageText) {
  AppendUtf8Text<true>(out, codePageText);
}

void AppendCdataText(std::string& out, std::string_view codePageText) {
  for (;;) {
    size_t end = codePageText.find("]]>");
    if (end == std::string_view::npos) break;
    // "]]" closes this section; the ">" opens the next one.
    AppendUtf8Text<false>(out, codePageText.substr(0, end + 2));
    out.append("]]><![CDATA[");
    codePageText.remove_prefix(end + 2);
  }
  AppendUtf8Text<false>(out, codePageText);
}

void AppendKmlPlacemark(std::string& out, const marks::MarkValues& mark,
                        std::string_view iconReference) {
  const marks::TArrayExtended& points = mark.points;
  out.append(kHead);
  AppendKmlNameText(out, mark.name);
  out.append(kAfterName);
  AppendCdataText(out, mark.description);
  out.append(kAfterDescription);
  marks::GeometryKind kind = marks::KindOf(points);
  if (kind == marks::GeometryKind::Point) {
    out.append(kPointStyle);
    // A reference is text of the document like the name; unescaped, an '&' or '<' in an
    // icon name would break the document.
    AppendUtf8Text<true, false>(out, iconReference);
    out.append(kPointAfterHref);
    AppendCoordinate(out, points.front());
    out.append(kPointTail);
    return;
  }
  out.append(kLineColor);
  AppendKmlColor(out, mark.color1);
  if (kind == marks::GeometryKind::Line) {
    out.append(kLineAfterColor);
  } else {
    out.append(kPolygonAfterLineColor);
    AppendKmlColor(out, mark.color2);
    out.append(kPolygonAfterFillColor);
  }
  for (const marks::TMarkPoint& p : points) AppendCoordinate(out, p);
  out.append(kind == marks::GeometryKind::Line ? kLineTail : kPolygonTail);
}

std::string FormatKmlDocument(std::string_view placemarks) {
  std::string doc;
  doc.reserve(kKmlDocumentHead.size() + placemarks.size() + kKmlDocumentTail.size());
  doc.append(kKmlDocumentHead);
  doc.append(placemarks);
  doc.append(kKmlDocumentTail);
  return doc;
}

}  // namespace orvenna::exchange
