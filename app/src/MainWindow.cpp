// The main window: its menus, grids, panes and commands.
#include "orvenna/app/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "orvenna/app/CellDelegate.h"
#include "orvenna/app/CodePageText.h"
#include "orvenna/app/DataGrid.h"
#include "orvenna/app/DetailsPane.h"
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

constexpr int kDesignedLeft = 310;
constexpr int kDesignedTop = 113;
constexpr int kDesignedWidth = 879;
constexpr int kDesignedHeight = 483;
constexpr int kBorder = 8;
constexpr int kSplitterWidth = 6;
constexpr int kNewWindowOffset = 20;

void LayOutColumns(DataGrid& grid, std::span<const catalogue::Column> columns) {
  for (const catalogue::Column& c : columns) {
    const int column = grid.ColumnOf(std::string(c.name));
    if (column < 0) continue;
    grid.setColumnHidden(column, c.gridWidth == 0);
    if (c.gridWidth > 0) grid.setColumnWidth(column, c.gridWidth);
  }
}

}  // namespace

TfrmMain::TfrmMain(UserDialogs& dialogs, std::string programDir, TfrmMain* mainWindow)
    : dialogs_(dialogs),
      main_(mainWindow),
      programDir_(std::move(programDir)),
      folders_(catalogue::LocateProgramFolders(programDir_)),
      catalogue_(dialogs_, folders_.dataDir) {
  catalogue_.SetProgress(&progress_);
  BuildMenus();
  BuildGrids();
  BuildDetails();
  BuildFind();
  BuildChangedFiles();
  BuildKeyboard();
  BuildStatusBar();
  UpdateCaption();
  move(kDesignedLeft, kDesignedTop);
  resize(kDesignedWidth, kDesignedHeight);
  FitToScreen();
  SplitGrids();
  setObjectName("frmMain");
  LiveWindows().push_back(this);
}

TfrmMain::~TfrmMain() {
  catalogue_.History().SetOnChange(nullptr);
  catalogue_.SetProgress(nullptr);
  std::erase(LiveWindows(), this);
  windows_.clear();
  grMarks_->viewport()->removeEventFilter(this);
  grCats_->viewport()->removeEventFilter(this);
  // The grids follow the catalogue's data sources: they go before the catalogue does.
  delete takeCentralWidget();
}

void TfrmMain::BuildMenus() {
  QMenuBar* bar = menuBar();
  auto add = [&](const char* name, const char* caption, void (TfrmMain::*handler)()) {
    QAction* action = bar->addAction(tr(caption));
    action->setObjectName(name);
    if (handler) {
      connect(action, &QAction::triggered, this, handler);
    } else {
      action->setEnabled(false);
    }
    return action;
  };
  add("Load1", QT_TR_NOOP("Load"), &TfrmMain::Load1Click);
  add("Open1", QT_TR_NOOP("Open..."), &TfrmMain::Open1Click);
  recent1_ = new QMenu(tr("Recent"), bar);
  recent1_->setObjectName("RecentMenu");
  recent1_->menuAction()->setObjectName("Recent1");
  bar->addMenu(recent1_);
  connect(recent1_, &QMenu::aboutToShow, this, &TfrmMain::FillRecent);
  add("Save1", QT_TR_NOOP("Save"), &TfrmMain::Save1Click);
  add("N1", "|", nullptr);
  add("Reindex1", QT_TR_NOOP("Reindex"), &TfrmMain::Reindex1Click);
  QAction* new1 = bar->addAction(tr("New"));
  new1->setObjectName("New1");
  connect(new1, &QAction::triggered, this, [this] { New1Click(); });
  add("N2", "|", nullptr);
  show1_ = add("Show1", QT_TR_NOOP("Show Google"), &TfrmMain::Show1Click);
  QAction* mapSettings = bar->addAction(tr("&Map Settings..."));
  mapSettings->setObjectName("MapSettings1");
  connect(mapSettings, &QAction::triggered, this, [this] { mapPanel_->EditSettings(); });

  auto popup = [&](const char* name, catalogue::ExportScope scope) {
    auto* menu = new QMenu(this);
    menu->setObjectName(name);
    for (const catalogue::Format* format : catalogue::Formats()) {
      QAction* action = menu->addAction(
          tr("Export To %1")
              .arg(QString::fromUtf8(format->caption.data(),
                                     static_cast<qsizetype>(format->caption.size()))));
      const std::string_view item =
          scope == catalogue::ExportScope::Category ? format->categoryItem : format->selectionItem;
      action->setObjectName(QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size())));
      connect(action, &QAction::triggered, this,
              [this, scope, f = format->id] { RunExport(scope, f); });
    }
    return menu;
  };
  popupCats_ = popup("PopupCats", catalogue::ExportScope::Category);
  AddImportCommand();
  popupMarks_ = popup("PopupMarks", catalogue::ExportScope::Selection);
  AddMarkCommands();
}

