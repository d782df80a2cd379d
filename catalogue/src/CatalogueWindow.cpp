// One window's catalogue: opening, saving, moving and copying marks.
#include "orvenna/catalogue/CatalogueWindow.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Reindex.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/preview/MapPage.h"
#include "orvenna/text/Files.h"
#include "orvenna/text/Parallel.h"

namespace orvenna::catalogue {
namespace {

// Absolute and normalised, ending in exactly one '/'.
std::string NormalisedDirectory(const std::string& dir) {
  // The path is tidied by its text alone: from /home, "a/../b" becomes "/home/b/". Links are not
  // resolved, so two routes to one folder through a link stay different strings, and the
  // comparisons with FProjectDir and lockedDir_ see them as different.
  std::string path = std::filesystem::absolute(dir + "/").lexically_normal().string();
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// A row being inserted counts like one being edited: both hold typing that is not yet in the
// change log.
bool Editing(const recordset::TRecordTable& table) {
  const recordset::TableState state = table.State();
  return state == recordset::TableState::Edit || state == recordset::TableState::Insert;
}

// Returns a copy, so that callers can move, edit or deselect marks without disturbing the list
// they walk through.
std::vector<recordset::Bookmark> SelectedBookmarks(const recordset::TBookmarkList& selection) {
  std::vector<recordset::Bookmark> bookmarks;
  const int count = selection.SelectedCount();
  bookmarks.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) bookmarks.push_back(selection.SelectedItem(i));
  return bookmarks;
}

}  // namespace

CatalogueWindow::CatalogueWindow(catalogue::Prompter& prompter, std::string programDir)
    : prompter_(prompter),
      programDir_(NormalisedDirectory(programDir)),
      cats_("CDCats"),
      marks_("CDMarks"),
      dsCats_(&cats_),
      dsMarks_(&marks_),
      selection_(dsMarks_),
      exporter_(
          marks_, selection_, prompter_,
          [this](const recordset::RowRef& row, marks::MarkParts parts) {
            return catalogue::ReadMarkIn(marks_, row, parts);
          },
          programDir_),
      history_(cats_, dsCats_, marks_, dsMarks_) {
  // Fields are declared before the link is made, since the link ties a field of the marks to the
  // categories.
  DeclareCategoryFields(cats_);
  DeclareMarkFields(marks_);
  LinkMarksToCategories(marks_, dsCats_);
}

CatalogueWindow::~CatalogueWindow() = default;

std::string CatalogueWindow::Caption() const { return CaptionMessage().English(); }

text::Message CatalogueWindow::CaptionMessage() const {
  return FProjectDir.empty() ? text::Message(text::Form(kMainCaption))
                             : text::Message(text::Form("Project :%1"), {FProjectDir});
}

void CatalogueWindow::OpenProject(const std::string& dir) {
  const std::string projectDir = NormalisedDirectory(dir);
  // An empty table file stands for what the table holds only when that came from this file.
  const bool reopening = projectDir == FProjectDir;
  // Everything is read before anything is replaced, so a failure leaves the window as it was.
  // The icons and the categories are read beside the marks; a failure is raised in the order
  // of the steps, the icons' first.
  IconList icons;
  // Each step writes only its own variable and only reads the window's members, so the three can
  // run side by side without a lock.
  ReadFile cats, marks;
  text::ParallelChunks(3, 3, [&](size_t step) {
    if (step == 0) catalogue::LoadMarkIcons(icons, projectDir);
    if (step == 1) cats = ReadTable(cats_, projectDir + kCategoriesFile, reopening);
    if (step == 2) marks = ReadTable(marks_, projectDir + kMarksFile, reopening);
  });
  // Only from here on does the window change, with both files read and checked against their
  // tables.
  FProjectDir = projectDir;
  exporter_.SetProjectDir(FProjectDir);
  FIcons = std::move(icons);
  OpenTable(cats_, std::move(cats.stored));
  OpenTable(marks_, std::move(marks.stored));
  catsRead_ = std::move(cats.snapshot);
  marksRead_ = std::move(marks.snapshot);
  // What KeepMine accepted concerned the files read earlier, so it must not excuse a change to the
  // ones just read.
  catsKept_ = {};
  marksKept_ = {};
  renumbered_ = false;
  merged_ = false;
  // Cleared last, because Clear takes the logs as they stand now for the point where undoing
  // stops.
  history_.Clear();
}

// Reads and checks but changes nothing in the table, which lets OpenProject run it before
// replacing anything. The result has no stored table when the file is empty, and OpenTable then
// reopens the table on what it holds.
CatalogueWindow::ReadFile CatalogueWindow::ReadTable(const recordset::TRecordTable& table,
                                                     const std::string& path, bool reopening) {
  try {
    ReadFile read;
    text::FileBytes bytes;
    read.snapshot = TableFileSnapshot::Read(path, bytes);
    if (!bytes.View().empty()) read.stored = datapacket::ReadXmlDatapacket(bytes.View());
    if (read.stored) {
      table.CheckBinding(*read.stored);
    } else if (!reopening || !table.Active() || !table.CanReopen()) {
      // An empty file reopens the table on what it holds; there must be something.
      throw table.Error(text::Message(recordset::kMissingData));
    }
    return read;
  } catch (text::Error& e) {
    // The path is added only when the error names no file yet, so a more precise name given deeper
    // down is kept.
    if (e.File().empty()) e.SetFile(path);
    throw;
  }
}

void CatalogueWindow::OpenTable(recordset::TRecordTable& table,
                                std::optional<recordset::StoredTable> stored) {
  if (stored) {
    table.OpenOn(std::move(*stored));
  } else {
    table.Close();
    table.Reopen();
  }
}

// CloseQuery runs first, so unsaved changes are saved or given up before the tables are replaced.
// Cancel, or a save that returns false, leaves the present catalogue open.
bool CatalogueWindow::LoadProject(const std::string& dir) {
  bool canReplace = true;
  CloseQuery(canReplace);
  if (!canReplace) return false;
  OpenProject(dir);
  return true;
}

// The two flags cover changes counted apart from the logs: after TakeMerge the catalogue is
// unsaved even with zero pending changes in both tables. Typing that is not posted is not seen
// here, so callers post it first or test for it.
bool CatalogueWindow::HasChanges() const {
  return renumbered_ || merged_ || cats_.PendingChangeCount() > 0 ||
         marks_.PendingChangeCount() > 0;
}

void CatalogueWindow::CompletePendingEdits() {
  marks_.CompletePendingEdit();
  cats_.CompletePendingEdit();
}

bool CatalogueWindow::SaveProject() {
  if (FProjectDir.empty()) return false;  // nothing was ever opened: nothing to save
  const std::string catsPath = FProjectDir + kCategoriesFile;
  const std::string marksPath = FProjectDir + kMarksFile;
  const std::string catsBackup = FProjectDir + kCategoriesBackup;
  std::optional<CatalogueLock> lock;
  // Inside ChangeProject the folder is already locked by this window, so no second lock is asked
  // for. Otherwise the lock is held until the end of the save, covering the check for changes, the
  // backups and the writing.
  if (lockedDir_ != FProjectDir) lock.emplace(FProjectDir);
  // Nothing that another program wrote is replaced unseen.
  if (FilesChanged()) throw FilesChangedError(FilesChangedMessage(FProjectDir));
  // The backups first: a folder that takes no backup gets no table file either. The table
  // files are then written as their texts are made, neither in memory whole.
  if (!text::CopyFileOver(catsPath, catsBackup) ||
      !text::CopyFileOver(marksPath, FProjectDir + kMarksBackup)) {
    prompter_.ShowMessage(kBackupErrorMessage);
    return false;
  }
  TableFilesWrite files(catsPath, marksPath);
  TextHash catsHash, marksHash;
  // Each piece is hashed as it is written, so the snapshots taken below need no second reading of
  // the files.
  datapacket::WriteMergedPacket(cats_, files.cats(),
                                [&](std::string_view piece) { catsHash.Add(piece); });
  datapacket::WriteMergedPacket(marks_, files.marks(),
                                [&](std::string_view piece) { marksHash.Add(piece); });
  // Should the marks fail to commit, the old categories come from the backup made a moment ago.
  files.Commit([&] { return text::ReadWholeFile(catsBackup); });
  // The logs are merged only after both files are committed. A save that fails earlier therefore
  // keeps the pending changes and the undo steps.
  cats_.MergeChanges();
  marks_.MergeChanges();
  history_.Clear();
  renumbered_ = false;
  merged_ = false;
  catsRead_ = TableFileSnapshot::Written(catsPath, catsHash.Value());
  marksRead_ = TableFileSnapshot::Written(marksPath, marksHash.Value());
  catsKept_ = {};
  marksKept_ = {};
  return true;
}

// Holds one lock over reading, changing and saving, so that programs honouring the lock cannot
// write in between.
void CatalogueWindow::ChangeProject(const std::string& dir, const std::function<void()>& change) {
  const std::string projectDir = NormalisedDirectory(dir);
  const CatalogueLock lock(projectDir);
  // SaveProject compares this with FProjectDir, which OpenProject sets to the same normalised
  // string, and so does not lock again.
  lockedDir_ = projectDir;
  try {
    OpenProject(projectDir);
    change();
    SaveProject();
  } catch (...) {
    // Cleared on failure as well; otherwise later saves of this folder would go ahead without a
    // lock.
    lockedDir_.clear();
    throw;
  }
  lockedDir_.clear();
}

// A file counts as changed when it matches neither what was read nor what KeepMine accepted. A
// snapshot that was never taken matches nothing, so empty kept ones excuse no change.
bool CatalogueWindow::FilesChanged() const {
  if (FProjectDir.empty()) return false;
  const std::string catsPath = FProjectDir + kCategoriesFile;
  const std::string marksPath = FProjectDir + kMarksFile;
  return !(catsRead_.Matches(catsPath) || catsKept_.Matches(catsPath)) ||
         !(marksRead_.Matches(marksPath) || marksKept_.Matches(marksPath));
}

// Accepts the files as they are now, so that the next save may replace them; a further change to
// them is noticed again. The snapshots of what was read stay, because MergeFiles needs them as its
// base.
void CatalogueWindow::KeepMine() {
  if (FProjectDir.empty()) return;
  catsKept_ = TableFileSnapshot::Current(FProjectDir + kCategoriesFile);
  marksKept_ = TableFileSnapshot::Current(FProjectDir + kMarksFile);
}

// Remembers the current category and mark by id, because row numbers may mean other records once
// the tables are replaced. The category is restored first, since the marks view follows it. A mark
// no longer in that category leaves the selection empty.
void CatalogueWindow::KeepingPlace(const std::function<void()>& replace) {
  // Both tables hold their id first.
  static_assert(size_t{kCategoryId} == size_t{kMarkId});
  auto idOf = [](const recordset::TRecordTable& table) -> std::optional<int32_t> {
    if (!table.Active() || table.ViewCount() == 0) return std::nullopt;
    const recordset::Variant id = table.FieldAt(kMarkId).VariantValue();
    if (id.IsNull()) return std::nullopt;
    return id.AsInteger();
  };
  const std::optional<int32_t> category = idOf(cats_), mark = idOf(marks_);
  replace();
  selection_.ClearSelection();
  if (category) {
    try {
      SelectCategoryById(*category);
    } catch (const CatalogueError&) {
      return;  // the category is gone: the first one is current
    }
  }
  if (!mark) return;
  const auto& idField = marks_.FieldAt(kMarkId);
  for (int i = 0; i < marks_.ViewCount(); ++i) {
    const recordset::Variant value = idField.VariantIn(marks_.RowAt(i));
    if (!value.IsNull() && value.AsInteger() == *mark) {
      marks_.MoveFirst();
      // Counted from the first row: index 3 means three rows forward, and index 0 needs no move.
      if (i > 0) marks_.MoveRows(i);
      selection_.SetCurrentSelected(true);
      return;
    }
  }
}

void CatalogueWindow::ReloadProject() {
  if (FProjectDir.empty()) return;
  // A shared lock is enough for reading, and it spans both files so that they belong together.
  const CatalogueLock lock(FProjectDir, CatalogueLock::Mode::Read);
  // Dropped, not asked about: the caller asked.
  marks_.CancelRecord();
  cats_.CancelRecord();
  // Opening the same folder again counts as reopening, so an empty table file leaves that table
  // with what it holds.
  KeepingPlace([&] { OpenProject(FProjectDir); });
}

bool CatalogueWindow::ReloadFiles() {
  // What is typed into a row counts, posted or not: it is dropped too.
  const bool changed = HasChanges() || Editing(cats_) || Editing(marks_);
  if (changed && prompter_.AskYesNoCancel(kReloadQuestion, kReloadCaption) != Answer::Yes) {
    return false;
  }
  ReloadProject();
  return true;
}

bool CatalogueWindow::MergeWithFiles() {
  FilesMerge merge = MergeFiles();
  CatalogueMerge& result = merge.Result();
  if (result.HasConflicts()) {
    std::vector<MergeConflict> conflicts = result.categories.conflicts;
    conflicts.insert(conflicts.end(), result.marks.conflicts.begin(), result.marks.conflicts.end());
    // Declining here leaves the tables' contents unmerged and the snapshots untouched, as only
    // TakeMerge replaces them.
    if (!prompter_.AskConflictSides(conflicts)) return false;
    const size_t categories = result.categories.conflicts.size();
    for (size_t i = 0; i < conflicts.size(); ++i) {
      // The joined list holds the categories' conflicts first. With 2 of them and 3 of the marks,
      // index 1 is the second category conflict and index 3 is mark conflict 1.
      if (i < categories) {
        result.categories.Resolve(i, conflicts[i].chosen);
      } else {
        result.marks.Resolve(i - categories, conflicts[i].chosen);
      }
    }
  }
  TakeMerge(std::move(merge));
  return true;
}

// Prepares a three-way merge from the files as this window read them, the tables as they are now
// and the files on disk. Apart from posting pending edits it leaves the window alone; TakeMerge
// puts the result in place.
CatalogueWindow::FilesMerge CatalogueWindow::MergeFiles() {
  if (FProjectDir.empty()) throw CatalogueError(text::Message(text::Form("No catalogue is open.")));
  CompletePendingEdits();
  const std::string catsPath = FProjectDir + kCategoriesFile;
  const std::string marksPath = FProjectDir + kMarksFile;
  auto asRead = [](const TableFileSnapshot& snapshot, const std::string& path) {
    // The bytes come through the snapshot's own descriptor, not from the file now at the path,
    // which may hold the other program's text.
    std::optional<text::FileBytes> bytes = snapshot.Bytes(path);
    if (!bytes) {
      throw CatalogueError(text::Message(
          text::Form("\"%1\" as this window read it is no longer at hand: it was written over."),
          {path}));
    }
    return bytes->View().empty() ? recordset::StoredTable()
                                 : datapacket::ReadXmlDatapacket(bytes->View());
  };
  CatalogueTables base{asRead(catsRead_, catsPath), asRead(marksRead_, marksPath)};
  FilesMerge merge;
  CatalogueTables theirs;
  {
    const CatalogueLock lock(FProjectDir, CatalogueLock::Mode::Read);
    text::FileBytes bytes;
    // These snapshots travel with the merge and become the window's read state in TakeMerge, so
    // they must describe exactly the bytes merged here.
    merge.cats_ = TableFileSnapshot::Read(catsPath, bytes);
    if (!bytes.View().empty()) theirs.categories = datapacket::ReadXmlDatapacket(bytes.View());
    merge.marks_ = TableFileSnapshot::Read(marksPath, bytes);
    if (!bytes.View().empty()) theirs.marks = datapacket::ReadXmlDatapacket(bytes.View());
  }
  const CatalogueTables ours{cats_.Stored(), marks_.Stored()};
  merge.merge_ = MergeCatalogues(base, ours, theirs);
  return merge;
}

void CatalogueWindow::TakeMerge(FilesMerge merge) {
  // Both tables are checked before either is replaced, so a misfit in the marks cannot leave
  // merged categories beside old marks.
  cats_.CheckBinding(merge.merge_.categories.merged);
  marks_.CheckBinding(merge.merge_.marks.merged);
  KeepingPlace([&] {
    cats_.OpenOn(std::move(merge.merge_.categories.merged));
    marks_.OpenOn(std::move(merge.merge_.marks.merged));
  });
  // The files merged with are now the ones this window has read: a save may replace them, and a
  // next merge starts from them.
  catsRead_ = std::move(merge.cats_);
  marksRead_ = std::move(merge.marks_);
  catsKept_ = {};
  marksKept_ = {};
  history_.Clear();
  merged_ = true;
}

void CatalogueWindow::CloseQuery(bool& canClose) {
  // What is typed into a row counts as a change, as it would on moving to another row.
  canClose = false;
  // canClose is already false here, so a record that cannot be posted and throws keeps the window
  // open.
  CompletePendingEdits();
  canClose = true;
  if (!HasChanges()) return;
  switch (prompter_.AskYesNoCancel(kCloseQuestion, kCloseQuestionCaption)) {
    case catalogue::Answer::Cancel:
      canClose = false;
      return;
    case catalogue::Answer::No:
      return;
    case catalogue::Answer::Yes:
      // The window closes only once the changes are on disk; a failed save keeps it open.
      canClose = false;
      canClose = SaveProject();
      return;
  }
}

void CatalogueWindow::LoadMarkIcons(const std::string& dir) {
  catalogue::LoadMarkIcons(FIcons, dir);
}

bool CatalogueWindow::ReindexMarks() {
  // The question is asked only when there are undo or redo steps to lose, since the history is
  // emptied afterwards. No and Cancel both stop the renumbering.
  if ((history_.CanUndo() || history_.CanRedo()) &&
      prompter_.AskYesNoCancel(kReindexQuestion, kReindexCaption) != Answer::Yes) {
    return false;
  }
  catalogue::ReindexMarks(marks_);
  history_.Clear();
  renumbered_ = true;
  return true;
}

void CatalogueWindow::Undo() {
  history_.Undo();
  // The history may have moved the cursors to another category, so the selection is rebuilt from
  // the mark that is current now.
  selection_.ClearSelection();
  if (marks_.Active() && marks_.ViewCount() > 0) selection_.SetCurrentSelected(true);
}

void CatalogueWindow::Redo() {
  history_.Redo();
  selection_.ClearSelection();
  if (marks_.Active() && marks_.ViewCount() > 0) selection_.SetCurrentSelected(true);
}

marks::MarkValues CatalogueWindow::ReadCurrentMark() const {
  return catalogue::ReadCurrentMark(marks_);
}

void CatalogueWindow::SelectCategoryById(int id) {
  // Found without moving, so that a missing id leaves the cursor where it was.
  const auto& idField = cats_.FieldAt(kCategoryId);
  for (int i = 0; i < cats_.ViewCount(); ++i) {
    const recordset::Variant value = idField.VariantIn(cats_.RowAt(i));
    if (!value.IsNull() && value.AsInteger() == id) {
      cats_.MoveFirst();
      if (i > 0) cats_.MoveRows(i);
      return;
    }
  }
  throw CatalogueError(text::Message(text::Form("No category with id %1."), {std::to_string(id)}));
}

// Row numbers start at 1, and the rows are added to the present selection. For row 5 the cursor
// goes to the first row and 4 further. Row 0 stays on row 1 and fails the check below; rows
// selected before a failing one stay selected.
void CatalogueWindow::SelectMarksByRows(const std::vector<int>& rowNumbers) {
  for (int row : rowNumbers) {
    marks_.MoveFirst();
    if (row > 1) marks_.MoveRows(row - 1);
    if (marks_.AtEnd() || marks_.RowNumber() != row) {
      throw CatalogueError(
          text::Message(text::Form("No row %1 in category %2."),
                        {std::to_string(row), cats_.FieldAt(kCategoryId).TextValue()}));
    }
    selection_.SetCurrentSelected(true);
  }
}

void CatalogueWindow::MoveSelectedMarksToCategory(int offset) {
  // Declared before the suspension and so destroyed after it: the links are released first, then
  // the whole move becomes one undo step.
  const UndoHistory::Group step(history_);
  recordset::LinksSuspension catsHeld(cats_);
  cats_.MoveRows(offset);
  // The target's id is read while the cursor stands on it; the opposite move then leads back to
  // the user's category.
  MoveSelectedMarksInto(cats_.FieldAt(kCategoryId).TextValue());
  cats_.MoveRows(-offset);
}

void CatalogueWindow::CopyMarksIntoCategory(CatalogueWindow& source, int offset) {
  const UndoHistory::Group step(history_);
  recordset::LinksSuspension catsHeld(cats_);
  cats_.MoveRows(offset);
  CopyMarksInto(source, cats_.FieldAt(kCategoryId).TextValue());
  cats_.MoveRows(-offset);
}

void CatalogueWindow::DropMarksOnCategory(CatalogueWindow& source,
                                          const recordset::Bookmark& category) {
  // Posting may move rows, which is why the target is named by its record.
  cats_.CompletePendingEdit();
  // Posted before the group opens, so the user's typing is an undo step of its own and not part of
  // the drop.
  marks_.CompletePendingEdit();
  const UndoHistory::Group step(history_);
  recordset::LinksSuspension catsHeld(cats_);
  const recordset::Bookmark back = cats_.CurrentBookmark();
  // An empty bookmark stands for the category that is already current.
  if (!category.empty()) cats_.SeekBookmark(category);
  const std::string target = cats_.FieldAt(kCategoryId).TextValue();
  try {
    // Within one window the marks change category; from another window they are copied and the
    // source keeps its own.
    if (&source == this) {
      MoveSelectedMarksInto(target);
    } else {
      CopyMarksInto(source, target);
    }
  } catch (...) {
    // The record that could not be posted is the drop's own; the user's category comes back,
    // and with it the marks the grid shows.
    marks_.CancelRecord();
    cats_.SeekBookmark(back);
    throw;
  }
  cats_.SeekBookmark(back);
}

void CatalogueWindow::MoveSelectedMarksInto(const std::string& targetId) {
  // Taken first: each moved mark leaves the view, and so the selection.
  const std::vector<recordset::Bookmark> moving = SelectedBookmarks(selection_);
  ProgressRun run(progress_, static_cast<int64_t>(moving.size()));
  recordset::LinksSuspension marksHeld(marks_);
  for (const recordset::Bookmark& mark : moving) {
    marks_.SeekBookmark(mark);
    marks_.EditRecord();
    marks_.FieldAt(kMarkCategoryId).SetTextValue(targetId);
    marks_.PostRecord();
    run.Step();
  }
}

void CatalogueWindow::CopyMarksInto(CatalogueWindow& source, const std::string& targetId) {
  const std::vector<recordset::Bookmark> copying = SelectedBookmarks(source.selection_);
  recordset::TRecordTable& from = source.marks_;
  ProgressRun run(progress_, static_cast<int64_t>(copying.size()));
  recordset::LinksSuspension fromHeld(from);
  recordset::LinksSuspension marksHeld(marks_);
  for (const recordset::Bookmark& mark : copying) {
    run.Step();
    from.SeekBookmark(mark);
    marks_.InsertRecord();
    // Starts after the id, so the source's id is not copied. Copying by position works because the
    // constructor declares the same mark fields in each window.
    for (size_t p = kMarkId + 1; p < marks_.FieldTotal(); ++p) {
      marks_.FieldAt(p).SetVariantValue(from.FieldAt(p).VariantValue());
    }
    // Must follow the loop, which has also copied the source's category id.
    marks_.FieldAt(kMarkCategoryId).SetTextValue(targetId);
    marks_.PostRecord();
  }
}

// Gives one entry for each field asked for: the value when the selected marks agree on it, nothing
// when they differ or none is selected. A null value they share is still a value, unlike nothing.
std::vector<std::optional<recordset::Variant>> CatalogueWindow::SharedSelectedValues(
    const std::vector<size_t>& fields) const {
  std::vector<std::optional<recordset::Variant>> shared(fields.size());
  if (!marks_.Active() || selection_.SelectedCount() == 0) return shared;
  std::vector<bool> mixed(fields.size(), false);
  bool first = true;
  for (int i = 0; i < marks_.ViewCount(); ++i) {
    if (!selection_.Selected(marks_.BookmarkAt(i))) continue;
    const recordset::RowRef row = marks_.RowAt(i);
    for (size_t f = 0; f < fields.size(); ++f) {
      // For the values A, A, B the third mark empties the entry and sets mixed. Further marks must
      // skip the field, as the comparison below would otherwise read an empty optional.
      if (mixed[f]) continue;
      recordset::Variant value = marks_.FieldAt(fields[f]).VariantIn(row);
      if (first) {
        shared[f] = std::move(value);
      } else if (*shared[f] != value) {
        shared[f].reset();
        mixed[f] = true;
      }
    }
    first = false;
  }
  return shared;
}

// Runs edit with each selected mark current, as one undo step. If any call throws, the changes
// made so far are taken back and the selection and cursor restored before the error goes on.
void CatalogueWindow::EditSelectedMarks(const std::function<void()>& edit) {
  marks_.CompletePendingEdit();
  const std::vector<recordset::Bookmark> editing = SelectedBookmarks(selection_);
  if (editing.empty()) return;
  const recordset::Bookmark back = marks_.CurrentBookmark();
  // Measured after the pending edit was posted, so a rollback keeps that edit. With 12 entries
  // here and 15 at the failure, three are taken back.
  const int logged = marks_.ChangeLogLength();
  const UndoHistory::Group step(history_);
  recordset::LinksSuspension marksHeld(marks_);
  try {
    ProgressRun run(progress_, static_cast<int64_t>(editing.size()));
    for (const recordset::Bookmark& mark : editing) {
      marks_.SeekBookmark(mark);
      edit();
      run.Step();
    }
  } catch (...) {
    // Taking the changes back empties the selection: it is put back as it was.
    if (Editing(marks_)) marks_.CancelRecord();
    while (marks_.ChangeLogLength() > logged) marks_.TakeBackLastChange();
    for (const recordset::Bookmark& mark : editing) {
      marks_.SeekBookmark(mark);
      selection_.SetCurrentSelected(true);
    }
    marks_.SeekBookmark(back);
    throw;
  }
  marks_.SeekBookmark(back);
}

ExportReport CatalogueWindow::Export(ExportScope scope, exchange::FormatId format) {
  // The category's name is read only when the cursor stands on a row; with a closed or empty table
  // there is no current category to name.
  const bool onCategory = cats_.Active() && !cats_.AtEnd();
  return exporter_.Export(scope, format,
                          onCategory ? cats_.FieldAt(kCategoryName).TextValue() : std::string());
}

void CatalogueWindow::DeleteCurrentCategory() {
  // Opened before the pending edits are posted, so one undo takes back those edits together with
  // the deletions.
  const UndoHistory::Group step(history_);
  cats_.CompletePendingEdit();
  marks_.CompletePendingEdit();
  {
    // The category's marks are the marks view; each delete leaves the next one current.
    ProgressRun run(progress_, marks_.ViewCount());
    recordset::LinksSuspension marksHeld(marks_);
    marks_.MoveFirst();
    while (marks_.ViewCount() > 0) {
      marks_.DeleteRecord();
      run.Step();
    }
  }
  // The category goes last: deleting it first would move the cursor, and the marks view would then
  // show another category's marks.
  cats_.DeleteRecord();
  selection_.ClearSelection();
}

// Walks the cursor through the categories, because the marks view follows it and its row count is
// then that category's number of marks. The cursor ends on the first category, not where it was.
std::vector<CatalogueWindow::CategoryLine> CatalogueWindow::ListCategories() {
  std::vector<CategoryLine> lines;
  for (cats_.MoveFirst(); !cats_.AtEnd(); cats_.MoveNext()) {
    lines.push_back({cats_.FieldAt(kCategoryId).TextValue(),
                     cats_.FieldAt(kCategoryName).TextValue(),
                     cats_.FieldAt(kCategoryVisible).TextValue(),
                     cats_.FieldAt(kCategoryAfterScale).TextValue(),
                     cats_.FieldAt(kCategoryBeforeScale).TextValue(), marks_.ViewCount()});
  }
  cats_.MoveFirst();
  return lines;
}

// Reads the fields through row references, so the cursor and the selection stay where they are.
// Only marks of the current category are listed, as the view holds no others.
std::vector<CatalogueWindow::MarkLine> CatalogueWindow::ListMarks() const {
  std::vector<MarkLine> lines;
  const auto& id = marks_.FieldAt(kMarkId);
  const auto& name = marks_.FieldAt(kMarkName);
  const auto& picname = marks_.FieldAt(kMarkPicname);
  const auto& geometry = marks_.FieldAt(kMarkGeometry);
  for (int i = 0; i < marks_.ViewCount(); ++i) {
    recordset::RowRef row = marks_.RowAt(i);
    const marks::TArrayExtended points = marks::DecodeGeometry(geometry.VariantIn(row).AsString());
    lines.push_back({row.rowNumber, id.TextIn(row), name.TextIn(row), picname.TextIn(row),
                     points.size(), marks::GeometryKindName(marks::KindOf(points))});
  }
  return lines;
}

std::optional<std::string> CatalogueWindow::CurrentMarkMapPage(
    const preview::MapSettings& settings) const {
  const marks::MarkValues mark = ReadCurrentMark();
  // Tested before the first point is used below, since front() needs a list that is not empty.
  if (!marks::HasMappablePoints(mark.points)) return std::nullopt;
  return preview::MapPageText(mark.description, mark.points.front().lat, mark.points.front().lon,
                              settings);
}

}  // namespace orvenna::catalogue
