/*
 * Turns a GPX or KML document held in memory into marks and warnings. Parse builds a libxml2 tree;
 * ReadGpx then goes through the root's children, while ReadKml collects the styles by id before it
 * walks to the placemarks. Both gather texts and points from the nodes and end in AddMark, so a
 * bad mark costs only a warning, whereas malformed XML or a wrong root element throws
 * ImportFormatError. Node pointers, those in the style map included, are borrowed from the tree
 * and must not outlive its Document.
 */
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <map>
#include <memory>

#include "ImportSupport.h"

namespace orvenna::exchange {

using marks::TArrayExtended;
using marks::TMarkPoint;
namespace {

using namespace importing;

// Identifies the extension that carries a mark's kind and colours; compared exactly, whatever
// prefix the file binds to it.
constexpr char kMarkNamespace[] = "https://orvenna.example/gpx/1";
// Deeper elements are not looked at (the parser itself refuses documents nested deeper
// than 256 elements).
constexpr int kMostDepth = 256;

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocFree>;

// Freeing a context does not free the document parsed with it, so the two have separate owners.
struct ContextFree {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// libxml2 reports some failures, those of a declared encoding among them, to the thread's
// handlers instead of the parser's: the reason goes into the error, never to the terminal.
class QuietErrors {
 public:
  // Remembers the handler in force so that the destructor can put it back. The handlers belong to
  // the thread, so an object must end on the thread that made it.
  QuietErrors() : handler_(xmlStructuredError), context_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr) {});
  }
  ~QuietErrors() { xmlSetStructuredErrorFunc(context_, handler_); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  xmlStructuredErrorFunc handler_;
  void* context_;
};

// Entities are kept as references, never expanded or fetched; no DTD is loaded; no network.
Document Parse(std::string_view bytes) {
  // A local static is initialised once even when several threads arrive together, which
  // xmlInitParser needs before parallel parsing. It returns void, so the comma expression supplies
  // the value.
  static const bool initialised = (xmlInitParser(), true);
  (void)initialised;
  // libxml2 takes the size as an int; without this test the cast below could turn a huge size
  // negative.
  if (bytes.size() > INT_MAX) throw ImportFormatError("the file is too large to read as XML");
  std::unique_ptr<xmlParserCtxt, ContextFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  // What is absent matters as much: adding XML_PARSE_NOENT would expand entities and
  // XML_PARSE_DTDLOAD would load external DTDs.
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  const QuietErrors quiet;
  Document doc(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                 nullptr, kOptions));
  if (!doc || !ctxt->wellFormed) {
    std::string reason = "the file is not well-formed XML";
    // The parser's message usually ends in a line break and sometimes a full stop; both go, so
    // that it fits inside the brackets after the line number.
    if (const xmlError* e = xmlCtxtGetLastError(ctxt.get()); e && e->message) {
      std::string message(TrimBlanks(e->message));
      while (!message.empty() && message.back() == '.') message.pop_back();
      reason += " (line " + std::to_string(e->line) + ": " + message + ")";
    }
    throw ImportFormatError(reason);
  }
  return doc;
}

// Only the local name is compared, so an element matches with any namespace or prefix. The type is
// tested first because other kinds of node use name differently or leave it null.
bool Is(const xmlNode* node, const char* localName) {
  return node->type == XML_ELEMENT_NODE &&
         std::strcmp(reinterpret_cast<const char*>(node->name), localName) == 0;
}

// Takes null and gives null back, so lookups can be nested without a test at each level. Only
// direct children count, and the first match wins.
const xmlNode* Child(const xmlNode* node, const char* localName) {
  if (!node) return nullptr;
  for (const xmlNode* c = node->children; c; c = c->next) {
    if (Is(c, localName)) return c;
  }
  return nullptr;
}

// Gathers text in document order, from nested elements too, so markup inside a description loses
// its tags but keeps its words.
void CollectText(const xmlNode* node, std::string& out, int depth) {
  for (const xmlNode* c = node->children; c; c = c->next) {
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
      out += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE && depth < kMostDepth) {
      CollectText(c, out, depth + 1);
    }
  }
}

