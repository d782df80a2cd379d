// The Qt model of one table.
#include "orvenna/app/TableModel.h"

#include <algorithm>

#include "orvenna/app/CodePageText.h"

namespace orvenna::app {

using recordset::TableState;

TableModel::TableModel(recordset::TDataSource& source, const recordset::TBookmarkList* selection,
                       QObject* parent)
    : QAbstractTableModel(parent), source_(source), selection_(selection) {
  source_.Attach(this);
  rows_ = CountRows();
}

TableModel::~TableModel() { source_.Detach(this); }

bool TableModel::Inserting() const { return Table().State() == TableState::Insert; }

int TableModel::InsertRow() const { return std::clamp(insertRow_, 0, Table().ViewCount()); }

int TableModel::CountRows() const { return Table().ViewCount() + (Inserting() ? 1 : 0); }

int TableModel::ViewIndex(int row) const {
  if (!Inserting()) return row;
  const int insertRow = InsertRow();
  if (row == insertRow) return -1;
  return row > insertRow ? row - 1 : row;
}

int TableModel::CurrentRow() const {
  if (Inserting()) return InsertRow();
  return Table().RowNumber() - 1;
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
        if (ShowsEditBuffer(index.row())) return FromCodePage(field.TextValue());
        if (view < 0) return {};
        return FromCodePage(field.TextIn(Table().RowAt(view)));
      }
      case RowNumberRole:
        return view < 0 ? -1 : view + 1;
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

void TableModel::MoveCursorTo(int row) {
  recordset::TRecordTable& table = Table();
  if (!table.Active() || row == CurrentRow()) return;
  const int view = ViewIndex(row);
  const int record = view >= 0 ? table.RowAt(view).recordNumber : 0;
  table.CompletePendingEdit();
  // Posting may have moved rows: find the record again.
  int target = view;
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
  table.MoveRows(target - (table.RowNumber() - 1));
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid()) return false;
  try {
    MoveCursorTo(index.row());
    recordset::TRecordTable& table = Table();
    if (table.State() == TableState::Browse) table.EditRecord();
    FieldOf(index.column()).SetTextValue(ToCodePage(value.toString()));
    return true;
  } catch (const std::exception& e) {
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
  if (!Inserting()) {
    insertWritten_ = false;
  } else if (event == recordset::LinkEvent::RecordChanged) {
    insertWritten_ = true;
  }
  Refresh();
  emit CursorMoved();
}

}  // namespace orvenna::app
