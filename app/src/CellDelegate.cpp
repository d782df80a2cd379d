// The painting of the catalogue grids' cells.
#include "orvenna/app/CellDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "orvenna/app/CodePageText.h"
#include "orvenna/app/TableModel.h"
#include "orvenna/catalogue/Schema.h"

namespace orvenna::app {

// Paints the grids' cells and limits what their line editors accept. For each cell, paint picks
// the colours from the cursor, the selection, the drop row and the row number, then either hands a
// check box cell to DrawCheckCell or draws an optional icon followed by one line of text. The
// facts about a cell come through the model's roles. The icon list and the drop row are read
// through pointers at paint time, so each must be null or outlive the delegate. IconImage wraps
// the pixels without copying them, so its result is valid only as long as the image passed in.
QImage IconImage(const catalogue::RgbaImage& image) {
  return QImage(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                static_cast<qsizetype>(image.width) * 4, QImage::Format_RGBA8888);
}

CellDelegate::CellDelegate(const catalogue::IconList* icons, const int* dropRow, bool rowSelection,
                           QObject* parent)
    : QStyledItemDelegate(parent), icons_(icons), dropRow_(dropRow), rowSelection_(rowSelection) {}

void CellDelegate::DrawCheckCell(QPainter* painter, const QStyleOptionViewItem& option, QRect rect,
                                 QColor brush, bool ordinary, bool checked) const {
  // An ordinary cell takes the button colour; a selected, drop or tinted row keeps the brush that
  // paint chose.
  if (ordinary) brush = option.palette.color(QPalette::Button);
  painter->fillRect(rect, brush);
  QStyleOptionButton box;
  // A square box in the middle of the cell, however wide the column is.
  const QRect inner = rect.adjusted(1, 1, -1, -1);
  // The shorter side decides: a cell of 60 by 18 has an inner area of 58 by 16 and gets a box of
  // 16 by 16.
  const int side = std::min(inner.width(), inner.height());
  box.rect = QRect(0, 0, side, side);
  box.rect.moveCenter(inner.center());
  box.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
  box.palette = option.palette;
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
}

QWidget* CellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  // A column that gives no length reads as 0 and leaves the editor's own limit in place.
  const int width = index.data(TableModel::MaxLengthRole).toInt();
  if (auto* line = qobject_cast<QLineEdit*>(editor); line && width > 0) line->setMaxLength(width);
  return editor;
}

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  const bool current = view && view->currentIndex() == index;
  // With a selection list whole rows are highlighted, as the model reports them; without one only
  // the current cell is.
  const bool selected = rowSelection_ ? index.data(TableModel::SelectedRole).toBool() : current;
  QColor brush = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
  QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
  bool ordinary = !selected;
  // The drop row counts from one: a value of 3 marks the row with index 2, and 0 marks none.
  // Selection wins over it.
  if (!selected && dropRow_ && index.row() + 1 == *dropRow_) {
    brush = kDropRowBrush;
    text = kDropRowText;
    ordinary = false;
  } else if (ordinary) {
    const int rowNumber = index.data(TableModel::RowNumberRole).toInt();
    if (rowNumber > 0 && rowNumber % 2 == 0) {
      brush = kEvenRowTint;
      ordinary = false;
    }
  }

  const QString field = index.data(TableModel::FieldNameRole).toString();
  // Columns are recognised by field name, not by position, so the same test serves the grids of
  // both tables.
  const auto is = [&field](size_t column) {
    const std::string_view name = catalogue::kMarkColumns[column].name;
    return field == QLatin1String(name.data(), static_cast<qsizetype>(name.size()));
  };
  const QString value = index.data(Qt::DisplayRole).toString();
  painter->save();
  QRect rect = option.rect;
  // The current cell of a grid with a selection list is framed, not highlighted.
  const bool framed = rowSelection_ && current;
  // Drawn last, over the content. Clipping goes off first because the text's clip may begin to the
  // right of the icon, and the half pixel keeps the thin line inside the cell.
  auto frame = [&] {
    if (!framed) return;
    painter->setClipping(false);
    painter->setPen(QPen(option.palette.color(QPalette::Highlight), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5));
  };
  // Both tables name their check box column alike.
  static_assert(catalogue::kCategoryColumns[catalogue::kCategoryVisible].name ==
                catalogue::kMarkColumns[catalogue::kMarkVisible].name);
  if (is(catalogue::kMarkVisible)) {
    DrawCheckCell(painter, option, rect, brush, ordinary, value == u"True");
    frame();
    painter->restore();
    return;
  }
  if (is(catalogue::kMarkPicname) && icons_) {
    // The list is searched by code-page name, so the shown text is converted back. A name without
    // an icon is painted as plain text.
    if (const catalogue::RgbaImage* icon = icons_->Find(ToCodePage(value))) {
      const int h = rect.height();
      painter->setRenderHint(QPainter::SmoothPixmapTransform);
      painter->drawImage(QRect(rect.left(), rect.top(), h, h), IconImage(*icon));
      // The icon takes a square as high as the row; fill, clip and text start after it.
      rect.setLeft(rect.left() + h);
    }
  }
  painter->fillRect(rect, brush);
  painter->setPen(text);
  painter->setFont(option.font);
  // Text that does not fit is cut at the cell's edge.
  painter->setClipRect(rect);
  // Only the first line of a longer value is shown, without the carriage return a CRLF break
  // leaves at its end.
  painter->drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                    value.section(u'\n', 0, 0).remove(u'\r'));
  frame();
  painter->restore();
}

}  // namespace orvenna::app
