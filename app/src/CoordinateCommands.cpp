// The window's coordinate commands: Go To and the place under the mouse on the map.
#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <memory>
#include <optional>

#include "orvenna/app/Coordinates.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/app/MapPanel.h"

namespace orvenna::app {

void TfrmMain::BuildCoordinateCommands() {
  // The menu bar is the classic program's: Go To is the window's shortcut and the map's button.
  auto* goTo = new QAction(tr("&Go To..."), this);
  goTo->setObjectName("GoTo1");
  goTo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  goTo->setShortcutContext(Qt::WindowShortcut);
  connect(goTo, &QAction::triggered, this, &TfrmMain::GoToClick);
  addAction(goTo);
  connect(mapPanel_, &MapPanel::GoToAsked, this, &TfrmMain::GoToClick);

  pointer_ = new QLabel(statusBar());
  pointer_->setObjectName("StatusPointer");
  statusBar()->addWidget(pointer_);
  auto last = std::make_shared<std::optional<geo::LatLon>>();
  connect(mapPanel_, &MapPanel::PointerMoved, pointer_, [this, last](double lat, double lon) {
    *last = geo::LatLon{lat, lon};
    pointer_->setText(PositionText(**last));
  });
  connect(mapPanel_, &MapPanel::PointerLeft, pointer_, [this, last] {
    last->reset();
    pointer_->clear();
  });
  // Every window shows the notation chosen in any of them.
  connect(&CoordinateNotation::Instance(), &CoordinateNotation::Changed, pointer_, [this, last] {
    if (*last) pointer_->setText(PositionText(**last));
  });
}

void TfrmMain::GoToClick() {
  GoToDialog dialog(this);
  if (dialog.exec() != QDialog::Accepted || !dialog.Position()) return;
  if (mapPanel_->Preferences().provider == MapPreferences::Provider::ClassicWebMap) {
    ShowStatusMessage(tr("Go To needs the map with tiles: the classic web map shows one mark."));
    return;
  }
  if (!FMapShown) Show1Click();
  mapPanel_->GoTo(*dialog.Position());
}

}  // namespace orvenna::app
