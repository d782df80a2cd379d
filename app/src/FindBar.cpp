// The find bar and its list of found marks.
#include "orvenna/app/FindBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "orvenna/app/CodePageText.h"
#include "orvenna/app/DataGrid.h"
#include "orvenna/catalogue/Schema.h"

namespace orvenna::app {
namespace {

// Filters the marks grid by text, kind, visibility, icon and map view, and can list matches from
// all categories. A changed filter goes through Restart to the grid's arranger, Arrange, while the
// list starts in FillResults. Both need the mark index, which is followed or rebuilt in short
// timer slices on the GUI thread; the searches then run over it in worker threads and post their
// rows back to Receive and ReceiveList. Generation counters make late results harmless, and the
// pending and running flags say what still waits for the index or a search.
constexpr int kResultsHeight = 120;
constexpr int kResultsLeastRows = 3;
constexpr int kLeastTextWidth = 12;   // characters of the text that always show
constexpr int kLeastFilterWidth = 6;  // characters of a filter's choice that always show
constexpr int kIndexSliceMs = 4;
constexpr int kIndexStepRows = 2048;

// Gives -1 when no category can be named: the table is closed, empty or not in browse state, or
// the id is null. Arrange compares the result with the last one to notice a change of category.
int64_t CurrentCategory(const catalogue::CatalogueWindow& catalogue) {
  const recordset::TRecordTable& cats = catalogue.CDCats();
  if (!cats.Active() || cats.ViewCount() == 0 || cats.State() != recordset::TableState::Browse) {
    return -1;
  }
  const recordset::Field& id = cats.FieldAt(catalogue::kCategoryId);
  return id.IsNullValue() ? -1 : id.IntegerValue();
}

}  // namespace

FindBar::FindBar(catalogue::CatalogueWindow& catalogue, DataGrid& marksGrid,
                 ErrorReport reportError, QWidget* parent)
    : QWidget(parent), catalogue_(catalogue), grid_(marksGrid), run_(std::move(reportError)) {
  setObjectName("FindBar");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 2);
  column->setSpacing(2);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(tr("F&ind:"), this);
  text_ = new QLineEdit(this);
  text_->setObjectName("FindText");
  text_->setPlaceholderText(tr("name or description"));
  text_->setClearButtonEnabled(true);
  text_->setMinimumWidth(text_->fontMetrics().horizontalAdvance(QString(kLeastTextWidth, u'x')));
  label->setBuddy(text_);
  all_ = new QCheckBox(tr("in all &categories"), this);
  all_->setObjectName("FindAllCategories");
  auto* close = new QToolButton(this);
  close->setObjectName("FindClose");
  close->setText(QString(QChar(0x2715)));
  close->setToolTip(tr("Close the find bar (Esc)"));
  close->setAutoRaise(true);
  count_ = new QLabel(this);
  count_->setObjectName("FindCount");
  row->addWidget(label);
  row->addWidget(text_, 1);
  row->addWidget(count_);
  row->addWidget(all_);
  row->addWidget(close);
  column->addLayout(row);
  results_ = new QTreeWidget(this);
  results_->setObjectName("FindResults");
  results_->setHeaderLabels({tr("Category"), tr("Name")});
  results_->setRootIsDecorated(false);
  results_->setUniformRowHeights(true);
  // Its designed height where the window has room; in a short window it gives way down to a
  // few rows, the marks grid keeping its own.
  results_->setMaximumHeight(kResultsHeight);
  // Header, rows and frame are added up from the font in use. With a header of 24, a font height
  // of 16 and a frame of 1 that is 24 + 3 * 20 + 2 = 86 pixels.
  results_->setMinimumHeight(results_->header()->sizeHint().height() +
                             kResultsLeastRows * (results_->fontMetrics().height() + 4) +
                             2 * results_->frameWidth());
  results_->header()->setStretchLastSection(true);
  results_->hide();
  column->addWidget(results_);

