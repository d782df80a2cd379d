// The Qt dialogs behind the core's prompts.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "orvenna/catalogue/Prompter.h"

namespace orvenna::app {

// Shown through the dialogs, which translate them as the core's texts.
inline constexpr char kApplicationTitle[] = QT_TRANSLATE_NOOP("Messages", "Orvenna Marks Editor");
inline constexpr char kDeleteRecordQuestion[] = QT_TRANSLATE_NOOP("Messages", "Delete record?");
inline constexpr char kDeleteSelectedQuestion[] =
    QT_TRANSLATE_NOOP("Messages", "Delete all selected records?");
inline constexpr char kConfirmCaption[] = QT_TRANSLATE_NOOP("Messages", "Confirm");
inline constexpr char kSelectDirectoryTitle[] =
    QT_TRANSLATE_NOOP("Messages", "Select Main Directory");

// "desc|pattern|desc|pattern" as file dialog name filters ("desc (pattern)").
QStringList NameFilters(const std::string& filter);

// Everything the editor asks or tells the user: the catalogue's questions, the error box and
// the grids' delete confirmation.
class UserDialogs : public catalogue::Prompter {
 public:
  // The window whose command asks, over which the dialogs sit (null: the active one), and the
  // project folder that a question is about (empty: none named).
  QWidget* Asker() const { return asker_; }
  const std::string& AskedAbout() const { return askedAbout_; }
  void SetAsker(QWidget* window, std::string folder) {
    asker_ = window;
    askedAbout_ = std::move(folder);
  }

  // The error box; the text is shown as given.
  virtual void ShowError(const std::string& message) = 0;
  // "Confirm" with OK and Cancel; true on OK.
  virtual bool ConfirmDelete(const std::string& question) = 0;
  // The colour picker; none when cancelled (as dialogs that pick no colours answer).
  virtual std::optional<QColor> AskColor(const QColor& /*initial*/, const std::string& /*title*/) {
    return std::nullopt;
  }
  // A file to import and the encoding its waypoint text is read in.
  struct ImportChoice {
    std::string path;      // empty when cancelled (as dialogs that open no files answer)
    std::string encoding;  // an iconv name; empty: found from the bytes
  };
  virtual ImportChoice AskImportFile(const std::string& /*title*/, const std::string& /*filter*/) {
    return {};
  }

 private:
  QPointer<QWidget> asker_;
  std::string askedAbout_;
};

// While it lives, the dialogs belong to one window, and a question to the folder named (none
// named: the folder already named for that window).
class AskingWindow {
 public:
  AskingWindow(UserDialogs& dialogs, QWidget* window, std::optional<std::string> folder = {})
      : dialogs_(dialogs), window_(dialogs.Asker()), folder_(dialogs.AskedAbout()) {
    if (!folder) folder = window == window_ ? folder_ : std::string();
    dialogs_.SetAsker(window, std::move(*folder));
  }
  ~AskingWindow() { dialogs_.SetAsker(window_, std::move(folder_)); }
  AskingWindow(const AskingWindow&) = delete;
  AskingWindow& operator=(const AskingWindow&) = delete;

 private:
  UserDialogs& dialogs_;
  QPointer<QWidget> window_;
  std::string folder_;
};

// The dialogs as Qt shows them.
class QtDialogs final : public UserDialogs {
 public:
  void ShowMessage(const std::string& text) override;
  catalogue::Answer AskYesNoCancel(const std::string& text, const std::string& caption) override;
  std::string AskSaveFileName(catalogue::SaveFileRequest& request) override;
  std::string AskDirectory(const std::string& title) override;
  // The conflicts dialog (ConflictsDialog).
  bool AskConflictSides(std::vector<catalogue::MergeConflict>& conflicts) override;
  void ShowError(const std::string& message) override;
  bool ConfirmDelete(const std::string& question) override;
  std::optional<QColor> AskColor(const QColor& initial, const std::string& title) override;
  // The open dialog with a choice of encoding below its file types.
  ImportChoice AskImportFile(const std::string& title, const std::string& filter) override;

 private:
  QWidget* Parent() const;
};

}  // namespace orvenna::app
