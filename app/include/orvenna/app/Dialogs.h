#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

#include "orvenna/catalogue/Prompter.h"

namespace orvenna::app {

inline constexpr char kApplicationTitle[] = "Orvenna Marks Editor";
inline constexpr char kDeleteRecordQuestion[] = "Delete record?";
inline constexpr char kDeleteSelectedQuestion[] = "Delete all selected records?";
inline constexpr char kConfirmCaption[] = "Confirm";
inline constexpr char kSelectDirectoryTitle[] = "Select Main Directory";

// Table text (the catalogues' code page) for the widgets, and back.
QString FromCodePage(std::string_view bytes);
std::string ToCodePage(const QString& text);

// A message for the user: UTF-8 when it is well-formed, otherwise code-page text (messages
// that quote table values).
QString MessageText(const std::string& message);

// "desc|pattern|desc|pattern" as file dialog name filters ("desc (pattern)").
QStringList NameFilters(const std::string& filter);

// Everything the editor asks or tells the user: the catalogue's questions, the error box and
// the grids' delete confirmation.
class UserDialogs : public catalogue::Prompter {
 public:
  // The error box; the text is shown as given.
  virtual void ShowError(const std::string& message) = 0;
  // "Confirm" with OK and Cancel; true on OK.
  virtual bool ConfirmDelete(const std::string& question) = 0;
  // The colour picker; none when cancelled (as dialogs that pick no colours answer).
  virtual std::optional<QColor> AskColor(const QColor& /*initial*/, const std::string& /*title*/) {
    return std::nullopt;
  }
  // An existing file to read; the empty text when cancelled (as dialogs that open no files
  // answer).
  virtual std::string AskOpenFileName(const std::string& /*title*/, const std::string& /*filter*/) {
    return {};
  }
};

// The dialogs as Qt shows them.
class QtDialogs final : public UserDialogs {
 public:
  void ShowMessage(const std::string& text) override;
  catalogue::Answer AskYesNoCancel(const std::string& text, const std::string& caption) override;
  std::string AskSaveFileName(catalogue::SaveFileRequest& request) override;
  std::string AskDirectory(const std::string& title) override;
  void ShowError(const std::string& message) override;
  bool ConfirmDelete(const std::string& question) override;
  std::optional<QColor> AskColor(const QColor& initial, const std::string& title) override;
  std::string AskOpenFileName(const std::string& title, const std::string& filter) override;
};

}  // namespace orvenna::app
