// KML 2.0: its writer, which the KMZ archive shares, and its reader.
#include "orvenna/exchange/Kml.h"

#include <libxml/tree.h>

#include <charconv>
#include <cstring>
#include <map>
#include <optional>

#include "KmlWriter.h"
#include "XmlReading.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::exchange {
namespace {

// The pieces from here to kPolygonTail are joined in a fixed order by AppendKmlPlacemark. Their
// uneven tabs and spaces and their CR LF ends go into the export as they stand, so reformatting
// them changes the written files.
constexpr std::string_view kHead =
    "\t\t<Placemark>\r\n"
    "\t\t\t<name>";
constexpr std::string_view kAfterName =
    "</name>\r\n"
    "     <description>\r\n"
    "       <![CDATA[";
// Leaves the Style element open. The piece that follows the icon reference or the last colour
// closes it, so a new kind of geometry needs a closing piece of its own.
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

// Lines and polygons both start with this piece. They part after the first colour, where either
// kLineAfterColor or kPolygonAfterLineColor closes the LineStyle.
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
      // Tab, line feed and carriage return are the control characters below 0x20 that XML 1.0
      // allows, so these three keep their own form.
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
        utf8 = " ";
      } else {
        text::AppendUtf8(utf8, text::CodePageToUnicode(byte));
      }
      length[b] = static_cast<uint8_t>(utf8.size());
      // One code point takes at most four bytes in UTF-8, which is what a row of the table holds.
      std::memcpy(bytes[b], utf8.data(), utf8.size());
    }
  }
  // Rows have a fixed width so that AppendUtf8Text can copy four bytes whatever the character and
  // then advance by its length.
  char bytes[256][4] = {};
  uint8_t length[256] = {};
};

// The table is built at the first call and not changed afterwards. C++ guarantees that a static
// local is initialised once, even when several threads arrive together.
const Utf8Forms& Forms() {
  static const Utf8Forms forms;
  return forms;
}

// Text as UTF-8 character data: code-page text converted (kConvert) or UTF-8 text as it is.
template <bool kEscape, bool kConvert = true>
void AppendUtf8Text(std::string& out, std::string_view codePageText) {
  const Utf8Forms& forms = Forms();
  size_t start = out.size();
  // Room is made for the worst case first, so the loop writes without checks. "a&b" reserves 15
  // bytes, fills 7 with "a&amp;b", and the last resize cuts the rest. A new replacement longer
  // than five bytes per input byte would need a larger factor.
  out.resize(start + codePageText.size() * 5);  // "&amp;" is the longest form
  char* w = out.data() + start;
  for (size_t i = 0; i < codePageText.size(); ++i) {
    char c = codePageText[i];
    auto b = static_cast<unsigned char>(c);
    // CR LF, a lone CR and a lone LF each become one CR LF. The pair has to lie within one call to
    // count as one break; AppendCdataText keeps to that, since it splits right after "]]".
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
      // Four bytes are copied even for a one-byte form; the surplus is overwritten by the next
      // character or cut by the final resize. Bytes below 0x80 come here in both modes, so control
      // characters turn into spaces in UTF-8 text too.
      std::memcpy(w, forms.bytes[b], 4);
      w += forms.length[b];
    }
  }
  out.resize(static_cast<size_t>(w - out.data()));
}

// KML puts longitude before latitude. The height is a constant 0, and the trailing blank separates
// this tuple from the next.
void AppendCoordinate(std::string& out, const marks::TMarkPoint& p) {
  text::AppendFixed6(out, p.lon);
  out.push_back(',');
  text::AppendFixed6(out, p.lat);
  out.append(",0 ");
}

// A path of this system as UTF-8: a byte that is not part of a well-formed sequence is
// written as %XX, as a URL names such a byte.
void AppendPathAsUtf8(std::string& out, std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < path.size();) {
    const text::Utf8Step step = text::DecodeUtf8(path, i);
    // A surrogate is no character of a path.
    if (!step.wellFormed || (step.codePoint >= 0xD800 && step.codePoint <= 0xDFFF)) {
      // One byte is consumed here, not the whole failed sequence, so decoding resumes at the very
      // next byte. A stray 0xFC becomes "%FC": 0xF from the high half, 0xC from the low.
      const auto byte = static_cast<unsigned char>(path[i++]);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.append(path.substr(i, step.length));
      i += step.length;
    }
  }
}

}  // namespace

