// The export driver, its walk over the scope shared among workers.
#include "orvenna/catalogue/Exporter.h"

#include <algorithm>
#include <optional>

#include "orvenna/text/Parallel.h"

namespace orvenna::catalogue {
namespace {

// Rows that one worker turns into text at a time: enough that handing them over costs
// nothing measurable, few enough that a few thousand marks keep several cores busy.
constexpr size_t kRowsPerPart = 2048;

// The text of a run of rows, as the walk over them alone would have left it.
struct Part {
  std::unique_ptr<exchange::MarkWriter> writer;
  std::vector<SkippedMark> skipped;
  int written = 0;
};

}  // namespace

MarkExporter::MarkExporter(
    recordset::TRecordTable& marks, const recordset::TBookmarkList& selection, Prompter& prompter,
    std::function<marks::MarkValues(const recordset::RowRef&, marks::MarkParts)> readMark,
    std::string programDir)
    : marks_(marks),
      selection_(selection),
      prompter_(prompter),
      readMark_(std::move(readMark)),
      programDir_(std::move(programDir)) {}

// Lists the rows up front, so that reading them later needs no cursor and can run on several
// threads.
std::vector<recordset::RowRef> MarkExporter::ScopeRows(ExportScope scope) {
  std::vector<recordset::RowRef> rows;
  recordset::LinksSuspension suspended(marks_);
  if (scope == ExportScope::Category) {
    marks_.MoveFirst();
    if (marks_.AtEnd()) return rows;
    const int count = marks_.ViewCount();
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) rows.push_back(marks_.RowAt(i));
    // Past the last row, as the walk's final step leaves it.
    marks_.MoveRows(count);
  } else {
    const int count = selection_.SelectedCount();
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      marks_.SeekBookmark(selection_.SelectedItem(i));
      const int row = marks_.RowNumber();
      // Row numbers count from 1 and RowAt from 0, so row 5 is RowAt(4). Without a row number an
      // empty RowRef keeps the mark's place in the list.
      rows.push_back(row > 0 ? marks_.RowAt(row - 1) : recordset::RowRef{});
    }
  }
  return rows;
}

std::string MarkExporter::AskFileName(exchange::FormatId format) {
  const exchange::Format& info = exchange::FormatOf(format);
  catalogue::SaveFileRequest request{info.Extension(), std::string(info.defaultFileName),
                                     info.Filter(), filterEntry_};
  std::string path = prompter_.AskSaveFileName(request);
  if (!path.empty()) filterEntry_ = request.filterEntry;
  return path;
}

void MarkExporter::AppendMarks(exchange::MarkWriter& writer, exchange::FormatId format,
                               std::span<const recordset::RowRef> rows) {
  written_ = 0;
  skipped_.clear();
  const exchange::Format& info = exchange::FormatOf(format);
  auto append = [&](exchange::MarkWriter& to, std::vector<SkippedMark>& skipped, int& written,
                    std::span<const recordset::RowRef> run) {
    for (const recordset::RowRef& row : run) {
      marks::MarkValues mark = readMark_(row, info.reads);
      if (!marks::HasMappablePoints(mark.points)) {
        skipped.push_back({std::move(mark.name), !mark.points.empty()});
        continue;
      }
      to.Append(mark);
      ++written;
    }
  };

  const size_t count = (rows.size() + kRowsPerPart - 1) / kRowsPerPart;
  if (std::min<size_t>(count, text::ThreadCount()) <= 1) {
    append(writer, skipped_, written_, rows);
    return;
  }

  // Other threads make the parts' texts; this one takes them in, in order, as they are done,
  // so that little more than the whole text is held at any time.
  std::vector<Part> parts(count);
  for (Part& part : parts) part.writer = writer.Fresh();
  text::ParallelChunks(
      count, 0,
      [&](size_t i) {
        Part& part = parts[i];
        append(
            *part.writer, part.skipped, part.written,
            rows.subspan(i * kRowsPerPart, std::min(kRowsPerPart, rows.size() - i * kRowsPerPart)));
      },
      [&](size_t i) {
        Part& part = parts[i];
        writer.Join(*part.writer);
        written_ += part.written;
        std::move(part.skipped.begin(), part.skipped.end(), std::back_inserter(skipped_));
        part = Part{};
      });
}

ExportReport MarkExporter::Export(ExportScope scope, exchange::FormatId format,
                                  std::string layerName) {
  ExportReport report;
  report.fileName = AskFileName(format);
  if (report.fileName.empty()) {
    report.cancelled = true;
    return report;
  }
  const std::vector<recordset::RowRef> rows = ScopeRows(scope);
  writer_.reset();
  std::unique_ptr<exchange::MarkWriter> writer =
      exchange::FormatOf(format).newWriter({programDir_, projectDir_});
  writer->SetLayerName(std::move(layerName));
  writer->Begin(report.fileName);
  AppendMarks(*writer, format, rows);
  writer->Finish();
  writer_ = std::move(writer);
  format_ = format;
  report.marksWritten = written_;
  report.skippedMarks = skipped_;
  report.cutMarks = writer_->CutMarks();
  return report;
}

const exchange::UsedIcons& MarkExporter::UsedIcons() const {
  static const exchange::UsedIcons none;
  return writer_ ? writer_->UsedIcons() : none;
}

}  // namespace orvenna::catalogue
