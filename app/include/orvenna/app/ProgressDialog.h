// The progress dialog over a window during a long operation of its catalogue.
#pragma once

#include <QPointer>
#include <QProgressDialog>

#include "orvenna/catalogue/Progress.h"

namespace orvenna::app {

// A long operation of a window's catalogue in a progress dialog over that window, shown
// once the operation has run a moment; while it is up the windows keep painting, and the
// user's input waits for the end.
class ProgressDialog final : public catalogue::Progress {
 public:
  explicit ProgressDialog(QWidget& window) : window_(window) {}
  ~ProgressDialog() override { delete dialog_; }
  ProgressDialog(const ProgressDialog&) = delete;
  ProgressDialog& operator=(const ProgressDialog&) = delete;

  void Advance(int64_t done, int64_t total) override;

 private:
  QWidget& window_;
  QPointer<QProgressDialog> dialog_;
};

}  // namespace orvenna::app
