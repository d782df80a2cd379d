// The data-aware grid: keys, editing and the cursor.
#include "orvenna/app/DataGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <algorithm>

#include "orvenna/app/Settings.h"
#include "orvenna/catalogue/MarkView.h"

namespace orvenna::app {

using recordset::TableState;

// Shows a record table in a table view and keeps two cursors in step: the table's own record and
// the view's current cell. A move by the user reaches the table through the model's MoveCursorTo;
// a move of the table comes back by the model's signals to SyncCurrent, and syncing_ stops that
// from echoing. Sorting and finding only change which rows the model shows and in what order.
// Cursor moves go through run_, which is built on the error report given here, and typed text is
// committed before an action leaves its row.
DataGrid::DataGrid(recordset::TDataSource& source, recordset::TBookmarkList* selection,
                   UserDialogs& dialogs, ErrorReport reportError, QWidget* parent)
    : QTableView(parent),
      model_(new TableModel(source, selection, this)),
      selection_(selection),
      dialogs_(dialogs),
      run_(std::move(reportError)) {
  model_->SetErrorHandler(run_.Reporter());
  setModel(model_);
  // The grid paints its own highlight: the current cell and the selection list's rows.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  setFrameShape(QFrame::NoFrame);
  setTabKeyNavigation(true);
  setWordWrap(false);
  horizontalHeader()->setSectionsMovable(true);
  // A title click selects no column: it would make the top row current. It sorts instead
  // (the header's own clicks stay off).
  horizontalHeader()->setSectionsClickable(false);
  // The header's mouse events arrive at its viewport, so the filter must sit there and not on the
  // header.
  horizontalHeader()->viewport()->installEventFilter(this);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setMinimumSectionSize(8);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  verticalHeader()->setMinimumWidth(12);
  // One width for the row indicator, on a row or on none: the columns never shift.
  QStyleOptionHeader indicator;
  indicator.initFrom(verticalHeader());
  indicator.orientation = Qt::Vertical;
  indicator.text = QStringLiteral("\u25B6");
  verticalHeader()->setFixedWidth(std::max(
      verticalHeader()->minimumWidth(),
      style()
          ->sizeFromContents(QStyle::CT_HeaderSection, &indicator, QSize(), verticalHeader())
          .width()));
  editDelay_.setSingleShot(true);
  connect(&editDelay_, &QTimer::timeout, this, [this] {
    // The cursor may have moved or the row gone while the timer ran; the editor opens only if the
    // clicked cell is still the current one.
    if (pendingEdit_.isValid() && pendingEdit_ == currentIndex()) edit(pendingEdit_);
  });
  connect(model_, &TableModel::CursorMoved, this, &DataGrid::SyncCurrent);
  connect(model_, &QAbstractItemModel::modelReset, this, &DataGrid::SyncCurrent);
  connect(model_, &TableModel::ArrangementBroken, this, [this] {
    // A sorted grid needs a new order for the changed rows; an unsorted one only has its
    // arrangement applied again.
    if (sortColumn_ >= 0) {
      Sort();
    } else {
      Rearrange();
    }
  });
}

// Recognises a click on a column title from its press and release. It only watches: the events
// still go on to the header, which moves and resizes columns.
bool DataGrid::eventFilter(QObject* watched, QEvent* event) {
  QHeaderView* header = horizontalHeader();
  if (watched == header->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    if (mouse->button() != Qt::LeftButton) return false;
    if (event->type() == QEvent::MouseButtonPress) {
      titlePress_ = at;
      return false;
    }
    const int column = header->logicalIndexAt(at);
    // A click, not a drag of the column or of its edge.
    const int margin = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header) + 2;
    const int left = header->sectionViewportPosition(column);
    const bool click = titlePress_.x() >= 0 &&
                       (at - titlePress_).manhattanLength() < QApplication::startDragDistance() &&
                       header->logicalIndexAt(titlePress_) == column;
    // Forgets the press, so that a release without a new one is no click.
    titlePress_ = {-1, -1};
    if (column >= 0 && click && at.x() > left + margin &&
        at.x() < left + header->sectionSize(column) - margin) {
      ClickTitle(column);
    }
  }
  return QTableView::eventFilter(watched, event);
}

// Repeated clicks on one title go from ascending to descending to unsorted; another title starts
// at ascending again.
void DataGrid::ClickTitle(int column) {
  if (column < 0 || column >= model_->columnCount()) return;
  CommitEditor();
  if (column != sortColumn_) {
    sortColumn_ = column;
    descending_ = false;
  } else if (!descending_) {
    descending_ = true;
  } else {
    sortColumn_ = -1;
    descending_ = false;
  }
  ShowSortIndicator();
  Sort();
}

