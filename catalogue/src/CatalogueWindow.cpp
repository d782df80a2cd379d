#include "orvenna/catalogue/CatalogueWindow.h"

#include <filesystem>
#include <system_error>

#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Reindex.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/text/Files.h"

namespace orvenna::catalogue {
namespace {

// Absolute and normalised, ending in exactly one '/'.
std::string NormalisedDirectory(const std::string& dir) {
  std::string path = std::filesystem::absolute(dir + "/").lexically_normal().string();
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

TCatalogueWindow::TCatalogueWindow(text::Prompter& prompter, std::string programDir)
    : prompter_(prompter),
      programDir_(NormalisedDirectory(programDir)),
      cats_("CDCats"),
      marks_("CDMarks"),
      dsCats_(&cats_),
      dsMarks_(&marks_),
      selection_(dsMarks_),
      exporter_(
          marks_, selection_, prompter_, [this] { return ReadCurrentMark(); }, programDir_) {
  DeclareCategoryFields(cats_);
  DeclareMarkFields(marks_);
  LinkMarksToCategories(marks_, dsCats_);
}

TCatalogueWindow::~TCatalogueWindow() = default;

std::string TCatalogueWindow::Caption() const {
  return FProjectDir.empty() ? std::string(kMainCaption) : kProjectCaptionPrefix + FProjectDir;
}

void TCatalogueWindow::OpenProject(const std::string& dir) {
  FProjectDir = NormalisedDirectory(dir);
  LoadMarkIcons(FProjectDir);
  LoadTable(cats_, kCategoriesFile, catsSource_);
  LoadTable(marks_, kMarksFile, marksSource_);
}

void TCatalogueWindow::LoadTable(recordset::TRecordTable& table, const std::string& fileName,
                                 std::optional<std::string>& source) {
  const std::string path = FProjectDir + fileName;
  std::error_code ec;
  // An empty file reopens the table on what it held, which came from wherever it came from.
  const bool keepsContents = table.Active() && std::filesystem::file_size(path, ec) == 0 && !ec;
  try {
    datapacket::LoadPacketFile(table, path);
  } catch (...) {
    if (!table.Active()) source.reset();
    throw;
  }
  if (!keepsContents) source = FProjectDir;
}

void TCatalogueWindow::Load1Click(const std::string& programDir) { OpenProject(programDir); }

bool TCatalogueWindow::TablesMatchProjectDir() const {
  return !FProjectDir.empty() && cats_.Active() && marks_.Active() && catsSource_ == FProjectDir &&
         marksSource_ == FProjectDir;
}

bool TCatalogueWindow::SaveProject() {
  if (FProjectDir.empty()) return false;  // nothing was ever opened: nothing to save
  if (!TablesMatchProjectDir()) {
    throw ECatalogueError("Cannot save into \"" + FProjectDir +
                          "\": the project did not open completely. Open it again first.");
  }
  const std::string catsPath = FProjectDir + kCategoriesFile;
  const std::string marksPath = FProjectDir + kMarksFile;
  if (!text::CopyFileOver(catsPath, FProjectDir + kCategoriesBackup) ||
      !text::CopyFileOver(marksPath, FProjectDir + kMarksBackup)) {
    prompter_.ShowMessage(kBackupErrorMessage);
    return false;
  }
  const std::string catsText = datapacket::MergedPacketText(cats_);
  const std::string marksText = datapacket::MergedPacketText(marks_);
  text::StagedFile catsFile(catsPath);
  catsFile.Write(catsText);
  text::StagedFile marksFile(marksPath);
  marksFile.Write(marksText);
  catsFile.Commit();
  marksFile.Commit();
  cats_.MergeChanges();
  marks_.MergeChanges();
  return true;
}

void TCatalogueWindow::FormCloseQuery(bool& canClose) {
  if (cats_.PendingChangeCount() < 1 && marks_.PendingChangeCount() < 1) return;
  switch (prompter_.AskYesNoCancel(kCloseQuestion, kCloseQuestionCaption)) {
    case text::Answer::Cancel:
      canClose = false;
      return;
    case text::Answer::No:
      return;
    case text::Answer::Yes:
      // The window closes only once the changes are on disk; a failed save keeps it open.
      canClose = false;
      canClose = SaveProject();
      return;
  }
}

void TCatalogueWindow::LoadMarkIcons(const std::string& dir) {
  catalogue::LoadMarkIcons(FIcons, dir);
}

void TCatalogueWindow::ReindexMarks() { catalogue::ReindexMarks(marks_); }

exporting::MarkValues TCatalogueWindow::ReadCurrentMark() const {
  return catalogue::ReadCurrentMark(marks_);
}

}  // namespace orvenna::catalogue
