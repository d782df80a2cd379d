// Undo and redo over the tables' change logs.
#include "orvenna/catalogue/UndoHistory.h"

#include <optional>

#include "orvenna/catalogue/Icons.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::catalogue {

using recordset::LinkEvent;
using recordset::TakenChange;
using recordset::TRecordTable;

// Keeps undo and redo as ranges of the two tables' change logs. A link on each data source passes
// table events to OnTableEvent, which has Checkpoint turn whatever the logs gained since catsBase_
// and marksBase_ into one step. Undo takes a step's changes off the ends of the logs and keeps
// them on the redo stack, Redo applies them again, and both then move the bases to match. While
// either runs, applying_ keeps the events it causes from being recorded as new steps.
class UndoHistory::Link final : public recordset::DataLink {
 public:
  Link(UndoHistory& history, recordset::TDataSource& source) : history_(history), source_(source) {
    source_.Attach(this);
  }
  ~Link() override { source_.Detach(this); }
  void OnLinkEvent(LinkEvent event) override { history_.OnTableEvent(event); }

 private:
  UndoHistory& history_;
  recordset::TDataSource& source_;
};

namespace {

// The category id a version of a mark carries; none when the column is null or missing.
std::optional<int32_t> CategoryOf(const TRecordTable& marks, const recordset::Record& values) {
  const recordset::StoredTable& stored = marks.Stored();
  const std::string& name = marks.FieldAt(kMarkCategoryId).FieldName();
  // The values are read through the stored layout, so the index has to be that of the stored
  // column; the field's name is looked up there, ignoring case.
  for (size_t c = 0; c < stored.columns.size(); ++c) {
    if (!text::EqualIgnoringCase(stored.columns[c].name, name)) continue;
    const recordset::RecordLayout layout = stored.Layout();
    if (values.Empty() || values.IsNull(layout, c)) return std::nullopt;
    return values.Int(layout, c);
  }
  return std::nullopt;
}

// Puts the categories' cursor on the category with that id.
void SeekCategory(TRecordTable& cats, int32_t id) {
  const recordset::Field& idField = cats.FieldAt(0);
  for (int i = 0; i < cats.ViewCount(); ++i) {
    const recordset::Variant value = idField.VariantIn(cats.RowAt(i));
    if (value.IsNull() || value.AsInteger() != id) continue;
    if (cats.RowNumber() < 1) cats.MoveFirst();
    // RowNumber counts from 1 and i from 0: from row 2 to index 4 the move is 4 - (2 - 1) = 3
    // rows.
    cats.MoveRows(i - (cats.RowNumber() - 1));
    return;
  }
}

}  // namespace

UndoHistory::UndoHistory(TRecordTable& cats, recordset::TDataSource& dsCats, TRecordTable& marks,
                         recordset::TDataSource& dsMarks)
    : cats_(cats),
      marks_(marks),
      catsLink_(std::make_unique<Link>(*this, dsCats)),
      marksLink_(std::make_unique<Link>(*this, dsMarks)) {}

// Defined here, where Link is complete, as the unique_ptr members need the full type to delete
// their links.
UndoHistory::~UndoHistory() = default;

void UndoHistory::Changed() {
  if (onChange_) onChange_();
}

void UndoHistory::OnTableEvent(LinkEvent event) {
  if (applying_) return;
  if (event == LinkEvent::ActiveChanged) {
    Clear();
  } else if (groups_ == 0) {
    Checkpoint();
  }
}

void UndoHistory::Clear() {
  catsBase_ = cats_.ChangeLogLength();
  marksBase_ = marks_.ChangeLogLength();
  // Asked before the stacks are emptied, so that onChange_ is called only if there was a step to
  // lose.
  const bool had = CanUndo() || CanRedo();
  undo_.clear();
  redo_.clear();
  if (had) Changed();
}

void UndoHistory::Checkpoint() {
  const int cats = cats_.ChangeLogLength();
  const int marks = marks_.ChangeLogLength();
  // A log shorter than its base has lost entries, so the ranges of the recorded steps no longer
  // fit it.
  if (cats < catsBase_ || marks < marksBase_) {
    Clear();
    return;
  }
  if (cats == catsBase_ && marks == marksBase_) return;
  // Cats grown from 5 to 7 with marks still at 10 give {5, 7, 10, 10}. The redo stack goes, as its
  // changes were taken from logs that ended differently.
  undo_.push_back({catsBase_, cats, marksBase_, marks});
  redo_.clear();
  catsBase_ = cats;
  marksBase_ = marks;
  Changed();
}

