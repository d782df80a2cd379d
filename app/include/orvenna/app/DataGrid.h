// The data-aware grid that edits one table through its cursor.
#pragma once

#include <QPersistentModelIndex>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "orvenna/app/CommandRunner.h"
#include "orvenna/app/Dialogs.h"
#include "orvenna/app/TableModel.h"

namespace orvenna::app {

// A data-aware grid on one table: the grid's current row is the table's cursor, typing edits
// the current record, moving to another row posts, Esc cancels, Insert inserts, Down on the
// last row appends, Delete or Ctrl+Delete deletes after a confirmation, a click or Space on a
// check box toggles it. With a selection list it keeps the selected rows there: click selects
// one, Ctrl+click toggles, Shift+click selects a range, Shift+Up/Down extends. A click on a
// column's title (or Ctrl+Alt+S on its cell) sorts the grid by it, a second the other way, a
// third shows the catalogue's own order again; the table keeps its order.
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

  // Views of more rows than this are sorted off the window's thread.
  static constexpr int kInlineSortRows = 50000;
  // What a click on the column's title does: ascending, descending, the catalogue's order.
  void ClickTitle(int column);
  // The column sorted by; -1 for the catalogue's own order.
  int SortColumn() const { return sortColumn_; }
  bool SortDescending() const { return descending_; }
  // A sort runs off the window's thread.
  bool Sorting() const { return sorting_; }
  // The view's rows in the grid's order; null for the view's own order.
  const std::shared_ptr<const std::vector<int>>& Order() const { return order_; }
  // Replaces how the grid shows its rows in its order (a filter shows only some); an arranger
  // that returns false leaves it to the grid.
  void SetArranger(std::function<bool()> arrange) { arranger_ = std::move(arrange); }
  // Shows the rows in the grid's order, through the arranger when there is one.
  void Rearrange();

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
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SelectOnly();
  // Selects the shown rows from `from` to `to` (grid rows, either order); the cursor ends on `to`.
  void SelectRange(int from, int to);
  // Flips a boolean cell of the current row and posts it.
  void ToggleCheckCell(const QModelIndex& index);
  bool IsCheckCell(const QModelIndex& index) const;
  // Sorts the view by the grid's column again (the view changed, or the column did).
  void Sort();
  void ShowSortIndicator();
  void ScrollToCurrent();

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
  int sortColumn_ = -1;
  bool descending_ = false;
  bool sorting_ = false;
  uint64_t sortGeneration_ = 0;
  std::shared_ptr<const std::vector<int>> order_;
  std::function<bool()> arranger_;
  QPoint titlePress_{-1, -1};
  std::jthread sorter_;  // last: stopped and joined before the rest goes
};

}  // namespace orvenna::app
