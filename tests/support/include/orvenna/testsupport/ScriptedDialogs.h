// The editor's dialogs answered from a script.
#pragma once

#include <QApplication>
#include <QColor>
#include <QCursor>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "orvenna/app/Dialogs.h"
#include "orvenna/testsupport/ScriptedPrompter.h"

namespace orvenna::testsupport {

// Answers every dialog of the editor from a script and records what was asked; for the
// programs that link the editor.
class ScriptedDialogs : public app::UserDialogs {
 public:
  testsupport::ScriptedPrompter prompter;
  std::vector<std::string> errors;
  std::vector<std::string> confirmations;
  std::deque<bool> confirmAnswers;
  std::vector<Qt::CursorShape> cursorsWhileAsked;  // the override cursor at each save question
  std::deque<std::optional<QColor>> colors;        // the colour picker's answers; none: cancelled
  std::vector<std::string> colorTitles;
  std::deque<std::string> openFileNames;
  std::deque<std::string> openEncodings;  // the import dialog's encodings; none: automatic
  std::vector<std::string> openTitles;
  // The window each question or folder picker sat over, and the folder a question named.
  std::vector<QWidget*> questionWindows;
  std::vector<std::string> questionFolders;
  std::vector<QWidget*> directoryWindows;

  void ShowMessage(const std::string& text) override { prompter.ShowMessage(text); }
  catalogue::Answer AskYesNoCancel(const std::string& text, const std::string& caption) override {
    questionWindows.push_back(Asker());
    questionFolders.push_back(AskedAbout());
    return prompter.AskYesNoCancel(text, caption);
  }
  std::string AskSaveFileName(catalogue::SaveFileRequest& request) override {
    const QCursor* cursor = QApplication::overrideCursor();
    cursorsWhileAsked.push_back(cursor ? cursor->shape() : Qt::ArrowCursor);
    return prompter.AskSaveFileName(request);
  }
  std::string AskDirectory(const std::string& title) override {
    directoryWindows.push_back(Asker());
    return prompter.AskDirectory(title);
  }
  bool AskConflictSides(std::vector<catalogue::MergeConflict>& conflicts) override {
    return prompter.AskConflictSides(conflicts);
  }
  void ShowError(const std::string& message) override { errors.push_back(message); }
  ImportChoice AskImportFile(const std::string& title, const std::string&) override {
    openTitles.push_back(title);
    if (openFileNames.empty()) return {};
    ImportChoice choice{openFileNames.front(), {}};
    openFileNames.pop_front();
    if (!openEncodings.empty()) {
      choice.encoding = openEncodings.front();
      openEncodings.pop_front();
    }
    return choice;
  }
  bool ConfirmDelete(const std::string& question) override {
    confirmations.push_back(question);
    if (confirmAnswers.empty()) return false;
    bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
  }
  std::optional<QColor> AskColor(const QColor&, const std::string& title) override {
    colorTitles.push_back(title);
    if (colors.empty()) return std::nullopt;
    std::optional<QColor> answer = colors.front();
    colors.pop_front();
    return answer;
  }
};

}  // namespace orvenna::testsupport
