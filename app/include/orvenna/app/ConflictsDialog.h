// The dialog that picks, conflict by conflict, what a merge keeps.
#pragma once

#include <QDialog>
#include <vector>

#include "orvenna/catalogue/Merge.h"

class QComboBox;
class QTableWidget;

namespace orvenna::app {

// The conflicts of a merge, one row each: the record, the field, this window's value and the
// files' value, and which of them stays.
class ConflictsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ConflictsDialog(const std::vector<catalogue::MergeConflict>& conflicts,
                           QWidget* parent = nullptr);

  QTableWidget& Table() const { return *table_; }
  // The side chooser of conflict i.
  QComboBox& Choice(int i) const;
  // The side chosen for each conflict, in order.
  std::vector<catalogue::MergeSide> Sides() const;

 private:
  QTableWidget* table_ = nullptr;
};

}  // namespace orvenna::app
