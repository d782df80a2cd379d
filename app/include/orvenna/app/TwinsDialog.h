// "Find Duplicates": marks near each other and alike in name, in pairs to go to, merge or delete.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Twins.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace orvenna::app {

// Lists the pairs that the distance and the scope give, nearest first; each action acts on
// the selected pair through run (which shows a failure and brings the grids to the catalogue's
// cursor) and searches again, since the pairs found before may be gone.
class TwinsDialog : public QDialog {
  Q_OBJECT

 public:
  using Runner = std::function<void(const std::function<void()>&)>;
  TwinsDialog(catalogue::CatalogueWindow& catalogue, Runner run, QWidget* parent);

  void Search();

  QDoubleSpinBox& Distance() const { return *distance_; }
  QComboBox& Scope() const { return *scope_; }
  QTreeWidget& Pairs() const { return *pairs_; }
  QPushButton& Button(const char* name) const;

 private:
  const catalogue::TwinPair* Selected() const;
  void Act(const std::function<void(const catalogue::TwinPair&)>& action, bool searchAgain);
  void EnableActions();

  catalogue::CatalogueWindow& catalogue_;
  Runner run_;
  QDoubleSpinBox* distance_;
  QComboBox* scope_;
  QTreeWidget* pairs_;
  QLabel* count_;
  std::vector<catalogue::TwinPair> found_;
};

}  // namespace orvenna::app