// The element's text without surrounding blanks, or one CDATA section's content exactly when
// only blanks stand beside it. Sections that follow each other with nothing between count as
// one: that is how a text holding "]]>" is written. Entity references contribute nothing.
std::string Value(const xmlNode* element) {
  // An absent element reads as empty text, which lets callers write Value(Child(...)) for optional
  // elements.
  if (!element) return {};
  std::string cdata;
  int runs = 0;  // runs of adjacent CDATA sections
  bool inRun = false;
  bool onlyBlanksBeside = true;
  for (const xmlNode* c = element->children; c; c = c->next) {
    if (c->type == XML_CDATA_SECTION_NODE) {
      // Sections "a]]" and ">b" side by side are one run and give "a]]>b". Anything between them,
      // even a blank or a comment, starts a second run, and the result is then the trimmed text of
      // the whole element.
      if (!inRun) ++runs;
      inRun = true;
      if (c->content) cdata += reinterpret_cast<const char*>(c->content);
      continue;
    }
    inRun = false;
    if (c->type == XML_TEXT_NODE) {
      if (c->content && !TrimBlanks(reinterpret_cast<const char*>(c->content)).empty()) {
        onlyBlanksBeside = false;
      }
    } else if (c->type == XML_ELEMENT_NODE || c->type == XML_ENTITY_REF_NODE) {
      onlyBlanksBeside = false;
    }
  }
  if (runs == 1 && onlyBlanksBeside) return cdata;
  std::string all;
  CollectText(element, all, 0);
  return std::string(TrimBlanks(all));
}

// An attribute without a namespace, its entity references left out.
std::string Attribute(const xmlNode* element, const char* name) {
  // A missing attribute and an empty one both give an empty string, so callers cannot tell them
  // apart.
  for (const xmlAttr* a = element->properties; a; a = a->next) {
    if (a->ns || std::strcmp(reinterpret_cast<const char*>(a->name), name) != 0) continue;
    std::string value;
    // As entities are not expanded, a value can be split into several text nodes with references
    // between them; the pieces are joined.
    for (const xmlNode* c = a->children; c; c = c->next) {
      if (c->type == XML_TEXT_NODE && c->content)
        value += reinterpret_cast<const char*>(c->content);
    }
    return value;
  }
  return {};
}

// The texts of a mark as the file gives them (UTF-8).
struct Texts {
  std::string name;
  std::string description;
  std::string icon;
};

// Leaves points and colours to the caller. All three conversions report to the same lostCharacters
// of the mark.
ImportedMark MarkOf(const Texts& texts) {
  ImportedMark mark;
  mark.name = Utf8ToCodePageNoting(texts.name, mark.lostCharacters);
  mark.description = Utf8ToCodePageNoting(texts.description, mark.lostCharacters);
  mark.iconName = Utf8ToCodePageNoting(texts.icon, mark.lostCharacters);
  return mark;
}

// The first failure among the points.
void Note(PointCheck& check, PointCheck point) {
  // A later good point must not hide an earlier bad one, and the first failure decides which
  // warning AddMark gives.
  if (check == PointCheck::Ok) check = point;
}

// ---- GPX

void AddGpxPoints(const xmlNode* parent, const char* pointName, TArrayExtended& points,
                  PointCheck& check) {
  for (const xmlNode* c = parent->children; c; c = c->next) {
    if (!Is(c, pointName)) continue;
    TMarkPoint p;
    // TrimBlanks returns views into the temporary strings from Attribute. They live until this
    // statement ends, so the views must not be stored for later use.
    Note(check, MakePoint(TrimBlanks(Attribute(c, "lon")), TrimBlanks(Attribute(c, "lat")), p));
    // Appended even after a failure; check makes AddMark drop the mark as a whole, so a track is
    // not imported with points silently missing.
    points.push_back(p);
  }
}

