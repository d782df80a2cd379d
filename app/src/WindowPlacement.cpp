// Where the editor window and its parts go: its place, the details' rows, the map, grid titles.

#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <algorithm>

#include "orvenna/app/DataGrid.h"
#include "orvenna/app/DetailsPane.h"
#include "orvenna/app/MainWindow.h"

namespace orvenna::app {
namespace {

// Room for the frame that the window system adds around the window.
constexpr int kFrameAllowance = 32;
// The map panel's designed width, and the least that still shows a useful map.
constexpr int kGoogleWidth = 392;
constexpr int kGoogleMinWidth = 240;

}  // namespace

int TitleWidth(const QHeaderView& header, int section) {
  const QString title = header.model()->headerData(section, header.orientation()).toString();
  const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
  return header.fontMetrics().horizontalAdvance(title) + 2 * margin + 2;
}

int ColumnsWidth(const DataGrid& grid) {
  const QHeaderView& header = *grid.horizontalHeader();
  int width = 2 * grid.frameWidth() + grid.verticalHeader()->minimumWidth() +
              grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &grid);
  for (int c = 0; c < header.count(); ++c) {
    if (grid.isColumnHidden(c)) continue;
    width += header.sectionResizeMode(c) == QHeaderView::Stretch ? TitleWidth(header, c)
                                                                 : grid.columnWidth(c);
  }
  return width;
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
                     if (header->sectionResizeMode(section) != QHeaderView::Interactive) return;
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

void TfrmMain::PlaceMapPanel(bool shown) {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect();
  const bool sized = windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
  // The layout that holds the grids and the panel, whatever strips lie over it.
  QLayout* layout = pnlGoogle_->parentWidget()->layout();
  if (!shown) {
    pnlGoogle_->hide();
    if (!sized && mapGrowth_ > 0) {
      resize(std::max(width() - mapGrowth_, minimumSizeHint().width()), height());
    }
    mapGrowth_ = 0;
    // Moved onto the screen for the panel and left there, the window goes back.
    if (!sized && mapMovedTo_ && pos() == *mapMovedTo_) move(*mapMovedFrom_);
    mapMovedTo_.reset();
    layout->activate();
    if (gridWidthsBeforeMap_.size() == pnlMain_->count()) pnlMain_->setSizes(gridWidthsBeforeMap_);
    return;
  }
  layout->activate();
  gridWidthsBeforeMap_ = pnlMain_->sizes();
  const int room = sized || !screen ? 0 : available.width() - kFrameAllowance - width();
  const int growth = std::clamp(room, 0, kGoogleWidth);
  // What the grids can give above their least widths.
  const int spare = pnlMain_->width() - pnlMain_->minimumSizeHint().width();
  int panel = std::clamp(growth + spare, kGoogleMinWidth, kGoogleWidth);
  // Beside the grids' least widths the panel takes no more than the screen leaves: the window
  // never grows past it.
  if (screen) {
    const int widest = sized ? width() : available.width() - kFrameAllowance;
    const QMargins margins = layout->contentsMargins();
    panel = std::min(panel, std::max(0, widest - pnlMain_->minimumSizeHint().width() -
                                            margins.left() - margins.right()));
  }
  pnlGoogle_->setFixedWidth(panel);
  const int before = width();
  pnlGoogle_->show();
  if (growth > 0) resize(width() + growth, height());
  layout->activate();
  mapGrowth_ = width() - before;  // also what the layout took beyond the growth asked for
  // What the grids lose comes from the marks as long as their columns and details stay whole,
  // then from the categories' names, then from the marks' columns, the categories' titles and
  // the marks' details.
  QList<int> sizes = gridWidthsBeforeMap_;
  if (sizes.size() == 2) {
    int loss = std::max(0, sizes[0] + sizes[1] + pnlMain_->handleWidth() - pnlMain_->width());
    const int detailsWidth =
        details_->widget()->minimumSizeHint().width() + 2 * details_->frameWidth();
    auto give = [&loss](int& from, int least) {
      const int given = std::clamp(from - least, 0, loss);
      from -= given;
      loss -= given;
    };
    give(sizes[1], std::max({detailsWidth, ColumnsWidth(*grMarks_), pnlMarks_->minimumWidth()}));
    give(sizes[0], std::max(ColumnsWidth(*grCats_), grCats_->minimumWidth()));
    give(sizes[1], std::max(detailsWidth, pnlMarks_->minimumWidth()));
    give(sizes[0], grCats_->minimumWidth());
    give(sizes[1], pnlMarks_->minimumWidth());
    pnlMain_->setSizes(sizes);
  }
  // A window grown past the screen's edge moves back onto it.
  if (screen && !sized) {
    const QRect frame(pos(), size() + QSize(kFrameAllowance, kFrameAllowance));
    if (frame.right() > available.right()) {
      mapMovedFrom_ = pos();
      move(std::max(available.left(), available.right() + 1 - frame.width()), y());
      mapMovedTo_ = pos();
    }
  }
}

void TfrmMain::KeepDetailsWhole() {
  if (pnlMarks_->count() != 2) return;
  const QList<int> sizes = pnlMarks_->sizes();
  const int total = sizes[0] + sizes[1];
  const int whole = details_->sizeHint().height();
  // Where the window has room for both, the details keep their rows whole; in a shorter one
  // the splitter is the user's to move, the grid keeping its least rows.
  if (total - whole < pnlMarks_->widget(0)->minimumSizeHint().height() || sizes[1] >= whole) {
    return;
  }
  pnlMarks_->setSizes({total - whole, whole});
}

}  // namespace orvenna::app
