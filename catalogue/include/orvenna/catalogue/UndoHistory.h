// Undo and redo over the tables' change logs.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "orvenna/catalogue/Progress.h"
#include "orvenna/recordset/Table.h"

namespace orvenna::catalogue {

// The undo and redo steps of one catalogue, kept as stretches of its tables' change logs: a
// step is what the logs gained between two checkpoints, and undoing it takes those entries
// back, so the tables hold exactly what they held before (their pending changes and saved
// bytes included). A checkpoint is taken whenever either table reports a change, unless a
// Group is open; a table that reopens or merges its changes empties the history.
class UndoHistory {
 public:
  UndoHistory(recordset::TRecordTable& cats, recordset::TDataSource& dsCats,
              recordset::TRecordTable& marks, recordset::TDataSource& dsMarks);
  ~UndoHistory();
  UndoHistory(const UndoHistory&) = delete;
  UndoHistory& operator=(const UndoHistory&) = delete;

  int UndoCount() const { return static_cast<int>(undo_.size()); }
  int RedoCount() const { return static_cast<int>(redo_.size()); }
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }

  // Posts pending edits (a step of their own), then takes back the last step. The cursors
  // go to the record it restored, in its category. The tables' links hear of it once, at
  // the end, so that it costs what the step cost.
  void Undo();
  // Applies the last undone step again.
  void Redo();
  // Forgets every step; what the logs hold now is where undoing stops.
  void Clear();
  // Makes what the logs gained since the last step a new step, which ends the redo steps.
  void Checkpoint();
  // Called after every change of the steps.
  void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }
  // Told how far a long undo or redo has come; none when null.
  void SetProgress(Progress* progress) { progress_ = progress; }

  // While alive, every change of both tables belongs to one step.
  class Group {
   public:
    explicit Group(UndoHistory& history) : history_(history) { ++history_.groups_; }
    ~Group() {
      if (--history_.groups_ == 0) history_.Checkpoint();
    }
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

   private:
    UndoHistory& history_;
  };

 private:
  class Link;
  struct Step {
    int catsFrom, catsTo, marksFrom, marksTo;
  };
  struct UndoneStep {
    Step step;
    std::vector<recordset::TakenChange> cats, marks;  // in the order taken back
  };
  void Changed();
  // Moves the cursors to the mark a change taken back (undone) or applied again touched.
  void Follow(const recordset::TakenChange& change, bool undone);
  void OnTableEvent(recordset::LinkEvent event);

  recordset::TRecordTable& cats_;
  recordset::TRecordTable& marks_;
  std::unique_ptr<Link> catsLink_, marksLink_;
  std::vector<Step> undo_;
  std::vector<UndoneStep> redo_;
  int catsBase_ = 0;
  int marksBase_ = 0;
  int groups_ = 0;
  bool applying_ = false;
  std::function<void()> onChange_;
  Progress* progress_ = nullptr;
};

}  // namespace orvenna::catalogue
