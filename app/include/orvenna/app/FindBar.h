// The find bar over the marks grid.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "orvenna/app/CommandRunner.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Find.h"
#include "orvenna/catalogue/MarkView.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvenna::app {

class DataGrid;

// The find bar over the marks grid: its text shows only the current category's marks whose
// name or description holds it (letters in any case), and "in all categories" lists the
// matches of every category, a click going to one. Beside the text, how many marks match; below
// it, filters by kind, visible flag, icon and the map's view. Commands on the grid act on the
// marks shown; closing the bar shows every mark again, the cursor staying on its mark.
//
// The search never holds up the window: it runs on a thread of its own over an index of the
// category prepared a slice at a time, its matches reach the grid as they are found, and each
// change of the text or of a filter drops the search before it.
class FindBar : public QWidget {
  Q_OBJECT

 public:
  FindBar(catalogue::CatalogueWindow& catalogue, DataGrid& marksGrid, ErrorReport reportError,
          QWidget* parent = nullptr);

  // Shows the bar with its text selected and the focus in it.
  void Open();
  // Empties and hides the bar; the focus goes to the grid.
  void Close();
  // The list of every category's matches follows the marks' changes.
  void Follow();
  // Where "in the map's view" learns what the map shows.
  using BoundsAnswer = std::function<void(std::optional<catalogue::GeoBounds>)>;
  void SetBoundsSource(std::function<void(BoundsAnswer)> ask) { askBounds_ = std::move(ask); }
  // The map shows another part of the earth: "in the map's view" follows it.
  void MapMoved(catalogue::GeoBounds bounds);

  // A search or the preparing of its index is under way.
  bool Searching() const { return searching_; }
  // The most marks the list of every category's matches holds; the count tells them all.
  static constexpr size_t kMostListed = 5000;

  // Whether the text or a filter leaves some of the category's marks out.
  bool Filtering() const { return Filter().Filters(); }

  QLineEdit& Text() const { return *text_; }
  QCheckBox& AllCategories() const { return *all_; }
  QTreeWidget& Results() const { return *results_; }
  QLabel& Count() const { return *count_; }
  QComboBox& Kind() const { return *kind_; }
  QComboBox& Visible() const { return *visible_; }
  QComboBox& Icon() const { return *icon_; }
  QCheckBox& InMapView() const { return *inView_; }

 signals:
  // The grid shows every match of the text and the filters.
  void SearchFinished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  catalogue::MarkFilter Filter() const;
  // The text or a filter changed: the cursor goes to a match, the rows being worked on no
  // longer stay.
  void Restart();
  // The grid's arranger: its rows in its order, only those that match.
  void Arrange();
  // The index is there for the marks as they are; else its making is under way.
  bool IndexReady();
  // Brings the index up to the marks' changes, the searches that read it waiting meanwhile.
  bool FollowChanges();
  void BuildStep();
  void LaunchGrid();
  void Receive(uint64_t generation, std::vector<int> rows, bool done);
  void LaunchList();
  void ReceiveList(uint64_t generation, const std::vector<int>& positions);
  void UpdateBusy();
  void FillIcons();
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
  QComboBox* kind_ = nullptr;
  QComboBox* visible_ = nullptr;
  QComboBox* icon_ = nullptr;
  QCheckBox* inView_ = nullptr;
  std::function<void(BoundsAnswer)> askBounds_;
  std::optional<catalogue::GeoBounds> bounds_;
  bool boundsPending_ = false;  // the map has not answered yet
  uint64_t boundsAsked_ = 0;
  int matches_ = 0;  // in the current category
  // Every category's matches: the first kMostListed of them listed, and how many.
  std::vector<catalogue::FoundMark> found_;
  int foundCount_ = 0;
  int foundChanges_ = -1;  // the change log's length when found_ was filled
  // The text changed since the last search: the cursor goes to the first match.
  bool fresh_ = false;
  int64_t category_ = -2;  // the category of the last search
  int changesBase_ = 0;    // the change log's length when the text last changed
  std::shared_ptr<catalogue::MarkIndex> index_;
  std::optional<catalogue::MarkIndexBuilder> builder_;
  QTimer buildTimer_;
  // The grid's search and the list's: waiting for the index, or running.
  bool gridPending_ = false, gridRunning_ = false;
  bool listPending_ = false, listRunning_ = false;
  uint64_t generation_ = 0, listGeneration_ = 0;
  bool received_ = false;  // the grid's search has delivered
  bool searching_ = false;
  // Last: stopped and joined before the rest goes.
  std::jthread search_, listSearch_;
};

}  // namespace orvenna::app
