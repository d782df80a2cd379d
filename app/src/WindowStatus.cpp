// What the editor window shows of its state: caption, status bar, commands an open project enables.
#include <QAction>
#include <QLabel>
#include <QStatusBar>

#include "orvenna/app/DetailsPane.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/app/Translation.h"

namespace orvenna::app {
namespace {

// Shows the catalogue's state in the window. UpdateFeedback reads everything afresh and sets the
// modified flag, the commands and the status fields, so it has to be called after each change.
// UpdateCaption, for a change of project, ends by calling it.
constexpr int kStatusMessageTime = 8000;  // ms

// Walks all stored records, as some may no longer be live. A table that is not active counts as 0.
int LiveRecords(const recordset::TRecordTable& table) {
  if (!table.Active()) return 0;
  int live = 0;
  for (const recordset::StoredRecord& r : table.Stored().records) live += r.Live() ? 1 : 0;
  return live;
}

}  // namespace

// The English source is picked by n, so 1 reads "1 mark" even without a translation. Callers mark
// both forms for extraction with QT_TR_N_NOOP.
QString TfrmMain::Counted(int n, const char* one, const char* many) {
  return tr(n == 1 ? one : many, nullptr, n);
}

bool TfrmMain::ProjectOpen() const {
  return !catalogue_.ProjectDir().empty() && catalogue_.CDCats().Active() &&
         catalogue_.CDMarks().Active();
}

QStringList TfrmMain::StatusFields() const {
  QStringList fields;
  for (const QLabel* label : statusFields_) fields << label->text();
  return fields;
}

void TfrmMain::UpdateFeedback() {
  const bool open = ProjectOpen();
  const recordset::TRecordTable& cats = catalogue_.CDCats();
  const recordset::TRecordTable& marks = catalogue_.CDMarks();
  // Shows only through the "[*]" that UpdateCaption puts in the title.
  setWindowModified(catalogue_.HasChanges());
  for (QAction* action : projectCommands_) action->setEnabled(open);
  undo1_->setEnabled(open && catalogue_.History().CanUndo());
  redo1_->setEnabled(open && catalogue_.History().CanRedo());
  // Commands are already set by here, so a window without status fields still gets them right.
  // Otherwise the code below needs at least four.
  if (statusFields_.empty()) return;
  if (!open) {
    statusFields_[0]->setText(catalogue_.ProjectDir().empty()
                                  ? tr("No project open")
                                  : QString::fromStdString(catalogue_.ProjectDir()));
    for (size_t i = 1; i < statusFields_.size(); ++i) statusFields_[i]->clear();
    return;
  }
  statusFields_[0]->setText(QString::fromStdString(catalogue_.ProjectDir()));
  statusFields_[1]->setText(
      Counted(LiveRecords(cats), QT_TR_N_NOOP("%n category"), QT_TR_N_NOOP("%n categories")) +
      ", " + Counted(LiveRecords(marks), QT_TR_N_NOOP("%n mark"), QT_TR_N_NOOP("%n marks")));
  // Counts the current view, unlike the total before it: 12 here may stand beside 40 marks in all.
  statusFields_[2]->setText(tr("%1 in category").arg(marks.ViewCount()));
  statusFields_[3]->setText(tr("%1 selected").arg(catalogue_.MarksSelection().SelectedCount()));
}

void TfrmMain::ShowStatusMessage(const QString& message) {
  statusBar()->showMessage(message, kStatusMessageTime);
}

void TfrmMain::UpdateCaption() {
  // Qt's placeholder marks unsaved changes after the caption.
  setWindowTitle(TranslatedMessage(catalogue_.CaptionMessage()) + "[*]");
  details_->ReloadIcons();
  WatchProject();
  UpdateFeedback();
}

}  // namespace orvenna::app
