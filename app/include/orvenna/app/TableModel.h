// The Qt model of one table, as a grid shows it.
#pragma once

#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "orvenna/recordset/Table.h"

namespace orvenna::app {

// A grid's view of one table: every read goes to the table's view through RowAt (the cursor
// never moves for painting), the row being edited or inserted shows the edit buffer, and the
// table's link events drive the model's signals, so nothing is cached that could go stale.
// While a record is being inserted the model shows one extra row for it. The grid may show the
// view's rows in another order, or only some of them (Arrange); the table is not touched.
class TableModel : public QAbstractTableModel, private recordset::DataLink {
  Q_OBJECT

 public:
  enum Role {
    RowNumberRole = Qt::UserRole + 1,  // the row's RowNumber; -1 for the row being inserted
    SelectedRole,                      // the row is in the selection list
    FieldNameRole,                     // the column's field name
    MaxLengthRole,                     // the longest text the column's field takes; 0: any
  };

  // selection may be null (a grid without multiple row selection).
  TableModel(recordset::TDataSource& source, const recordset::TBookmarkList* selection,
             QObject* parent = nullptr);
  ~TableModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  recordset::TRecordTable& Table() const { return *source_.Table(); }
  recordset::Field& FieldOf(int column) const;

  // The grid row of the table's cursor; -1 when the view has no current record.
  int CurrentRow() const;
  // Where the row of the next insert is shown: the current row for Insert, the end for
  // Append. Set before starting the insert.
  void SetInsertRow(int row) { insertRow_ = row; }
  // A record is being inserted and none of its fields was written.
  bool UnchangedInsert() const { return Inserting() && !insertWritten_; }
  // Completes a pending edit, then moves the cursor to the record shown on that grid row.
  void MoveCursorTo(int row);

  // The view index shown on a grid row; -1 for the row being inserted.
  int ViewIndex(int row) const;
  // The grid row that shows a view index; -1 when it is not shown.
  int GridRowOf(int view) const;

  // The grid shows these view rows, in this order, until the view changes under them.
  void Arrange(std::vector<int> rows);
  // Rows found later, shown after the others.
  void AppendArranged(std::span<const int> rows);
  // The grid shows the view as it is.
  void ShowAll();
  bool Arranged() const { return arranged_; }
  // The rows shown, without the row being inserted.
  int ShownCount() const;

  // Failures of setData, which Qt's editors cannot receive.
  void SetErrorHandler(std::function<void(const std::exception&)> handler) {
    onError_ = std::move(handler);
  }

  // The cell and text of the last edit that the table refused, once.
  struct Rejected {
    QPersistentModelIndex index;
    QString text;
  };
  std::optional<Rejected> TakeRejected() { return std::exchange(rejected_, std::nullopt); }

  // Repaints every row from the table (also after a selection change, which sends no event).
  void Refresh();

 signals:
  // The table changed or its cursor moved: the grid follows the cursor.
  void CursorMoved();
  // The view's rows moved or changed under the arrangement: it shows the marks it showed
  // that are still there, and the current one, until it is arranged again.
  void ArrangementBroken();

 private:
  void OnLinkEvent(recordset::LinkEvent event) override;
  int CountRows() const;
  bool Inserting() const;
  int InsertRow() const;
  bool ShowsEditBuffer(int row) const;
  void SetArrangement(std::vector<int> rows);
  // After a change that moved the view's rows: the same records where they are now.
  void FollowRecords();

  recordset::TDataSource& source_;
  const recordset::TBookmarkList* selection_;
  std::function<void(const std::exception&)> onError_;
  std::optional<Rejected> rejected_;
  int rows_ = 0;
  int insertRow_ = 0;
  bool insertWritten_ = false;
  bool arranged_ = false;
  std::vector<int> shown_;        // grid row -> view index
  std::vector<int> gridRows_;     // view index -> grid row, -1 for none
  std::vector<int32_t> records_;  // the record shown on each grid row, when arranged
  recordset::TRecordTable::ViewVersion version_;  // what the arrangement was made on
};

}  // namespace orvenna::app
