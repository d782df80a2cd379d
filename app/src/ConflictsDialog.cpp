// The dialog that picks, conflict by conflict, what a merge keeps.
#include "orvenna/app/ConflictsDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "orvenna/app/BusyCursor.h"
#include "orvenna/app/Dialogs.h"

namespace orvenna::app {
namespace {

// Shows one table row per merge conflict, with the record, the field, both values and a box to
// choose the side to keep. AskConflictSides runs the dialog and writes the choices back into the
// caller's conflicts, matching them by position, so table rows and conflicts must keep the same
// order. The choice column is the last of five, after the text columns 0 to 3.
constexpr int kChoiceColumn = 4;

// A missing value can mean two things: the side deleted the record, or the field is merely empty.
// The caller knows which from the conflict's kind.
QString Value(const std::optional<std::string>& value, bool deleted) {
  if (!value) return deleted ? ConflictsDialog::tr("(deleted)") : ConflictsDialog::tr("(empty)");
  return QString::fromStdString(*value);
}

}  // namespace

ConflictsDialog::ConflictsDialog(const std::vector<catalogue::MergeConflict>& conflicts,
                                 QWidget* parent)
    : QDialog(parent) {
  setObjectName("ConflictsDialog");
  setWindowTitle(tr("Merge Conflicts"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(
      tr("This window and the other program changed these values both. Choose which to keep:"),
      this);
  text->setWordWrap(true);
  layout->addWidget(text);
  table_ = new QTableWidget(static_cast<int>(conflicts.size()), 5, this);
  table_->setObjectName("ConflictsTable");
  table_->setHorizontalHeaderLabels(
      {tr("Record"), tr("Field"), tr("This window"), tr("The files"), tr("Keep")});
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  for (int i = 0; i < table_->rowCount(); ++i) {
    const catalogue::MergeConflict& c = conflicts[static_cast<size_t>(i)];
    const QString record = (c.table == "category" ? tr("category %1") : tr("mark %1")).arg(c.id);
    // At most one side can be the deleted one, as a conflict has a single kind.
    const bool oursDeleted = c.kind == catalogue::ConflictKind::DeletedOurs;
    const bool theirsDeleted = c.kind == catalogue::ConflictKind::DeletedTheirs;
    // When one side deleted the record the conflict concerns the whole of it, so the text stands
    // in brackets after "the record" instead of alone as a field name.
    const QString field = c.kind == catalogue::ConflictKind::Field
                              ? QString::fromStdString(c.field)
                              : tr("the record (%1)").arg(QString::fromStdString(c.field));
    const QString cells[] = {record, field, Value(c.ours, oursDeleted),
                             Value(c.theirs, theirsDeleted)};
    for (int column = 0; column < 4; ++column) {
      table_->setItem(i, column, new QTableWidgetItem(cells[column]));
    }
    // The row number in the object name tells the boxes apart.
    auto* choice = new QComboBox(table_);
    choice->setObjectName("ConflictChoice" + QString::number(i));
    choice->addItem(tr("This window's"));
    choice->addItem(tr("The files'"));
    // Index 0 is this window's side and 1 the files' side; Sides reads the boxes by the same
    // numbers, so the order of the two items must not change.
    choice->setCurrentIndex(c.chosen == catalogue::MergeSide::Theirs ? 1 : 0);
    table_->setCellWidget(i, kChoiceColumn, choice);
  }
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(table_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(640, 320);
}

// The cast is unchecked: it holds because the constructor puts a combo box in this column of every
// row. The index must be that of an existing row.
QComboBox& ConflictsDialog::Choice(int i) const {
  return *static_cast<QComboBox*>(table_->cellWidget(i, kChoiceColumn));
}

std::vector<catalogue::MergeSide> ConflictsDialog::Sides() const {
  std::vector<catalogue::MergeSide> sides;
  for (int i = 0; i < table_->rowCount(); ++i) {
    sides.push_back(Choice(i).currentIndex() == 1 ? catalogue::MergeSide::Theirs
                                                  : catalogue::MergeSide::Ours);
  }
  return sides;
}

bool QtDialogs::AskConflictSides(std::vector<catalogue::MergeConflict>& conflicts) {
  // Lives until the function returns, so the pointer is the normal one while the dialog waits,
  // even if a merge under way shows a busy one.
  const NormalCursor pointer;
  ConflictsDialog dialog(conflicts, QApplication::activeWindow());
  // On Cancel the conflicts stay as they were, and false tells the caller that nothing was chosen.
  if (dialog.exec() != QDialog::Accepted) return false;
  const std::vector<catalogue::MergeSide> sides = dialog.Sides();
  for (size_t i = 0; i < conflicts.size(); ++i) conflicts[i].chosen = sides[i];
  return true;
}

}  // namespace orvenna::app
