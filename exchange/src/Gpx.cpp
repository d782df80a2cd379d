#include "orvenna/exchange/Gpx.h"

#include "orvenna/exchange/ExportFile.h"
#include "orvenna/text/Xml.h"

namespace orvenna::exchange {
namespace {

using marks::GeometryKind;
using marks::TMarkPoint;

void AppendElement(std::string& out, std::string_view indent, std::string_view tag,
                   std::string_view codePageText) {
  out.append(indent).append("<").append(tag).append(">");
  // Code-page text as UTF-8 character data (the document has no attribute that carries text).
  text::AppendXmlText(out, codePageText, {.fromCodePage = true, .blankControls = true});
  out.append("</").append(tag).append(">\n");
}

void AppendLatLon(std::string& out, const TMarkPoint& p) {
  out.append(" lat=\"");
  text::AppendFixed9(out, p.lat);
  out.append("\" lon=\"");
  text::AppendFixed9(out, p.lon);
  out.push_back('"');
}

}  // namespace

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

void WriteGpxFile(const std::string& path, std::string_view waypoints, std::string_view tracks) {
  WriteExportFile(path, {kGpxDocumentHead, waypoints, tracks, kGpxDocumentTail});
}

}  // namespace orvenna::exchange
