// The editor window's commands: project, windows, map, export, undo, delete and the close question.
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <algorithm>

#include "orvenna/app/DataGrid.h"
#include "orvenna/app/DetailsPane.h"
#include "orvenna/app/FindBar.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/app/MapPanel.h"
#include "orvenna/app/Settings.h"
#include "orvenna/app/Translation.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/recordset/Table.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Error.h"
#include "orvenna/text/Messages.h"

namespace orvenna::app {
namespace {

// Carries out the window's commands. Work on the catalogue goes through Run; its outcome comes
// back in locals whose starting values stand if the work stops early, and the display is updated
// after Run. The ways of opening a folder end in LoadProject followed by UpdateCaption. Added
// windows belong to the main window's windows_ list, which closeEvent walks so that each visible
// one can refuse the close.
constexpr int kNewWindowOffset = 20;

}  // namespace

void TfrmMain::CommitEditors() {
  grCats_->CommitEditor();
  grMarks_->CommitEditor();
  details_->CommitEdits();
}

// Translates the message and ends it with a full stop before the path is added, so the stop never
// lands on the path. Exceptions other than text::Error carry no file and show their message alone.
void TfrmMain::ReportError(const std::exception& error) {
  std::string message = text::WithFullStop(TranslatedMessage(text::MessageOf(error)).toStdString());
  // The file a failure came from, whole, on a line of its own, unless the message names it.
  if (const auto* failure = dynamic_cast<const text::Error*>(&error);
      failure && !failure->File().empty()) {
    const std::string file =
        QDir::toNativeSeparators(
            QFileInfo(QString::fromStdString(failure->File())).absoluteFilePath())
            .toStdString();
    // Compared in absolute, native form: a message that names only a relative path still gets the
    // whole one below it.
    if (message.find(file) == std::string::npos) message += "\n" + file;
  }
  dialogs_.ShowError(message);
}

void TfrmMain::Load1Click() {
  Run([&] {
    catalogue::EnsureUserCatalogue(folders_);
    // Leaves only the lambda: a load that returns false is not added to the recent folders, but
    // the caption is still updated.
    if (!catalogue_.LoadProject(folders_.loadDir)) return;
    settings::AddRecentProject(QString::fromStdString(catalogue_.ProjectDir()));
  });
  UpdateCaption();
}

void TfrmMain::Open1Click() {
  CommitEditors();
  std::string dir;
  {
    // The block ends the asking window's scope before the folder is loaded.
    const AskingWindow asking(dialogs_, this);
    dir = dialogs_.AskDirectory(kSelectDirectoryTitle);
  }
  if (!dir.empty()) OpenFolder(dir);
}

void TfrmMain::FillRecent() {
  recent1_->clear();
  const QStringList folders = settings::RecentProjects();
  for (const QString& folder : folders) {
    QAction* action = recent1_->addAction(QDir::toNativeSeparators(folder));
    // The folder is captured by value, since the list is gone by the time the entry is chosen. It
    // keeps the stored spelling; only the label uses native separators.
    connect(action, &QAction::triggered, this,
            [this, folder] { OpenFolder(folder.toStdString()); });
  }
  if (folders.isEmpty()) recent1_->addAction(tr("No folders opened yet"))->setEnabled(false);
}

void TfrmMain::OpenFolder(const std::string& dir) {
  Run([&] {
    if (!catalogue_.LoadProject(dir)) return;
    // Records the folder as the catalogue reports it after loading, not as it was passed in.
    settings::AddRecentProject(QString::fromStdString(catalogue_.ProjectDir()));
  });
  UpdateCaption();
}

void TfrmMain::OpenFolders(const QStringList& paths) {
  for (qsizetype i = 0; i < paths.size(); ++i) {
    const QFileInfo info(paths[i]);
    // A file stands for the folder it lies in, so a path to a marks file opens its project.
    const QString dir = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    TfrmMain* window = i == 0 ? this : AddWindow();
    window->OpenFolder(dir.toStdString());
    // The shift grows with the index: the second path's window moves by 20 pixels, the third's by
    // 40, so windows placed at the same spot do not cover each other.
    if (i > 0) window->move(window->pos() + QPoint(kNewWindowOffset, kNewWindowOffset) * int(i));
  }
}

void TfrmMain::Save1Click() {
  bool saved = false;
  Run([&] { saved = catalogue_.SaveProject(); });
  CheckChangedFiles();
  UpdateFeedback();
  if (saved) {
    // One arg call with three values fills the places in a single pass, so a "%1" in a folder name
    // is left as it is.
    ShowStatusMessage(tr("Saved %1 and %2 in %3")
                          .arg(catalogue::kCategoriesFile, catalogue::kMarksFile,
                               QString::fromStdString(catalogue_.ProjectDir())));
  }
}

void TfrmMain::Reindex1Click() {
  bool renumbered = false;
  Run([&] { renumbered = catalogue_.ReindexMarks(); });
  UpdateFeedback();
  if (renumbered) {
    ShowStatusMessage(tr("Renumbered the marks from 0; Save writes them"));
  }
}

TfrmMain* TfrmMain::AddWindow() {
  // main_ is null in the main window itself. A window added from a secondary one still goes into
  // the main window's list, where closeEvent will find it.
  TfrmMain& owner = main_ ? *main_ : *this;
  owner.windows_.push_back(std::make_unique<TfrmMain>(dialogs_, programDir_, &owner));
  TfrmMain* window = owner.windows_.back().get();
  if (remembersLayout_) window->RememberLayout();
  window->show();
  window->raise();  // a new window opens in front, focused
  window->activateWindow();
  return window;
}

TfrmMain* TfrmMain::New1Click() {
  TfrmMain* window = AddWindow();
  std::string dir;
  {
    // The picker sits over the new window, which it leaves in front.
    const AskingWindow asking(dialogs_, window);
    dir = dialogs_.AskDirectory(kSelectDirectoryTitle);
  }
  // With no folder chosen, the new window stays open without a project.
  if (!dir.empty()) window->OpenFolder(dir);
  window->move(window->pos() + QPoint(kNewWindowOffset, kNewWindowOffset));
  window->raise();
  window->activateWindow();
  return window;
}

void TfrmMain::Show1Click() {
  // The browser's first view makes Qt create the window anew, which leaves it inactive where no
  // window manager activates it again: the keyboard goes back to where it was.
  const QPointer<QWidget> focused = QApplication::focusWidget();
  // Read before the panel is placed, because placing it can cost the window its activation. A
  // window that was not active must not take the keyboard from another one.
  const bool active = isActiveWindow();
  FMapShown = !FMapShown;
  PlaceMapPanel(FMapShown);
  show1_->setText(FMapShown ? tr("Hide &Google") : tr("Show &Google"));
  mapPanel_->SetShown(FMapShown);
  if (!active) return;
  // The pointer is null if the widget was destroyed meanwhile. A widget hidden with the map fails
  // the visibility test, and the marks grid takes the focus instead.
  if (focused && focused->isVisible() && focused->window() == this) {
    focused->setFocus(Qt::OtherFocusReason);
  } else if (!FMapShown) {
    grMarks_->setFocus(Qt::OtherFocusReason);  // the hidden map had the keyboard
  }
  if (!isActiveWindow()) activateWindow();
}

QWebEngineView* TfrmMain::ie() const { return mapPanel_->View(); }

void TfrmMain::GRMarksDblClick() {
  if (!FMapShown) return;
  Run([&] { mapPanel_->ShowCurrentMark(); });
}

void TfrmMain::RunExport(catalogue::ExportScope scope, catalogue::FormatId format) {
  Run([&] {
    const catalogue::ExportReport report = catalogue_.Export(scope, format);
    if (!report.cancelled) {
      QString message = tr("Wrote %1: %2 marks")
                            .arg(QString::fromStdString(report.fileName))
                            .arg(report.marksWritten);
      const auto offEarth =
          std::ranges::count(report.skippedMarks, true, &catalogue::SkippedMark::offEarth);
      // The rest after the marks off the earth: of 5 skipped with 2 off the earth, 3 had no
      // points.
      const auto noPoints = static_cast<qsizetype>(report.skippedMarks.size()) - offEarth;
      if (noPoints > 0) message += tr(", %1 skipped (no points)").arg(noPoints);
      if (offEarth > 0) message += tr(", %1 skipped (off the earth)").arg(offEarth);
      ShowStatusMessage(message);
    }
    // Ends the lambda without a message box when no mark was skipped or cut.
    if (report.skippedMarks.empty() && report.cutMarks.empty()) return;
    // One list for each reason, in scope order.
    std::string message;
    // False comes first, so marks without points are listed before those off the earth. A reason
    // with no names gets no heading.
    for (const bool offEarth : {false, true}) {
      std::string names;
      for (const catalogue::SkippedMark& mark : report.skippedMarks) {
        if (mark.offEarth == offEarth) names += "\n" + text::CodePageToUtf8(mark.name);
      }
      if (names.empty()) continue;
      if (!message.empty()) message += "\n\n";
      message += offEarth ? tr("These marks have coordinates that are not finite or lie outside "
                               "latitude -90..90, longitude -180..180 and were not exported:")
                                .toStdString()
                          : tr("These marks have no points and were not exported:").toStdString();
      message += names;
    }
    if (!report.cutMarks.empty()) {
      if (!message.empty()) message += "\n\n";
      message += tr("These marks have texts longer than the format holds and were exported with "
                    "them cut:")
                     .toStdString();
      for (const std::string& name : report.cutMarks) message += "\n" + text::CodePageToUtf8(name);
    }
    dialogs_.ShowMessage(message);
  });
}

bool TfrmMain::AskToClose() {
  // Asked over this window, naming its folder: the main window's closing asks the others too.
  const AskingWindow asking(dialogs_, this, catalogue_.ProjectDir());
  bool canClose = true;
  Run([&] {
    // False until CloseQuery has returned, so a failure during the question keeps the window open.
    canClose = false;
    bool answer = true;
    catalogue_.CloseQuery(answer);
    canClose = answer;
  });
  return canClose;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (!AskToClose()) {
    event->ignore();
    return;
  }
  // The program ends with the main window: every other window with changes asks first,
  // shown in front so that its caption names the project asked about.
  if (!main_) {
    for (const auto& window : windows_) {
      // A window closed earlier is only hidden and stays in the list, so it must not be asked
      // again.
      if (!window->isVisible()) continue;
      window->raise();
      window->activateWindow();
      // One refusal cancels the whole close. No window has been hidden yet, so those that already
      // agreed stay open too.
      if (!window->AskToClose()) {
        event->ignore();
        return;
      }
    }
  }
  event->accept();
  SaveLayout();
  if (!main_) {
    // Hidden rather than closed: hiding sends no close event, so the questions are not repeated.
    for (const auto& window : windows_) window->hide();
  }
}

void TfrmMain::FindClick() { find_->Open(); }

// The grids and status are brought up to date even if the step fails inside Run. RedoClick does
// the same, and a view added to one needs adding to the other.
void TfrmMain::UndoClick() {
  Run([&] { catalogue_.Undo(); });
  grCats_->SyncCurrent();
  grMarks_->SyncCurrent();
  grMarks_->Model().Refresh();
  UpdateFeedback();
}

void TfrmMain::RedoClick() {
  Run([&] { catalogue_.Redo(); });
  grCats_->SyncCurrent();
  grMarks_->SyncCurrent();
  grMarks_->Model().Refresh();
  UpdateFeedback();
}

void TfrmMain::SelectAllClick() {
  grMarks_->SelectAllRows();
  // Needed for the status bar's count of selected marks.
  UpdateFeedback();
}

void TfrmMain::DeleteCategoryClick() {
  recordset::TRecordTable& cats = catalogue_.CDCats();
  // An empty view still goes on while a new category is being inserted, as there is then a record
  // to drop.
  if (!cats.Active() || (cats.ViewCount() == 0 && cats.State() != recordset::TableState::Insert)) {
    return;
  }
  // A category still being inserted counts as having no marks, whatever the marks view holds.
  const int marks =
      cats.State() == recordset::TableState::Insert ? 0 : catalogue_.CDMarks().ViewCount();
  const std::string question =
      marks == 0 ? std::string(kDeleteRecordQuestion)
                 : Counted(marks, QT_TR_N_NOOP("Delete the category and its %n mark?"),
                           QT_TR_N_NOOP("Delete the category and its %n marks?"))
                       .toStdString();
  if (!dialogs_.ConfirmDelete(question)) return;
  Run([&] {
    // Uses the count taken before the question, so the deletion matches what the user confirmed: 0
    // removes just the record, 12 the category with its marks.
    if (marks == 0) {
      cats.DeleteRecord();
    } else {
      catalogue_.DeleteCurrentCategory();
    }
  });
  grMarks_->Model().Refresh();
  UpdateFeedback();
}

}  // namespace orvenna::app