void DataGrid::ShowSortIndicator() {
  horizontalHeader()->setSortIndicatorShown(sortColumn_ >= 0);
  horizontalHeader()->setSortIndicator(sortColumn_,
                                       descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Computes the row order for the chosen column, at once for a short table and on a worker thread
// for a long one. Rearrange puts it on show; until the worker is done the old arrangement stays.
void DataGrid::Sort() {
  sorter_ = {};  // a sort running for an older view or column is not wanted
  // A finished worker may already have queued its result, which stopping the thread cannot take
  // back. The number lets that late result be recognised and dropped.
  const uint64_t generation = ++sortGeneration_;
  if (sorting_) viewport()->unsetCursor();
  sorting_ = false;
  recordset::TRecordTable& table = Table();
  if (sortColumn_ < 0 || !table.Active()) {
    order_.reset();
    Rearrange();
    return;
  }
  // The keys are taken out of the table on this thread; the worker sorts them alone and never
  // touches the table.
  catalogue::SortKeys keys = catalogue::TakeSortKeys(table, static_cast<size_t>(sortColumn_));
  if (static_cast<int>(keys.keys.size()) <= kInlineSortRows) {
    order_ = std::make_shared<const std::vector<int>>(catalogue::SortedRows(keys, descending_));
    Rearrange();
    return;
  }
  sorting_ = true;
  viewport()->setCursor(Qt::BusyCursor);
  sorter_ = std::jthread(
      [this, keys = std::move(keys), descending = descending_, generation](std::stop_token stop) {
        auto rows =
            std::make_shared<const std::vector<int>>(catalogue::SortedRows(keys, descending, stop));
        if (stop.stop_requested()) return;
        // Queued, so that the grid's members and widgets are touched on its own thread only. With
        // the grid as context, the call is dropped if the grid is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, rows, version = keys.version, generation] {
              if (generation != sortGeneration_) return;  // another sort since
              sorting_ = false;
              viewport()->unsetCursor();
              // The order holds row numbers of the view the keys came from; for a newer view they
              // could point at other records.
              if (version != Table().CurrentViewVersion()) {
                Sort();  // the view changed meanwhile
                return;
              }
              order_ = rows;
              Rearrange();
            },
            Qt::QueuedConnection);
      });
}

// The arranger, if set, goes first, and returning true means it arranged the rows itself.
// Otherwise the stored order applies, but only if it fits: an order of 500 rows for a view of 501
// is passed over, and all rows are shown.
void DataGrid::Rearrange() {
  if (!arranger_ || !arranger_()) {
    if (order_ && order_->size() == static_cast<size_t>(Table().ViewCount())) {
      model_->Arrange(*order_);
    } else {
      model_->ShowAll();
    }
  }
  ScrollToCurrent();
}

void DataGrid::ScrollToCurrent() {
  SyncCurrent();
  const int row = model_->CurrentRow();
  if (row >= 0 && currentIndex().isValid()) scrollTo(model_->index(row, currentIndex().column()));
}

int DataGrid::ColumnOf(const std::string& fieldName) const {
  for (int c = 0; c < model_->columnCount(); ++c) {
    if (model_->FieldOf(c).FieldName() == fieldName) return c;
  }
  return -1;
}

void DataGrid::SaveColumns() const {
  for (int c = 0; c < model_->columnCount(); ++c) {
    // A hidden column reports a width of 0, which must not replace its stored one.
    if (!isColumnHidden(c)) {
      settings::SetColumnWidth(objectName(), model_->FieldOf(c).FieldName(), columnWidth(c));
    }
  }
}

void DataGrid::RestoreColumns() {
  for (int c = 0; c < model_->columnCount(); ++c) {
    const int width = settings::ColumnWidth(objectName(), model_->FieldOf(c).FieldName());
    // A width of 0 or less means none to restore, and the column keeps its present one.
    if (!isColumnHidden(c) && width > 0) setColumnWidth(c, width);
  }
}

