// The questions and messages that the core puts to a front end.
#pragma once

#include <string>
#include <vector>

#include "orvenna/catalogue/Merge.h"

namespace orvenna::catalogue {

enum class Answer { Yes, No, Cancel };

// What a save-file dialog is set up with before it is shown.
struct SaveFileRequest {
  std::string defaultExtension;  // ".kml"
  std::string fileName;          // "tavi.kml"
  std::string filter;            // "Track Files ( *.kml)|*.kml|All Files (*.* )|*.*"
  // The filter entry (from 0) the dialog opens on; a confirmed dialog leaves the chosen one.
  int filterEntry = 0;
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
  virtual std::string AskSaveFileName(SaveFileRequest& request) = 0;
  // The chosen folder, or the empty text when the user cancels.
  virtual std::string AskDirectory(const std::string& title) = 0;
  // The conflicts of a merge, each to be given the side whose value stays (`chosen`); false
  // when the user cancels the merge.
  virtual bool AskConflictSides(std::vector<MergeConflict>& /*conflicts*/) { return false; }
};

}  // namespace orvenna::catalogue