Texts GpxTexts(const xmlNode* element) {
  Texts t;
  t.name = Value(Child(element, "name"));
  t.description = Value(Child(element, "desc"));
  // An empty desc counts as none, and cmt takes its place.
  if (t.description.empty()) t.description = Value(Child(element, "cmt"));
  t.icon = Value(Child(element, "sym"));
  return t;
}

// from_chars skips no blanks and accepts no plus sign, and the ptr test refuses trailing
// characters: "255" gives 255, but " 255" and "255;" give no colour. A number outside int32_t
// fails through ec.
std::optional<int32_t> DecimalColor(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Null when the track has no such extension; ReadTrack then leaves the colours unset and takes the
// track for a line.
const xmlNode* MarkExtension(const xmlNode* track) {
  const xmlNode* extensions = Child(track, "extensions");
  if (!extensions) return nullptr;
  for (const xmlNode* c = extensions->children; c; c = c->next) {
    if (Is(c, "mark") && c->ns && c->ns->href &&
        std::strcmp(reinterpret_cast<const char*>(c->ns->href), kMarkNamespace) == 0) {
      return c;
    }
  }
  return nullptr;
}

// A mark holds one run of points, so every trkseg makes its own, numbered from the second on:
// "Shore" and then "Shore (2)". The kind and the colours come from the track and hold for all its
// segments.
void ReadTrack(ImportedFile& file, const xmlNode* track) {
  const Texts texts = GpxTexts(track);
  std::optional<int32_t> color1, color2;
  bool polygon = false;
  if (const xmlNode* ext = MarkExtension(track)) {
    color1 = DecimalColor(Attribute(ext, "color1"));
    color2 = DecimalColor(Attribute(ext, "color2"));
    polygon = Attribute(ext, "kind") == "polygon";
  }
  int segment = 0;
  for (const xmlNode* c = track->children; c; c = c->next) {
    if (!Is(c, "trkseg")) continue;
    Texts segmentTexts = texts;
    if (++segment > 1) {
      std::string number = "(" + std::to_string(segment) + ")";
      segmentTexts.name = texts.name.empty() ? number : texts.name + " " + number;
    }
    ImportedMark mark = MarkOf(segmentTexts);
    mark.color1 = color1;
    mark.color2 = color2;
    PointCheck check = PointCheck::Ok;
    AddGpxPoints(c, "trkpt", mark.points, check);
    // Closes each segment separately, since each is a ring of its own.
    if (polygon) CloseRing(mark.points);
    AddMark(file, std::move(mark), segmentTexts.name, check);
  }
  // Having no points, this mark is refused by AddMark, which leaves a warning that names the
  // track.
  if (segment == 0) AddMark(file, MarkOf(texts), texts.name, PointCheck::Ok);
}

// ---- KML

struct Style {
  // Unset means that no style applied so far gave a value. Styles are applied one over another,
  // and a later one replaces only the fields whose elements it contains.
  std::optional<std::string> href;
  std::optional<int32_t> lineColor;
  std::optional<int32_t> polyColor;
};

// Takes one to eight hex digits without a prefix and keeps their order. The value is read unsigned
// because colours with a high first digit exceed int32_t: "ff0000ff" is 4278190335 and is stored
// as -16776961. "#ff0000ff" has nine characters and is refused.
std::optional<int32_t> HexColor(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return static_cast<int32_t>(value);
}

class KmlReader {
 public:
  // Styles are collected from the whole document before any placemark is read, so a styleUrl may
  // point to a style that comes later.
  explicit KmlReader(const xmlNode* root) { CollectStyles(root, 0); }

  // Descends through any element, so folders may nest freely, but not into a Placemark, which
  // ReadPlacemark handles whole. Marks come out in document order.
  void Walk(ImportedFile& file, const xmlNode* node, int depth) {
    for (const xmlNode* c = node->children; c; c = c->next) {
      if (Is(c, "Placemark")) {
        ReadPlacemark(file, c);
      } else if (c->type == XML_ELEMENT_NODE && depth < kMostDepth) {
        Walk(file, c, depth + 1);
      }
    }
  }

 private:
  void CollectStyles(const xmlNode* node, int depth) {
    for (const xmlNode* c = node->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      if (Is(c, "Style") || Is(c, "StyleMap")) {
        std::string id = Attribute(c, "id");
        if (!id.empty()) styles_.emplace(id, c);  // the first of an id holds
      }
      // Goes on inside styles and placemarks too, so a Style with an id is found wherever it
      // stands.
      if (depth < kMostDepth) CollectStyles(c, depth + 1);
    }
  }

  static void Apply(const xmlNode* style, Style& s) {
    if (const xmlNode* href = Child(Child(Child(style, "IconStyle"), "Icon"), "href")) {
      s.href = Value(href);
    }
    if (const xmlNode* color = Child(Child(style, "LineStyle"), "color")) {
      // A colour that is present but unreadable sets the field to no colour, replacing one from an
      // earlier style.
      s.lineColor = HexColor(Value(color));
    }
    if (const xmlNode* color = Child(Child(style, "PolyStyle"), "color")) {
      s.polyColor = HexColor(Value(color));
    }
  }

  // Only the part after '#' is looked up, and only in this document: "#red" and "other.kml#red"
  // both mean the id "red". The depth limit ends a chain of StyleMaps that refer to each other.
  void ApplyUrl(const std::string& url, Style& s, int depth) const {
    size_t hash = url.find('#');
    if (hash == std::string::npos || depth > 4) return;
    auto it = styles_.find(url.substr(hash + 1));
    if (it == styles_.end()) return;
    if (Is(it->second, "Style")) {
      Apply(it->second, s);
      return;
    }
    for (const xmlNode* pair = it->second->children; pair; pair = pair->next) {
      // Of a StyleMap only the first Pair with the key "normal" counts. Its styleUrl is applied
      // before its inline Style, so the inline values win.
      if (!Is(pair, "Pair") || Value(Child(pair, "key")) != "normal") continue;
      if (const xmlNode* u = Child(pair, "styleUrl")) ApplyUrl(Value(u), s, depth + 1);
      if (const xmlNode* inlineStyle = Child(pair, "Style")) Apply(inlineStyle, s);
      return;
    }
  }

  // Flattens nested MultiGeometry elements into one list in document order; ReadPlacemark makes a
  // mark from each entry.
  static void CollectGeometries(const xmlNode* parent, std::vector<const xmlNode*>& out,
                                int depth) {
    for (const xmlNode* c = parent->children; c; c = c->next) {
      if (Is(c, "Point") || Is(c, "LineString") || Is(c, "Polygon")) {
        out.push_back(c);
      } else if (Is(c, "MultiGeometry") && depth < kMostDepth) {
        CollectGeometries(c, out, depth + 1);
      }
    }
  }

  static void ReadCoordinates(const xmlNode* coordinates, bool firstOnly, TArrayExtended& points,
                              PointCheck& check) {
    // The views below point into this string, so it must stay a named variable. A missing
    // coordinates element gives an empty text and so no points.
    const std::string text = Value(coordinates);
    std::string_view rest = text;
    constexpr std::string_view kBlanks = " \t\r\n";
    while (!(rest = TrimBlanks(rest)).empty()) {
      size_t end = rest.find_first_of(kBlanks);
      std::string_view tuple = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
      size_t comma = tuple.find(',');
      // In "10.5,59.9,0" the commas are at 4 and 9, so the latitude is the 9 - 4 - 1 = 4
      // characters "59.9" and the altitude is ignored. With a single comma the latitude runs to
      // the end of the tuple.
      size_t second = comma == std::string_view::npos ? comma : tuple.find(',', comma + 1);
      TMarkPoint p;
      // A tuple needs one or two commas. Blanks separate tuples, so "10, 60" falls into "10," and
      // "60", and the second has no comma: the mark is refused.
      if (comma == std::string_view::npos ||
          (second != std::string_view::npos &&
           tuple.find(',', second + 1) != std::string_view::npos)) {
        Note(check, PointCheck::Unreadable);
      } else {
        std::string_view lat =
            tuple.substr(comma + 1, second == std::string_view::npos ? second : second - comma - 1);
        Note(check, MakePoint(tuple.substr(0, comma), lat, p));
      }
      points.push_back(p);
      // A Point takes its first tuple and ignores the rest.
      if (firstOnly) return;
    }
  }

  void ReadPlacemark(ImportedFile& file, const xmlNode* placemark) const {
    Style style;
    // The shared style goes first and the placemark's own Style elements after it, so that inline
    // values override shared ones.
    if (const xmlNode* url = Child(placemark, "styleUrl")) ApplyUrl(Value(url), style, 0);
    for (const xmlNode* c = placemark->children; c; c = c->next) {
      if (Is(c, "Style")) Apply(c, style);
    }
    Texts texts;
    texts.name = Value(Child(placemark, "name"));
    texts.description = Value(Child(placemark, "description"));
    if (style.href) {
      // Keeps only the file name of the icon: "files/icons/red.png" becomes "red.png". Both kinds
      // of slash count, and a reference without one is kept whole.
      size_t slash = style.href->find_last_of("/\\");
      texts.icon = slash == std::string::npos ? *style.href : style.href->substr(slash + 1);
    }
    std::vector<const xmlNode*> geometries;
    CollectGeometries(placemark, geometries, 0);
    // Without a geometry the mark has no points, so this call only leaves a warning.
    if (geometries.empty()) AddMark(file, MarkOf(texts), texts.name, PointCheck::Ok);
    // Every geometry gets the same texts and colours but its own check, so one bad part of a
    // MultiGeometry does not cost the others.
    for (const xmlNode* g : geometries) {
      ImportedMark mark = MarkOf(texts);
      mark.color1 = style.lineColor;
      mark.color2 = style.polyColor;
      PointCheck check = PointCheck::Ok;
      if (Is(g, "Polygon")) {
        // Only the outer boundary gives points. If any level of the path is missing, null passes
        // through to Value and the mark ends without points.
        ReadCoordinates(Child(Child(Child(g, "outerBoundaryIs"), "LinearRing"), "coordinates"),
                        false, mark.points, check);
        CloseRing(mark.points);
      } else {
        ReadCoordinates(Child(g, "coordinates"), Is(g, "Point"), mark.points, check);
      }
      AddMark(file, std::move(mark), texts.name, check);
    }
  }

  // The nodes belong to the parsed document, so the reader must be gone before the document is
  // freed.
  std::map<std::string, const xmlNode*> styles_;
};

}  // namespace

