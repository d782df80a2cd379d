// The bar that tells of the catalogue's files changed by another program.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace orvenna::app {

// The strip over the grids that tells that another program changed the catalogue's files
// while the window has changes of its own, and offers what to do about it.
class ChangedFilesBar : public QWidget {
  Q_OBJECT

 public:
  explicit ChangedFilesBar(QWidget* parent = nullptr);

  QLabel& Text() const { return *text_; }
  QPushButton& Reload() const { return *reload_; }
  QPushButton& Merge() const { return *merge_; }
  QPushButton& KeepMine() const { return *keepMine_; }

 signals:
  void ReloadClicked();
  void MergeClicked();
  void KeepMineClicked();

 private:
  QLabel* text_ = nullptr;
  QPushButton* reload_ = nullptr;
  QPushButton* merge_ = nullptr;
  QPushButton* keepMine_ = nullptr;
};

}  // namespace orvenna::app