// For a KMZ the reference is the bare icon name; otherwise it is programDir, the icon folder, a
// slash and the name. No separator is put between programDir and the folder. The path is already
// UTF-8 while the name is code-page text, hence the two conversions. The result is not escaped
// yet; AppendKmlPlacemark does that.
std::string KmlIconReference(std::string_view iconName, bool forKmz, std::string_view programDir) {
  std::string ref;
  if (!forKmz) {
    AppendPathAsUtf8(ref, programDir);
    ref.append(marks::kIconFolder).push_back('/');
  }
  ref.append(text::CodePageToUtf8(iconName));
  return ref;
}

void AppendKmlColor(std::string& out, int32_t color) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // KML reads the top byte as alpha: a colour stored without one would be invisible.
  if (color >= 0 && color <= 0xFFFFFF) out.append("FF");
  // The value is made unsigned so that the shifts bring in zeros and the loop ends for a negative
  // colour, one whose top bit is set.
  auto v = static_cast<uint32_t>(color);
  // Digits come out lowest first and are written back in reverse. A 32-bit value has at most eight
  // of them, and the do-while yields one digit even for 0.
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHex[v & 0xF];
    v >>= 4;
  } while (v != 0);
  // Pads to six digits. Colour 0xFF has two, so "FF" from above, four zeros and "FF" give
  // "FF0000FF"; colour 0 gives "FF000000".
  for (int i = n; i < 6; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

void AppendKmlNameText(std::string& out, std::string_view codePageText) {
  AppendUtf8Text<true>(out, codePageText);
}

// Expects to stand inside an open CDATA section, which the caller also closes. Markup characters
// need no escape there; just "]]>" would end the section early. "a]]>b" becomes "a]]", then
// "]]><![CDATA[", then ">b". The remainder starts at the ">", so the same match is not found
// twice.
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

// Appends one Placemark element. The name and description are code-page text, while iconReference
// must already be UTF-8; it is used for points alone, since lines and polygons have no icon in the
// output.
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
  // color1 is the line or outline colour and color2 the fill, the same pairing ReadPlacemark uses
  // when it reads a file back.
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

// Takes placemarks already formatted and puts the document's head and tail around them, unchanged.
std::string FormatKmlDocument(std::string_view placemarks) {
  std::string doc;
  doc.reserve(kKmlDocumentHead.size() + placemarks.size() + kKmlDocumentTail.size());
  doc.append(kKmlDocumentHead);
  doc.append(placemarks);
  doc.append(kKmlDocumentTail);
  return doc;
}

KmlWriter::KmlWriter(IconDirs dirs, bool forKmz, std::shared_ptr<IconPlaces> places)
    : MarkWriter(std::move(dirs)), forKmz_(forKmz), places_(std::move(places)) {
  // Icons are looked up in two places just when a plain KML is written and a project directory
  // exists that differs from the program's. Without places_, Make uses the program directory for
  // every icon. The test reads dirs_ because the dirs parameter has been moved from.
  if (!places_ && !forKmz_ && !dirs_.project.empty() && dirs_.project != dirs_.program) {
    places_ = std::make_shared<IconPlaces>(dirs_.program, dirs_.project);
  }
}

// The new writer has the same settings and no marks. It shares this one's IconPlaces, where there
// is one, instead of building another.
std::unique_ptr<MarkWriter> KmlWriter::Fresh() const {
  return std::make_unique<KmlWriter>(dirs_, forKmz_, places_);
}

void KmlWriter::Make(const marks::MarkValues& mark) {
  icons_.Add(mark.iconName);
  const std::string* dir = &dirs_.program;
  if (places_) {
    // The directory is asked for once per icon name and then remembered. The map keeps a pointer,
    // not a copy, so the string DirOf returns must stay where it is as long as this writer is
    // used; places_ keeps its owner alive.
    auto [it, added] = dirOf_.try_emplace(mark.iconName, nullptr);
    if (added) it->second = &places_->DirOf(mark.iconName);
    dir = it->second;
  }
  AppendKmlPlacemark(text_, mark, KmlIconReference(mark.iconName, forKmz_, *dir));
}

void KmlWriter::WriteHead(text::ByteSink& file) { file.Write(kKmlDocumentHead); }

// The text not written yet must go out before the tail, which closes the document.
void KmlWriter::WriteRest(text::ByteSink& file, std::string_view unwritten) {
  file.Write(unwritten);
  for (std::string_view piece : kKmlTail) file.Write(piece);
}

namespace {

using namespace importing;
using marks::TArrayExtended;
using marks::TMarkPoint;

// An empty field means that no style gave a usable value, which ReadPlacemark passes on to the
// mark as unset.
struct Style {
  std::optional<std::string> href;
  std::optional<int32_t> lineColor;
  std::optional<int32_t> polyColor;
};

std::optional<int32_t> HexColor(std::string_view text) {
  // Eight hex digits are the most that fit in 32 bits, so the conversion below cannot overflow.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The whole text must be digits: "ff00zz" stops at the first "z" and is refused, as is a leading
  // "#".
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  // An opaque colour is kept without its alpha, as the editor makes colours: the export
  // writes it back the same.
  if ((value >> 24) == 0xFF) value &= 0xFFFFFF;
  // "ff0000ff" ends as 0x0000FF, while "7f0000ff" keeps its alpha. An alpha of 0x80 or more makes
  // the result negative, which AppendKmlColor undoes with its cast.
  return static_cast<int32_t>(value);
}

// xmlFreeNode releases the node together with its children, which suits the deep copies made here.
struct NodeFree {
  void operator()(xmlNode* node) const { xmlFreeNode(node); }
};
using NodeCopy = std::unique_ptr<xmlNode, NodeFree>;

// The marks of placemarks as they come. A style is known once its element was read, so the
// styles go into copies of their own; a placemark that names one not read yet waits, and the
// placemarks after it wait behind it, until the style comes or the document ends.
class KmlReader : public XmlElements {
 public:
  // Both objects are held by reference and must outlive the reader.
  KmlReader(ImportedFile& file, KmlLeftOut& leftOut) : file_(file), leftOut_(leftOut) {}

  // Styles are asked for by themselves as well, because shared ones stand outside the placemarks
  // that name them. The second argument plays no part.
  bool Wanted(std::string_view name, int) override {
    return name == "Placemark" || name == "GroundOverlay" || name == "NetworkLink" ||
           name == "Style" || name == "StyleMap";
  }

  void Take(const xmlNode* node) override {
    // Styles come first, so that one defined inside this placemark is known before its styleUrl is
    // resolved, and so that placemarks waiting for it are read before this one.
    CollectStyles(node);
    if (Is(node, "Placemark")) {
      // Once anything waits, later placemarks queue up too, even those whose styles are known,
      // which keeps the marks in document order. If P1 names an unread style and P2 names none,
      // both wait; the style then releases P1 and after it P2.
      if (!waiting_.empty() || !ReadPlacemark(node, false)) {
        waiting_.emplace_back(xmlCopyNode(const_cast<xmlNode*>(node), 1));
        if (!waiting_.back()) throw std::bad_alloc();
      }
    } else if (Is(node, "GroundOverlay")) {
      ++leftOut_.groundOverlays;
    } else if (Is(node, "NetworkLink")) {
      const xmlNode* link = Child(node, "Link");
      // Each NetworkLink adds one entry, which lets ReadKml count them. The address is taken from
      // Link, or from Url when there is no Link.
      file_.links.push_back(Value(Child(link ? link : Child(node, "Url"), "href")));
    }
  }

  // The placemarks still waiting for their styles, at the document's end.
  void Finish() { ReadWaiting(true); }

 private:
  // Every Style and StyleMap in the element, itself included; the first of an id holds.
  void CollectStyles(const xmlNode* node) {
    bool added = false;
    CollectStyles(node, 0, added);
    // Waiting placemarks are tried again only after a new style, since nothing else could let them
    // go on.
    if (added) ReadWaiting(false);
  }

  void CollectStyles(const xmlNode* node, int depth, bool& added) {
    if (Is(node, "Style") || Is(node, "StyleMap")) {
      std::string id = Attribute(node, "id");
      // A style without an id cannot be named by a url, so it is not stored; inline styles reach
      // Apply straight from their placemark.
      if (!id.empty() && !styles_.contains(id)) {
        NodeCopy copy(xmlCopyNode(const_cast<xmlNode*>(node), 1));
        if (!copy) throw std::bad_alloc();
        styles_.emplace(std::move(id), std::move(copy));
        added = true;
      }
    }
    // Bounds the recursion, so a deeply nested document cannot use up the stack. The element at
    // the limit is still checked, its children are not.
    if (depth >= kMostDepth) return;
    for (const xmlNode* c = node->children; c; c = c->next) {
      if (c->type == XML_ELEMENT_NODE) CollectStyles(c, depth + 1, added);
    }
  }

  // The placemarks that wait, in order, as far as their styles are known (all at the end).
  void ReadWaiting(bool end) {
    // Stops at the first placemark whose style is still unknown. With three waiting and two
    // readable, two are erased and the third becomes the front. At the end ReadPlacemark does not
    // refuse, so the list empties.
    size_t done = 0;
    while (done < waiting_.size() && ReadPlacemark(waiting_[done].get(), end)) ++done;
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(done));
  }

  // Sets just the fields whose elements the style has, so styles can be laid over each other and
  // the last one applied wins. A colour that is present but unreadable clears the earlier one.
  static void Apply(const xmlNode* style, Style& s) {
    if (const xmlNode* href = Child(Child(Child(style, "IconStyle"), "Icon"), "href")) {
      s.href = Value(href);
    }
    if (const xmlNode* color = Child(Child(style, "LineStyle"), "color")) {
      s.lineColor = HexColor(Value(color));
    }
    if (const xmlNode* color = Child(Child(style, "PolyStyle"), "color")) {
      s.polyColor = HexColor(Value(color));
    }
  }

  // False when the url names a style not read yet.
  bool ApplyUrl(const std::string& url, Style& s, int depth) const {
    size_t hash = url.find('#');
    // The depth limit ends StyleMaps that lead back to themselves. It answers true, as does a url
    // without "#", because waiting would not help in either case.
    if (hash == std::string::npos || depth > 4) return true;
    auto it = styles_.find(url.substr(hash + 1));
    if (it == styles_.end()) return false;
    const xmlNode* style = it->second.get();
    if (Is(style, "Style")) {
      Apply(style, s);
      return true;
    }
    for (const xmlNode* pair = style->children; pair; pair = pair->next) {
      // Of a StyleMap the first Pair with the key "normal" counts; others, such as "highlight",
      // are passed over.
      if (!Is(pair, "Pair") || Value(Child(pair, "key")) != "normal") continue;
      bool known = true;
      if (const xmlNode* u = Child(pair, "styleUrl")) known = ApplyUrl(Value(u), s, depth + 1);
      // Applied after the Pair's styleUrl so that the inline values win. If the url was unknown,
      // the result is still false; the caller then drops the half-filled style and tries again
      // later, or keeps it at the end.
      if (const xmlNode* inlineStyle = Child(pair, "Style")) Apply(inlineStyle, s);
      return known;
    }
    return true;
  }
  // Gathers geometries in document order, going into nested MultiGeometry and MultiTrack elements
  // down to kMostDepth. ReadPlacemark makes one mark of each.
  static void CollectGeometries(const xmlNode* parent, std::vector<const xmlNode*>& out,
                                int depth) {
    for (const xmlNode* c = parent->children; c; c = c->next) {
      if (Is(c, "Point") || Is(c, "LineString") || Is(c, "Polygon") || Is(c, "Track")) {
        out.push_back(c);
      } else if ((Is(c, "MultiGeometry") || Is(c, "MultiTrack")) && depth < kMostDepth) {
        CollectGeometries(c, out, depth + 1);
      }
    }
  }

  static void ReadCoordinates(const xmlNode* coordinates, bool firstOnly, TArrayExtended& points,
                              PointCheck& check) {
    const std::string text = Value(coordinates);
    std::string_view rest = text;
    constexpr std::string_view kBlanks = " \t\r\n";
    while (!(rest = TrimBlanks(rest)).empty()) {
      size_t end = rest.find_first_of(kBlanks);
      std::string_view tuple = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
      size_t comma = tuple.find(',');
      // For "30.5,50.25,0" the commas are at 4 and 10, so the latitude is the five characters from
      // 5. One comma means no altitude; fewer than one or more than two make the tuple unreadable.
      size_t second = comma == std::string_view::npos ? comma : tuple.find(',', comma + 1);
      TMarkPoint p;
      if (comma == std::string_view::npos ||
          (second != std::string_view::npos &&
           tuple.find(',', second + 1) != std::string_view::npos)) {
        Note(check, PointCheck::Unreadable);
      } else {
        std::string_view lat =
            tuple.substr(comma + 1, second == std::string_view::npos ? second : second - comma - 1);
        Note(check, MakePoint(tuple.substr(0, comma), lat, p));
      }
      // A point is added even when its tuple was unreadable, so the failure is carried by check,
      // which goes on to AddMark with the mark.
      points.push_back(p);
      // A Point takes its first tuple; whatever follows is not even checked.
      if (firstOnly) return;
    }
  }

  // A gx:Track's points, each a gx:coord of longitude, latitude and altitude apart by blanks.
  static void ReadTrack(const xmlNode* track, TArrayExtended& points, PointCheck& check) {
    constexpr std::string_view kBlanks = " \t\r\n";
    for (const xmlNode* c = track->children; c; c = c->next) {
      if (!Is(c, "coord")) continue;
      const std::string text = Value(c);
      std::string_view rest = text;
      std::string_view parts[2];
      size_t count = 0;
      // Trimming must come before the count test. After the third part it removes trailing blanks,
      // so anything left in rest is a fourth part: "30.5 50.25 120 " is accepted, "30.5 50.25 120
      // 7" is unreadable.
      while (!(rest = TrimBlanks(rest)).empty() && count < 3) {
        // The last part has no blank after it; the minimum turns npos into the remaining length,
        // which remove_prefix needs.
        const size_t end = std::min(rest.find_first_of(kBlanks), rest.size());
        if (count < 2) parts[count] = rest.substr(0, end);
        ++count;
        rest.remove_prefix(end);
      }
      TMarkPoint p;
      Note(check,
           count < 2 || !rest.empty() ? PointCheck::Unreadable : MakePoint(parts[0], parts[1], p));
      points.push_back(p);
    }
  }

  // False, reading nothing, when the placemark names a style not read yet and this is not
  // the end.
  bool ReadPlacemark(const xmlNode* placemark, bool end) {
    Style style;
    if (const xmlNode* url = Child(placemark, "styleUrl")) {
      // Leaves before anything is counted or added, because the same placemark is read again later
      // and would otherwise count twice.
      if (!ApplyUrl(Value(url), style, 0) && !end) return false;
    }
    if (Child(placemark, "ExtendedData")) ++leftOut_.extendedData;
    // Inline styles are applied after the shared one, so they override it.
    for (const xmlNode* c = placemark->children; c; c = c->next) {
      if (Is(c, "Style")) Apply(c, style);
    }
    Texts texts;
    texts.name = Value(Child(placemark, "name"));
    texts.description = Value(Child(placemark, "description"));
    if (style.href) {
      // The icon name is what follows the last slash of either kind: "icons/pin.png" gives
      // "pin.png". The full reference is kept apart in iconHref.
      size_t slash = style.href->find_last_of("/\\");
      texts.icon = slash == std::string::npos ? *style.href : style.href->substr(slash + 1);
    }
    std::vector<const xmlNode*> geometries;
    CollectGeometries(placemark, geometries, 0);
    // A placemark without geometry still reaches AddMark, with its texts but no points, colours or
    // iconHref.
    if (geometries.empty()) AddMark(file_, MarkOf(texts), texts.name, PointCheck::Ok);
    for (const xmlNode* g : geometries) {
      ImportedMark mark = MarkOf(texts);
      if (style.href) mark.iconHref = *style.href;
      mark.color1 = style.lineColor;
      mark.color2 = style.polyColor;
      PointCheck check = PointCheck::Ok;
      if (Is(g, "Track")) {
        ReadTrack(g, mark.points, check);
      } else if (Is(g, "Polygon")) {
        // Holes are counted for the warning; the points come from the outer boundary alone.
        for (const xmlNode* c = g->children; c; c = c->next) {
          if (Is(c, "innerBoundaryIs")) ++leftOut_.holes;
        }
        ReadCoordinates(Child(Child(Child(g, "outerBoundaryIs"), "LinearRing"), "coordinates"),
                        false, mark.points, check);
        CloseRing(mark.points);
      } else {
        ReadCoordinates(Child(g, "coordinates"), Is(g, "Point"), mark.points, check);
      }
      AddMark(file_, std::move(mark), texts.name, check);
    }
    return true;
  }

  ImportedFile& file_;
  KmlLeftOut& leftOut_;
  // Owned copies by id, since a style may be named long after its element was taken.
  std::map<std::string, NodeCopy> styles_;
  std::vector<NodeCopy> waiting_;
};

}  // namespace