// Writes the open cell editor's text to the model and closes it; does nothing if no editor has the
// focus. The data must be committed before closing, as the closing hands nothing over.
void DataGrid::CommitEditor() {
  if (state() != QAbstractItemView::EditingState) return;
  QWidget* editor = QApplication::focusWidget();
  if (!editor || !isAncestorOf(editor)) return;
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Brings the view's current cell to the table's record, keeping the column where it can. If the
// record is not among the shown rows, the cell stays and the grid is only repainted.
void DataGrid::SyncCurrent() {
  const int row = model_->CurrentRow();
  if (row < 0 || row >= model_->rowCount()) {
    viewport()->update();
    return;
  }
  int column = currentIndex().isValid() ? currentIndex().column() : -1;
  // A new row starts where typing goes: not on a read-only column.
  const bool inserting = Table().State() == TableState::Insert;
  if (column < 0 || isColumnHidden(column) || (inserting && model_->FieldOf(column).ReadOnly())) {
    column = -1;
    int shown = -1;
    // Goes by the order on screen, since columns can be moved. The first writable column wins,
    // then the first visible one, then 0: with two read-only columns before a writable one, the
    // third is taken.
    for (int visual = 0; visual < horizontalHeader()->count() && column < 0; ++visual) {
      const int logical = horizontalHeader()->logicalIndex(visual);
      if (isColumnHidden(logical)) continue;
      if (shown < 0) shown = logical;
      if (!model_->FieldOf(logical).ReadOnly()) column = logical;
    }
    if (column < 0) column = std::max(shown, 0);
  }
  if (currentIndex().row() != row || currentIndex().column() != column) {
    // Without the flag, currentChanged would take this for a move by the user and send it back to
    // the table.
    syncing_ = true;
    selectionModel()->setCurrentIndex(model_->index(row, column), QItemSelectionModel::NoUpdate);
    syncing_ = false;
  }
  viewport()->update();
}

// Carries the view's own moves, such as arrow keys, over to the table.
void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  viewport()->update();
  if (syncing_ || !current.isValid() || current.row() == model_->CurrentRow()) return;
  run_([&] { model_->MoveCursorTo(current.row()); });
  // If the table refused to leave its record, this puts the current cell back on the table's row.
  SyncCurrent();
}

void DataGrid::SelectOnly() {
  if (!selection_) return;
  selection_->ClearSelection();
  selection_->SetCurrentSelected(true);
  viewport()->update();
  emit SelectionChanged();
}

// Selects both ends and all rows between, in either direction: from 5 to 3 it visits 5, 4 and 3.
// The cursor has to walk, because the selection list marks the current record only. Rows selected
// before stay so; the caller clears them if needed.
void DataGrid::SelectRange(int from, int to) {
  if (!selection_) return;
  run_([&] {
    const int step = from <= to ? 1 : -1;
    for (int row = from;; row += step) {
      model_->MoveCursorTo(row);
      selection_->SetCurrentSelected(true);
      if (row == to) break;
    }
    model_->MoveCursorTo(to);
  });
  SyncCurrent();
  emit SelectionChanged();
}

void DataGrid::SelectAllRows() {
  if (!selection_ || !Table().Active() || model_->rowCount() == 0) return;
  CommitEditor();
  const int current = std::max(model_->CurrentRow(), 0);
  // The walk over the rows scrolls; the rows stay where the user sees them.
  const int top = verticalScrollBar()->value();
  const int left = horizontalScrollBar()->value();
  {
    // Stays in force over the walk and the move back, and ends with the block, before the grid is
    // synced.
    recordset::LinksSuspension held(Table());
    SelectRange(0, model_->rowCount() - 1);
    run_([&] { model_->MoveCursorTo(current); });
  }
  SyncCurrent();
  model_->Refresh();
  verticalScrollBar()->setValue(top);
  horizontalScrollBar()->setValue(left);
}

bool DataGrid::IsCheckCell(const QModelIndex& index) const {
  return index.isValid() && !model_->FieldOf(index.column()).ReadOnly() &&
         std::string_view(model_->FieldOf(index.column()).KindName()) == "Boolean";
}

// Flips the value and posts it in one go. The cursor must move first, as the field reads and
// writes the current record.
void DataGrid::ToggleCheckCell(const QModelIndex& index) {
  run_([&] {
    recordset::TRecordTable& table = Table();
    model_->MoveCursorTo(index.row());
    recordset::Field& field = model_->FieldOf(index.column());
    // A record already being edited or inserted takes the value as it is; only a browsed one must
    // be opened.
    if (table.State() == TableState::Browse) table.EditRecord();
    field.SetBooleanValue(!field.BooleanValue());
    table.PostRecord();
  });
  SyncCurrent();
}

