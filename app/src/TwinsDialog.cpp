// "Find Duplicates": the pairs of near marks alike in name, and what to do with each.
#include "orvenna/app/TwinsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "orvenna/app/BusyCursor.h"
#include "orvenna/app/CodePageText.h"
#include "orvenna/app/Settings.h"

namespace orvenna::app {

// Finds pairs of marks through catalogue::FindTwinMarks, lists them, and runs an action on the
// selected pair. Search fills found_ and then adds one tree row per pair in the same order, so a
// row number is an index into found_; sorting the tree alone would break that. The buttons and row
// activation go through Act, which takes the pair from Selected and does the work inside run_.
// Merging and deleting then search again, because they change the marks the list was built from.
TwinsDialog::TwinsDialog(catalogue::CatalogueWindow& catalogue, Runner run, QWidget* parent)
    : QDialog(parent), catalogue_(catalogue), run_(std::move(run)) {
  setObjectName("TwinsDialog");
  setWindowTitle(tr("Find Duplicates"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  distance_ = new QDoubleSpinBox(this);
  distance_->setObjectName("distance");
  distance_->setRange(0, 100000);
  distance_->setDecimals(1);
  distance_->setSuffix(tr(" m"));
  // The range is set first because the spin box clamps its value: under Qt's default maximum of
  // 99.99, a stored 250 would be cut. Without a stored distance it starts at 50.
  distance_->setValue(settings::Value("duplicates/metres", 50.0).toDouble());
  form->addRow(tr("&Within:"), distance_);
  scope_ = new QComboBox(this);
  scope_->setObjectName("scope");
  // The order matters: Search takes index 1 to mean the whole catalogue.
  scope_->addItems({tr("This category"), tr("All categories")});
  form->addRow(tr("&Look in:"), scope_);
  layout->addLayout(form);

  auto* search = new QPushButton(tr("&Find"), this);
  search->setObjectName("find");
  search->setDefault(true);
  layout->addWidget(search, 0, Qt::AlignLeft);
  connect(search, &QPushButton::clicked, this, &TwinsDialog::Search);

  pairs_ = new QTreeWidget(this);
  pairs_->setObjectName("pairs");
  pairs_->setRootIsDecorated(false);
  pairs_->setHeaderLabels({tr("Mark"), tr("Twin"), tr("Distance"), tr("Category")});
  pairs_->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(pairs_, 1);
  count_ = new QLabel(this);
  count_->setObjectName("count");
  layout->addWidget(count_);

  auto* buttons = new QDialogButtonBox(this);
  auto add = [&](const char* name, const QString& caption) {
    QPushButton* button = buttons->addButton(caption, QDialogButtonBox::ActionRole);
    button->setObjectName(name);
    // An auto-default button becomes the dialog's default when it gets the focus; with that off,
    // Enter stays with Find.
    button->setAutoDefault(false);
    return button;
  };
  connect(add("goFirst", tr("&Go to Mark")), &QPushButton::clicked, this, [this] {
    Act([this](const auto& p) { catalogue::GoToFoundMark(catalogue_, p.first); }, false);
  });
  connect(add("goSecond", tr("Go to &Twin")), &QPushButton::clicked, this, [this] {
    Act([this](const auto& p) { catalogue::GoToFoundMark(catalogue_, p.second); }, false);
  });
  connect(add("merge", tr("&Merge")), &QPushButton::clicked, this,
          [this] { Act([this](const auto& p) { catalogue::MergeTwins(catalogue_, p); }, true); });
  connect(add("deleteSecond", tr("&Delete Twin")), &QPushButton::clicked, this, [this] {
    Act([this](const auto& p) { catalogue::DeleteTwin(catalogue_, p.second); }, true);
  });
  QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  layout->addWidget(buttons);
  connect(pairs_, &QTreeWidget::itemSelectionChanged, this, &TwinsDialog::EnableActions);
  connect(pairs_, &QTreeWidget::itemActivated, this, [this] {
    Act([this](const auto& p) { catalogue::GoToFoundMark(catalogue_, p.first); }, false);
  });
  EnableActions();
  resize(560, 380);
}

// The name must be one given to a button in the constructor, since the result of findChild is
// dereferenced without a null check.
QPushButton& TwinsDialog::Button(const char* name) const { return *findChild<QPushButton*>(name); }

void TwinsDialog::Search() {
  settings::SetValue("duplicates/metres", distance_->value());
  // Read before the tree is cleared. The place is kept by row, not by pair: after a merge at row 3
  // the pair that moves up into row 3 is selected, or row 2 if only three rows remain.
  const int keep = pairs_->currentIndex().isValid() ? pairs_->currentIndex().row() : 0;
  // Emptied first, so that a search that stops before the assignment leaves no old pairs to act
  // on.
  found_.clear();
  run_([&] {
    const BusyCursor busy;
    found_ = catalogue::FindTwinMarks(catalogue_, {.withinMetres = distance_->value(),
                                                   .wholeCatalogue = scope_->currentIndex() == 1});
  });
  pairs_->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(found_.size()));
  for (const catalogue::TwinPair& pair : found_) {
    items.append(new QTreeWidgetItem({FromCodePage(pair.first.name), FromCodePage(pair.second.name),
                                      tr("%1 m").arg(pair.metres, 0, 'f', 1),
                                      FromCodePage(pair.first.category)}));
  }
  pairs_->addTopLevelItems(items);
  for (int column = 0; column < pairs_->columnCount(); ++column) {
    pairs_->resizeColumnToContents(column);
  }
  const int n = static_cast<int>(found_.size());
  QString count = tr(n == 1 ? QT_TR_N_NOOP("%n pair") : QT_TR_N_NOOP("%n pairs"), nullptr, n);
  // The search above leaves mostPairs at its default, so a default TwinSearch gives the limit it
  // ran with. A limit set there must be used here too.
  if (static_cast<size_t>(n) >= catalogue::TwinSearch().mostPairs) {
    count += tr(", the nearest of more");
  }
  count_->setText(count);
  if (!items.isEmpty()) pairs_->setCurrentItem(items[std::min<int>(keep, int(items.size()) - 1)]);
  EnableActions();
}

// Points into found_, so it holds only until the next Search. Both checks are needed, as a tree
// can have a current row that is not selected.
const catalogue::TwinPair* TwinsDialog::Selected() const {
  const QModelIndex index = pairs_->currentIndex();
  if (!index.isValid() || pairs_->selectedItems().isEmpty()) return nullptr;
  const auto row = static_cast<size_t>(index.row());
  return row < found_.size() ? &found_[row] : nullptr;
}

void TwinsDialog::Act(const std::function<void(const catalogue::TwinPair&)>& action,
                      bool searchAgain) {
  const catalogue::TwinPair* pair = Selected();
  if (!pair) return;
  // A copy, because the pointer leads into found_, which Search empties and refills.
  const catalogue::TwinPair chosen = *pair;
  run_([&] { action(chosen); });
  if (searchAgain) Search();
}

void TwinsDialog::EnableActions() {
  const bool any = Selected() != nullptr;
  for (const char* name : {"goFirst", "goSecond", "merge", "deleteSecond"}) {
    Button(name).setEnabled(any);
  }
}

}  // namespace orvenna::app
