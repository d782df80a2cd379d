// The editor's main window over one catalogue.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvenna/app/BusyCursor.h"
#include "orvenna/app/CommandRunner.h"
#include "orvenna/app/Dialogs.h"
#include "orvenna/app/ProgressDialog.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Clipboard.h"
#include "orvenna/catalogue/Exporter.h"
#include "orvenna/catalogue/ProgramFolders.h"

class QAction;
class QHeaderView;
class QDragMoveEvent;
class QDropEvent;
class QFileSystemWatcher;
class QLabel;
class QMenu;
class QMimeData;
class QSplitter;
class QTimer;
class QWebEngineView;

namespace orvenna::app {

class ChangedFilesBar;
class DataGrid;
class DetailsPane;
class FindBar;
class MapPanel;
class TwinsDialog;

// The width a grid column needs to show its whole title at the header's font.
int TitleWidth(const QHeaderView& header, int section);
// What a grid needs to show its columns whole, a stretched one as wide as its title, beside its
// row indicator (of a fixed width) and its scroll bar.
int ColumnsWidth(const DataGrid& grid);
// Widens the grid's shown columns to their titles, now and whenever one is made narrower.
void KeepTitlesReadable(DataGrid& grid);

// The editor window: menus, the categories and marks grids, the browser panel. Any number of
// them may be open, each on its own project; the first is the main window, which owns the
// others and whose closing ends the program. Every command runs on the window's catalogue
// and shows its failure in the error box.
class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  // programDir: the folder of the program file, ending in '/'. mainWindow: null for the main
  // window itself.
  TfrmMain(UserDialogs& dialogs, std::string programDir, TfrmMain* mainWindow = nullptr);
  ~TfrmMain() override;

  catalogue::CatalogueWindow& Catalogue() { return catalogue_; }
  DataGrid& GrCats() const { return *grCats_; }
  DataGrid& GRMarks() const { return *grMarks_; }
  DetailsPane& Details() const { return *details_; }
  FindBar& Find() const { return *find_; }
  ChangedFilesBar& ChangedFiles() const { return *changedFiles_; }
  QWidget& pnlGoogle() const { return *pnlGoogle_; }
  // The browser; created when the panel is first shown.
  QWebEngineView* ie() const;
  MapPanel& Map() const { return *mapPanel_; }
  QMenu& PopupCats() const { return *popupCats_; }
  QMenu& PopupMarks() const { return *popupMarks_; }
  QAction& Show1() const { return *show1_; }
  bool MapShown() const { return FMapShown; }
  int DropRow() const { return FDropRow; }
  // The further windows, for the main window; empty for the others.
  const std::vector<std::unique_ptr<TfrmMain>>& Windows() const { return windows_; }

  void Load1Click();
  // "Open...": a folder picked, in this window, after the close question.
  void Open1Click();
  // The "Recent" menu: the folders opened last, the latest first.
  void FillRecent();
  QMenu& Recent1() const { return *recent1_; }
  void Save1Click();
  void Reindex1Click();
  // The new window (also when the folder picker was cancelled).
  TfrmMain* New1Click();
  void Show1Click();
  void GRMarksDblClick();

  // Opens a project folder in this window, as "New" does with the folder picked.
  void OpenFolder(const std::string& dir);
  // Opens the folders given to the program: the first in this (the main) window, each
  // further one in a window of its own; a file stands for the folder that holds it.
  void OpenFolders(const QStringList& paths);
  // Takes the window's place, splitter and column widths from the settings, and from now on
  // this window and the further ones it opens keep them there when they close.
  void RememberLayout();

  // What a drag of this window's selected marks carries.
  QMimeData* MarksDragData();
  // The drop of the source window's selected marks on a categories-grid row (title row 0):
  // moved to that category when the source is this window, copied into it otherwise.
  void GrCatsDragDrop(TfrmMain& source, int dropRow);

  // The error box for a failure.
  void ReportError(const std::exception& error);

