// The editor window put together: menus, grids, panes, keyboard, status bar, remembered layout.
#include "orvenna/app/MainWindow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "orvenna/app/CellDelegate.h"
#include "orvenna/app/CodePageText.h"
#include "orvenna/app/DataGrid.h"
#include "orvenna/app/DetailsPane.h"
#include "orvenna/app/FindBar.h"
#include "orvenna/app/MapPanel.h"
#include "orvenna/app/Settings.h"
#include "orvenna/app/TwinsDialog.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/recordset/Table.h"

namespace orvenna::app {
namespace {

// Puts the editor window together in the constructor, one Build step after another, and later
// restores and saves its layout. The order matters: the menus come first because the grid and
// keyboard steps use their popups, and the marks grid is made beside the categories, then moved
// into a splitter over the details, then into a column below the find bar. Cursor moves, selection
// changes and the undo history lead to UpdateFeedback. Grids and panes work on the one catalogue_
// member, so the destructor cuts the ties between it and the widgets.
constexpr int kDesignedLeft = 310;
constexpr int kDesignedTop = 113;
constexpr int kDesignedWidth = 879;
constexpr int kDesignedHeight = 483;
// Used twice: BuildGrids lays the window out with the border and the handle width, and SplitGrids
// subtracts them, so the two must stay in step.
constexpr int kBorder = 8;
constexpr int kSplitterWidth = 6;
constexpr int kMarksGridHeight = 230;  // of the designed window, over the details
constexpr int kMarksGridLeastRows = 5;
// The least widths of the grids: the categories' names, the marks' names and scales.
constexpr int kCatsMinWidth = 160;
constexpr int kMarksMinWidth = 300;

void LayOutColumns(DataGrid& grid, std::span<const catalogue::Column> columns) {
  for (const catalogue::Column& c : columns) {
    const int column = grid.ColumnOf(std::string(c.name));
    if (column < 0) continue;
    grid.setColumnHidden(column, c.gridWidth == 0);
    if (c.gridWidth > 0) grid.setColumnWidth(column, c.gridWidth);
  }
}

// A splitter that tells when its size changed, after it has laid out its parts.
class ResizedSplitter : public QSplitter {
 public:
  ResizedSplitter(Qt::Orientation orientation, std::function<void()> resized)
      : QSplitter(orientation), resized_(std::move(resized)) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QSplitter::resizeEvent(event);
    resized_();
  }

 private:
  std::function<void()> resized_;
};

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here:
// programDir_ has to be declared before folders_, and folders_ before catalogue_, since each is
// read by the next.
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
  BuildClipboard();
  BuildStatusBar();
  BuildCoordinateCommands();
  UpdateCaption();
  move(kDesignedLeft, kDesignedTop);
  resize(kDesignedWidth, kDesignedHeight);
  // Before SplitGrids, which reads the window's width to share it between the grids.
  FitToScreen();
  SplitGrids();
  setObjectName("frmMain");
  LiveWindows().push_back(this);
}

// Members are destroyed after this body but before the base class deletes its child widgets, so
// whatever ties the widgets to catalogue_ is undone here by hand. The history callback holds this
// and would otherwise reach a window half gone.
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
  // BuildKeyboard looks for an action named Recent1, so that name goes on the menu's action and
  // the menu itself has another.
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
  // BuildGrids makes mapPanel_ after this step; the lambda reads it only on a click.
  connect(mapSettings, &QAction::triggered, this, [this] { mapPanel_->EditSettings(); });

  // One entry per catalogue format, alike in both menus but for object name and scope. The id is
  // copied into the lambda, so the entry does not depend on the loop's pointer.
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
    // Built anew on each opening, so the row captured by an entry matches the grid as it stands
    // then; clear() also deletes the old entries with their connections.
    move->clear();
    const recordset::TRecordTable& cats = catalogue_.CDCats();
    if (!cats.Active()) return;
    const recordset::Field& name = cats.FieldAt(catalogue::kCategoryName);
    for (int row = 0; row < grCats_->Model().rowCount(); ++row) {
      const int view = grCats_->Model().ViewIndex(row);
      if (view < 0) continue;
      QString caption = FromCodePage(name.TextIn(cats.RowAt(view)));
      // A single & in a menu text marks a mnemonic, so "R&D" becomes "R&&D" to be shown as typed.
      QAction* action = move->addAction(caption.replace(u'&', QStringLiteral("&&")));
      // Rows are passed counted from one, as in FDropRow: the first category, row 0, goes as 1.
      connect(action, &QAction::triggered, this, [this, row] { GrCatsDragDrop(*this, row + 1); });
    }
  });
  add("mnFindDuplicates", tr("Find Duplicates..."), [this] { FindDuplicatesClick(); });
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

  // The delegate gets the address of FDropRow, so the drag code changes the number and repaints
  // without telling the delegate.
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
  // Drag events reach a scroll area's viewport, not the grid itself, so both the permission and
  // the event filter are set there. The destructor removes the filter.
  grCats_->viewport()->setAcceptDrops(true);
  grCats_->viewport()->installEventFilter(this);
}

