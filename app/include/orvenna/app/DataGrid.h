// The data-aware grid that edits one table through its cursor.
#pragma once

#include <QPersistentModelIndex>
#include <QTableView>
#include <QTimer>
#include <functional>

#include "orvenna/app/CommandRunner.h"
#include "orvenna/app/Dialogs.h"
#include "orvenna/app/TableModel.h"

namespace orvenna::app {

// A data-aware grid on one table: the grid's current row is the table's cursor, typing edits
// the current record, moving to another row posts, Esc cancels, Insert inserts, Down on the
// last row appends, Delete or Ctrl+Delete deletes after a confirmation, a click or Space on a
// check box toggles it. With a selection list it keeps the selected rows there: click selects
// one, Ctrl+click toggles, Shift+click selects a range, Shift+Up/Down extends.
class DataGrid : public QTableView {
  Q_OBJECT

 public:
  DataGrid(recordset::TDataSource& source, recordset::TBookmarkList* selection,
           UserDialogs& dialogs, ErrorReport reportError, QWidget* parent = nullptr);

  TableModel& Model() const { return *model_; }
  recordset::TRecordTable& Table() const { return model_->Table(); }
  recordset::TBookmarkList* Selection() const { return selection_; }
  // The column of the named field.
  int ColumnOf(const std::string& fieldName) const;
  // The widths of the shown columns in the settings, by the grid's object name and the
  // columns' fields; restoring keeps a width that was never saved.
  void SaveColumns() const;
  void RestoreColumns();
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
  // Writes the open cell editor's text into the current record and closes the editor.
  void CommitEditor();
  // Puts the grid's current cell on the table's cursor.
  void SyncCurrent();
  // Asks and deletes the selected rows, or the current one (Ctrl+Delete), or runs the
  // command set for deleting.
  void DeleteRows();
  // Replaces what Delete does on this grid.
  void SetDeleteCommand(std::function<void()> command) { deleteCommand_ = std::move(command); }
  // Selects every row the grid shows, the cursor staying where it is.
  void SelectAllRows();

 signals:
  void DblClick();
  // The selection list changed (it sends no table event).
  void SelectionChanged();

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  void SelectOnly();
  // Selects the shown rows from `from` to `to` (grid rows, either order); the cursor ends on `to`.
  void SelectRange(int from, int to);
  // Flips a boolean cell of the current row and posts it.
  void ToggleCheckCell(const QModelIndex& index);
  bool IsCheckCell(const QModelIndex& index) const;

  TableModel* model_;
  recordset::TBookmarkList* selection_;
  UserDialogs& dialogs_;
  CommandRunner run_;
  bool syncing_ = false;
  // A plain press on a selected row selects it alone on release, unless a drag took over.
  bool selectOnRelease_ = false;
  QPersistentModelIndex editOnRelease_;
  QPersistentModelIndex pendingEdit_;
  QTimer editDelay_;
  std::function<void()> deleteCommand_;
  int rangeAnchor_ = -1;  // the row a Shift+click range starts from
};

}  // namespace orvenna::app
