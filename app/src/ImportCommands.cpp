// The editor's import: "Import..." on the categories grid, and files dropped on a category.

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "orvenna/app/DataGrid.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/app/Translation.h"
#include "orvenna/catalogue/Errors.h"

namespace orvenna::app {
namespace {

// Brings marks from files into the catalogue along two paths that meet in ImportFiles: a menu
// command that asks for one file and its encoding, and a drop of files on a row of the categories
// grid. ImportableFiles decides which drags count, for the hover and the drop alike. The import
// call names no category, so the drop first moves the grid's cursor to the row under the mouse.
// While files hover, FDropRow holds the marked row, and the drop resets it.
constexpr char kImportTitle[] = QT_TRANSLATE_NOOP("Messages", "Import Marks");

// The local files a drag carries, when it carries nothing else and each has an extension
// that names an import format.
QStringList ImportableFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    const QString path = url.toLocalFile();
    if (!url.isLocalFile() || path.isEmpty() || !catalogue::FormatOfPath(path.toStdString())) {
      // One unsuitable entry empties the list: two importable files and a web link give no files,
      // not two.
      return {};
    }
    files << path;
  }
  return files;
}

}  // namespace

// Needs popupCats_ to exist, so BuildMenus calls it just after making that menu, and before
// BuildKeyboard collects the menu's actions.
void TfrmMain::AddImportCommand() {
  popupCats_->addSeparator();
  QAction* action = popupCats_->addAction(tr("Import..."));
  action->setObjectName("mnImport");
  connect(action, &QAction::triggered, this, &TfrmMain::ImportClick);
}

void TfrmMain::ImportClick() {
  CommitEditors();
  const UserDialogs::ImportChoice choice =
      dialogs_.AskImportFile(kImportTitle, catalogue::ImportFilter());
  if (!choice.path.empty()) ImportFiles({QString::fromStdString(choice.path)}, choice.encoding);
}

void TfrmMain::ImportFiles(const QStringList& paths, const std::string& encoding) {
  // Both totals live outside the lambda, so they survive a throw: if the first file brings 12
  // marks and the second fails, the third is not tried, yet 12 are reported.
  int imported = 0;
  std::vector<text::Message> warnings;
  const bool done = Run([&] {
    for (const QString& path : paths) {
      const std::string file = path.toStdString();
      const catalogue::Format* format = catalogue::FormatOfPath(file);
      if (!format) {
        throw catalogue::CatalogueError(catalogue::CannotImportMessage(
            QFileInfo(path).absoluteFilePath().toStdString(), exchange::NoImportFormatMessage()));
      }
      const catalogue::CatalogueWindow::ImportReport report =
          catalogue_.ImportFile(file, format->id, {.encoding = encoding});
      imported += report.imported;
      warnings.insert(warnings.end(), report.warnings.begin(), report.warnings.end());
    }
  });
  grCats_->SyncCurrent();
  grMarks_->SyncCurrent();
  if (!done && imported == 0) return;  // the error box said what became of it
  ShowStatusMessage(
      tr(imported == 1 ? QT_TR_N_NOOP("Imported %n mark") : QT_TR_N_NOOP("Imported %n marks"),
         nullptr, imported));
  ShowWarnings(tr("Imported with warnings:"), warnings);
}

void TfrmMain::ShowWarnings(const QString& heading, const std::vector<text::Message>& warnings) {
  if (warnings.empty()) return;
  // A box of a few lines: a file of thousands of bad marks would not fit on the screen.
  constexpr size_t kShownWarnings = 20;
  std::string message = heading.toStdString();
  for (size_t i = 0; i < std::min(warnings.size(), kShownWarnings); ++i) {
    message += "\n" + TranslatedMessage(warnings[i]).toStdString();
  }
  // 25 warnings give 20 lines and "... and 5 more"; exactly 20 give no last line.
  if (warnings.size() > kShownWarnings) {
    message +=
        "\n" + tr("... and %n more", nullptr, int(warnings.size() - kShownWarnings)).toStdString();
  }
  dialogs_.ShowMessage(message);
}

// False means the drag is not of importable files and the event is left untouched; true means it
// was answered here, even by ignoring it.
bool TfrmMain::GrCatsFileDragOver(QDragMoveEvent& event) {
  if (ImportableFiles(event.mimeData()).isEmpty()) return false;
  const QPoint position = event.position().toPoint();
  const int row = grCats_->rowAt(position.y());
  const bool onRow = ProjectOpen() && row >= 0 && grCats_->columnAt(position.x()) >= 0;
  if (onRow) {
    event.setDropAction(Qt::CopyAction);
    event.accept();
  } else if (event.type() == QEvent::DragEnter) {
    event.accept();  // later moves over a row are reported only after an accepted enter
  } else {
    event.ignore();
  }
  // Counted from one, so the first row is 1 and -1 marks none; comparing first spares a repaint on
  // moves within the same row.
  const int gridRow = onRow ? row + 1 : -1;
  if (gridRow != FDropRow) {
    FDropRow = gridRow;
    grCats_->viewport()->repaint();
  }
  return true;
}

bool TfrmMain::GrCatsFileDrop(QDropEvent& event) {
  const QStringList files = ImportableFiles(event.mimeData());
  if (files.isEmpty()) return false;
  const QPoint position = event.position().toPoint();
  const int row = grCats_->rowAt(position.y());
  FDropRow = -1;
  grCats_->viewport()->repaint();
  if (!ProjectOpen() || row < 0 || grCats_->columnAt(position.x()) < 0) {
    event.ignore();
    return true;
  }
  event.setDropAction(Qt::CopyAction);
  event.accept();
  Run([&] { grCats_->Model().MoveCursorTo(row); });
  // The move can fail inside Run, and importing then would put the marks in whichever category
  // stayed current.
  if (grCats_->Model().CurrentRow() == row) ImportFiles(files);
  return true;
}

}  // namespace orvenna::app
