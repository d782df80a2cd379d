// The editor's clipboard: cut, copy, paste and duplicate of marks, and the Edit menu.
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>

#include "orvenna/app/DataGrid.h"
#include "orvenna/app/FindBar.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/catalogue/Clipboard.h"
#include "orvenna/catalogue/Errors.h"

namespace orvenna::app {
namespace {

// Builds the Edit menu and carries out its clipboard commands on the selected marks. Each command
// works inside Run with a count that starts at -1 and is set only once the work is done.
// ShowClipboardResult then brings the grids up to date in either case, but reports only a count of
// zero or more. Copy and cut share ToClipboard and differ in the catalogue function they pass;
// paste and duplicate first refuse to add marks while the find bar filters.
constexpr char kHiddenByFind[] = QT_TRANSLATE_NOOP(
    "Messages", "The find bar filters the marks of this category: close it to add marks here.");

// Passes the length along, so a zero byte in the text does not end it early.
QByteArray Bytes(const std::string& text) {
  return {text.data(), static_cast<qsizetype>(text.size())};
}

// A form the clipboard does not hold comes back as an empty string.
std::string Form(const QMimeData& data, const char* type) {
  return data.data(QString::fromLatin1(type)).toStdString();
}

// Offers the same marks in several forms at once, so that the receiving program can take the one
// it knows. The clipboard takes ownership of the data object.
void PutOnClipboard(const catalogue::ClipboardMarks& marks) {
  auto* data = new QMimeData;
  data->setData(catalogue::kMarkRecordsType, Bytes(marks.records));
  data->setData(catalogue::kGpxType, Bytes(marks.gpx));
  data->setData(catalogue::kKmlType, Bytes(marks.kml));
  data->setText(QString::fromStdString(marks.text));
  QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace

void TfrmMain::BuildClipboard() {
  auto* edit = new QMenu(tr("&Edit"), this);
  edit->setObjectName("EditMenu");
  edit->menuAction()->setObjectName("Edit1");
  // Beside the file commands, before the window and map ones.
  QAction* before = menuBar()->findChild<QAction*>("N1");
  // Without an action of that name the pointer is null, and Qt adds the menu at the end.
  menuBar()->insertMenu(before, edit);
  auto add = [this, edit](const char* name, const char* caption, QKeySequence key,
                          void (TfrmMain::*handler)()) {
    auto* action = edit->addAction(tr(caption));
    action->setObjectName(name);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, handler);
    // Joins the window's list of project commands, unlike the undo, redo and select-all actions,
    // which exist before this runs and are only placed in the menu.
    projectCommands_.push_back(action);
    return action;
  };
  edit->addAction(undo1_);
  edit->addAction(redo1_);
  edit->addSeparator();
  add("Cut1", QT_TR_NOOP("Cu&t"), QKeySequence::Cut, &TfrmMain::CutClick);
  add("Copy1", QT_TR_NOOP("&Copy"), QKeySequence::Copy, &TfrmMain::CopyClick);
  add("Paste1", QT_TR_NOOP("&Paste"), QKeySequence::Paste, &TfrmMain::PasteClick);
  add("Duplicate1", QT_TR_NOOP("&Duplicate"), QKeySequence(Qt::CTRL | Qt::Key_D),
      &TfrmMain::DuplicateClick);
  edit->addSeparator();
  edit->addAction(selectAll1_);
}

void TfrmMain::CopyClick() {
  ToClipboard(&catalogue::CopySelectedMarks, QT_TR_N_NOOP("Copied %n mark"),
              QT_TR_N_NOOP("Copied %n marks"));
}

void TfrmMain::CutClick() {
  ToClipboard(&catalogue::CutSelectedMarks, QT_TR_N_NOOP("Cut %n mark"),
              QT_TR_N_NOOP("Cut %n marks"));
}

// Takes the marks first and fills the clipboard after, so if the taking throws, the clipboard
// keeps its old content.
void TfrmMain::ToClipboard(catalogue::ClipboardMarks (*take)(catalogue::CatalogueWindow&),
                           const char* one, const char* many) {
  int taken = -1;
  Run([&] {
    const catalogue::ClipboardMarks marks = take(catalogue_);
    PutOnClipboard(marks);
    taken = marks.count;
  });
  ShowClipboardResult(taken, one, many);
}

void TfrmMain::PasteClick() {
  int pasted = -1;
  std::vector<text::Message> warnings;
  Run([&] {
    // Throws before the clipboard is read or a table touched; the count then stays at -1.
    RefuseHiddenByFind();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    catalogue::ClipboardMarks content;
    if (data) {
      // All forms are handed over together, and PasteMarks gets empty strings for the absent ones.
      content.records = Form(*data, catalogue::kMarkRecordsType);
      content.gpx = Form(*data, catalogue::kGpxType);
      content.kml = Form(*data, catalogue::kKmlType);
      content.geoJson = Form(*data, catalogue::kGeoJsonType);
      content.text = data->text().toStdString();
    }
    catalogue::PasteReport report = catalogue::PasteMarks(catalogue_, content);
    pasted = report.pasted;
    warnings = std::move(report.warnings);
  });
  ShowClipboardResult(pasted, QT_TR_N_NOOP("Pasted %n mark"), QT_TR_N_NOOP("Pasted %n marks"));
  // A paste that failed has no warnings to show; one that pasted 0 marks may have.
  if (pasted >= 0) ShowWarnings(tr("Pasted with warnings:"), warnings);
}

void TfrmMain::DuplicateClick() {
  int made = -1;
  Run([&] {
    RefuseHiddenByFind();
    made = catalogue::DuplicateSelectedMarks(catalogue_);
  });
  ShowClipboardResult(made, QT_TR_N_NOOP("Duplicated %n mark"),
                      QT_TR_N_NOOP("Duplicated %n marks"));
}

void TfrmMain::RefuseHiddenByFind() const {
  if (find_->Filtering()) throw catalogue::CatalogueError(kHiddenByFind);
}

// Syncs the grids even after a failure, as the command may have moved the cursor or changed rows
// before it threw.
void TfrmMain::ShowClipboardResult(int marks, const char* one, const char* many) {
  grCats_->SyncCurrent();
  grMarks_->SyncCurrent();
  grMarks_->Model().Refresh();
  UpdateFeedback();
  if (marks >= 0) ShowStatusMessage(Counted(marks, one, many));
}

}  // namespace orvenna::app
