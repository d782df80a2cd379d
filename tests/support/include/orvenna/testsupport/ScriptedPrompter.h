// The core's prompts answered from queues.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "orvenna/catalogue/Prompter.h"

namespace orvenna::testsupport {

using catalogue::Answer;
using catalogue::SaveFileRequest;

// Answers from queues and records what was asked; an exhausted queue answers Cancel or the
// empty text.
class ScriptedPrompter : public catalogue::Prompter {
 public:
  std::deque<Answer> answers;
  std::deque<std::string> fileNames;
  std::deque<int> filterEntries;  // the entry each confirmed save dialog leaves chosen
  std::deque<std::string> directories;

  std::vector<std::string> messages;
  std::vector<std::string> questions;  // "caption|text"
  std::vector<SaveFileRequest> saveRequests;
  std::vector<std::string> directoryTitles;
  // The sides picked for each merge's conflicts, in order; an exhausted queue cancels.
  std::deque<std::vector<catalogue::MergeSide>> conflictSides;
  std::vector<std::vector<catalogue::MergeConflict>> conflictsAsked;

  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  Answer AskYesNoCancel(const std::string& text, const std::string& caption) override {
    questions.push_back(caption + "|" + text);
    if (answers.empty()) return Answer::Cancel;
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::string AskSaveFileName(SaveFileRequest& request) override {
    saveRequests.push_back(request);
    std::string name = Pop(fileNames);
    if (!name.empty() && !filterEntries.empty()) {
      request.filterEntry = filterEntries.front();
      filterEntries.pop_front();
    }
    return name;
  }
  std::string AskDirectory(const std::string& title) override {
    directoryTitles.push_back(title);
    return Pop(directories);
  }
  bool AskConflictSides(std::vector<catalogue::MergeConflict>& conflicts) override {
    conflictsAsked.push_back(conflicts);
    if (conflictSides.empty()) return false;
    const std::vector<catalogue::MergeSide> sides = conflictSides.front();
    conflictSides.pop_front();
    for (size_t i = 0; i < conflicts.size() && i < sides.size(); ++i)
      conflicts[i].chosen = sides[i];
    return true;
  }

 private:
  // Empty text is the fallback, so a queued empty string and an exhausted queue look the same to
  // the caller. The text is moved out before pop_front destroys the element that held it.
  static std::string Pop(std::deque<std::string>& q) {
    if (q.empty()) return {};
    std::string s = std::move(q.front());
    q.pop_front();
    return s;
  }
};

}  // namespace orvenna::testsupport
