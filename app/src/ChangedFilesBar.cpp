// The bar that tells of the catalogue's files changed by another program.
#include "orvenna/app/ChangedFilesBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace orvenna::app {

// Lays out a warning icon, a wrapping text and three buttons in a row, in the tool tip's colours.
// The bar makes no decision: each button's click is passed on as one of the bar's signals, and its
// owner connects them and shows or hides the bar.
ChangedFilesBar::ChangedFilesBar(QWidget* parent) : QWidget(parent) {
  setObjectName("ChangedFilesBar");
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::ToolTipBase);
  setForegroundRole(QPalette::ToolTipText);
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size));
  layout->addWidget(icon);
  text_ = new QLabel(
      tr("Another program changed the files of this catalogue, and this window has changes of "
         "its own."),
      this);
  text_->setObjectName("ChangedFilesText");
  text_->setWordWrap(true);
  layout->addWidget(text_, 1);
  // Connects the click straight to the given signal, so a new choice needs only a signal and one
  // more call here. Buttons appear in the order of the calls.
  auto button = [&](const char* name, const QString& caption, const QString& tip,
                    void (ChangedFilesBar::*signal)()) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setToolTip(tip);
    connect(b, &QPushButton::clicked, this, signal);
    layout->addWidget(b);
    return b;
  };
  reload_ = button("ChangedFilesReload", tr("Reload"),
                   tr("Read the files again, dropping this window's changes"),
                   &ChangedFilesBar::ReloadClicked);
  merge_ = button("ChangedFilesMerge", tr("Merge"),
                  tr("Take the other program's changes into this window's, record by record"),
                  &ChangedFilesBar::MergeClicked);
  keepMine_ = button("ChangedFilesKeepMine", tr("Keep Mine"),
                     tr("Let Save write this window's tables over the other program's changes"),
                     &ChangedFilesBar::KeepMineClicked);
  // An explicit hide keeps the bar out of sight when its parent is shown, until its owner shows
  // it.
  hide();
}

}  // namespace orvenna::app
