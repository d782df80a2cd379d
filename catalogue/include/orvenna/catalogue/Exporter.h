// The export driver: a scope of marks walked into a format's writer.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "orvenna/catalogue/Prompter.h"
#include "orvenna/exchange/Format.h"
#include "orvenna/marks/Mark.h"
#include "orvenna/recordset/Table.h"

namespace orvenna::catalogue {

// The export formats, as the front ends name and list them.
using exchange::FindFormat;
using exchange::Format;
using exchange::FormatId;
using exchange::Formats;

enum class ExportScope { Category, Selection };

// A mark of the scope that an export left out.
struct SkippedMark {
  std::string name;       // code page
  bool offEarth = false;  // it has points, but not every one a finite position on the earth
  bool operator==(const SkippedMark&) const = default;
};

// What an export command did.
struct ExportReport {
  bool cancelled = false;                 // the user chose no file; nothing happened
  std::string fileName;                   // the file written
  int marksWritten = 0;                   // marks of the scope that the file holds
  std::vector<SkippedMark> skippedMarks;  // in scope order
  // Marks written with texts cut to what the format holds (code page), in scope order.
  std::vector<std::string> cutMarks;
};

// The export driver of one window: walks the category or the selection of its marks table
// and hands each mark to the writer of the chosen format.
class MarkExporter {
 public:
  // programDir is the folder of the program file, ending in '/'; its marks::kIconFolder holds the
  // icons of KML references and KMZ archives. readMark reads the parts of a mark of the view
  // that the format's step uses; an export of many marks calls it on several threads at once,
  // each time on another row, while the table does not change.
  MarkExporter(
      recordset::TRecordTable& marks, const recordset::TBookmarkList& selection, Prompter& prompter,
      std::function<marks::MarkValues(const recordset::RowRef&, marks::MarkParts)> readMark,
      std::string programDir);

  // The rows of the scope in export order. Moves the cursor as a walk over them would, with
  // the table's links suspended meanwhile and resumed whatever happens: it ends on the last
  // one. A selected record that is gone raises the table's error.
  std::vector<recordset::RowRef> ScopeRows(ExportScope scope);

  // The chosen file name, or the empty text when the user cancels.
  std::string AskFileName(exchange::FormatId format);

  // Runs the writer's step on each row in order, recording a mark without points or with
  // points off the earth as skipped.
  void AppendMarks(exchange::MarkWriter& writer, exchange::FormatId format,
                   std::span<const recordset::RowRef> rows);

  // Asks for the file, walks the scope and writes the file; a format of layers names them after
  // layerName (code page).
  ExportReport Export(ExportScope scope, exchange::FormatId format, std::string layerName = {});

  // FUsedIcons and FForKmz of the last walk; its text went to the file as it was made.
  const exchange::UsedIcons& UsedIcons() const;
  bool ForKmz() const { return writer_ && format_ == exchange::FormatId::Kmz; }
  std::string IconFolder() const { return marks::IconFolderIn(programDir_); }
  // The catalogue's folder, ending in '/', whose icon folder serves the icons that the
  // program's lacks.
  void SetProjectDir(std::string projectDir) { projectDir_ = std::move(projectDir); }

 private:
  recordset::TRecordTable& marks_;
  const recordset::TBookmarkList& selection_;
  Prompter& prompter_;
  std::function<marks::MarkValues(const recordset::RowRef&, marks::MarkParts)> readMark_;
  std::string programDir_;
  std::string projectDir_;

  std::unique_ptr<exchange::MarkWriter> writer_;  // of the last walk
  exchange::FormatId format_ = exchange::FormatId::Kml;
  int filterEntry_ = 0;  // the save dialog's entry last confirmed, whatever the format
  int written_ = 0;
  std::vector<SkippedMark> skipped_;
};

}  // namespace orvenna::catalogue
