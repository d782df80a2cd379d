// The Qt model of one table.
#include "orvenna/app/TableModel.h"

#include <algorithm>
#include <unordered_map>

#include "orvenna/app/CodePageText.h"

namespace orvenna::app {

using recordset::TableState;

// Shows a record table to Qt's views, either in the table's own order or as an arrangement of
// chosen rows, with one extra grid row while a record is being inserted. ViewIndex() and
// GridRowOf() translate between grid rows and the table's view indexes. An arrangement is kept as
// view indexes, their inverse and record numbers, the last to find the rows again after the view
// changes. The table reports through OnLinkEvent(), which rebuilds or refreshes. rows_ is the
// count last told to the views and may lag behind the table. The source must outlive the model,
// which detaches on destruction.
TableModel::TableModel(recordset::TDataSource& source, const recordset::TBookmarkList* selection,
                       QObject* parent)
    : QAbstractTableModel(parent), source_(source), selection_(selection) {
  source_.Attach(this);
  rows_ = CountRows();
}

TableModel::~TableModel() { source_.Detach(this); }

bool TableModel::Inserting() const { return Table().State() == TableState::Insert; }

int TableModel::ShownCount() const {
  return arranged_ ? static_cast<int>(shown_.size()) : Table().ViewCount();
}

// The remembered place may lie beyond the rows now shown: 7 with 5 rows gives 5, just after the
// last.
int TableModel::InsertRow() const { return std::clamp(insertRow_, 0, ShownCount()); }

int TableModel::CountRows() const { return ShownCount() + (Inserting() ? 1 : 0); }

// With shown_ {4, 1, 7} and the insert row at 1, grid rows 0 to 3 give 4, -1, 1 and 7. Without an
// arrangement the row is returned unchecked.
int TableModel::ViewIndex(int row) const {
  if (Inserting()) {
    const int insertRow = InsertRow();
    if (row == insertRow) return -1;
    if (row > insertRow) --row;
  }
  if (!arranged_) return row;
  return row >= 0 && row < static_cast<int>(shown_.size()) ? shown_[static_cast<size_t>(row)] : -1;
}

// The inverse of ViewIndex(): in that example view 7 is at place 2 and moves to grid row 3. A view
// that is not shown gives -1.
int TableModel::GridRowOf(int view) const {
  if (view < 0) return -1;
  int row = view;
  if (arranged_) {
    if (view >= static_cast<int>(gridRows_.size())) return -1;
    row = gridRows_[static_cast<size_t>(view)];
    if (row < 0) return -1;
  }
  return Inserting() && row >= InsertRow() ? row + 1 : row;
}

// RowNumber() counts from 1; anything lower ends as -1, no row.
int TableModel::CurrentRow() const {
  if (Inserting()) return InsertRow();
  return GridRowOf(Table().RowNumber() - 1);
}

// Must run inside a model reset, as it replaces the rows without telling the views. With 6 view
// rows, {4, 1, 9} loses the 9 and gridRows_ becomes {-1, 1, -1, -1, 0, -1}.
void TableModel::SetArrangement(std::vector<int> rows) {
  const recordset::TRecordTable& table = Table();
  arranged_ = true;
  version_ = table.CurrentViewVersion();
  const int n = table.Active() ? table.ViewCount() : 0;
  std::erase_if(rows, [n](int view) { return view < 0 || view >= n; });
  shown_ = std::move(rows);
  gridRows_.assign(static_cast<size_t>(n), -1);
  records_.resize(shown_.size());
  for (size_t i = 0; i < shown_.size(); ++i) {
    const int view = shown_[i];
    gridRows_[static_cast<size_t>(view)] = static_cast<int>(i);
    records_[i] = table.RowAt(view).recordNumber;
  }
}

void TableModel::Arrange(std::vector<int> rows) {
  beginResetModel();
  SetArrangement(std::move(rows));
  rows_ = CountRows();
  endResetModel();
}

void TableModel::AppendArranged(std::span<const int> rows) {
  if (rows.empty()) return;
  // While inserting, the extra row would shift the new places, so everything is reset. Without an
  // arrangement, the given rows become the whole of it.
  if (!arranged_ || Inserting()) {
    std::vector<int> all = arranged_ ? shown_ : std::vector<int>{};
    all.insert(all.end(), rows.begin(), rows.end());
    Arrange(std::move(all));
    return;
  }
  const int first = static_cast<int>(shown_.size());
  // Qt must be told the exact range before anything changes, so the valid rows are counted first.
  // The test must stay the same as in the loop below, or the announced and the added rows would
  // differ.
  const auto n = static_cast<int>(std::count_if(rows.begin(), rows.end(), [this](int v) {
    return v >= 0 && v < static_cast<int>(gridRows_.size());
  }));
  if (n == 0) return;
  beginInsertRows({}, first, first + n - 1);
  for (const int view : rows) {
    if (view < 0 || view >= static_cast<int>(gridRows_.size())) continue;
    gridRows_[static_cast<size_t>(view)] = static_cast<int>(shown_.size());
    shown_.push_back(view);
    records_.push_back(Table().RowAt(view).recordNumber);
  }
  rows_ = CountRows();
  endInsertRows();
}

void TableModel::ShowAll() {
  if (!arranged_) return;
  beginResetModel();
  arranged_ = false;
  shown_.clear();
  gridRows_.clear();
  records_.clear();
  rows_ = CountRows();
  endResetModel();
}

// Rebuilds the arrangement from record numbers, as view indexes no longer hold. Records {12, 30,
// 7} with 30 gone and the view now 7, 12 give rows {1, 0}. The caller does the reset.
void TableModel::FollowRecords() {
  const recordset::TRecordTable& table = Table();
  if (!table.Active()) {
    arranged_ = false;
    return;
  }
  std::unordered_map<int32_t, int> views;
  const int n = table.ViewCount();
  views.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) views.emplace(table.RowAt(i).recordNumber, i);
  std::vector<int> rows;
  rows.reserve(shown_.size() + 1);
  for (const int32_t record : records_) {
    if (const auto it = views.find(record); it != views.end()) rows.push_back(it->second);
  }
  // What the user just made or moved to stays in sight.
  const int current = table.RowNumber() - 1;
  if (current >= 0 && std::find(rows.begin(), rows.end(), current) == rows.end()) {
    rows.push_back(current);
  }
  // This also takes over the new view version, so the next event does not find the arrangement
  // broken again.
  SetArrangement(std::move(rows));
}

