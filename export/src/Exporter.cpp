/*
 * Exports marks from a record table to KML, waypoint or KMZ files. Each export first asks for a
 * file name and returns a cancelled report if it gets none. ForEachMark then moves the table from
 * mark to mark and calls a step that reads the current mark and appends its text to FExportText.
 * The finished text is written with its head and, for KML, its tail; a KMZ also takes the icons
 * gathered in FUsedIcons. The steps share these members, so exports on one object must not
 * overlap.
 */
#include "orvenna/export/Exporter.h"

#include <algorithm>
#include <cassert>

#include "ExportFileAsIs.h"
#include "orvenna/export/ExportFile.h"
#include "orvenna/export/Kml.h"
#include "orvenna/export/Kmz.h"
#include "orvenna/export/Waypoints.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::exporting {
namespace {

// For "kml" this gives the extension ".kml", the suggested name "tavi.kml" and a filter offering
// *.kml files or all files.
text::SaveFileRequest TrackFileRequest(const std::string& ext) {
  return {"." + ext, "tavi." + ext,
          "Track Files ( *." + ext + ")|*." + ext + "|All Files (*.* )|*.*"};
}

std::string FileNamePart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Keeps names_ sorted without regard to case, so a binary search finds both a duplicate and the
// place for a new name. The first spelling added stays; a later one that differs in case returns
// false.
bool TUsedIcons::Add(std::string_view name) {
  auto it = std::lower_bound(
      names_.begin(), names_.end(), name,
      [](const std::string& a, std::string_view b) { return text::CompareIgnoringCase(a, b) < 0; });
  if (it != names_.end() && text::CompareIgnoringCase(*it, name) == 0) return false;
  names_.insert(it, std::string(name));
  return true;
}

TMarkExporter::TMarkExporter(recordset::TRecordTable& marks,
                             const recordset::TBookmarkList& selection, text::Prompter& prompter,
                             std::function<MarkValues()> readCurrentMark, std::string programDir)
    : marks_(marks),
      selection_(selection),
      prompter_(prompter),
      readCurrentMark_(std::move(readCurrentMark)),
      programDir_(std::move(programDir)) {}

// Starts from empty results, so nothing from an earlier export leaks into this one. The step takes
// no argument: it reads whichever mark the table stands on, so the table must be moved before each
// call.
void TMarkExporter::ForEachMark(ExportScope scope, const std::function<void()>& step) {
  FExportText.clear();
  FUsedIcons.Clear();
  skipped_.clear();
  // Held until the function returns, so it covers both loops and ends even if a step throws.
  recordset::LinksSuspension suspended(marks_);
  if (scope == ExportScope::Category) {
    marks_.MoveFirst();
    while (!marks_.AtEnd()) {
      step();
      marks_.MoveNext();
    }
  } else {
    int count = selection_.SelectedCount();
    for (int i = 0; i < count; ++i) {
      marks_.SeekBookmark(selection_.SelectedItem(i));
      step();
    }
  }
}

std::string TMarkExporter::AskKmlFileName() {
  return prompter_.AskSaveFileName(TrackFileRequest("kml"));
}

std::string TMarkExporter::AskKmzFileName() {
  return prompter_.AskSaveFileName(TrackFileRequest("kmz"));
}

std::string TMarkExporter::AskWptFileName() {
  return prompter_.AskSaveFileName(TrackFileRequest("wpt"));
}

void TMarkExporter::AppendMarkAsKml() {
  MarkValues mark = readCurrentMark_();
  // A mark without points yields no placemark; its name goes to the report, and its icon is not
  // counted as used.
  if (mark.points.empty()) {
    skipped_.push_back(std::move(mark.name));
    return;
  }
  FUsedIcons.Add(mark.iconName);
  AppendKmlPlacemark(FExportText, mark, KmlIconReference(mark.iconName, FForKmz, programDir_));
}

// Same rule for empty marks as in AppendMarkAsKml, but no icon is recorded.
void TMarkExporter::AppendMarkAsWpt() {
  MarkValues mark = readCurrentMark_();
  if (mark.points.empty()) {
    skipped_.push_back(std::move(mark.name));
    return;
  }
  AppendWaypointLine(FExportText, mark);
}

ExportReport TMarkExporter::ExportKml(ExportScope scope) {
  ExportReport report;
  report.fileName = AskKmlFileName();
  if (report.fileName.empty()) {
    report.cancelled = true;
    return report;
  }
  // Must be set before the marks are visited, because each icon reference is built from it.
  FForKmz = false;
  ForEachMark(scope, [this] { AppendMarkAsKml(); });
  WriteExportFileAsIs(report.fileName, {kKmlDocumentHead, FExportText, kKmlDocumentTail, "\r\n"});
  report.skippedMarks = skipped_;
  return report;
}

ExportReport TMarkExporter::ExportWpt(ExportScope scope) {
  ExportReport report;
  report.fileName = AskWptFileName();
  if (report.fileName.empty()) {
    report.cancelled = true;
    return report;
  }
  ForEachMark(scope, [this] { AppendMarkAsWpt(); });
  std::string header = WaypointFileHeader();
  WriteExportFileAsIs(report.fileName, {header, FExportText});
  report.skippedMarks = skipped_;
  return report;
}

ExportReport TMarkExporter::ExportKmz(ExportScope scope) {
  ExportReport report;
  report.fileName = AskKmzFileName();
  if (report.fileName.empty()) {
    report.cancelled = true;
    return report;
  }
  std::string kmlPath = KmlPathForArchive(report.fileName);
  FForKmz = true;
  ForEachMark(scope, [this] { AppendMarkAsKml(); });
  // The KML goes into the archive straight from memory: no temporary file can take the
  // place of one of the user's.
  std::initializer_list<std::string_view> kml{kKmlDocumentHead, FExportText, kKmlDocumentTail,
                                              "\r\n"};
  assert(ToCrLfLines(kml) == FormatKmlDocument(FExportText) + "\r\n");
  // Entry names are code-page text, like the icon names beside it; the path is this system's.
  WriteKmzArchive(report.fileName, FUsedIcons.Names(), IconFolder(), kml,
                  text::Utf8ToCodePage(FileNamePart(kmlPath)));
  report.skippedMarks = skipped_;
  return report;
}

}  // namespace orvenna::exporting
