// GPX 1.1: its writer and its reader.
#include "orvenna/exchange/Gpx.h"

#include <libxml/tree.h>

#include <charconv>
#include <cstring>
#include <optional>

#include "XmlReading.h"
#include "orvenna/exchange/ExportFile.h"
#include "orvenna/exchange/Format.h"
#include "orvenna/text/Files.h"
#include "orvenna/text/Xml.h"

namespace orvenna::exchange {
namespace {

using namespace importing;

using marks::GeometryKind;
using marks::TArrayExtended;
using marks::TMarkPoint;

// Only the text is escaped. The indent and the tag go out as they are, so the tag must already be
// a valid XML name.
void AppendElement(std::string& out, std::string_view indent, std::string_view tag,
                   std::string_view codePageText) {
  out.append(indent).append("<").append(tag).append(">");
  // Code-page text as UTF-8 character data (the document has no attribute that carries text).
  text::AppendXmlText(out, codePageText, {.fromCodePage = true, .blankControls = true});
  out.append("</").append(tag).append(">\n");
}

// Starts with a blank and leaves the tag open, so it can follow the element name directly and the
// caller chooses how the tag ends.
void AppendLatLon(std::string& out, const TMarkPoint& p) {
  out.append(" lat=\"");
  text::AppendFixed9(out, p.lat);
  out.append("\" lon=\"");
  // GPX longitudes lie in [-180, 180): the antimeridian is written as -180.
  const size_t lon = out.size();
  text::AppendFixed9(out, p.lon);
  // Only the part from lon on is compared, because out may already hold many marks. The test is on
  // the formatted text, so a longitude that formatting brings to 180 is caught too:
  // "180.000000000" becomes "-180.000000000".
  if (std::string_view(out).substr(lon) == "180.000000000") out.insert(lon, 1, '-');
  out.push_back('"');
}

}  // namespace

// A point becomes a waypoint and anything else a track with a single segment. Two buffers are
// filled because GPX 1.1 wants the waypoints before the tracks, whatever the order of the marks.
void AppendGpxMark(std::string& waypoints, std::string& tracks, const marks::MarkValues& mark) {
  const GeometryKind kind = marks::KindOf(mark.points);
  if (kind == GeometryKind::Point) {
    std::string& out = waypoints;
    out.append("  <wpt");
    AppendLatLon(out, mark.points.front());
    out.append(">\n");
    AppendElement(out, "    ", "name", mark.name);
    if (!mark.description.empty()) AppendElement(out, "    ", "desc", mark.description);
    if (!mark.iconName.empty()) AppendElement(out, "    ", "sym", mark.iconName);
    out.append("  </wpt>\n");
    return;
  }
  std::string& out = tracks;
  out.append("  <trk>\n");
  AppendElement(out, "    ", "name", mark.name);
  if (!mark.description.empty()) AppendElement(out, "    ", "desc", mark.description);
  // GPX itself cannot tell a polygon from a line and has no such colours, so both travel in this
  // extension, which ReadTrack reads back. A null colour gets no attribute and so comes back
  // unset. The head of the document must bind the prefix om, or the file is not
  // namespace-well-formed.
  out.append("    <extensions><om:mark kind=\"");
  out.append(kind == GeometryKind::Polygon ? "polygon" : "line");
  out.push_back('"');
  if (!mark.color1Null) out.append(" color1=\"").append(std::to_string(mark.color1)).append("\"");
  if (!mark.color2Null) out.append(" color2=\"").append(std::to_string(mark.color2)).append("\"");
  out.append("/></extensions>\n    <trkseg>\n");
  for (const TMarkPoint& p : mark.points) {
    out.append("      <trkpt");
    AppendLatLon(out, p);
    out.append("/>\n");
  }
  out.append("    </trkseg>\n  </trk>\n");
}

namespace {

// Every waypoint goes before every track: the waypoints go to the file as they are made, the
// tracks wait for the file's end. The line rules hold across the whole file, as one text.
class GpxWriter : public MarkWriter {
 public:
  using MarkWriter::MarkWriter;
  std::unique_ptr<MarkWriter> Fresh() const override { return std::make_unique<GpxWriter>(dirs_); }

 private:
  void Make(const marks::MarkValues& mark) override { AppendGpxMark(text_, tracks_, mark); }
  bool Streams() const override { return true; }
  // WriteMarks and WriteRest ignore their own sink and write through lines_, so this must run
  // before them. Keeping one CrLfFileLines from head to tail is what carries the line state from
  // piece to piece.
  void WriteHead(text::ByteSink& file) override {
    lines_.emplace(file);
    lines_->Write(kGpxDocumentHead);
  }
  void WriteMarks(text::ByteSink&, std::string_view made) override { lines_->Write(made); }
  // The cast needs part to be a GpxWriter, as Fresh makes. The other tracks go behind the ones
  // already here, so parts must be joined in the order of their marks.
  void JoinMore(MarkWriter& part) override { tracks_ += static_cast<GpxWriter&>(part).tracks_; }
  // The order is fixed: the waypoints not yet written, then the tracks, then the closing text.
  // Finish ends the line handling before lines_ is dropped, and nothing can be written after that
  // until WriteHead runs again.
  void WriteRest(text::ByteSink&, std::string_view unwritten) override {
    for (std::string_view piece : {unwritten, std::string_view(tracks_), kGpxDocumentTail}) {
      lines_->Write(piece);
    }
    lines_->Finish();
    lines_.reset();
  }

