// Marks through the clipboard: copy, cut, paste and duplicate.
#pragma once

#include <string>
#include <vector>

#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/text/Message.h"

namespace orvenna::catalogue {

// The clipboard's types of marks.
inline constexpr char kMarkRecordsType[] = "application/x-orvenna-mark-records";
inline constexpr char kGpxType[] = "application/gpx+xml";
inline constexpr char kKmlType[] = "application/vnd.google-earth.kml+xml";
inline constexpr char kGeoJsonType[] = "application/geo+json";

// The forms in which the clipboard carries marks; an empty form is one it does not carry.
struct ClipboardMarks {
  std::string records;  // the whole records, every field but the id, for the program's windows
  std::string gpx;      // documents of the marks that have points
  std::string kml;
  std::string geoJson;  // read, never written
  std::string text;     // UTF-8; written one line a mark: name, a tab, latitude and longitude
  int count = 0;        // the marks a copy took
};

// What a paste did.
struct PasteReport {
  int pasted = 0;
  std::vector<text::Message> warnings;  // one line each
};

// Whether the marks table's file declares the table read-only.
bool MarksReadOnly(const CatalogueWindow& window);

// The selected marks (the current one when none is selected, which then becomes the
// selection) in view order, in every form that a copy puts on the clipboard. Moves no cursor.
ClipboardMarks CopySelectedMarks(CatalogueWindow& window);
// The same, then deletes them: one undo step.
ClipboardMarks CutSelectedMarks(CatalogueWindow& window);
// Appends marks to the current category as one undo step, taking the first form that holds
// marks: the records (new ids, every other field as copied), GPX, KML, GeoJSON, and last the
// text: a document of one of those formats, or coordinates, one point mark a line. Nothing is
// pasted when any part cannot be read (the message lists the lines that hold no position) or
// posted. The pasted marks become the selection.
PasteReport PasteMarks(CatalogueWindow& window, const ClipboardMarks& content);
// Copies the selected marks (or the current one) into their category, as one undo step; the
// copies become the selection. Returns how many were made.
int DuplicateSelectedMarks(CatalogueWindow& window);

}  // namespace orvenna::catalogue