  // "Import..." on the categories grid: a file's marks into the current category.
  void ImportClick();
  // "Find Duplicates...": the pairs of near marks alike in name (MainWindow.cpp).
  void FindDuplicatesClick();
  // Each file's marks into the current category, one undoable step a file; the format
  // follows from the extension.
  // Reads each file's waypoint text in the encoding named (empty: found from its bytes).
  void ImportFiles(const QStringList& paths, const std::string& encoding = {});

  // Ctrl+Z, Ctrl+Shift+Z, Ctrl+A on the marks grid.
  void UndoClick();
  void RedoClick();
  void SelectAllClick();
  // Ctrl+X, Ctrl+C, Ctrl+V, Ctrl+D on the selected marks: cut, copy, paste into the current
  // category, duplicate; each change one undo step.
  void CutClick();
  void CopyClick();
  void PasteClick();
  void DuplicateClick();
  // Ctrl+F: the find bar over the marks grid.
  void FindClick();
  // Ctrl+G: the map, shown if it was not, centres on coordinates typed in any notation.
  void GoToClick();
  // Delete on the categories grid: a category that holds marks goes with them, after its
  // own question.
  void DeleteCategoryClick();
  // What the window shows about its state: the title's unsaved-changes mark, the status bar,
  // and commands that need an open project enabled only with one.
  void UpdateFeedback();
  bool ProjectOpen() const;
  // The status bar's fields: folder, counts, marks in the category, selected marks.
  QStringList StatusFields() const;

  // What the window does once the catalogue's files changed on disk: reopens them when it has
  // no changes, else shows the changed-files bar; hides the bar once they match again.
  void CheckChangedFiles();
  // The changed-files bar's commands.
  void ReloadChangedClick();
  void MergeChangedClick();
  void KeepMineClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The close question of this window (its pending edit completed first); false when the
  // window stays open.
  bool AskToClose();
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Runs a command on what the grids show, their open editors included.
  // False when it failed, its failure shown.
  template <class F>
  bool Run(F&& f) {
    CommitEditors();
    const AskingWindow asking(dialogs_, this);
    const BusyCursor busy;
    return run_(std::forward<F>(f));
  }
  // Putting the window together (MainWindow.cpp).
  void BuildMenus();
  // The marks grid's own commands on its menu, below the exports: delete, select all, move to a
  // category, show on the map.
  void AddMarkCommands();
  void BuildGrids();
  // The current mark's details below the marks grid, in a splitter.
  void BuildDetails();
  // The find bar over the marks grid.
  void BuildFind();
  // Mnemonics and shortcuts of the commands, and the window's own keyboard commands.
  void BuildKeyboard();
  void BuildStatusBar();
  // Go To and the place under the mouse on the map in the status bar.
  void BuildCoordinateCommands();
  // The designed widths of the grids: the marks side as wide as its grid's columns and the
  // details need, the categories the rest; in a window narrower than designed, both less alike.
  void SplitGrids();
  void SaveLayout() const;
  // Where earlier versions kept the marks splitter a second time; read while the one key was
  // never written.
  QString OldMarksSplitterKey() const;

  // The commands (WindowCommands.cpp).
  void CommitEditors();
  // A further window, shown; the main window owns it.
  TfrmMain* AddWindow();
  // An export command; the marks it skipped are listed in one message.
  void RunExport(catalogue::ExportScope scope, catalogue::FormatId format);

  // What the window shows of its state (WindowStatus.cpp).
  void UpdateCaption();
  // A count in words, one and many from sources of their own: the English stays as it was and
  // each language gives its own plural forms.
  static QString Counted(int n, const char* one, const char* many);
  // A short message in the status bar about what a command wrote.
  void ShowStatusMessage(const QString& message);

  // Where the window and its parts go (WindowPlacement.cpp).
  // The designed place and size when the window fits the screen there; otherwise sized to fit
  // and centred.
  void FitToScreen();
  // Gives the details back their whole rows where the marks side is tall enough for them.
  void KeepDetailsWhole();
  // Shows or hides the map panel beside the grids. Shown, the window grows by the panel's width
  // where the screen has room, so that the grids keep theirs; with less room the panel takes
  // less and the grids give the rest, the details kept whole longest. Hidden, the window gives
  // back what it grew by, the grids their widths, and a move made for it is undone.
  void PlaceMapPanel(bool shown);