  std::string tracks_;
  std::optional<CrLfFileLines> lines_;
};

// MarkExtension compares this character for character. If it differs from the namespace written in
// a file, the kinds and colours there are ignored and polygons come in as lines.
constexpr char kMarkNamespace[] = "https://orvenna.example/gpx/1";

// A point that fails is still appended; check remembers the failure, and AddMark then refuses the
// whole mark, so the bad point does not reach the catalogue.
void AddGpxPoints(const xmlNode* parent, const char* pointName, TArrayExtended& points,
                  PointCheck& check) {
  for (const xmlNode* c = parent->children; c; c = c->next) {
    if (!Is(c, pointName)) continue;
    TMarkPoint p;
    Note(check, MakePoint(TrimBlanks(Attribute(c, "lon")), TrimBlanks(Attribute(c, "lat")), p));
    points.push_back(p);
  }
}

// The comment element cmt stands in when desc is missing or empty.
Texts GpxTexts(const xmlNode* element) {
  Texts t;
  t.name = Value(Child(element, "name"));
  t.description = Value(Child(element, "desc"));
  if (t.description.empty()) t.description = Value(Child(element, "cmt"));
  t.icon = Value(Child(element, "sym"));
  return t;
}

// The whole text must be one decimal number that fits int32_t: "-1" gives -1, while "", "12x",
// "+5" and "4294967295" give no colour.
std::optional<int32_t> DecimalColor(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Matches on the namespace rather than the prefix, so a file may bind any prefix to it. Other
// programs' extensions are passed over.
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

// Each trkseg becomes a mark of its own with the track's texts and colours. Three segments of
// "Path" give "Path", "Path (2)" and "Path (3)"; without a name they give an empty name, "(2)" and
// "(3)". An empty segment counts in the numbering too, though AddMark only warns of it.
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
    if (polygon) CloseRing(mark.points);
    AddMark(file, std::move(mark), segmentTexts.name, check);
  }
  // A track without segments goes to AddMark with no points, so it leaves a warning instead of
  // vanishing silently.
  if (segment == 0) AddMark(file, MarkOf(texts), texts.name, PointCheck::Ok);
}

// Each waypoint, route and track is read alone and handed on before the next one is.
class GpxReader : public XmlElements {
 public:
  explicit GpxReader(ImportedFile& file) : file_(file) {}

  // Take treats whatever is neither wpt nor rte as a track, so a name added here needs a branch
  // there.
  bool Wanted(std::string_view name, int depth) override {
    return depth == 1 && (name == "wpt" || name == "rte" || name == "trk");
  }

  void Take(const xmlNode* c) override {
    if (Is(c, "wpt")) {
      const Texts texts = GpxTexts(c);
      ImportedMark mark = MarkOf(texts);
      TMarkPoint p;
      const PointCheck check =
          MakePoint(TrimBlanks(Attribute(c, "lon")), TrimBlanks(Attribute(c, "lat")), p);
      mark.points.push_back(p);
      AddMark(file_, std::move(mark), texts.name, check);
    } else if (Is(c, "rte")) {
      const Texts texts = GpxTexts(c);
      ImportedMark mark = MarkOf(texts);
      PointCheck check = PointCheck::Ok;
      AddGpxPoints(c, "rtept", mark.points, check);
      AddMark(file_, std::move(mark), texts.name, check);
    } else {
      ReadTrack(file_, c);
    }
  }

 private:
  ImportedFile& file_;
};

}  // namespace

// The reader keeps a reference to file and adds marks to it during ReadXml, so file must be
// declared first and outlive it.
ImportedFile ReadGpx(std::string_view bytes) {
  ImportedFile file;
  GpxReader reader(file);
  ReadXml(bytes, "gpx", text::Form("the root element is not gpx"), reader);
  return file;
}

constexpr std::string_view kExtensions[] = {".gpx"};
// The import options are dropped by the reader below, since ReadGpx has no layers to choose from.
extern const Format kGpxFormat{
    FormatId::Gpx,
    "gpx",
    kExtensions,
    "Gpx",
    "tavi.gpx",
    text::Form("Track Files ( *.gpx)"),
    "mnExportCatalogToGpx",
    "mnSaveSelectedToGpx",
    marks::MarkParts::All,
    [](IconDirs dirs) -> std::unique_ptr<MarkWriter> {
      return std::make_unique<GpxWriter>(std::move(dirs));
    },
    [](std::string_view bytes, const ImportOptions&) { return ReadGpx(bytes); },
};

}  // namespace orvenna::exchange