void UndoHistory::Follow(const TakenChange& change, bool undone) {
  const recordset::ChangeLogEntry& e = change.entry;
  const auto& records = marks_.Stored().records;
  // The mark to land on, and the version that says which category it is (or was) in.
  int32_t record = 0;
  // Record numbers start at 1, and 0 means no mark to land on. An undone insert has none, so its
  // category comes from the version taken back; an undone modify lands on the previous version, an
  // undone delete on the record itself.
  const recordset::Record* values = &change.version.values;
  if (undone) {
    if (e.kind != recordset::kChangeInsert)
      record = e.kind == recordset::kChangeModify ? e.previous : e.record;
  } else {
    if (e.kind != recordset::kChangeDelete) record = e.record;
    // A redone delete leaves no mark to land on, but its record still tells the category.
    if (e.kind == recordset::kChangeDelete) values = &records[e.record - 1].values;
  }
  if (record != 0) values = &records[record - 1].values;
  if (const std::optional<int32_t> category = CategoryOf(marks_, *values)) {
    SeekCategory(cats_, *category);
  }
  if (record != 0) marks_.SeekRecord(record);
}

void UndoHistory::Undo() {
  cats_.CompletePendingEdit();
  marks_.CompletePendingEdit();
  // Ending an edit can lengthen the logs; such a change is recorded first and so belongs to the
  // step undone here.
  Checkpoint();
  if (undo_.empty()) return;
  UndoneStep undone{undo_.back(), {}, {}};
  const Step& step = undone.step;
  applying_ = true;
  try {
    {
      ProgressRun run(progress_, (step.catsTo - step.catsFrom) + (step.marksTo - step.marksFrom));
      const recordset::LinksSuspension catsHeld(cats_);
      const recordset::LinksSuspension marksHeld(marks_);
      undone.cats.reserve(static_cast<size_t>(step.catsTo - step.catsFrom));
      undone.marks.reserve(static_cast<size_t>(step.marksTo - step.marksFrom));
      for (int n = step.catsTo; n > step.catsFrom; --n) {
        undone.cats.push_back(cats_.TakeBackLastChange());
        run.Step();
      }
      for (int n = step.marksTo; n > step.marksFrom; --n) {
        undone.marks.push_back(marks_.TakeBackLastChange());
        run.Step();
      }
    }
    // Changes were taken newest first, so the last one held is the step's earliest.
    if (!undone.marks.empty()) Follow(undone.marks.back(), true);
  } catch (...) {
    // What could not be taken back stays; the history no longer describes the logs.
    applying_ = false;
    Clear();
    throw;
  }
  applying_ = false;
  undo_.pop_back();
  catsBase_ = undone.step.catsFrom;
  marksBase_ = undone.step.marksFrom;
  redo_.push_back(std::move(undone));
  Changed();
}

void UndoHistory::Redo() {
  cats_.CompletePendingEdit();
  marks_.CompletePendingEdit();
  // If this records a step, it also empties the redo stack and nothing is redone.
  Checkpoint();
  if (redo_.empty()) return;
  UndoneStep undone = std::move(redo_.back());
  redo_.pop_back();
  applying_ = true;
  try {
    {
      ProgressRun run(progress_, static_cast<int64_t>(undone.cats.size() + undone.marks.size()));
      const recordset::LinksSuspension catsHeld(cats_);
      const recordset::LinksSuspension marksHeld(marks_);
      // Held newest first, the changes go back in reverse, oldest first, so the logs regain their
      // order.
      for (auto it = undone.cats.rbegin(); it != undone.cats.rend(); ++it) {
        cats_.ReapplyChange(*it);
        run.Step();
      }
      for (auto it = undone.marks.rbegin(); it != undone.marks.rend(); ++it) {
        marks_.ReapplyChange(*it);
        run.Step();
      }
    }
    if (!undone.marks.empty()) Follow(undone.marks.front(), false);
  } catch (...) {
    applying_ = false;
    Clear();
    throw;
  }
  applying_ = false;
  undo_.push_back(undone.step);
  catsBase_ = undone.step.catsTo;
  marksBase_ = undone.step.marksTo;
  Changed();
}

}  // namespace orvenna::catalogue