  // The files on disk (ChangedFiles.cpp).
  // The changed-files bar over the grids and the watch on the project's files.
  void BuildChangedFiles();
  // Watches the open project's folder and table files (again after a file was replaced).
  void WatchProject();
  // The grids, details and feedback once the tables were replaced under them.
  void ShowReplacedTables();

  // Import (ImportCommands.cpp).
  void AddImportCommand();
  // Files from the file manager over or on a category row; false for any other drag.
  bool GrCatsFileDragOver(QDragMoveEvent& event);
  bool GrCatsFileDrop(QDropEvent& event);

  // The clipboard (ClipboardCommands.cpp).
  // The Edit menu: undo, redo, the clipboard's commands, select all.
  void BuildClipboard();
  // Puts the marks that take gives on the clipboard.
  void ToClipboard(catalogue::ClipboardMarks (*take)(catalogue::CatalogueWindow&), const char* one,
                   const char* many);
  // New marks are refused where the find bar hides some of the category's.
  void RefuseHiddenByFind() const;
  // The grids and feedback after a clipboard command; a status message unless it failed
  // (marks < 0).
  void ShowClipboardResult(int marks, const char* one, const char* many);
  // A box listing what a command warns of, a few lines of it; nothing without warnings.
  void ShowWarnings(const QString& heading, const std::vector<text::Message>& warnings);

  // Dragging marks (MarksDrag.cpp).
  // The press, move and release in the marks grid that start a drag and end it.
  bool GRMarksViewportEvent(QEvent* event);
  // A drag over the categories grid and its drop; true for the events it took.
  bool GrCatsViewportEvent(QEvent* event);
  bool GRMarksMouseMove(const QPoint& position, Qt::MouseButtons buttons);
  void GrCatsDragOver(const QMimeData* data, const QPoint& position, bool& accept);
  // The window whose marks a drag carries; null for any other drag.
  static TfrmMain* MarksGridWindow(const QMimeData* data);
  // The open windows, so that a drag names its source window by a token checked here.
  static std::vector<TfrmMain*>& LiveWindows();

  UserDialogs& dialogs_;
  // Every command of the window and its panes, their failures in the error box.
  CommandRunner run_{[this](const std::exception& e) { ReportError(e); }};
  TfrmMain* main_;
  std::string programDir_;
  catalogue::ProgramFolders folders_;
  catalogue::CatalogueWindow catalogue_;
  ProgressDialog progress_{*this};
  std::vector<std::unique_ptr<TfrmMain>> windows_;

  DataGrid* grCats_ = nullptr;
  DataGrid* grMarks_ = nullptr;
  QSplitter* pnlMain_ = nullptr;
  QSplitter* pnlMarks_ = nullptr;  // the marks grid over the details
  DetailsPane* details_ = nullptr;
  FindBar* find_ = nullptr;
  ChangedFilesBar* changedFiles_ = nullptr;
  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* changedFilesTimer_ = nullptr;  // gathers a writer's several changes into one check
  QWidget* pnlGoogle_ = nullptr;
  MapPanel* mapPanel_ = nullptr;
  TwinsDialog* twins_ = nullptr;  // made when first asked for
  QMenu* popupCats_ = nullptr;
  QMenu* popupMarks_ = nullptr;
  QAction* show1_ = nullptr;
  QMenu* recent1_ = nullptr;
  QAction* undo1_ = nullptr;
  QAction* redo1_ = nullptr;
  QAction* selectAll1_ = nullptr;
  // The commands that need an open project.
  std::vector<QAction*> projectCommands_;
  std::vector<QLabel*> statusFields_;
  QLabel* pointer_ = nullptr;  // the place under the mouse on the map

  bool remembersLayout_ = false;
  int FDropRow = 0;
  QPoint FDownPoint;
  bool FMapShown = false;
  int mapGrowth_ = 0;               // what the window grew by for the map panel
  QList<int> gridWidthsBeforeMap_;  // the grids' widths when the map panel was shown
  std::optional<QPoint> mapMovedFrom_, mapMovedTo_;  // a move onto the screen for the panel
};

}  // namespace orvenna::app