ImportedFile ReadGpx(std::string_view bytes) {
  Document doc = Parse(bytes);
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  // Other child elements of the root, such as metadata, are skipped below; only a wrong root is an
  // error.
  if (!root || !Is(root, "gpx")) throw ImportFormatError("the root element is not gpx");
  ImportedFile file;
  for (const xmlNode* c = root->children; c; c = c->next) {
    if (Is(c, "wpt")) {
      const Texts texts = GpxTexts(c);
      ImportedMark mark = MarkOf(texts);
      PointCheck check = PointCheck::Ok;
      TMarkPoint p;
      check = MakePoint(TrimBlanks(Attribute(c, "lon")), TrimBlanks(Attribute(c, "lat")), p);
      mark.points.push_back(p);
      AddMark(file, std::move(mark), texts.name, check);
    } else if (Is(c, "rte")) {
      const Texts texts = GpxTexts(c);
      ImportedMark mark = MarkOf(texts);
      PointCheck check = PointCheck::Ok;
      AddGpxPoints(c, "rtept", mark.points, check);
      AddMark(file, std::move(mark), texts.name, check);
    } else if (Is(c, "trk")) {
      ReadTrack(file, c);
    }
  }
  return file;
}

ImportedFile ReadKml(std::string_view bytes) {
  Document doc = Parse(bytes);
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || !Is(root, "kml")) throw ImportFormatError("the root element is not kml");
  ImportedFile file;
  // The temporary reader borrows nodes from doc, which lives until the function returns.
  KmlReader(root).Walk(file, root, 0);
  return file;
}

}  // namespace orvenna::exchange
