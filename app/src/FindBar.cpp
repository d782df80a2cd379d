// The find bar and its list of found marks.
#include "orvenna/app/FindBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "orvenna/app/CodePageText.h"
#include "orvenna/app/DataGrid.h"
#include "orvenna/catalogue/Schema.h"

namespace orvenna::app {
namespace {

constexpr int kResultsHeight = 120;
constexpr int kResultsLeastRows = 3;
constexpr int kLeastTextWidth = 12;  // characters of the text that always show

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
  results_->setMinimumHeight(results_->header()->sizeHint().height() +
                             kResultsLeastRows * (results_->fontMetrics().height() + 4) +
                             2 * results_->frameWidth());
  results_->header()->setStretchLastSection(true);
  results_->hide();
  column->addWidget(results_);
  hide();

  connect(text_, &QLineEdit::textChanged, this, [this] {
    Apply(true);
    FillResults();
  });
  connect(all_, &QCheckBox::toggled, this, &FindBar::FillResults);
  connect(all_, &QCheckBox::toggled, this, &FindBar::ShowCount);
  connect(close, &QToolButton::clicked, this, &FindBar::Close);
  connect(results_, &QTreeWidget::itemActivated, this, &FindBar::GoTo);
  connect(results_, &QTreeWidget::itemClicked, this, &FindBar::GoTo);
  text_->installEventFilter(this);
}

void FindBar::Open() {
  show();
  text_->setFocus(Qt::ShortcutFocusReason);
  text_->selectAll();
}

void FindBar::Close() {
  text_->clear();  // shows every mark again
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
        if (!results_->currentItem()) results_->setCurrentItem(results_->topLevelItem(0));
      } else {
        grid_.setFocus();
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

FindBar::Basis FindBar::Current() const {
  const recordset::TRecordTable& cats = catalogue_.CDCats();
  const recordset::TRecordTable& marks = catalogue_.CDMarks();
  Basis basis;
  if (!marks.Active()) return basis;
  if (cats.Active() && cats.ViewCount() > 0 && cats.State() == recordset::TableState::Browse) {
    const recordset::Field& id = cats.FieldAt(catalogue::kCategoryId);
    basis.category = id.IsNullValue() ? -1 : id.IntegerValue();
  }
  basis.rows = marks.ViewCount();
  basis.changes = marks.ChangeLogLength();
  basis.order = marks.OrderIdentity();
  return basis;
}

void FindBar::Follow() {
  if (!filtered_ && text_->text().isEmpty()) return;
  const Basis now = Current();
  if (now == basis_) return;
  const bool changed = now.changes != basis_.changes;
  // Another category: its cursor goes to a match; the same marks changed: the row being
  // worked on stays shown.
  Apply(now.category != basis_.category);
  if (changed && results_->isVisible()) FillResults();
}

void FindBar::Apply(bool moveCursor) {
  recordset::TRecordTable& marks = catalogue_.CDMarks();
  TableModel& model = grid_.Model();
  const Basis previous = basis_;
  basis_ = Current();
  const std::string text = ToCodePage(text_->text());
  if (!marks.Active() || model.rowCount() != marks.ViewCount()) {
    // Nothing to filter, or a row being inserted: every row shows.
    if (filtered_) {
      for (int row = 0; row < model.rowCount(); ++row) grid_.setRowHidden(row, false);
      filtered_ = false;
    }
    return;
  }
  const int current = model.CurrentRow();
  if (text.empty()) {
    for (int row = 0; row < model.rowCount(); ++row) grid_.setRowHidden(row, false);
    filtered_ = false;
  } else {
    if (moveCursor) {
      kept_.clear();
    } else {
      // Marks the user changed since stay shown, so that an edit does not hide its mark.
      const std::vector<recordset::ChangeLogEntry>& log = marks.Stored().changeLog;
      for (size_t i = static_cast<size_t>(std::max(previous.changes, 0)); i < log.size(); ++i) {
        kept_.insert(log[i].record);
      }
    }
    std::vector<bool> shown(static_cast<size_t>(marks.ViewCount()), false);
    const std::vector<int> matching = catalogue::MatchingMarkRows(marks, text);
    matches_ = static_cast<int>(matching.size());
    for (int row : matching) shown[static_cast<size_t>(row)] = true;
    int first = -1;
    for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
      auto&& show = shown[static_cast<size_t>(row)];
      const int32_t record = marks.RowAt(row).recordNumber;
      if (!moveCursor && (row == current || kept_.contains(record))) show = true;
      if (show) kept_.insert(record);
      grid_.setRowHidden(row, !show);
      if (first < 0 && show) first = row;
    }
    filtered_ = true;
    if (moveCursor) {
      // What a command acts on is what is shown: hidden marks leave the selection.
      catalogue_.MarksSelection().ClearSelection();
      if (first >= 0 && (current < 0 || !shown[static_cast<size_t>(current)])) {
        run_([&] { model.MoveCursorTo(first); });
      }
    }
    basis_ = Current();
  }
  ShowCount();
  grid_.SyncCurrent();
  if (model.CurrentRow() >= 0 && !grid_.isRowHidden(model.CurrentRow())) {
    grid_.scrollTo(model.index(model.CurrentRow(), grid_.currentIndex().column()));
  }
  grid_.viewport()->update();
}

void FindBar::FillResults() {
  const bool show = all_->isChecked() && !text_->text().isEmpty();
  results_->setVisible(show);
  results_->clear();
  found_.clear();
  if (!show) return;
  found_ = catalogue::FindMarksInAllCategories(catalogue_, ToCodePage(text_->text()));
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(found_.size()));
  for (size_t i = 0; i < found_.size(); ++i) {
    auto* item =
        new QTreeWidgetItem({FromCodePage(found_[i].category), FromCodePage(found_[i].name)});
    item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
    items.append(item);
  }
  results_->addTopLevelItems(items);
  results_->resizeColumnToContents(0);
  ShowCount();
}

void FindBar::ShowCount() {
  if (text_->text().isEmpty()) {
    count_->clear();
    return;
  }
  // In the category, or in all of them as the box beside says.
  const int n = all_->isChecked() ? static_cast<int>(found_.size()) : matches_;
  count_->setText(tr("%n found", nullptr, n));
}

void FindBar::GoTo(QTreeWidgetItem* item) {
  if (!item) return;
  const auto index = static_cast<size_t>(item->data(0, Qt::UserRole).toULongLong());
  if (index >= found_.size()) return;
  grid_.CommitEditor();
  run_([&] { catalogue::GoToFoundMark(catalogue_, found_[index]); });
  Follow();
  grid_.SyncCurrent();
  const int row = grid_.Model().CurrentRow();
  if (row >= 0) grid_.scrollTo(grid_.Model().index(row, grid_.currentIndex().column()));
}

}  // namespace orvenna::app