  auto* filters = new QHBoxLayout;
  kind_ = new QComboBox(this);
  kind_->setObjectName("FindKind");
  // Each entry carries its kind value as data, which Filter reads back. The first entry of each of
  // the three lists sets no limit, and Close relies on that when it selects index 0.
  kind_->addItem(tr("every kind"), uint(catalogue::kEveryKind));
  kind_->addItem(tr("points"), uint(catalogue::kKindPoint));
  kind_->addItem(tr("lines"), uint(catalogue::kKindLine));
  kind_->addItem(tr("polygons"), uint(catalogue::kKindPolygon));
  visible_ = new QComboBox(this);
  visible_->setObjectName("FindVisible");
  // Filter goes by position here: 0 sets no condition, 1 asks for visible marks, 2 for hidden
  // ones.
  visible_->addItems({tr("visible or not"), tr("visible"), tr("not visible")});
  icon_ = new QComboBox(this);
  icon_->setObjectName("FindIcon");
  inView_ = new QCheckBox(tr("in the map's &view"), this);
  inView_->setObjectName("FindInMapView");
  inView_->setToolTip(tr("Only the marks in the part of the map the map panel shows"));
  // In a narrow panel the lists give way, their texts cut; the box keeps its words.
  for (QComboBox* box : {kind_, visible_, icon_}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(kLeastFilterWidth);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    filters->addWidget(box, 1);
  }
  inView_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  filters->addWidget(inView_);
  column->addLayout(filters);
  FillIcons();
  hide();

  // The timer fires once per start, so BuildStep has to start it again for every further slice.
  buildTimer_.setSingleShot(true);
  connect(&buildTimer_, &QTimer::timeout, this, &FindBar::BuildStep);
  // The grid may outlive the bar, so the callback checks the pointer first and returns false once
  // the bar is gone.
  grid_.SetArranger([bar = QPointer<FindBar>(this)] {
    if (!bar) return false;
    bar->Arrange();
    return true;
  });
  // The two searches share one index. If it must be built, both just set their pending flags and
  // BuildStep launches them together.
  connect(text_, &QLineEdit::textChanged, this, [this] {
    Restart();
    FillResults();
  });
  connect(kind_, &QComboBox::currentIndexChanged, this, &FindBar::Restart);
  connect(visible_, &QComboBox::currentIndexChanged, this, &FindBar::Restart);
  connect(icon_, &QComboBox::currentIndexChanged, this, &FindBar::Restart);
  connect(inView_, &QCheckBox::toggled, this, [this](bool on) {
    bounds_.reset();
    // Unchecking raises the number too, so an answer that arrives after the box was cleared or
    // checked again is dropped.
    const uint64_t asked = ++boundsAsked_;
    boundsPending_ = on && askBounds_;
    if (!boundsPending_) {
      if (on) inView_->setChecked(false);  // no map to ask
      Restart();
      return;
    }
    UpdateBusy();
    askBounds_(
        [this, guard = QPointer<FindBar>(this), asked](std::optional<catalogue::GeoBounds> b) {
          // The guard has to be tested first, since boundsAsked_ is a member and cannot be read
          // once the bar is destroyed.
          if (!guard || asked != boundsAsked_) return;  // asked again since
          boundsPending_ = false;
          if (!b) {
            // This enters the toggled handler again with the box off, and that call clears the
            // bounds and restarts the search.
            inView_->setChecked(false);  // no map shows
            UpdateBusy();
            return;
          }
          bounds_ = b;
          Restart();
        });
  });
  connect(all_, &QCheckBox::toggled, this, &FindBar::FillResults);
  // Connected after FillResults, so it runs second. The count changes between category and overall
  // at once, without waiting for the list search.
  connect(all_, &QCheckBox::toggled, this, &FindBar::ShowCount);
  connect(close, &QToolButton::clicked, this, &FindBar::Close);
  connect(results_, &QTreeWidget::itemActivated, this, &FindBar::GoTo);
  connect(results_, &QTreeWidget::itemClicked, this, &FindBar::GoTo);
  text_->installEventFilter(this);
}

void FindBar::Open() {
  FillIcons();
  show();
  text_->setFocus(Qt::ShortcutFocusReason);
  text_->selectAll();
}

