// The details pane: the current mark whole, every edit one undo step.
#pragma once

#include <QScrollArea>

#include "orvenna/app/CommandRunner.h"
#include "orvenna/app/Dialogs.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/marks/Mark.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

namespace orvenna::app {

// The current mark's fields that the marks grid hides or shows cramped: name, description,
// icon (from the icon library), scales, visible, the two colours (for lines and polygons) and
// the points. Every edit is one posted change of the marks table, so it shows in the grid and
// the undo history at once; a refused value is reported and the field shows the stored value
// again. The pane follows the marks table's cursor.
class DetailsPane : public QScrollArea, private recordset::DataLink {
  Q_OBJECT

 public:
  DetailsPane(catalogue::CatalogueWindow& catalogue, UserDialogs& dialogs, ErrorReport reportError,
              QWidget* parent = nullptr);
  ~DetailsPane() override;

  // Writes what the user typed and has not yet left (name, description, scales).
  void CommitEdits();
  // Takes the icon library again (after a project opened).
  void ReloadIcons();
  // Shows the current mark, or with several marks selected what they share: their icon,
  // scales, visible and colours, each shown as mixed where their values differ. An edit of
  // one of these then writes every selected mark as one undo step; a mixed field the user
  // leaves alone stays as each mark has it.
  void Refresh();

  QTableWidget& PointsTable() const { return *points_; }

  // As tall as its rows need, the colour rows included whatever the mark: the pane keeps one
  // height for every kind of mark. Made shorter, in a short window, it scrolls.
  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The name with its visible box and the icon, over the pane's whole width.
  void BuildTopRows(QWidget* content);
  // The description, the scales and the colours, beside the points.
  void BuildFieldRows(QWidget* content);
  // One column of labels for both forms.
  void AlignLabels();
  // The points, their kind over them and their buttons below.
  QVBoxLayout* BuildPointsColumn(QWidget* content);
  // Each field writes the mark as the user leaves or picks it.
  void ConnectEdits();
  void OnLinkEvent(recordset::LinkEvent event) override;
  bool HasMark() const;
  // Runs one write of the current mark, reports its failure, and shows the mark again.
  template <class F>
  void Write(F&& write);
  void CommitName();
  void CommitDescription();
  void CommitScale(QLineEdit* box, size_t field);
  // A scale as stored: empty when it holds none.
  QString ScaleText(size_t field) const;
  void PickColor(size_t field);
  void PointEdited(int row, int column);
  void AddPoint();
  void RemovePoint();
  void MovePoint(int by);
  void ShowPoints(const marks::TArrayExtended& points);
  // The selected marks' shared fields; name, description and points are each mark's own.
  void RefreshSelected(int count);
  void ShowOneMarkFields(bool one);
  void ShowColourRows(bool shown);
  // The points table's columns for the notation shown: longitude and latitude, or position.
  void ShowPointColumns();
  void ShowIcon(const QString& name);
  void UpdateIconTip();
  // Each points column as wide as its widest value, at least as wide as any degrees in range.
  void FitPointColumns();
  int RowsHeight() const;

  catalogue::CatalogueWindow& catalogue_;
  UserDialogs& dialogs_;
  CommandRunner run_;

  QFormLayout* top_ = nullptr;   // the name and the icon, over the whole width
  QFormLayout* form_ = nullptr;  // the other fields, beside the points
  QLayout* pointsColumn_ = nullptr;
  QLineEdit* name_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QComboBox* icon_ = nullptr;
  QLineEdit* scale1_ = nullptr;
  QLineEdit* scale2_ = nullptr;
  QCheckBox* visible_ = nullptr;
  QPushButton* color1_ = nullptr;
  QPushButton* color2_ = nullptr;
  QWidget* content_ = nullptr;
  QLabel* kind_ = nullptr;
  QLabel* measures_ = nullptr;  // a line's length, a polygon's perimeter and area
  QTableWidget* points_ = nullptr;
  QToolButton* addPoint_ = nullptr;
  QToolButton* removePoint_ = nullptr;
  QToolButton* pointUp_ = nullptr;
  QToolButton* pointDown_ = nullptr;

  // What the widgets show of the stored mark, to write only what the user changed.
  QString shownName_, shownDescription_;
  QString shownScales_[2];
  marks::TArrayExtended shownPoints_;
  int iconCount_ = 0;  // library entries in the icon list; a stored name not among them follows
  bool filling_ = false;
  bool writing_ = false;
  bool refreshQueued_ = false;  // a refresh of several selected marks waits for the loop
  bool narrow_ = false;         // narrower than the rows: their scroll bar is shown below them
};

}  // namespace orvenna::app
