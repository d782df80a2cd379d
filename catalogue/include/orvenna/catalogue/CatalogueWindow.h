// One window's catalogue: its tables, icons, selection, history and every operation on them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvenna/catalogue/CatalogueFiles.h"
#include "orvenna/catalogue/Exporter.h"
#include "orvenna/catalogue/Icons.h"
#include "orvenna/catalogue/Merge.h"
#include "orvenna/catalogue/Progress.h"
#include "orvenna/catalogue/Prompter.h"
#include "orvenna/catalogue/UndoHistory.h"
#include "orvenna/exchange/Format.h"
#include "orvenna/marks/Mark.h"
#include "orvenna/preview/MapPage.h"
#include "orvenna/recordset/Table.h"

namespace orvenna::catalogue {

// The formats by a file's extension, and the import dialog's texts, for the front ends.
using exchange::FormatOfPath;
using exchange::ImportFilter;

inline constexpr const char* kMainCaption = text::Form("Edit Marks");
inline constexpr const char* kBackupErrorMessage = text::Form("Create Backup File Error");
inline constexpr const char* kCloseQuestion = text::Form("Save Changes?");
inline constexpr const char* kCloseQuestionCaption = text::Form("Have changes...");
inline constexpr const char* kReindexQuestion =
    text::Form("Reindex renumbers the marks and clears the undo history. Reindex now?");
inline constexpr const char* kReindexCaption = text::Form("Reindex");
inline constexpr const char* kReloadQuestion =
    text::Form("Reload the files and drop this window's changes?");
inline constexpr const char* kReloadCaption = text::Form("Reload");

// The catalogue of one editor window without its widgets: both tables with their data links,
// the marks grid's selection, the project directory, the icon library and the exporter. Every
// question to the user goes through the prompter, so the editor, the tests and the command
// line run the same code. Failures are raised as exceptions carrying the user's message.
class CatalogueWindow {
 public:
  // programDir: the folder of the program file, whose "MarksIcons/" the exports read.
  CatalogueWindow(catalogue::Prompter& prompter, std::string programDir);
  ~CatalogueWindow();
  CatalogueWindow(const CatalogueWindow&) = delete;
  CatalogueWindow& operator=(const CatalogueWindow&) = delete;

  recordset::TRecordTable& CDCats() { return cats_; }
  const recordset::TRecordTable& CDCats() const { return cats_; }
  recordset::TRecordTable& CDMarks() { return marks_; }
  const recordset::TRecordTable& CDMarks() const { return marks_; }
  recordset::TDataSource& DSCats() { return dsCats_; }
  recordset::TDataSource& DSMarks() { return dsMarks_; }
  // The marks grid's selected rows (on DSMarks).
  recordset::TBookmarkList& MarksSelection() { return selection_; }
  MarkExporter& Exporter() { return exporter_; }
  // The undo and redo steps of both tables since the last open, save or reindex.
  UndoHistory& History() { return history_; }
  catalogue::Prompter& Prompter() { return prompter_; }
  // Told how far long moves, copies, category deletes, undos and redos have come; none
  // when null.
  void SetProgress(Progress* progress) {
    progress_ = progress;
    history_.SetProgress(progress);
  }

  // FProjectDir: absolute, normalised, ending in one '/'; empty before the first open.
  const std::string& ProjectDir() const { return FProjectDir; }
  // "Edit Marks" before the first open, then "Project :" + FProjectDir.
  std::string Caption() const;
  text::Message CaptionMessage() const;
  // FIcons
  const IconList& Icons() const { return FIcons; }
  const std::string& ProgramDir() const { return programDir_; }

  // Reads the icons, the categories and the marks of dir, and only when all three were read
  // replaces the window's with them and sets FProjectDir and the caption. A failure raises
  // and leaves the window's project, caption, tables and pending changes as they were. A
  // table file of 0 bytes reopens the table on what it held when dir is the window's own
  // folder; another folder's fails the open as a file without a packet would.
  void OpenProject(const std::string& dir);
  // Opens dir in place of the window's project once the close question (when there are
  // changes) allows it; false when the window keeps what it has.
  bool LoadProject(const std::string& dir);
  // Copies both table files to independent backups, then writes both tables to temporary
  // files, syncs both and only then replaces the table files, and merges the change logs
  // last, so a failed write (raised) leaves the changes pending. When the second replacement
  // fails, the first table file is put back from its backup. Returns true when both files
  // were written; false when a backup failed ("Create Backup File Error" shown, no table
  // file written) and, doing nothing, in a window that never opened a project.
  // All of it holds the catalogue's lock (CatalogueLock), and a table file that changed since
  // the window read it stops the save first (FilesChangedError) unless KeepMine accepted
  // that change.
  bool SaveProject();
  // Opens dir, runs change and saves as SaveProject does, holding the catalogue's lock from
  // before the read to after the write, so that no other writer comes in between.
  void ChangeProject(const std::string& dir, const std::function<void()>& change);

