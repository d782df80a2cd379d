// The editor window's keyboard, status bar and the commands that came with them.

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>
#include <functional>

#include "orvenna/app/DataGrid.h"
#include "orvenna/app/DetailsPane.h"
#include "orvenna/app/FindBar.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/catalogue/Schema.h"

namespace orvenna::app {
namespace {

constexpr int kStatusMessageTime = 8000;  // ms
constexpr int kMarksGridHeight = 230;     // of the designed window, over the details
constexpr int kMarksGridLeastRows = 5;
// The least widths of the grids: the categories' names, the marks' names and scales.
constexpr int kCatsMinWidth = 160;
constexpr int kMarksMinWidth = 300;

int LiveRecords(const recordset::TRecordTable& table) {
  if (!table.Active()) return 0;
  int live = 0;
  for (const recordset::StoredRecord& r : table.Stored().records) live += r.Live() ? 1 : 0;
  return live;
}

// One and many are separate sources: the English stays as it was and each language gives
// its own plural forms.
QString Counted(int n, const char* one, const char* many) {
  return TfrmMain::tr(n == 1 ? one : many, nullptr, n);
}

}  // namespace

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
    auto* action = menuBar()->findChild<QAction*>(c.name);
    if (!action) continue;
    action->setText(tr(c.caption));
    action->setShortcut(c.key);
  }
  for (const char* name : {"Save1", "Reindex1"}) {
    if (auto* action = menuBar()->findChild<QAction*>(name)) projectCommands_.push_back(action);
  }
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

namespace {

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

void TfrmMain::KeepDetailsWhole() {
  if (pnlMarks_->count() != 2) return;
  const QList<int> sizes = pnlMarks_->sizes();
  const int total = sizes[0] + sizes[1];
  const int whole = details_->sizeHint().height();
  // Where the window has room for both, the details keep their rows whole; in a shorter one
  // the splitter is the user's to move, the grid keeping its least rows.
  if (total - whole < pnlMarks_->widget(0)->minimumSizeHint().height() || sizes[1] >= whole) {
    return;
  }
  pnlMarks_->setSizes({total - whole, whole});
}

void TfrmMain::BuildDetails() {
  pnlMarks_ = new ResizedSplitter(Qt::Vertical, [this] { KeepDetailsWhole(); });
  pnlMarks_->setObjectName("pnlMarks");
  pnlMarks_->setChildrenCollapsible(false);
  pnlMarks_->setMinimumWidth(kMarksMinWidth);
  grCats_->setMinimumWidth(kCatsMinWidth);
  const int index = pnlMain_->indexOf(grMarks_);
  pnlMain_->replaceWidget(index, pnlMarks_);
  pnlMain_->setStretchFactor(index, 1);  // the marks take what the window gains or loses
  details_ = new DetailsPane(catalogue_, dialogs_, run_.Reporter(), pnlMarks_);
  pnlMarks_->addWidget(grMarks_);
  pnlMarks_->addWidget(details_);
  grMarks_->show();
  pnlMarks_->setStretchFactor(0, 1);
  pnlMarks_->setStretchFactor(1, 0);
  // The grid takes what the window gains or loses; the details keep their rows whole.
  pnlMarks_->setSizes({kMarksGridHeight, details_->sizeHint().height()});
  connect(pnlMarks_, &QSplitter::splitterMoved, this, &TfrmMain::KeepDetailsWhole);
  // However short the window, the grid shows a few marks whole.
  const int rows = kMarksGridLeastRows * grMarks_->verticalHeader()->defaultSectionSize();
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
}

void TfrmMain::FindClick() { find_->Open(); }

void TfrmMain::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar");
  // Fields, not permanent widgets: a message of what a command did takes the whole bar for a
  // while, however long the folder's name is.
  for (const char* name : {"StatusFolder", "StatusCounts", "StatusCategory", "StatusSelected"}) {
    auto* label = new QLabel(bar);
    label->setObjectName(name);
    bar->addWidget(label, name == std::string_view("StatusFolder") ? 1 : 0);
    statusFields_.push_back(label);
  }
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
  setWindowModified(catalogue_.HasChanges());
  for (QAction* action : projectCommands_) action->setEnabled(open);
  undo1_->setEnabled(open && catalogue_.History().CanUndo());
  redo1_->setEnabled(open && catalogue_.History().CanRedo());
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
  statusFields_[2]->setText(tr("%1 in category").arg(marks.ViewCount()));
  statusFields_[3]->setText(tr("%1 selected").arg(catalogue_.MarksSelection().SelectedCount()));
}

void TfrmMain::ShowStatusMessage(const QString& message) {
  statusBar()->showMessage(message, kStatusMessageTime);
}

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
  UpdateFeedback();
}

void TfrmMain::DeleteCategoryClick() {
  recordset::TRecordTable& cats = catalogue_.CDCats();
  if (!cats.Active() || (cats.ViewCount() == 0 && cats.State() != recordset::TableState::Insert)) {
    return;
  }
  const int marks =
      cats.State() == recordset::TableState::Insert ? 0 : catalogue_.CDMarks().ViewCount();
  const std::string question =
      marks == 0 ? std::string(kDeleteRecordQuestion)
                 : Counted(marks, QT_TR_N_NOOP("Delete the category and its %n mark?"),
                           QT_TR_N_NOOP("Delete the category and its %n marks?"))
                       .toStdString();
  if (!dialogs_.ConfirmDelete(question)) return;
  Run([&] {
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