void TfrmMain::AddMarkCommands() {
  popupMarks_->addSeparator();
  auto add = [this](const char* name, const QString& caption, auto handler) {
    QAction* action = popupMarks_->addAction(caption);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  add("mnDeleteMarks", tr("Delete"), [this] {
    grMarks_->CommitEditor();
    grMarks_->DeleteRows();
    UpdateFeedback();
  });
  add("mnSelectAllMarks", tr("Select All"), [this] { SelectAllClick(); });
  auto* move = new QMenu(tr("Move to Category"), popupMarks_);
  move->setObjectName("PopupMoveToCategory");
  move->menuAction()->setObjectName("mnMoveToCategory");
  popupMarks_->addMenu(move);
  // The categories as the grid lists them, the current one among them.
  connect(move, &QMenu::aboutToShow, this, [this, move] {
    move->clear();
    const recordset::TRecordTable& cats = catalogue_.CDCats();
    if (!cats.Active()) return;
    const recordset::Field& name = cats.FieldAt(catalogue::kCategoryName);
    for (int row = 0; row < grCats_->Model().rowCount(); ++row) {
      const int view = grCats_->Model().ViewIndex(row);
      if (view < 0) continue;
      QString caption = FromCodePage(name.TextIn(cats.RowAt(view)));
      QAction* action = move->addAction(caption.replace(u'&', QStringLiteral("&&")));
      connect(action, &QAction::triggered, this, [this, row] { GrCatsDragDrop(*this, row + 1); });
    }
  });
  add("mnShowOnMap", tr("Show on Map"), [this] {
    if (!FMapShown) Show1Click();
    Run([&] { mapPanel_->ShowCurrentMark(); });
  });
}

void TfrmMain::BuildGrids() {
  const ErrorReport& report = run_.Reporter();
  auto* client = new QWidget(this);
  auto* layout = new QHBoxLayout(client);
  layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
  layout->setSpacing(0);

  pnlMain_ = new QSplitter(Qt::Horizontal, client);
  pnlMain_->setObjectName("pnlMain");
  pnlMain_->setHandleWidth(kSplitterWidth);
  pnlMain_->setChildrenCollapsible(false);
  grCats_ = new DataGrid(catalogue_.DSCats(), nullptr, dialogs_, report, pnlMain_);
  grCats_->setObjectName("GrCats");
  grMarks_ =
      new DataGrid(catalogue_.DSMarks(), &catalogue_.MarksSelection(), dialogs_, report, pnlMain_);
  grMarks_->setObjectName("GRMarks");
  pnlMain_->addWidget(grCats_);
  pnlMain_->addWidget(grMarks_);
  pnlMain_->setStretchFactor(0, 0);
  pnlMain_->setStretchFactor(1, 1);
  layout->addWidget(pnlMain_, 1);

  pnlGoogle_ = new QWidget(client);
  pnlGoogle_->setObjectName("pnlGoogle");
  auto* googleLayout = new QVBoxLayout(pnlGoogle_);
  googleLayout->setContentsMargins(0, 0, 0, 0);
  mapPanel_ = new MapPanel(catalogue_, *grMarks_, catalogue_.ProgramDir(), report, pnlGoogle_);
  googleLayout->addWidget(mapPanel_);
  pnlGoogle_->hide();
  layout->addWidget(pnlGoogle_);
  setCentralWidget(client);

  grCats_->setItemDelegate(new CellDelegate(nullptr, &FDropRow, false, grCats_));
  grMarks_->setItemDelegate(new CellDelegate(&catalogue_.Icons(), nullptr, true, grMarks_));
  LayOutColumns(*grCats_, catalogue::kCategoryColumns);
  LayOutColumns(*grMarks_, catalogue::kMarkColumns);
  KeepTitlesReadable(*grCats_);
  KeepTitlesReadable(*grMarks_);
  // The categories' names take the width their grid has beside the other columns' titles.
  grCats_->horizontalHeader()->setSectionResizeMode(grCats_->ColumnOf("name"),
                                                    QHeaderView::Stretch);

  for (const auto& gridMenu :
       {std::pair{grCats_, &popupCats_}, std::pair{grMarks_, &popupMarks_}}) {
    DataGrid* grid = gridMenu.first;
    auto* menu = gridMenu.second;
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [grid, menu](const QPoint& p) {
      // A right-click made its row current; when that was refused the menu does not open.
      const QModelIndex index = grid->indexAt(p);
      if (index.isValid() && index.row() != grid->Model().CurrentRow()) return;
      (*menu)->exec(grid->viewport()->mapToGlobal(p));
    });
  }
  connect(grMarks_, &DataGrid::DblClick, this, &TfrmMain::GRMarksDblClick);
  grMarks_->viewport()->installEventFilter(this);
  grCats_->viewport()->setAcceptDrops(true);
  grCats_->viewport()->installEventFilter(this);
}

void TfrmMain::SplitGrids() {
  const int designed = kDesignedWidth - 2 * kBorder - kSplitterWidth;
  const int marks =
      std::max({ColumnsWidth(*grMarks_), pnlMarks_->minimumWidth(),
                details_->widget()->minimumSizeHint().width() + 2 * details_->frameWidth()});
  int cats = std::max(designed - marks, grCats_->minimumWidth());
  // A window made narrower to fit the screen narrows both sides alike.
  const int total = std::min(designed, width() - 2 * kBorder - kSplitterWidth);
  if (total < designed) {
    cats = std::max({cats * total / designed, ColumnsWidth(*grCats_), grCats_->minimumWidth()});
  }
  pnlMain_->setSizes({cats, std::max(total - cats, 0)});
}