namespace importing {

// Leaves the NetworkLink addresses in file.links for the caller to deal with. Finish has to follow
// ReadXml, or placemarks still waiting for a style would be lost.
void ReadKmlDocument(const XmlSource& source, ImportedFile& file, KmlLeftOut& leftOut) {
  KmlReader reader(file, leftOut);
  ReadXml(source, "kml", text::Form("the root element is not kml"), reader);
  reader.Finish();
}

void ReadKmlDocument(std::string_view bytes, ImportedFile& file, KmlLeftOut& leftOut) {
  KmlReader reader(file, leftOut);
  ReadXml(bytes, "kml", text::Form("the root element is not kml"), reader);
  reader.Finish();
}

void WarnOfLeftOut(ImportedFile& file, const KmlLeftOut& leftOut) {
  using text::Form;
  // A count of zero gives no warning, and a count of one takes the singular text.
  auto warn = [&](size_t count, Form one, Form many) {
    if (count == 0) return;
    file.warnings.push_back(text::Message(count == 1 ? one : many, {std::to_string(count)}));
  };
  warn(leftOut.holes, Form("%1 polygon hole was not imported."),
       Form("%1 polygon holes were not imported."));
  warn(leftOut.extendedData, Form("the ExtendedData of %1 placemark was not imported."),
       Form("the ExtendedData of %1 placemarks was not imported."));
  warn(leftOut.groundOverlays, Form("%1 GroundOverlay was not imported."),
       Form("%1 GroundOverlays were not imported."));
  warn(leftOut.links, Form("%1 NetworkLink to another document was not followed."),
       Form("%1 NetworkLinks to other documents were not followed."));
}

}  // namespace importing

// Another file, or the network, is never read.
ImportedFile ReadKml(std::string_view bytes) {
  KmlLeftOut leftOut;
  ImportedFile file;
  ReadKmlDocument(bytes, file, leftOut);
  // The reader fills file.links, not this count, so it has to be taken before the list is cleared.
  leftOut.links = file.links.size();
  file.links.clear();
  WarnOfLeftOut(file, leftOut);
  return file;
}

constexpr std::string_view kExtensions[] = {".kml"};
// A const at namespace scope is local to its file by default; extern makes this one visible to
// others.
extern const Format kKmlFormat{
    FormatId::Kml,
    "kml",
    kExtensions,
    "Kml",
    "tavi.kml",
    text::Form("Track Files ( *.kml)"),
    "mnExportCatalogToKml",
    "mnSaveSelectedToKml",
    marks::MarkParts::All,
    [](IconDirs dirs) -> std::unique_ptr<MarkWriter> {
      // The false selects plain KML, whose icon references carry a directory.
      return std::make_unique<KmlWriter>(std::move(dirs), false);
    },
    [](std::string_view bytes, const ImportOptions&) { return ReadKml(bytes); },
};

}  // namespace orvenna::exchange