bool TableModel::ShowsEditBuffer(int row) const {
  const TableState state = Table().State();
  return (state == TableState::Insert || state == TableState::Edit) && row == CurrentRow();
}

int TableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Table().FieldTotal());
}

recordset::Field& TableModel::FieldOf(int column) const {
  return Table().FieldAt(static_cast<size_t>(column));
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_) return {};
  try {
    const int view = ViewIndex(index.row());
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole: {
        const recordset::Field& field = FieldOf(index.column());
        // Asked before the view index is tested: the insert row has index -1 but does have text to
        // show.
        if (ShowsEditBuffer(index.row())) return FromCodePage(field.TextValue());
        if (view < 0) return {};
        return FromCodePage(field.TextIn(Table().RowAt(view)));
      }
      case RowNumberRole:
        // The tint alternates down the grid, however it is arranged.
        if (view < 0) return -1;
        // The insert row is not counted: with it at 2, grid row 4 is number 4 and grid row 1 is
        // number 2.
        return arranged_ ? index.row() - (Inserting() && index.row() > InsertRow() ? 1 : 0) + 1
                         : view + 1;
      case SelectedRole:
        return selection_ && view >= 0 && selection_->Selected(Table().BookmarkAt(view));
      case FieldNameRole:
        return QString::fromStdString(FieldOf(index.column()).FieldName());
      case MaxLengthRole: {
        const recordset::Field& field = FieldOf(index.column());
        return std::string_view(field.KindName()) == "String" ? field.Size() : 0;
      }
      default:
        return {};
    }
  } catch (const std::exception&) {
    // Painting cannot report; the next table event repaints.
    return {};
  }
}

