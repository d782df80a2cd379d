#include "orvenna/catalogue/Exporter.h"

#include "orvenna/export/Kml.h"

namespace orvenna::catalogue {

MarkExporter::MarkExporter(recordset::TRecordTable& marks,
                           const recordset::TBookmarkList& selection, Prompter& prompter,
                           std::function<marks::MarkValues(marks::MarkParts)> readCurrentMark,
                           std::string programDir)
    : marks_(marks),
      selection_(selection),
      prompter_(prompter),
      readCurrentMark_(std::move(readCurrentMark)) {
  text_.programDir = std::move(programDir);
}

void MarkExporter::ForEachMark(ExportScope scope, const std::function<void()>& step) {
  text_.marks.clear();
  text_.laterMarks.clear();
  text_.usedIcons.Clear();
  written_ = 0;
  skipped_.clear();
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

std::string MarkExporter::AskFileName(exporting::ExportFormat format) {
  const exporting::FormatInfo& info = exporting::FormatOf(format);
  return prompter_.AskSaveFileName(
      {info.Extension(), std::string(info.defaultFileName), std::string(info.filter)});
}

void MarkExporter::AppendMark(exporting::ExportFormat format) {
  const exporting::FormatInfo& info = exporting::FormatOf(format);
  marks::MarkValues mark = readCurrentMark_(info.reads);
  if (!marks::HasMappablePoints(mark.points)) {
    skipped_.push_back({std::move(mark.name), !mark.points.empty()});
    return;
  }
  info.appendMark(text_, mark);
  ++written_;
}

ExportReport MarkExporter::Export(ExportScope scope, exporting::ExportFormat format) {
  ExportReport report;
  report.fileName = AskFileName(format);
  if (report.fileName.empty()) {
    report.cancelled = true;
    return report;
  }
  ForEachMark(scope, [&] { AppendMark(format); });
  exporting::FormatOf(format).writeFile(report.fileName, text_);
  report.marksWritten = written_;
  report.skippedMarks = skipped_;
  return report;
}

}  // namespace orvenna::catalogue