// Shares the width between categories and marks. The designed width leaves 879 - 2 * 8 - 6 = 857
// pixels; if the marks need 600, the categories get 257. In a window 657 wide the total is 635,
// and the categories shrink to 257 * 635 / 857 = 190, unless their columns or least width ask for
// more. Uses pnlMarks_ and details_, so it must follow BuildDetails.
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

void TfrmMain::BuildKeyboard() {
  struct Command {
    const char* name;
    const char* caption;  // with its mnemonic
    QKeySequence key;
  };
  const Command commands[] = {
      {"Load1", QT_TR_NOOP("&Load"), QKeySequence(Qt::CTRL | Qt::Key_L)},
      {"Open1", QT_TR_NOOP("&Open..."), QKeySequence::Open},
      {"Recent1", QT_TR_NOOP("R&ecent"), QKeySequence()},
      {"Save1", QT_TR_NOOP("&Save"), QKeySequence::Save},
      {"Reindex1", QT_TR_NOOP("&Reindex"), QKeySequence(Qt::CTRL | Qt::Key_R)},
      {"New1", QT_TR_NOOP("&New"), QKeySequence::New},
      {"Show1", QT_TR_NOOP("Show &Google"), QKeySequence(Qt::CTRL | Qt::Key_M)},
  };
  for (const Command& c : commands) {
    // Names here must match those set in BuildMenus: a name that is not found is passed over
    // silently, and that command keeps its plain caption and gets no key.
    auto* action = menuBar()->findChild<QAction*>(c.name);
    if (!action) continue;
    action->setText(tr(c.caption));
    action->setShortcut(c.key);
  }
  for (const char* name : {"Save1", "Reindex1"}) {
    if (auto* action = menuBar()->findChild<QAction*>(name)) projectCommands_.push_back(action);
  }
  // Takes the popups as they stand, separators included, so an action added to them after this
  // step does not reach projectCommands_ through this loop.
  for (QMenu* popup : {popupCats_, popupMarks_}) {
    for (QAction* action : popup->actions()) projectCommands_.push_back(action);
  }

  auto add = [this](const char* name, const char* caption, QList<QKeySequence> keys,
                    void (TfrmMain::*handler)()) {
    auto* action = new QAction(tr(caption), this);
    action->setObjectName(name);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, handler);
    // These actions are put in no menu here, so they are added to the window itself; without that
    // their shortcuts would not fire.
    addAction(action);
    return action;
  };
  undo1_ = add("Undo1", QT_TR_NOOP("&Undo"), {QKeySequence::Undo}, &TfrmMain::UndoClick);
  redo1_ = add("Redo1", QT_TR_NOOP("&Redo"),
               {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
               &TfrmMain::RedoClick);
  selectAll1_ = add("SelectAll1", QT_TR_NOOP("Select &All"), {QKeySequence::SelectAll},
                    &TfrmMain::SelectAllClick);
  projectCommands_.push_back(selectAll1_);
  projectCommands_.push_back(
      add("Find1", QT_TR_NOOP("&Find"), {QKeySequence::Find}, &TfrmMain::FindClick));

  grCats_->SetDeleteCommand([this] { DeleteCategoryClick(); });
  catalogue_.History().SetOnChange([this] { UpdateFeedback(); });
  for (DataGrid* grid : {grCats_, grMarks_}) {
    connect(&grid->Model(), &TableModel::CursorMoved, this, &TfrmMain::UpdateFeedback);
  }
  connect(grMarks_, &DataGrid::SelectionChanged, this, &TfrmMain::UpdateFeedback);
}

