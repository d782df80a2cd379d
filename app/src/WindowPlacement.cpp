// Where the editor window opens, and grid column titles that are never clipped.

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "orvenna/app/DataGrid.h"
#include "orvenna/app/MainWindow.h"

namespace orvenna::app {
namespace {

// Room for the frame that the window system adds around the window.
constexpr int kFrameAllowance = 32;

}  // namespace

int TitleWidth(const QHeaderView& header, int section) {
  const QString title = header.model()->headerData(section, header.orientation()).toString();
  const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
  return header.fontMetrics().horizontalAdvance(title) + 2 * margin + 2;
}

void KeepTitlesReadable(DataGrid& grid) {
  QHeaderView* header = grid.horizontalHeader();
  for (int c = 0; c < header->count(); ++c) {
    if (!grid.isColumnHidden(c)) {
      grid.setColumnWidth(c, std::max(grid.columnWidth(c), TitleWidth(*header, c)));
    }
  }
  QObject::connect(header, &QHeaderView::sectionResized, &grid,
                   [&grid, header](int section, int, int size) {
                     const int least = TitleWidth(*header, section);
                     if (size > 0 && size < least) grid.setColumnWidth(section, least);
                   });
}

void TfrmMain::FitToScreen() {
  QScreen* screen = QGuiApplication::screenAt(geometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const QRect wanted(pos(), size() + QSize(kFrameAllowance, kFrameAllowance));
  if (available.contains(wanted)) return;
  const QSize fitted = size().boundedTo(available.size() - QSize(kFrameAllowance, kFrameAllowance));
  resize(fitted.expandedTo(minimumSizeHint()).boundedTo(available.size()));
  QRect frame(QPoint(), size());
  frame.moveCenter(available.center());
  move(frame.topLeft());
}

}  // namespace orvenna::app
