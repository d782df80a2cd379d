// Runs the panes' commands and shows what fails in the window's error box.
#pragma once

#include <exception>
#include <functional>
#include <utility>

namespace orvenna::app {

// What the window does with a failure: its error box.
using ErrorReport = std::function<void(const std::exception&)>;

// Runs a command for a pane of the window; a failure goes to the window's error box and never
// on into Qt's event loop.
class CommandRunner {
 public:
  explicit CommandRunner(ErrorReport report) : report_(std::move(report)) {}

  // False when the command failed, its failure shown.
  template <class F>
  bool operator()(F&& command) const {
    try {
      std::forward<F>(command)();
      return true;
    } catch (const std::exception& e) {
      report_(e);
      return false;
    }
  }
  // A failure caught where the pane had to tidy up before it is shown.
  void Report(const std::exception& error) const { report_(error); }
  const ErrorReport& Reporter() const { return report_; }

 private:
  ErrorReport report_;
};

}  // namespace orvenna::app