void TfrmMain::BuildDetails() {
  pnlMarks_ = new ResizedSplitter(Qt::Vertical, [this] { KeepDetailsWhole(); });
  pnlMarks_->setObjectName("pnlMarks");
  pnlMarks_->setChildrenCollapsible(false);
  pnlMarks_->setMinimumWidth(kMarksMinWidth);
  grCats_->setMinimumWidth(kCatsMinWidth);
  const int index = pnlMain_->indexOf(grMarks_);
  // replaceWidget gives the marks grid back without a parent; pnlMarks_, now in its place, takes
  // it over below.
  pnlMain_->replaceWidget(index, pnlMarks_);
  // The stretch is kept on the widget, so the one set for the grid in BuildGrids does not pass to
  // its replacement.
  pnlMain_->setStretchFactor(index, 1);  // the marks take what the window gains or loses
  details_ = new DetailsPane(catalogue_, dialogs_, run_.Reporter(), pnlMarks_);
  pnlMarks_->addWidget(grMarks_);
  pnlMarks_->addWidget(details_);
  // A widget is hidden when its parent changes, so the grid is shown again explicitly.
  grMarks_->show();
  pnlMarks_->setStretchFactor(0, 1);
  pnlMarks_->setStretchFactor(1, 0);
  // The grid takes what the window gains or loses; the details keep their rows whole.
  pnlMarks_->setSizes({kMarksGridHeight, details_->sizeHint().height()});
  // splitterMoved tells of the user dragging the handle, the callback given above of the
  // splitter's own resizing; both end in KeepDetailsWhole.
  connect(pnlMarks_, &QSplitter::splitterMoved, this, &TfrmMain::KeepDetailsWhole);
  connect(grMarks_, &DataGrid::SelectionChanged, details_, &DetailsPane::Refresh);
  // However short the window, the grid shows a few marks whole.
  const int rows = kMarksGridLeastRows * grMarks_->verticalHeader()->defaultSectionSize();
  // Header, five rows, a horizontal scroll bar and the frame above and below: with rows of 24, a
  // header of 25, a bar of 16 and a frame of 1 that is 25 + 120 + 16 + 2 = 163 pixels.
  grMarks_->setMinimumHeight(grMarks_->horizontalHeader()->sizeHint().height() + rows +
                             grMarks_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                             2 * grMarks_->frameWidth());
}

void TfrmMain::BuildFind() {
  auto* column = new QWidget;
  column->setObjectName("pnlMarksGrid");
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The same exchange as in BuildDetails, one level deeper: the column takes the grid's place and
  // then the grid itself. The least height set there still holds, since it belongs to the grid.
  const int index = pnlMarks_->indexOf(grMarks_);
  pnlMarks_->replaceWidget(index, column);
  pnlMarks_->setStretchFactor(index, 1);
  find_ = new FindBar(catalogue_, *grMarks_, run_.Reporter(), column);
  layout->addWidget(find_);
  layout->addWidget(grMarks_, 1);
  grMarks_->show();
  // The rows shown follow the marks and the category.
  connect(&grMarks_->Model(), &TableModel::CursorMoved, find_, &FindBar::Follow);
  connect(&grMarks_->Model(), &QAbstractItemModel::modelReset, find_, &FindBar::Follow);
  if (mapPanel_) connect(mapPanel_, &MapPanel::ViewBoundsChanged, find_, &FindBar::MapMoved);
  find_->SetBoundsSource([this](FindBar::BoundsAnswer answer) {
    if (mapPanel_) {
      mapPanel_->AskViewBounds(std::move(answer));
    } else {
      answer(std::nullopt);
    }
  });
}

void TfrmMain::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar");
  // Fields, not permanent widgets: a message of what a command did takes the whole bar for a
  // while, however long the folder's name is.
  for (const char* name : {"StatusFolder", "StatusCounts", "StatusCategory", "StatusSelected"}) {
    auto* label = new QLabel(bar);
    label->setObjectName(name);
    // The string_view compares the characters; two const char* would compare addresses. Only the
    // folder stretches, so it takes the width the other fields leave.
    bar->addWidget(label, name == std::string_view("StatusFolder") ? 1 : 0);
    statusFields_.push_back(label);
  }
}

void TfrmMain::RememberLayout() {
  // Until this runs SaveLayout does nothing, so a window that never restored its layout cannot
  // overwrite the stored one.
  remembersLayout_ = true;
  if (!main_) settings::RestoreWindowGeometry(*this);
  settings::RestoreSplitter(*this, *pnlMain_);
  // When this splitter's own state cannot be restored, the one under OldMarksSplitterKey is tried;
  // if that is missing too, the byte array is empty and restoreState leaves the sizes as they are.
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
  // Removed only after the splitter is saved under its present key, so RememberLayout finds the
  // state there and no longer needs the fallback.
  settings::Remove(OldMarksSplitterKey());
  grCats_->SaveColumns();
  grMarks_->SaveColumns();
}

QString TfrmMain::OldMarksSplitterKey() const { return objectName() + "/details"; }

void TfrmMain::FindDuplicatesClick() {
  if (!twins_) {
    // Made at the first use and then kept. The dialog hands its changes to this function, so they
    // go through Run like the window's own commands; the grids are synced afterwards even when the
    // change failed.
    twins_ = new TwinsDialog(
        catalogue_,
        [this](const std::function<void()>& change) {
          Run(change);
          grCats_->SyncCurrent();
          grMarks_->SyncCurrent();
          UpdateFeedback();
        },
        this);
  }
  twins_->show();
  twins_->raise();
  twins_->activateWindow();
}

}  // namespace orvenna::app
