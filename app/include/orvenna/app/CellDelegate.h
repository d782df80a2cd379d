// How the catalogue grids paint their cells: tints, check boxes, icons, the drop row.
#pragma once

#include <QColor>
#include <QImage>
#include <QStyledItemDelegate>

#include "orvenna/catalogue/Icons.h"

namespace orvenna::app {

// Tint of rows with an even RowNumber, and the drop row's colours.
inline const QColor kEvenRowTint{223, 240, 246};
inline const QColor kDropRowBrush{192, 192, 192};
inline const QColor kDropRowText{0, 0, 128};

// An icon's pixels as an image, without copying them.
QImage IconImage(const catalogue::RgbaImage& image);

// Paints the cells of a catalogue grid: alternate rows tinted, "visible" as a check box, a
// mark's icon scaled to the row height before its "picname" and, in the categories grid, the
// row under a drag of marks. In a grid with a selection list only the selected rows are
// highlighted and the current cell is framed, so that what looks selected is what a command
// acts on; in the others the current cell is the highlight.
class CellDelegate : public QStyledItemDelegate {
 public:
  // icons: the library whose images go beside "picname" (null: none). dropRow: the grid row
  // (title row 0) under a drag (null: the grid takes no drops). rowSelection: the grid keeps a
  // selection list.
  CellDelegate(const catalogue::IconList* icons, const int* dropRow, bool rowSelection,
               QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  // A text field's editor stops taking characters at the field's width.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;

 private:
  void DrawCheckCell(QPainter* painter, const QStyleOptionViewItem& option, QRect rect,
                     QColor brush, bool ordinary, bool checked) const;

  const catalogue::IconList* icons_;
  const int* dropRow_;
  bool rowSelection_;
};

}  // namespace orvenna::app
