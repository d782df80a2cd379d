// What the editor window does when another program changes the catalogue's files on disk.

#include <QApplication>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QVBoxLayout>

#include "orvenna/app/ChangedFilesBar.h"
#include "orvenna/app/DataGrid.h"
#include "orvenna/app/DetailsPane.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/catalogue/Schema.h"

namespace orvenna::app {
namespace {

// A writer replaces the two files one after the other: one check after the last of them.
constexpr int kChangedFilesDelay = 300;  // ms

// Tells whether a record was begun and not yet posted, whether an old one being edited or a new
// one. CheckChangedFiles must not reload the tables by itself then, as the record would be lost.
bool Editing(const recordset::TRecordTable& table) {
  const recordset::TableState state = table.State();
  return state == recordset::TableState::Edit || state == recordset::TableState::Insert;
}

}  // namespace

// Puts the bar above the window's present central widget by wrapping both in a new one. The
// central widget must therefore be set before this runs.
void TfrmMain::BuildChangedFiles() {
  QWidget* client = takeCentralWidget();
  auto* column = new QWidget(this);
  column->setObjectName("pnlClient");
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  changedFiles_ = new ChangedFilesBar(column);
  layout->addWidget(changedFiles_);
  layout->addWidget(client, 1);
  setCentralWidget(column);
  connect(changedFiles_, &ChangedFilesBar::ReloadClicked, this, &TfrmMain::ReloadChangedClick);
  connect(changedFiles_, &ChangedFilesBar::MergeClicked, this, &TfrmMain::MergeChangedClick);
  connect(changedFiles_, &ChangedFilesBar::KeepMineClicked, this, &TfrmMain::KeepMineClick);

  watcher_ = new QFileSystemWatcher(this);
  changedFilesTimer_ = new QTimer(this);
  changedFilesTimer_->setSingleShot(true);
  changedFilesTimer_->setInterval(kChangedFilesDelay);
  // Each signal starts the single-shot timer anew: changes at 0 and 200 ms lead to one check, at
  // 500 ms.
  connect(watcher_, &QFileSystemWatcher::directoryChanged, changedFilesTimer_,
          qOverload<>(&QTimer::start));
  connect(watcher_, &QFileSystemWatcher::fileChanged, changedFilesTimer_,
          qOverload<>(&QTimer::start));
  connect(changedFilesTimer_, &QTimer::timeout, this, &TfrmMain::CheckChangedFiles);
}

// Brings the watcher's list in line with the open project. Without a project the wanted list is
// empty, so whatever was watched is dropped.
void TfrmMain::WatchProject() {
  QStringList paths;
  const std::string& dir = catalogue_.ProjectDir();
  if (!dir.empty()) {
    paths << QString::fromStdString(dir) << QString::fromStdString(dir + catalogue::kCategoriesFile)
          << QString::fromStdString(dir + catalogue::kMarksFile);
  }
  // A file replaced by another is no longer watched: it is added again.
  const QStringList watched = watcher_->files() + watcher_->directories();
  for (const QString& path : watched) {
    if (!paths.contains(path)) watcher_->removePath(path);
  }
  for (const QString& path : paths) {
    if (!watched.contains(path)) watcher_->addPath(path);
  }
}

void TfrmMain::CheckChangedFiles() {
  // Comes before the early return, so that a replaced file is watched again and a closed project's
  // paths are let go whatever the check finds.
  WatchProject();
  if (!ProjectOpen() || !catalogue_.FilesChanged()) {
    changedFiles_->hide();
    return;
  }
  // Not in the middle of a question or a menu: the command asking it works on these tables.
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
    // Tries again after another delay, until the dialog or menu is gone.
    changedFilesTimer_->start();
    return;
  }
  const bool editing = grCats_->Editing() || grMarks_->Editing() || Editing(catalogue_.CDCats()) ||
                       Editing(catalogue_.CDMarks());
  // With changes or an edit at stake the user decides through the bar; otherwise the files are
  // read again without asking.
  if (catalogue_.HasChanges() || editing) {
    changedFiles_->show();
    return;
  }
  bool reloaded = false;
  Run([&] {
    catalogue_.ReloadProject();
    // Reached only when the reload did not throw, so a failed one shows no success message.
    reloaded = true;
  });
  // Also runs after a failed reload, so that bar and grids show the state the catalogue is in now.
  ShowReplacedTables();
  if (reloaded) ShowStatusMessage(tr("Read the files again: another program changed them"));
}

void TfrmMain::ShowReplacedTables() {
  // The bar stays up when the files on disk still differ from what was last read, for instance
  // after a failed reload.
  changedFiles_->setVisible(ProjectOpen() && catalogue_.FilesChanged());
  grCats_->SyncCurrent();
  grMarks_->SyncCurrent();
  grMarks_->Model().Refresh();
  details_->ReloadIcons();
  UpdateFeedback();
}

void TfrmMain::ReloadChangedClick() {
  bool reloaded = false;
  Run([&] { reloaded = catalogue_.ReloadFiles(); });
  // Stays false both when the reading throws and when ReloadFiles itself returns false; the grids
  // and the status bar are then left alone.
  if (!reloaded) return;
  ShowReplacedTables();
  ShowStatusMessage(tr("Read the files again; this window's changes were dropped"));
}

void TfrmMain::MergeChangedClick() {
  bool merged = false;
  Run([&] { merged = catalogue_.MergeWithFiles(); });
  if (!merged) return;
  ShowReplacedTables();
  ShowStatusMessage(tr("Merged the other program's changes with this window's; Save writes them"));
}

void TfrmMain::KeepMineClick() {
  Run([&] { catalogue_.KeepMine(); });
  ShowReplacedTables();
  ShowStatusMessage(tr("Save writes this window's tables over the other program's changes"));
}

}  // namespace orvenna::app