  // Whether a table file differs from what the window last read or wrote (another file, or
  // other bytes) in a way that KeepMine has not accepted.
  bool FilesChanged() const;
  // Lets the next save replace the table files as they are now with the window's tables.
  void KeepMine();
  // Reads the table files again in place of the window's tables, dropping its changes, and
  // keeps the current category and mark (by id) where they still are. Waits for a writer.
  void ReloadProject();
  // "Reload": ReloadProject, after asking kReloadQuestion when the window has changes; false
  // when the answer kept them.
  bool ReloadFiles();
  // "Merge": MergeFiles, the conflicts put to the user to pick a side each, then TakeMerge;
  // false when the user cancelled, the window keeping what it has.
  bool MergeWithFiles();
  // The three-way merge of the window's tables with the table files over what the window
  // last read, to be taken by TakeMerge once its conflicts are resolved.
  class FilesMerge {
   public:
    CatalogueMerge& Result() { return merge_; }

   private:
    friend class CatalogueWindow;
    CatalogueMerge merge_;
    TableFileSnapshot cats_, marks_;
  };
  // Raises CatalogueError when what the window read is no longer at hand (a file written over
  // in place), or when a file cannot be read. Waits for a writer.
  FilesMerge MergeFiles();
  // The merged tables become the window's, unsaved, and the files merged with become what the
  // window read; the current category and mark stay (by id) where they still are.
  void TakeMerge(FilesMerge merge);
  // Completes the pending edits of both tables (raising when one cannot be posted), then
  // asks the close question "Save Changes?" when the window has changes. canClose comes in
  // true and is set false to keep the window open: on Cancel, on a raised error, and on Yes
  // when the save did not complete.
  void CloseQuery(bool& canClose);
  // Pending changes in either table, or marks renumbered or tables merged since the last open
  // or save.
  bool HasChanges() const;
  // Posts what was written into a row of either table, as moving to another row does.
  void CompletePendingEdits();
  // Replaces FIcons with the icons of dir + "MarksIcons/".
  void LoadMarkIcons(const std::string& dir);
  // Renumbers the marks from 0 (see ReindexMarks in Reindex.h). With steps to undo it asks
  // first, and renumbers only on Yes; returns whether it renumbered. A renumbering counts as
  // a change until saved.
  bool ReindexMarks();
  // Undoes or redoes one step; the marks selection then holds the current mark alone.
  void Undo();
  void Redo();
  // The current mark as plain values (see ReadCurrentMark in Schema.h).
  marks::MarkValues ReadCurrentMark() const;

  // Makes the first category whose id is `id` current; fails with "No category with id ID."
  // when there is none.
  void SelectCategoryById(int id);
  // Selects the marks at these RowNumbers of the current category's view, one by one as a
  // user would select them in the grid; fails with "No row R in category C." for a row the
  // view does not have.
  void SelectMarksByRows(const std::vector<int>& rowNumbers);
  // Moves the selected marks to the category `offset` rows away from the current one: each
  // gets that category's id, posted one by one (one undo step). The categories cursor comes
  // back.
  void MoveSelectedMarksToCategory(int offset);
  // Copies source's selected marks into the category `offset` rows away from the current
  // one: every field but the id (the table gives the copy a new one) is carried, geometry
  // bytes included, and categoryid is that category's. One undo step.
  void CopyMarksIntoCategory(CatalogueWindow& source, int offset);
  // The drop of source's selected marks on the category that `category` (a bookmark of the
  // categories view; empty for the row being inserted) names: the pending edits are
  // completed first, then the category is found again by its record, and the marks are
  // moved there when source is this window, copied there otherwise (one undo step). The
  // categories cursor comes back.
  void DropMarksOnCategory(CatalogueWindow& source, const recordset::Bookmark& category);
  // What the selected marks share: for each of these fields of the marks table, the value
  // every selected mark holds, none where their values differ (and where none is selected).
  // Moves no cursor.
  std::vector<std::optional<recordset::Variant>> SharedSelectedValues(
      const std::vector<size_t>& fields) const;
  // Runs edit once on each selected mark, the cursor on it, as one step of the undo history;
  // edit writes and posts the mark as the details pane's edits do. The cursor comes back to
  // the current mark. A failure takes back what the run had written, so no mark changes.
  void EditSelectedMarks(const std::function<void()>& edit);
  // Deletes the current category and every mark in it, as one step of the undo history.
  void DeleteCurrentCategory();
  // Runs the export command of that format on the scope; layers are named after the current
  // category.
  ExportReport Export(ExportScope scope, exchange::FormatId format);