// Staying on the current row leaves a pending edit open; moving to another completes it first.
// Errors from that pass to the caller.
void TableModel::MoveCursorTo(int row) {
  recordset::TRecordTable& table = Table();
  if (!table.Active() || row == CurrentRow()) return;
  const int view = ViewIndex(row);
  const int record = view >= 0 ? table.RowAt(view).recordNumber : 0;
  table.CompletePendingEdit();
  // Posting may have moved rows: find the record again.
  int target = view;
  // If view 3 held record 40 and posting moved it to 5, the search finds 5. A record that has left
  // the view ends the move.
  if (record != 0 && (target >= table.ViewCount() || table.RowAt(target).recordNumber != record)) {
    target = -1;
    for (int i = 0; i < table.ViewCount(); ++i) {
      if (table.RowAt(i).recordNumber == record) {
        target = i;
        break;
      }
    }
  }
  if (target < 0 || target >= table.ViewCount()) return;
  if (table.RowNumber() < 1) table.MoveFirst();
  // The move is relative: from row number 3 to view 5 it is 5 - (3 - 1) = 3 rows.
  table.MoveRows(target - (table.RowNumber() - 1));
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid()) return false;
  try {
    MoveCursorTo(index.row());
    recordset::TRecordTable& table = Table();
    // Only a table at rest is put into editing; an edit or insert under way goes on with its
    // buffer.
    if (table.State() == TableState::Browse) table.EditRecord();
    FieldOf(index.column()).SetTextValue(ToCodePage(value.toString()));
    return true;
  } catch (const std::exception& e) {
    // The refused text is kept before the handler runs, so it is already there when the error is
    // reported.
    rejected_ = Rejected{index, value.toString()};
    if (onError_) onError_(e);
    return false;
  }
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (!FieldOf(index.column()).ReadOnly()) flags |= Qt::ItemIsEditable;
  return flags;
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::ToolTipRole && orientation == Qt::Horizontal && section >= 0 &&
      section < columnCount()) {
    return QString::fromStdString(FieldOf(section).FieldName());  // the title uncut
  }
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) {
    if (section < 0 || section >= columnCount()) return {};
    return QString::fromStdString(FieldOf(section).FieldName());
  }
  // The row indicator: the current row, and whether it is being edited or inserted.
  if (section != CurrentRow()) return QString();
  switch (Table().State()) {
    case TableState::Edit:
      return QStringLiteral("I");
    case TableState::Insert:
      return QStringLiteral("*");
    default:
      return QStringLiteral("\u25B6");
  }
}

// A changed count does not tell which rows came or went, so the model is reset. With the same
// count only the contents are announced, which lets the views keep their selection and scroll
// place.
void TableModel::Refresh() {
  const int rows = CountRows();
  if (rows != rows_) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
  } else if (rows_ > 0) {
    emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
  }
}

void TableModel::OnLinkEvent(recordset::LinkEvent event) {
  // The flag turns true once a record change is reported during an insert, and false at the first
  // event outside one.
  if (!Inserting()) {
    insertWritten_ = false;
  } else if (event == recordset::LinkEvent::RecordChanged) {
    insertWritten_ = true;
  }
  // Noted before FollowRecords(), which brings version_ up to date. The signals come last, when
  // the rows are consistent again and a receiver may call back into the model.
  const bool broken = arranged_ && Table().CurrentViewVersion() != version_;
  if (broken) {
    beginResetModel();
    FollowRecords();
    rows_ = CountRows();
    endResetModel();
  } else {
    Refresh();
  }
  emit CursorMoved();
  if (broken) emit ArrangementBroken();
}

}  // namespace orvenna::app
