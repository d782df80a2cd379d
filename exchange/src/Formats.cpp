/*
 * Holds the table of export formats and the small functions its rows point to. An export calls a
 * row's appendMark for each mark, which adds a fragment to the shared ExportText, and then
 * writeFile, which puts the format's frame around what has gathered. KML and KMZ build the same
 * placemarks and differ in the icon references and in the packing. The lookups hand out references
 * into the constant table, which stay valid for the whole run.
 */
#include "orvenna/exchange/Formats.h"

#include <algorithm>
#include <array>

#include "ExportFileAsIs.h"
#include "orvenna/exchange/Gpx.h"
#include "orvenna/exchange/Kml.h"
#include "orvenna/exchange/Kmz.h"
#include "orvenna/exchange/Waypoints.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::exchange {
namespace {

std::string FileNamePart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void AppendPlacemark(ExportText& text, const marks::MarkValues& mark) {
  // Every mark's icon is noted, lines and polygons included; a repeat is harmless, so the result
  // is ignored.
  text.usedIcons.Add(mark.iconName);
  AppendKmlPlacemark(text.marks, mark,
                     KmlIconReference(mark.iconName, text.forKmz, text.programDir));
}

void AppendKml(ExportText& text, const marks::MarkValues& mark) {
  // Set before the placemark is made, because the icon reference is built from it: here a path
  // under programDir, for KMZ the bare name.
  text.forKmz = false;
  AppendPlacemark(text, mark);
}

void AppendKmz(ExportText& text, const marks::MarkValues& mark) {
  text.forKmz = true;
  AppendPlacemark(text, mark);
}

void AppendWpt(ExportText& text, const marks::MarkValues& mark) {
  AppendWaypointLine(text.marks, mark);
}

void AppendGpx(ExportText& text, const marks::MarkValues& mark) {
  // Points and tracks gather separately because GPX wants every waypoint first: a line followed by
  // a point is written point first.
  AppendGpxMark(text.marks, text.laterMarks, mark);
}

void WriteGpx(const std::string& path, const ExportText& text) {
  WriteGpxFile(path, text.marks, text.laterMarks);
}

// What follows the marks in a KML document, here and where the exporter writes it as made.
constexpr std::array<std::string_view, 2> kKmlTail{kKmlDocumentTail, "\r\n"};

std::string KmlHead() { return std::string(kKmlDocumentHead); }
std::string WptHead() { return WaypointFileHeader(); }

void WriteKml(const std::string& path, const ExportText& text) {
  // The document tail has no line break of its own; the last piece supplies the final CR LF that
  // an as-is write requires.
  WriteExportFileAsIs(path, {kKmlDocumentHead, text.marks, kKmlTail[0], kKmlTail[1]});
}

void WriteWpt(const std::string& path, const ExportText& text) {
  const std::string header = WptHead();
  WriteExportFileAsIs(path, {header, text.marks});
}

// An export to "/maps/tavi.kmz" stores its document as "tavi.kml". Icon names that are not
// packable or not found in the folder are left out of the archive, though placemarks still refer
// to them.
void WriteKmz(const std::string& path, const ExportText& text) {
  // The KML goes into the archive straight from memory: no temporary file can take the
  // place of one of the user's. Entry names are code-page text, like the icon names beside
  // it; the path is this system's.
  WriteKmzArchive(path, text.usedIcons.Names(), text.programDir + kIconFolder,
                  {kKmlDocumentHead, text.marks, kKmlTail[0], kKmlTail[1]},
                  text::Utf8ToCodePage(FileNamePart(KmlPathForArchive(path))));
}

// KMZ and GPX leave the head null, since an archive and a file with two runs of fragments cannot
// be written as head, fragments and tail. Wpt has a head but an empty tail, and reads only the
// parts its line uses.
constexpr std::array kFormats{
    FormatInfo{ExportFormat::Kml, "kml", "Kml", "tavi.kml",
               "Track Files ( *.kml)|*.kml|All Files (*.* )|*.*", AppendKml, WriteKml,
               marks::MarkParts::All, KmlHead, kKmlTail},
    FormatInfo{ExportFormat::Wpt, "wpt", "Wpt", "tavi.wpt",
               "Track Files ( *.wpt)|*.wpt|All Files (*.* )|*.*", AppendWpt, WriteWpt,
               marks::MarkParts::NameDescriptionFirstPoint, WptHead},
    FormatInfo{ExportFormat::Kmz, "kmz", "Kmz", "tavi.kmz",
               "Track Files ( *.kmz)|*.kmz|All Files (*.* )|*.*", AppendKmz, WriteKmz},
    FormatInfo{ExportFormat::Gpx, "gpx", "Gpx", "tavi.gpx",
               "Track Files ( *.gpx)|*.gpx|All Files (*.* )|*.*", AppendGpx, WriteGpx},
};

}  // namespace

bool UsedIcons::CaseLess::operator()(std::string_view a, std::string_view b) const {
  return text::CompareIgnoringCase(a, b) < 0;
}

bool UsedIcons::Add(std::string_view name) {
  if (names_.find(name) != names_.end()) return false;
  names_.emplace(name);
  return true;
}

std::span<const FormatInfo> ExportFormats() { return kFormats; }

const FormatInfo& FormatOf(ExportFormat format) {
  // Relies on each ExportFormat having a row: a value without one would dereference the end.
  return *std::ranges::find(kFormats, format, &FormatInfo::format);
}

// The match is exact, letter case included: "kml" is found, "Kml" gives null.
const FormatInfo* FindFormat(std::string_view name) {
  auto it = std::ranges::find(kFormats, name, &FormatInfo::name);
  return it == kFormats.end() ? nullptr : &*it;
}

}  // namespace orvenna::exchange