void DataGrid::DeleteRows() {
  // A delete command set from outside replaces all that follows, the question included.
  if (deleteCommand_) {
    deleteCommand_();
    SyncCurrent();
    return;
  }
  recordset::TRecordTable& table = Table();
  // An inserted row not yet posted can be dropped even when the view counts no records.
  if (!table.Active() || (table.ViewCount() == 0 && table.State() != TableState::Insert)) return;
  const int selected = selection_ ? selection_->SelectedCount() : 0;
  // A row that a find hides is not acted on.
  if (selected == 0 && model_->CurrentRow() < 0) return;
  // One selected row gets the question for a single record; from two on, the one for the
  // selection.
  if (!dialogs_.ConfirmDelete(selected >= 2 ? kDeleteSelectedQuestion : kDeleteRecordQuestion)) {
    return;
  }
  run_([&] {
    if (selected > 0) {
      selection_->DeleteSelected();
    } else {
      table.DeleteRecord();
    }
  });
  SyncCurrent();
  emit SelectionChanged();
}

void DataGrid::keyPressEvent(QKeyEvent* event) {
  recordset::TRecordTable& table = Table();
  // Keys of the numeric pad then count like the others.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  if (key == Qt::Key_Delete && (mods == Qt::ControlModifier || mods == Qt::NoModifier)) {
    CommitEditor();
    DeleteRows();
    return;
  }
  if (!table.Active()) {
    QTableView::keyPressEvent(event);
    return;
  }
  // The keyboard's title click, on the current cell's column.
  if (key == Qt::Key_S && mods == (Qt::ControlModifier | Qt::AltModifier)) {
    if (currentIndex().isValid()) ClickTitle(currentIndex().column());
    return;
  }
  if (key == Qt::Key_Insert && mods == Qt::NoModifier) {
    CommitEditor();
    run_([&] {
      // Completes a pending edit first, as it may throw and no row is then inserted. The model
      // learns the new row's place before the table makes it.
      table.CompletePendingEdit();
      model_->SetInsertRow(std::max(model_->CurrentRow(), 0));
      table.InsertRecord();
    });
    return;
  }
  if (key == Qt::Key_Space && mods == Qt::NoModifier && IsCheckCell(currentIndex())) {
    ToggleCheckCell(currentIndex());
    return;
  }
  if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
    run_([&] { table.CancelRecord(); });
    return;
  }
  // Down on the last row appends a record. With no rows and no current one the test holds too, as
  // -1 equals 0 - 1, so Down starts the first record. A row being inserted does not start another.
  if (key == Qt::Key_Down && !(mods & Qt::ShiftModifier) && table.State() != TableState::Insert &&
      model_->CurrentRow() == model_->rowCount() - 1) {
    CommitEditor();
    run_([&] {
      table.CompletePendingEdit();
      model_->SetInsertRow(model_->ShownCount());
      table.AppendRecord();
    });
    if (selection_) selection_->ClearSelection();
    return;
  }
  const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
                        key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End;
  if (!selection_ || !vertical) {
    QTableView::keyPressEvent(event);
    return;
  }
  const bool extend = (mods & Qt::ShiftModifier) && (key == Qt::Key_Up || key == Qt::Key_Down);
  if (extend) {
    CommitEditor();
    // Marks the row being left, moves without Shift so the base class makes a plain step, then
    // marks the row reached.
    run_([&] { selection_->SetCurrentSelected(true); });
    QKeyEvent plain(event->type(), key, mods & ~Qt::ShiftModifier, event->text());
    QTableView::keyPressEvent(&plain);
    run_([&] { selection_->SetCurrentSelected(true); });
    viewport()->update();
    emit SelectionChanged();
    return;
  }
  const int before = model_->CurrentRow();
  QTableView::keyPressEvent(event);
  // Compared after the move: a key that led nowhere, at the first row or after a refused move,
  // leaves the selection as it was.
  if (model_->CurrentRow() != before) {
    rangeAnchor_ = -1;
    selection_->ClearSelection();
    viewport()->update();
    emit SelectionChanged();
  }
}

