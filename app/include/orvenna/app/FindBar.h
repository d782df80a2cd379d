// The find bar over the marks grid.
#pragma once

#include <QWidget>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "orvenna/app/CommandRunner.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Find.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvenna::app {

class DataGrid;

// The find bar over the marks grid: its text shows only the current category's marks whose
// name or description holds it (letters in any case), and "in all categories" lists the
// matches of every category, a click going to one. Beside the text, how many marks match. Commands
// on the grid act on the marks shown; closing the bar shows every mark again, the cursor staying on
// its mark.
class FindBar : public QWidget {
  Q_OBJECT

 public:
  FindBar(catalogue::CatalogueWindow& catalogue, DataGrid& marksGrid, ErrorReport reportError,
          QWidget* parent = nullptr);

  // Shows the bar with its text selected and the focus in it.
  void Open();
  // Empties and hides the bar; the focus goes to the grid.
  void Close();
  // The marks shown follow the text again when the marks or the category changed.
  void Follow();

  QLineEdit& Text() const { return *text_; }
  QCheckBox& AllCategories() const { return *all_; }
  QTreeWidget& Results() const { return *results_; }
  QLabel& Count() const { return *count_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What the shown rows were computed from.
  struct Basis {
    int64_t category = -1;  // the current category's id; -1: none
    int rows = -1, changes = -1;
    uint32_t order = 0;
    friend bool operator==(const Basis&, const Basis&) = default;
  };
  Basis Current() const;
  // Hides the rows that do not match; with moveCursor, a cursor on such a row goes to the
  // first match.
  void Apply(bool moveCursor);
  void FillResults();
  void ShowCount();
  void GoTo(QTreeWidgetItem* item);

  catalogue::CatalogueWindow& catalogue_;
  DataGrid& grid_;
  CommandRunner run_;
  QLineEdit* text_ = nullptr;
  QCheckBox* all_ = nullptr;
  QTreeWidget* results_ = nullptr;
  QLabel* count_ = nullptr;
  int matches_ = 0;  // in the current category
  std::vector<catalogue::FoundMark> found_;
  Basis basis_;
  bool filtered_ = false;  // some rows are hidden
  // The record numbers of the marks shown since the text or the category last changed.
  std::unordered_set<int32_t> kept_;
};

}  // namespace orvenna::app
