// Dragging marks: from the marks grid onto a category, in this window or another.
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <cstdlib>

#include "orvenna/app/DataGrid.h"
#include "orvenna/app/MainWindow.h"

namespace orvenna::app {
namespace {

constexpr int kDragDistance = 10;
constexpr char kMarksMimeType[] = "application/x-orvenna-marks";

}  // namespace

std::vector<TfrmMain*>& TfrmMain::LiveWindows() {
  static std::vector<TfrmMain*> windows;
  return windows;
}

QMimeData* TfrmMain::MarksDragData() {
  auto* data = new QMimeData;
  data->setData(kMarksMimeType, QByteArray::number(reinterpret_cast<quintptr>(this)));
  return data;
}

TfrmMain* TfrmMain::MarksGridWindow(const QMimeData* data) {
  if (!data || !data->hasFormat(kMarksMimeType)) return nullptr;
  bool ok = false;
  const quintptr token = data->data(kMarksMimeType).toULongLong(&ok);
  if (!ok) return nullptr;
  for (TfrmMain* window : LiveWindows()) {
    if (reinterpret_cast<quintptr>(window) == token &&
        window->GRMarks().Table().Name() == "CDMarks") {
      return window;
    }
  }
  return nullptr;
}

bool TfrmMain::GRMarksMouseMove(const QPoint& position, Qt::MouseButtons buttons) {
  if (!(buttons & Qt::LeftButton)) return false;
  if (std::abs(FDownPoint.x() - position.x()) <= kDragDistance &&
      std::abs(FDownPoint.y() - position.y()) <= kDragDistance) {
    return false;
  }
  // Drags start over the grid's cells only, and never from the cell editor.
  if (grMarks_->columnAt(position.x()) < 0 || grMarks_->rowAt(position.y()) < 0) return false;
  if (grMarks_->Editing()) return false;
  FDownPoint = position;
  auto* drag = new QDrag(grMarks_);
  drag->setMimeData(MarksDragData());
  drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
  FDropRow = -1;  // GRMarksEndDrag
  return true;
}

void TfrmMain::GrCatsDragOver(const QMimeData* data, const QPoint& position, bool& accept) {
  const int column = grCats_->columnAt(position.x());
  const int row = grCats_->rowAt(position.y());
  // Grid rows count the title row as 0; the viewport holds data rows only.
  const int gridRow = row < 0 ? -1 : row + 1;
  accept = MarksGridWindow(data) != nullptr && column >= 0 && gridRow > 0;
  if (gridRow != FDropRow) {
    FDropRow = gridRow;
    grCats_->viewport()->repaint();
  }
}

void TfrmMain::GrCatsDragDrop(TfrmMain& source, int dropRow) {
  Run([&] {
    // The row is named by its record: completing a pending edit may move rows.
    const int view = grCats_->Model().ViewIndex(dropRow - 1);
    const recordset::Bookmark category =
        view < 0 ? recordset::Bookmark() : catalogue_.CDCats().BookmarkAt(view);
    catalogue_.DropMarksOnCategory(source.catalogue_, category);
  });
  // A drag from this window clears the drop row when it ends; another window's cannot.
  if (&source != this && FDropRow != -1) {
    FDropRow = -1;
    grCats_->viewport()->update();
  }
  grCats_->SyncCurrent();
  grMarks_->SyncCurrent();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grMarks_->viewport()) return GRMarksViewportEvent(event);
  if (watched == grCats_->viewport() && GrCatsViewportEvent(event)) return true;
  return QMainWindow::eventFilter(watched, event);
}

bool TfrmMain::GRMarksViewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      FDownPoint = static_cast<QMouseEvent*>(event)->position().toPoint();
      break;
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      return GRMarksMouseMove(e->position().toPoint(), e->buttons());
    }
    case QEvent::MouseButtonRelease:
      FDropRow = -1;
      break;
    default:
      break;
  }
  return false;
}

bool TfrmMain::GrCatsViewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* e = static_cast<QDragMoveEvent*>(event);
      if (GrCatsFileDragOver(*e)) return true;
      // Drags of anything but marks are no drags of this grid: they leave no drop row.
      if (!MarksGridWindow(e->mimeData())) {
        e->ignore();
        return true;
      }
      bool accept = false;
      GrCatsDragOver(e->mimeData(), e->position().toPoint(), accept);
      // Further reports come only after an accepted enter; the drop is checked again.
      if (accept || event->type() == QEvent::DragEnter) {
        e->acceptProposedAction();
      } else {
        e->ignore();
      }
      return true;
    }
    case QEvent::DragLeave: {
      bool accept = false;
      GrCatsDragOver(nullptr, QPoint(-1, -1), accept);
      return true;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      if (GrCatsFileDrop(*e)) return true;
      TfrmMain* source = MarksGridWindow(e->mimeData());
      const QPoint position = e->position().toPoint();
      const int row = grCats_->rowAt(position.y());
      if (!source || row < 0 || grCats_->columnAt(position.x()) < 0) {
        e->ignore();
        return true;
      }
      e->acceptProposedAction();
      GrCatsDragDrop(*source, row + 1);
      return true;
    }
    default:
      break;
  }
  return false;
}

}  // namespace orvenna::app