// Handles right and left clicks in full itself and passes on only other buttons and left clicks
// beside the cells. The row's move comes first, and the selection follows only if the table really
// reached the clicked row.
void DataGrid::mousePressEvent(QMouseEvent* event) {
  selectOnRelease_ = false;
  // The editor's text belongs to the row being left.
  CommitEditor();
  const QModelIndex index = indexAt(event->position().toPoint());
  if (event->button() == Qt::RightButton && index.isValid()) {
    // The context menu acts on the row clicked: it becomes current, and the selection when
    // it is not part of it.
    if (index.row() != model_->CurrentRow()) {
      run_([&] { model_->MoveCursorTo(index.row()); });
      SyncCurrent();
    }
    if (selection_ && model_->CurrentRow() == index.row() && !selection_->CurrentSelected()) {
      rangeAnchor_ = index.row();
      SelectOnly();
    }
    return;
  }
  if (event->button() != Qt::LeftButton || !index.isValid()) {
    if (event->button() != Qt::RightButton) QTableView::mousePressEvent(event);
    return;
  }
  // Noted before the cursor moves: only a click on a cell that was already current may open its
  // editor.
  const bool wasCurrent = index == currentIndex();
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (selection_ && (mods & Qt::ShiftModifier)) {
    const int anchor = rangeAnchor_ >= 0 && rangeAnchor_ < model_->rowCount()
                           ? rangeAnchor_
                           : std::max(model_->CurrentRow(), 0);
    // With Ctrl held as well, the range is added to what is selected.
    if (!(mods & Qt::ControlModifier)) run_([&] { selection_->ClearSelection(); });
    SelectRange(anchor, index.row());
    // The anchor stays for the next Shift click: from row 4, a click on 7 selects 4 to 7, and one
    // on 2 then selects 2 to 4.
    rangeAnchor_ = anchor;
    viewport()->update();
    return;
  }
  if (IsCheckCell(index) && mods == Qt::NoModifier) {
    ToggleCheckCell(index);
    // After posting, the record may stand in another row or the move may have been refused; the
    // cell becomes current only if its row is.
    if (model_->CurrentRow() == index.row()) {
      syncing_ = true;
      selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
      syncing_ = false;
    }
    rangeAnchor_ = index.row();
    SelectOnly();
    return;
  }
  if (index.row() != model_->CurrentRow()) {
    run_([&] { model_->MoveCursorTo(index.row()); });
    SyncCurrent();
  }
  if (model_->CurrentRow() == index.row() && currentIndex().column() != index.column()) {
    syncing_ = true;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    syncing_ = false;
  }
  if (selection_ && model_->CurrentRow() == index.row()) {
    rangeAnchor_ = index.row();
    if (mods & Qt::ControlModifier) {
      run_([&] { selection_->SetCurrentSelected(!selection_->CurrentSelected()); });
      emit SelectionChanged();
    } else if (selection_->CurrentSelected() && selection_->SelectedCount() > 1) {
      // A press inside a selection of several rows leaves it whole; only the release narrows it to
      // the clicked row.
      selectOnRelease_ = true;
    } else {
      SelectOnly();
    }
  }
  viewport()->update();
  editOnRelease_ =
      wasCurrent && mods == Qt::NoModifier ? QPersistentModelIndex(index) : QPersistentModelIndex();
}

void DataGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (selectOnRelease_) SelectOnly();
  selectOnRelease_ = false;
  // A click on the current cell opens its editor, unless it turns out to start a double click.
  if (editOnRelease_.isValid() && indexAt(event->position().toPoint()) == editOnRelease_) {
    pendingEdit_ = editOnRelease_;
    // Waits out the double-click time; mouseDoubleClickEvent stops the timer if a second click
    // comes.
    editDelay_.start(QApplication::doubleClickInterval());
  }
  editOnRelease_ = QPersistentModelIndex();
  QTableView::mouseReleaseEvent(event);
}

void DataGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  editDelay_.stop();
  if (event->button() == Qt::LeftButton) {
    emit DblClick();
    return;
  }
  QTableView::mouseDoubleClickEvent(event);
}

void DataGrid::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  // An inserted row left unchanged goes when the focus leaves the grid (not for its editor).
  const QWidget* focus = QApplication::focusWidget();
  // No focus widget at all counts as having left the grid.
  if (model_->UnchangedInsert() && (!focus || !isAncestorOf(focus))) {
    run_([&] { Table().CancelRecord(); });
  }
}

void DataGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTableView::closeEditor(editor, hint);
  // Esc in the cell editor drops the whole pending edit of the row.
  if (hint == QAbstractItemDelegate::RevertModelCache) {
    run_([&] { Table().CancelRecord(); });
    return;
  }
  // A refused value: back to its row, its text in the editor again to be put right.
  if (std::optional<TableModel::Rejected> rejected = model_->TakeRejected()) {
    // Runs once the closing is over, since a new editor cannot well open within it. The row may be
    // gone by then, hence the check of the index.
    QTimer::singleShot(0, this, [this, index = rejected->index, text = rejected->text] {
      if (!index.isValid()) return;
      run_([&] { model_->MoveCursorTo(index.row()); });
      SyncCurrent();
      syncing_ = true;
      selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
      syncing_ = false;
      edit(index);
      if (auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
          line && isAncestorOf(line)) {
        // The editor opens with the stored value, so the refused text is put in its place.
        line->setText(text);
      }
    });
  }
}

}  // namespace orvenna::app
