#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvenna/export/Geometry.h"
#include "orvenna/export/Kml.h"
#include "orvenna/recordset/Table.h"
#include "orvenna/text/Prompter.h"

namespace orvenna::exporting {

// Icon names met during a walk: sorted ascending without regard to letter case (Windows-1251
// letters, Cyrillic included), each name once in the spelling met first.
class TUsedIcons {
 public:
  // False when an equal name (ignoring case) is already listed.
  bool Add(std::string_view name);
  void Clear() { names_.clear(); }
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::string> names_;
};

enum class ExportScope { Category, Selection };

// What an export command did.
struct ExportReport {
  bool cancelled = false;                 // the user chose no file; nothing happened
  std::string fileName;                   // the file written
  std::vector<std::string> skippedMarks;  // names (code page) of marks without points
};

// The export driver of one window: walks the category or the selection of its marks table
// and writes KML, waypoint and KMZ files.
class TMarkExporter {
 public:
  // programDir is the folder of the program file, ending in '/'; its kIconFolder holds the
  // icons of KML references and KMZ archives.
  TMarkExporter(recordset::TRecordTable& marks, const recordset::TBookmarkList& selection,
                text::Prompter& prompter, std::function<MarkValues()> readCurrentMark,
                std::string programDir);

  // Calls step once per mark of the scope with the marks table's cursor on it; the table's
  // links are suspended meanwhile and resumed whatever happens. Empties FExportText,
  // FUsedIcons and the skipped list first.
  void ForEachMark(ExportScope scope, const std::function<void()>& step);

  // The chosen file name, or the empty text when the user cancels.
  std::string AskKmlFileName();
  std::string AskKmzFileName();
  std::string AskWptFileName();

  // Per-mark steps on the current mark; a mark without points is recorded as skipped.
  void AppendMarkAsKml();
  void AppendMarkAsWpt();

  ExportReport ExportCategoryToKml() { return ExportKml(ExportScope::Category); }
  ExportReport ExportSelectionToKml() { return ExportKml(ExportScope::Selection); }
  ExportReport ExportCategoryToWpt() { return ExportWpt(ExportScope::Category); }
  ExportReport ExportSelectionToWpt() { return ExportWpt(ExportScope::Selection); }
  ExportReport ExportCategoryToKmz() { return ExportKmz(ExportScope::Category); }
  ExportReport ExportSelectionToKmz() { return ExportKmz(ExportScope::Selection); }

  const std::string& ExportText() const { return FExportText; }
  const TUsedIcons& UsedIcons() const { return FUsedIcons; }
  bool ForKmz() const { return FForKmz; }
  std::string IconFolder() const { return programDir_ + kIconFolder; }

 private:
  ExportReport ExportKml(ExportScope scope);
  ExportReport ExportWpt(ExportScope scope);
  ExportReport ExportKmz(ExportScope scope);

  recordset::TRecordTable& marks_;
  const recordset::TBookmarkList& selection_;
  text::Prompter& prompter_;
  std::function<MarkValues()> readCurrentMark_;
  std::string programDir_;

  std::string FExportText;
  TUsedIcons FUsedIcons;
  bool FForKmz = false;
  std::vector<std::string> skipped_;
};

}  // namespace orvenna::exporting
