// The progress dialog over a window during a long operation.
#include "orvenna/app/ProgressDialog.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>

namespace orvenna::app {
namespace {

constexpr int kShowAfter = 400;  // ms: shorter runs never show the dialog

}  // namespace

void ProgressDialog::Advance(int64_t done, int64_t total) {
  if (done == 0 && !dialog_) {
    dialog_ = new QProgressDialog(QCoreApplication::translate("ProgressDialog", "Please wait..."),
                                  QString(), 0, 0, &window_);
    dialog_->setObjectName("ProgressDialog");
    dialog_->setWindowTitle(window_.windowTitle());
    // Application-modal: no other window takes input either while the tables are half done.
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setMinimumDuration(kShowAfter);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
  }
  if (!dialog_) return;
  const auto most = static_cast<int64_t>(std::numeric_limits<int>::max());
  const int64_t scale = std::max<int64_t>(1, total / most + 1);
  dialog_->setMaximum(static_cast<int>(total / scale));
  // A modal dialog lets the windows paint each time its value changes.
  dialog_->setValue(static_cast<int>(std::min(done, total) / scale));
  if (done >= total) {
    delete dialog_;
    dialog_ = nullptr;
  }
}

}  // namespace orvenna::app