void TfrmMain::CommitEditors() {
  grCats_->CommitEditor();
  grMarks_->CommitEditor();
  details_->CommitEdits();
}

void TfrmMain::UpdateCaption() {
  // Qt's placeholder marks unsaved changes after the caption.
  setWindowTitle(TranslatedMessage(QString::fromStdString(catalogue_.Caption())) + "[*]");
  details_->ReloadIcons();
  WatchProject();
  UpdateFeedback();
}

void TfrmMain::ReportError(const std::exception& error) {
  std::string message = text::WithFullStop(error.what());
  // The file a failure came from, whole, on a line of its own, unless the message names it.
  if (const auto* failure = dynamic_cast<const text::Error*>(&error);
      failure && !failure->File().empty()) {
    const std::string file =
        QDir::toNativeSeparators(
            QFileInfo(QString::fromStdString(failure->File())).absoluteFilePath())
            .toStdString();
    if (message.find(file) == std::string::npos) {
      // Translated before the line is added, which no translation knows.
      message = TranslatedMessage(MessageText(message)).toStdString() + "\n" + file;
    }
  }
  dialogs_.ShowError(message);
}

void TfrmMain::Load1Click() {
  Run([&] {
    catalogue::EnsureUserCatalogue(folders_);
    if (!catalogue_.LoadProject(folders_.loadDir)) return;
    settings::AddRecentProject(QString::fromStdString(catalogue_.ProjectDir()));
  });
  UpdateCaption();
}

void TfrmMain::Open1Click() {
  CommitEditors();
  std::string dir;
  {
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
    connect(action, &QAction::triggered, this,
            [this, folder] { OpenFolder(folder.toStdString()); });
  }
  if (folders.isEmpty()) recent1_->addAction(tr("No folders opened yet"))->setEnabled(false);
}

void TfrmMain::OpenFolder(const std::string& dir) {
  Run([&] {
    if (!catalogue_.LoadProject(dir)) return;
    settings::AddRecentProject(QString::fromStdString(catalogue_.ProjectDir()));
  });
  UpdateCaption();
}

void TfrmMain::OpenFolders(const QStringList& paths) {
  for (qsizetype i = 0; i < paths.size(); ++i) {
    const QFileInfo info(paths[i]);
    const QString dir = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    TfrmMain* window = i == 0 ? this : AddWindow();
    window->OpenFolder(dir.toStdString());
    if (i > 0) window->move(window->pos() + QPoint(kNewWindowOffset, kNewWindowOffset) * int(i));
  }
}

void TfrmMain::RememberLayout() {
  remembersLayout_ = true;
  if (!main_) settings::RestoreWindowGeometry(*this);
  settings::RestoreSplitter(*this, *pnlMain_);
  if (!settings::RestoreSplitter(*this, *pnlMarks_)) {
    pnlMarks_->restoreState(settings::Value(OldMarksSplitterKey()).toByteArray());
  }
  grCats_->RestoreColumns();
  grMarks_->RestoreColumns();
}

void TfrmMain::SaveLayout() const {
  if (!remembersLayout_) return;
  // Only the main window's place is kept: the further ones open beside it.
  if (!main_) settings::SaveWindowGeometry(*this);
  settings::SaveSplitter(*this, *pnlMain_);
  settings::SaveSplitter(*this, *pnlMarks_);
  settings::Remove(OldMarksSplitterKey());
  grCats_->SaveColumns();
  grMarks_->SaveColumns();
}

QString TfrmMain::OldMarksSplitterKey() const { return objectName() + "/details"; }

void TfrmMain::Save1Click() {
  bool saved = false;
  Run([&] { saved = catalogue_.SaveProject(); });
  CheckChangedFiles();
  UpdateFeedback();
  if (saved) {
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
  const bool active = isActiveWindow();
  FMapShown = !FMapShown;
  PlaceMapPanel(FMapShown);
  show1_->setText(FMapShown ? tr("Hide &Google") : tr("Show &Google"));
  mapPanel_->SetShown(FMapShown);
  if (!active) return;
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
      const auto noPoints = static_cast<qsizetype>(report.skippedMarks.size()) - offEarth;
      if (noPoints > 0) message += tr(", %1 skipped (no points)").arg(noPoints);
      if (offEarth > 0) message += tr(", %1 skipped (off the earth)").arg(offEarth);
      ShowStatusMessage(message);
    }
    if (report.skippedMarks.empty() && report.cutMarks.empty()) return;
    // One list for each reason, in scope order.
    std::string message;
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
      if (!window->isVisible()) continue;
      window->raise();
      window->activateWindow();
      if (!window->AskToClose()) {
        event->ignore();
        return;
      }
    }
  }
  event->accept();
  SaveLayout();
  if (!main_) {
    for (const auto& window : windows_) window->hide();
  }
}

}  // namespace orvenna::app
