#pragma once

#include <deque>
#include <string>
#include <vector>

namespace orvenna::text {

enum class Answer { Yes, No, Cancel };

// What a save-file dialog is set up with before it is shown.
struct SaveFileRequest {
  std::string defaultExtension;  // ".kml"
  std::string fileName;          // "tavi.kml"
  std::string filter;            // "Track Files ( *.kml)|*.kml|All Files (*.* )|*.*"
};

// The questions the catalogue's commands put to the user. The editor answers them with
// dialogs; tests and the command line answer them from a script.
class Prompter {
 public:
  virtual ~Prompter() = default;
  // A plain message box with one OK button, captioned with the application title.
  virtual void ShowMessage(const std::string& text) = 0;
  // A message box with Yes, No and Cancel and no icon.
  virtual Answer AskYesNoCancel(const std::string& text, const std::string& caption) = 0;
  // The full name of the chosen file, or the empty text when the user cancels.
  virtual std::string AskSaveFileName(const SaveFileRequest& request) = 0;
  // The chosen folder, or the empty text when the user cancels.
  virtual std::string AskDirectory(const std::string& title) = 0;
};

// Answers from queues and records what was asked; an exhausted queue answers Cancel or the
// empty text.
class ScriptedPrompter : public Prompter {
 public:
  std::deque<Answer> answers;
  std::deque<std::string> fileNames;
  std::deque<std::string> directories;

  std::vector<std::string> messages;
  std::vector<std::string> questions;  // "caption|text"
  std::vector<SaveFileRequest> saveRequests;
  std::vector<std::string> directoryTitles;

  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  Answer AskYesNoCancel(const std::string& text, const std::string& caption) override {
    questions.push_back(caption + "|" + text);
    if (answers.empty()) return Answer::Cancel;
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::string AskSaveFileName(const SaveFileRequest& request) override {
    saveRequests.push_back(request);
    return Pop(fileNames);
  }
  std::string AskDirectory(const std::string& title) override {
    directoryTitles.push_back(title);
    return Pop(directories);
  }

 private:
  static std::string Pop(std::deque<std::string>& q) {
    if (q.empty()) return {};
    std::string s = std::move(q.front());
    q.pop_front();
    return s;
  }
};

}  // namespace orvenna::text