  // What an import did.
  struct ImportReport {
    int imported = 0;
    std::vector<text::Message> warnings;  // UTF-8, one line each, in file order of their kind
  };
  // Appends every mark of the file to the current category in file order, as one undoable
  // step: each a new record (id from the table's counter) with the geometry in the stored
  // layout, its extent, visible True, and texts cut to their fields. A KMZ's packed icons go
  // into the project's MarksIcons when they decode and no icon of their name exists there.
  // Reading everything comes first: a file that cannot be read or is not of its format
  // (CatalogueError "Cannot import "<path>": <reason>.") changes nothing, and so does a file
  // that gives no marks, whose reason tells why. Saves nothing. A format of layers reads only
  // the layer that the options name, when they name one.
  ImportReport ImportFile(const std::string& path, exchange::FormatId format,
                          const exchange::ImportOptions& options = {});
  // The same for bytes already read (standard input, say); name stands for the file in the
  // messages.
  ImportReport ImportBytes(std::string_view bytes, const std::string& name,
                           exchange::FormatId format, const exchange::ImportOptions& options = {});
  // The same for marks already read.
  ImportReport ImportMarks(exchange::ImportedFile file, const std::string& name);

  // One category as listed: texts of its first fields and how many marks its view shows.
  struct CategoryLine {
    std::string id, name, visible, afterScale, beforeScale;  // code page; null is empty
    int markCount = 0;
  };
  // Every category in the categories table's order; leaves the first category current.
  std::vector<CategoryLine> ListCategories();
  // One mark of the current category's view as listed.
  struct MarkLine {
    int rowNumber = 0;
    std::string id, name, picname;  // code page; null is empty
    size_t pointCount = 0;
    const char* kind = "none";  // "point", "line", "polygon" or "none"
  };
  // The current category's marks in view order; moves no cursor.
  std::vector<MarkLine> ListMarks() const;
  // The map page of the current mark; none for a mark without points.
  std::optional<std::string> CurrentMarkMapPage(const preview::MapSettings& settings = {}) const;

 private:
  // The marks and icons read for an import, added as ImportFile tells.
  ImportReport AddImported(exchange::ImportedFile file, const std::string& fullPath);

  // The stored form of a table file, checked against the table's fields; none when the
  // file is empty and the table, reopening on the same folder, can reopen on what it holds.
  struct ReadFile {
    std::optional<recordset::StoredTable> stored;
    TableFileSnapshot snapshot;
  };
  static ReadFile ReadTable(const recordset::TRecordTable& table, const std::string& path,
                            bool reopening);
  // Runs replace, which reopens both tables, and brings back the current category and mark.
  void KeepingPlace(const std::function<void()>& replace);
  static void OpenTable(recordset::TRecordTable& table,
                        std::optional<recordset::StoredTable> stored);
  // With the categories cursor on the target category, whose id is targetId.
  void MoveSelectedMarksInto(const std::string& targetId);
  void CopyMarksInto(CatalogueWindow& source, const std::string& targetId);

  catalogue::Prompter& prompter_;
  std::string programDir_;
  recordset::TRecordTable cats_;
  recordset::TRecordTable marks_;
  recordset::TDataSource dsCats_;
  recordset::TDataSource dsMarks_;
  recordset::TBookmarkList selection_;
  MarkExporter exporter_;
  UndoHistory history_;

  std::string FProjectDir;
  IconList FIcons;
  bool renumbered_ = false;
  Progress* progress_ = nullptr;
  bool merged_ = false;
  // What the window last read or wrote of each table file, and what KeepMine accepted.
  TableFileSnapshot catsRead_, marksRead_, catsKept_, marksKept_;
  // The folder whose lock ChangeProject holds.
  std::string lockedDir_;
};

}  // namespace orvenna::catalogue
