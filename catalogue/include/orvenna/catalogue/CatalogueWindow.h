#pragma once

#include <optional>
#include <string>

#include "orvenna/catalogue/Icons.h"
#include "orvenna/export/Exporter.h"
#include "orvenna/export/Geometry.h"
#include "orvenna/recordset/Table.h"
#include "orvenna/text/Prompter.h"

namespace orvenna::catalogue {

inline constexpr char kMainCaption[] = "Edit Marks";
inline constexpr char kProjectCaptionPrefix[] = "Project :";
inline constexpr char kBackupErrorMessage[] = "Create Backup File Error";
inline constexpr char kCloseQuestion[] = "Save Changes?";
inline constexpr char kCloseQuestionCaption[] = "Have changes...";

// The catalogue of one editor window without its widgets: both tables with their data links,
// the marks grid's selection, the project directory, the icon library and the exporter. Every
// question to the user goes through the prompter, so the editor, the tests and the command
// line run the same code. Failures are raised as exceptions carrying the user's message.
class TCatalogueWindow {
 public:
  // programDir: the folder of the program file, whose "MarksIcons/" the exports read.
  TCatalogueWindow(text::Prompter& prompter, std::string programDir);
  ~TCatalogueWindow();
  TCatalogueWindow(const TCatalogueWindow&) = delete;
  TCatalogueWindow& operator=(const TCatalogueWindow&) = delete;

  recordset::TRecordTable& CDCats() { return cats_; }
  const recordset::TRecordTable& CDCats() const { return cats_; }
  recordset::TRecordTable& CDMarks() { return marks_; }
  const recordset::TRecordTable& CDMarks() const { return marks_; }
  recordset::TDataSource& DSCats() { return dsCats_; }
  recordset::TDataSource& DSMarks() { return dsMarks_; }
  // The marks grid's selected rows (on DSMarks).
  recordset::TBookmarkList& MarksSelection() { return selection_; }
  exporting::TMarkExporter& Exporter() { return exporter_; }
  text::Prompter& Prompter() { return prompter_; }

  // FProjectDir: absolute, normalised, ending in one '/'; empty before the first open.
  const std::string& ProjectDir() const { return FProjectDir; }
  // "Edit Marks" before the first open, then "Project :" + FProjectDir.
  std::string Caption() const;
  // FIcons
  const TIconList& Icons() const { return FIcons; }
  const std::string& ProgramDir() const { return programDir_; }

  // Sets FProjectDir and the caption, then loads the icons, the categories and the marks, in
  // that order; a failure stops there and keeps what the earlier steps did.
  void OpenProject(const std::string& dir);
  // Opens the catalogue in the program's own folder.
  void Load1Click(const std::string& programDir);
  // Copies both table files to their backups, then writes both tables whole and only then
  // merges their change logs, so a failed write (raised) leaves the changes pending. Returns
  // true when both files were written; false when a backup failed ("Create Backup File
  // Error" shown, no table file written) and, doing nothing, in a window that never opened a
  // project. Raises ECatalogueError when the tables were not both loaded from FProjectDir.
  bool SaveProject();
  // The close question "Save Changes?" when either table has pending changes. canClose comes
  // in true and is set false to keep the window open: on Cancel, and on Yes when the save
  // did not complete (a raised error also leaves it false).
  void FormCloseQuery(bool& canClose);
  // Replaces FIcons with the icons of dir + "MarksIcons/".
  void LoadMarkIcons(const std::string& dir);
  // Renumbers the marks from 0 (see ReindexMarks in Reindex.h).
  void ReindexMarks();
  // The current mark as plain values (see ReadCurrentMark in Schema.h).
  exporting::MarkValues ReadCurrentMark() const;

  // Whether both tables hold what was loaded from FProjectDir (false after an open that
  // failed part-way and before the first open).
  bool TablesMatchProjectDir() const;

 private:
  void LoadTable(recordset::TRecordTable& table, const std::string& fileName,
                 std::optional<std::string>& source);

  text::Prompter& prompter_;
  std::string programDir_;
  recordset::TRecordTable cats_;
  recordset::TRecordTable marks_;
  recordset::TDataSource dsCats_;
  recordset::TDataSource dsMarks_;
  recordset::TBookmarkList selection_;
  exporting::TMarkExporter exporter_;

  std::string FProjectDir;
  TIconList FIcons;
  // The directory whose file each table's contents came from; empty while it holds nothing.
  std::optional<std::string> catsSource_;
  std::optional<std::string> marksSource_;
};

}  // namespace orvenna::catalogue