void FindBar::Close() {
  // Every mark shows again.
  {
    // With signals on, every reset below could start a search of its own. Blocked, they lead to
    // the single Restart further down, but the in-view handler does not run either, so bounds_ is
    // cleared by hand.
    QSignalBlocker quietText(text_), quietKind(kind_), quietVisible(visible_), quietIcon(icon_),
        quietView(inView_);
    text_->clear();
    kind_->setCurrentIndex(0);
    visible_->setCurrentIndex(0);
    icon_->setCurrentIndex(0);
    inView_->setChecked(false);
  }
  bounds_.reset();
  // With the filters empty, Arrange takes its short way and shows all rows without a search.
  Restart();
  FillResults();
  hide();
  grid_.setFocus();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == text_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      Close();
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Down) {
      if (results_->isVisible() && results_->topLevelItemCount() > 0) {
        results_->setFocus();
        // Without a current item the arrow keys and Enter would have no row to start from.
        if (!results_->currentItem()) results_->setCurrentItem(results_->topLevelItem(0));
      } else {
        grid_.setFocus();
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FindBar::MapMoved(catalogue::GeoBounds bounds) {
  // While an answer from the map is still due, moves are skipped, as that answer starts the search
  // itself.
  if (!inView_->isChecked() || boundsPending_) return;  // read when the box is checked
  if (bounds_ && bounds_->west == bounds.west && bounds_->south == bounds.south &&
      bounds_->east == bounds.east && bounds_->north == bounds.north) {
    return;
  }
  bounds_ = bounds;
  // As for an edit: the marks being worked on stay, the cursor with them.
  grid_.Rearrange();
}

catalogue::MarkFilter FindBar::Filter() const {
  catalogue::MarkFilter filter;
  filter.text = ToCodePage(text_->text());
  filter.kinds = static_cast<uint8_t>(kind_->currentData().toUInt());
  // filter.visible stays unset at index 0, index 1 makes it true and index 2 false.
  if (visible_->currentIndex() > 0) filter.visible = visible_->currentIndex() == 1;
  if (icon_->currentIndex() > 0) filter.icon = ToCodePage(icon_->currentText());
  if (inView_->isChecked()) filter.bounds = bounds_;
  return filter;
}

// Refills the open list only when the change log has a different length from the one noted by
// FillResults, so calling this often costs little.
void FindBar::Follow() {
  if (results_->isVisible() && catalogue_.CDMarks().Active() &&
      catalogue_.CDMarks().ChangeLogLength() != foundChanges_) {
    FillResults();
  }
}

void FindBar::Restart() {
  fresh_ = true;
  changesBase_ = catalogue_.CDMarks().Active() ? catalogue_.CDMarks().ChangeLogLength() : 0;
  grid_.Rearrange();
}

void FindBar::Arrange() {
  recordset::TRecordTable& marks = catalogue_.CDMarks();
  TableModel& model = grid_.Model();
  // Raised before the old search is dropped. Assigning an empty jthread asks the worker to stop
  // and waits for it, but batches it has already posted are still in the event queue and are
  // recognised by their old number.
  ++generation_;
  search_ = {};
  gridRunning_ = false;
  received_ = false;
  catalogue::MarkFilter filter = Filter();
  if (!filter.Filters() || !marks.Active()) {
    gridPending_ = false;
    const std::shared_ptr<const std::vector<int>>& order = grid_.Order();
    // A sort order is used only if it has one entry for each row in the view; otherwise the rows
    // are shown in their own order.
    if (order && order->size() == static_cast<size_t>(marks.ViewCount())) {
      model.Arrange(*order);
    } else {
      model.ShowAll();
    }
    matches_ = 0;
    fresh_ = false;
    ShowCount();
    UpdateBusy();
    return;
  }
  // Another category is a fresh search of its own.
  const int64_t category = CurrentCategory(catalogue_);
  if (category != category_) {
    category_ = category;
    fresh_ = true;
    changesBase_ = marks.ChangeLogLength();
  }
  // Set before the index is asked for: if that is not ready, this flag is what makes BuildStep
  // launch the search later. It also keeps UpdateBusy from throwing the builder away.
  gridPending_ = true;
  if (IndexReady()) LaunchGrid();
  UpdateBusy();
}

// Tries the cheapest way first: an index that already fits, then one brought up to date from the
// changes, then a new build. On false the build is under way and the caller must leave its pending
// flag set.
bool FindBar::IndexReady() {
  recordset::TRecordTable& marks = catalogue_.CDMarks();
  if (index_ && index_->MadeOf() == catalogue::MarkIndex::BasisOf(marks)) return true;
  if (index_ && FollowChanges()) return true;
  index_.reset();
  // A builder that still fits the table is kept, so a second search asking for the index does not
  // start the work over.
  if (!builder_ || builder_->Stale(marks)) builder_.emplace(marks);
  buildTimer_.start(0);
  return false;
}

bool FindBar::FollowChanges() {
  // A search under way is made again over the index as it becomes.
  const bool grid = gridRunning_, list = listRunning_;
  if (grid) {
    ++generation_;
    search_ = {};
    gridRunning_ = false;
    received_ = false;
  }
  if (list) {
    ++listGeneration_;
    listSearch_ = {};
    listRunning_ = false;
  }
  // A worker that has posted its last result may not have let go of the index yet. Changing a copy
  // keeps what it reads untouched.
  if (index_.use_count() > 1) index_ = std::make_shared<catalogue::MarkIndex>(*index_);
  if (!index_->Follow(catalogue_.CDMarks())) {
    index_.reset();
    // The searches stopped above go back to waiting, so they are launched once the new index is
    // built.
    gridPending_ = gridPending_ || grid;
    listPending_ = listPending_ || list;
    return false;
  }
  if (grid) LaunchGrid();
  if (list) LaunchList();
  return true;
}

void FindBar::BuildStep() {
  recordset::TRecordTable& marks = catalogue_.CDMarks();
  if (!builder_) return;
  // The table was closed between two slices, so nothing is left to index and the waiting searches
  // are given up.
  if (!marks.Active()) {
    builder_.reset();
    gridPending_ = listPending_ = false;
    UpdateBusy();
    return;
  }
  // Changes to the marks since the last slice can make the work done so far useless, and the build
  // then begins again from the first row.
  if (builder_->Stale(marks)) builder_.emplace(marks);
  // Slices short enough that typing goes on between them.
  QElapsedTimer slice;
  slice.start();
  bool done = false;
  while (!done && slice.elapsed() < kIndexSliceMs) done = builder_->Step(marks, kIndexStepRows);
  // The clock is read between steps of 2048 rows, so a slice may run past its 4 ms by the length
  // of one step. Starting the timer at zero lets waiting events be handled first.
  if (!done) {
    buildTimer_.start(0);
    return;
  }
  index_ = builder_->Take();
  builder_.reset();
  if (gridPending_) LaunchGrid();
  if (listPending_) LaunchList();
  UpdateBusy();
}

void FindBar::LaunchGrid() {
  recordset::TRecordTable& marks = catalogue_.CDMarks();
  gridPending_ = false;
  gridRunning_ = true;
  // Read from the widgets here on the GUI thread and moved into the worker, which must not touch
  // them.
  catalogue::MarkFilter filter = Filter();
  // The marks being worked on stay shown: those changed since the text last changed, and,
  // unless the text changed, the current one.
  const std::vector<recordset::ChangeLogEntry>& log = marks.Stored().changeLog;
  // If the log had 5 entries at the last restart and has 7 now, entries 5 and 6 name the marks to
  // keep. A negative base counts as 0.
  for (size_t i = static_cast<size_t>(std::max(changesBase_, 0)); i < log.size(); ++i) {
    filter.keep.push_back(log[i].record);
  }
  // RowNumber counts from 1 and RowAt from 0. The range check covers a table with no current row.
  const int current = marks.RowNumber() - 1;
  if (!fresh_ && current >= 0 && current < marks.ViewCount()) {
    filter.keep.push_back(marks.RowAt(current).recordNumber);
  }
  std::sort(filter.keep.begin(), filter.keep.end());
  // Sharing ownership keeps this order alive for the worker even if the grid takes a new one
  // meanwhile.
  std::shared_ptr<const std::vector<int>> order = grid_.Order();
  if (order && order->size() != static_cast<size_t>(marks.ViewCount())) order.reset();
  const uint64_t generation = generation_;
  search_ = std::jthread([this, generation, filter = std::move(filter), order,
                          first = marks.ViewStart(), count = marks.ViewCount(),
                          index = std::shared_ptr<const catalogue::MarkIndex>(index_)](
                             std::stop_token stop) {
    const auto post = [&](std::vector<int> rows, bool done) {
      // The queued call runs Receive on the bar's own thread, so the model is never touched from
      // the worker.
      QMetaObject::invokeMethod(
          this,
          [this, generation, rows = std::move(rows), done]() mutable {
            Receive(generation, std::move(rows), done);
          },
          Qt::QueuedConnection);
    };
    const std::span<const int> rows = order ? std::span<const int>(*order) : std::span<const int>();
    // Batches are posted as they are found. The closing empty one follows only if FilterMarks
    // returns true, and Receive takes it as the end of the search.
    if (catalogue::FilterMarks(*index, filter, first, count, rows, stop,
                               [&](std::vector<int> batch) { post(std::move(batch), false); })) {
      post({}, true);
    }
  });
}

void FindBar::Receive(uint64_t generation, std::vector<int> rows, bool done) {
  if (generation != generation_) return;  // a search dropped since
  TableModel& model = grid_.Model();
  // The first batch replaces the rows shown and later ones are added to them. A search that finds
  // nothing still sends its closing batch, and that is what empties the grid.
  if (!received_) {
    received_ = true;
    model.Arrange(std::move(rows));
    if (fresh_) {
      // What a command acts on is what is shown: hidden marks leave the selection.
      catalogue_.MarksSelection().ClearSelection();
      emit grid_.SelectionChanged();
    }
  } else {
    model.AppendArranged(rows);
  }
  matches_ = model.ShownCount();
  // Only a fresh search moves the cursor, to the first row shown, and only if the current mark is
  // not among the rows so far.
  if (fresh_ && model.CurrentRow() < 0 && model.ShownCount() > 0) {
    run_([&] { model.MoveCursorTo(0); });
  }
  // Once a current row is found, later batches must leave both the cursor and the selection alone.
  if (fresh_ && model.CurrentRow() >= 0) fresh_ = false;
  ShowCount();
  grid_.SyncCurrent();
  if (!done) return;
  fresh_ = false;
  gridRunning_ = false;
  UpdateBusy();
  const int row = model.CurrentRow();
  if (row >= 0 && grid_.currentIndex().isValid()) {
    grid_.scrollTo(model.index(row, grid_.currentIndex().column()));
  }
  // The list search may still be running; then ReceiveList is the one to emit this, so listeners
  // hear it after both are through.
  if (!Searching()) emit SearchFinished();
}

void FindBar::UpdateBusy() {
  // Callers must set their pending flags before coming here, or a build they have just started
  // would be dropped.
  if (!gridPending_ && !listPending_ && builder_) {
    // Nobody waits for the index any more.
    buildTimer_.stop();
    builder_.reset();
  }
  const bool busy = gridPending_ || listPending_ || gridRunning_ || listRunning_ || boundsPending_;
  if (busy == searching_) return;
  searching_ = busy;
  if (busy) {
    grid_.viewport()->setCursor(Qt::BusyCursor);
    setCursor(Qt::BusyCursor);
  } else {
    grid_.viewport()->unsetCursor();
    unsetCursor();
  }
}

void FindBar::FillIcons() {
  const QString chosen = icon_->currentIndex() > 0 ? icon_->currentText() : QString();
  // Emptying and refilling the box changes its index several times, and each change would
  // otherwise restart the search.
  QSignalBlocker quiet(icon_);
  icon_->clear();
  icon_->addItem(tr("any icon"));
  const catalogue::IconList& icons = catalogue_.Icons();
  for (int i = 0; i < icons.Count(); ++i) icon_->addItem(FromCodePage(icons.At(i).name));
  // findText gives -1 for an icon that is no longer in the catalogue, and the line below turns
  // that into the first entry.
  const int again = chosen.isEmpty() ? 0 : icon_->findText(chosen);
  icon_->setCurrentIndex(std::max(again, 0));
}

void FindBar::FillResults() {
  const bool show = all_->isChecked() && !text_->text().isEmpty();
  results_->setVisible(show);
  // Any list search under way is dropped first, whether the list is about to be hidden or filled
  // again.
  ++listGeneration_;
  listSearch_ = {};
  listRunning_ = false;
  if (!show) {
    results_->clear();
    found_.clear();
    foundCount_ = 0;
    listPending_ = false;
    UpdateBusy();
    return;
  }
  // The log length is noted when the search starts, so an edit made while it runs is noticed by
  // Follow.
  foundChanges_ = catalogue_.CDMarks().Active() ? catalogue_.CDMarks().ChangeLogLength() : -1;
  listPending_ = true;
  if (IndexReady()) LaunchList();
  UpdateBusy();
}

void FindBar::LaunchList() {
  listPending_ = false;
  listRunning_ = true;
  catalogue::MarkFilter filter = Filter();
  const uint64_t generation = listGeneration_;
  listSearch_ = std::jthread(
      [this, generation, filter = std::move(filter),
       index = std::shared_ptr<const catalogue::MarkIndex>(index_)](std::stop_token stop) {
        std::vector<int> positions;
        const auto collect = [&](std::vector<int> batch) {
          positions.insert(positions.end(), batch.begin(), batch.end());
        };
        // The whole index is searched, not just the view of one category, and the positions are
        // collected and posted once. A search that is stopped posts nothing.
        if (!catalogue::FilterMarks(*index, filter, 0, index->Count(), {}, stop, collect)) return;
        QMetaObject::invokeMethod(
            this,
            [this, generation, positions = std::move(positions)] {
              ReceiveList(generation, positions);
            },
            Qt::QueuedConnection);
      });
}

void FindBar::ReceiveList(uint64_t generation, const std::vector<int>& positions) {
  if (generation != listGeneration_) return;
  listRunning_ = false;
  recordset::TRecordTable& marks = catalogue_.CDMarks();
  const recordset::TRecordTable& cats = catalogue_.CDCats();
  // The positions mean something only in an index made from the marks as they are now, so after a
  // change the search is run again.
  if (!index_ || catalogue::MarkIndex::BasisOf(marks) != index_->MadeOf()) {
    FillResults();  // the marks changed meanwhile
    return;
  }
  // Each category's stretch of the found marks; the categories in their view's order, a
  // second category of the same id showing the same marks once.
  std::map<int64_t, std::pair<size_t, size_t>> stretches;
  // This counts on the matches of one category lying next to each other. Categories 3, 3, 7 give
  // the stretches 3 to [0, 2) and 7 to [2, 3), each end being one past its last position.
  for (size_t i = 0; i < positions.size();) {
    const int64_t category = index_->At(positions[i]).category;
    size_t end = i;
    while (end < positions.size() && index_->At(positions[end]).category == category) ++end;
    stretches.emplace(category, std::pair(i, end));
    i = end;
  }
  found_.clear();
  foundCount_ = 0;
  const recordset::Field& name = marks.FieldAt(catalogue::kMarkName);
  const std::vector<recordset::StoredRecord>& records = marks.Stored().records;
  if (cats.Active()) {
    const recordset::Field& catId = cats.FieldAt(catalogue::kCategoryId);
    const recordset::Field& catName = cats.FieldAt(catalogue::kCategoryName);
    for (int c = 0; c < cats.ViewCount(); ++c) {
      const recordset::RowRef row = cats.RowAt(c);
      if (catId.IsNullIn(row)) continue;
      const auto it = stretches.find(catId.IntegerIn(row));
      if (it == stretches.end()) continue;
      const auto [from, to] = it->second;
      // The full stretch is counted although the loop below stops at kMostListed, so the count can
      // be higher than the number of rows listed.
      foundCount_ += static_cast<int>(to - from);
      const std::string category = catName.TextIn(row);
      for (size_t i = from; i < to && found_.size() < kMostListed; ++i) {
        const int32_t record = index_->At(positions[i]).record;
        // Record numbers start at 1, so record 1 has its values at index 0 of the stored records.
        const recordset::RowRef mark{0, record, &records[static_cast<size_t>(record) - 1].values};
        found_.push_back({it->first > INT32_MAX ? 0 : static_cast<int32_t>(it->first), category,
                          name.TextIn(mark), record});
      }
      // Removing the stretch is what keeps a second category with the same id from listing and
      // counting these marks again.
      stretches.erase(it);
    }
  }
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(found_.size()));
  for (size_t i = 0; i < found_.size(); ++i) {
    auto* item =
        new QTreeWidgetItem({FromCodePage(found_[i].category), FromCodePage(found_[i].name)});
    // The item keeps its position in found_, which GoTo uses to find the mark. The list and found_
    // must therefore always be refilled together.
    item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
    items.append(item);
  }
  results_->clear();
  results_->addTopLevelItems(items);
  results_->resizeColumnToContents(0);
  ShowCount();
  UpdateBusy();
  if (!Searching()) emit SearchFinished();
}

void FindBar::ShowCount() {
  // With no filter set the label is left blank rather than showing a number.
  if (!Filter().Filters()) {
    count_->clear();
    return;
  }
  // In the category, or in all of them as the box beside says.
  const int n = all_->isChecked() && !text_->text().isEmpty() ? foundCount_ : matches_;
  count_->setText(tr("%n found", nullptr, n));
}

void FindBar::GoTo(QTreeWidgetItem* item) {
  if (!item) return;
  const auto index = static_cast<size_t>(item->data(0, Qt::UserRole).toULongLong());
  // Guards against an item whose position no longer lies within found_.
  if (index >= found_.size()) return;
  // An edit still open in the grid is committed before the cursor leaves its mark.
  grid_.CommitEditor();
  run_([&] { catalogue::GoToFoundMark(catalogue_, found_[index]); });
  grid_.SyncCurrent();
  const int row = grid_.Model().CurrentRow();
  // The row is negative if the grid has no current mark to show, and there is then nothing to
  // scroll to.
  if (row >= 0) grid_.scrollTo(grid_.Model().index(row, grid_.currentIndex().column()));
}

}  // namespace orvenna::app
