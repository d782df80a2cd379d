// The details pane's form and its edits.
#include "orvenna/app/DetailsPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

#include "orvenna/app/CellDelegate.h"
#include "orvenna/app/CodePageText.h"
#include "orvenna/app/Coordinates.h"
#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/MarkDetails.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/text/Extended80.h"

namespace orvenna::app {
namespace {

using catalogue::kMarkColor1;
using catalogue::kMarkColor2;
using catalogue::kMarkDescr;
using catalogue::kMarkName;
using catalogue::kMarkPicname;
using catalogue::kMarkScale1;
using catalogue::kMarkScale2;
using recordset::TableState;

// Shows the current mark as an editable form, or, with two or more marks selected, the values they
// share. Refresh and RefreshSelected fill the widgets and record what they showed in the shown…
// members; a commit compares its box with that record and writes only a difference. Edits go
// through Write, which changes the marks table and then calls Refresh, so the form ends up showing
// what the table holds. Two flags keep this from looping: filling_ stops the pane's own filling
// from counting as an edit, and writing_ ignores the table's events during a write. Points are
// edited as a copy of shownPoints_ and written back as a whole list.
constexpr int kIconSize = 16;
constexpr int kDescriptionLines = 4;
// The widest coordinates the pane shows in range, in each notation.
QString WidestCoordinates(geo::Notation notation) {
  switch (notation) {
    case geo::Notation::Degrees:
      return "-000.00000000";  // sign, three digits and eight decimals
    case geo::Notation::DegreesMinutes:
      return QString::fromUtf8("000°00.0000'W");
    case geo::Notation::DegreesMinutesSeconds:
      return QString::fromUtf8("000°00'00.00\"W");
    case geo::Notation::UtmUps:
      return "00N 000000 0000000";
    case geo::Notation::Mgrs:
      return "00WWW0000000000";
  }
  // A notation without a case above measures as no text, which leaves FitPointColumns with just
  // the margins and the gap as its least width.
  return {};
}

// Asked afresh at each use rather than kept, so parsing and formatting follow a change of notation
// at once.
geo::Notation Shown() { return CoordinateNotation::Instance().Current(); }
constexpr int kPointNumberDigits = 3;    // room kept for point numbers up to 999
constexpr int kPointColumnGap = 2;       // between a column's value and the next one
constexpr double kNewPointStep = 0.001;  // degrees east of a copied point, about 60 to 110 m

// A colour value as the catalogues store it: red in the low byte, then green and blue; the
// top byte is kept as it was.
QColor FromColorValue(int32_t value) {
  // Unsigned, so that a set top bit is not carried along by the shifts. For example 0x00FF8000
  // gives red 0, green 128 and blue 255.
  const auto v = static_cast<uint32_t>(value);
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                static_cast<int>((v >> 16) & 0xFF));
}

// The reverse of FromColorValue, with the top byte taken from `old`. Red 255, green 128 and blue 0
// over an old value of 0x02000000 give 0x020080FF.
int32_t ToColorValue(const QColor& color, int32_t old) {
  const uint32_t v =
      (static_cast<uint32_t>(old) & 0xFF000000u) | (static_cast<uint32_t>(color.blue()) << 16) |
      (static_cast<uint32_t>(color.green()) << 8) | static_cast<uint32_t>(color.red());
  return static_cast<int32_t>(v);
}

QIcon Swatch(const QColor& color) {
  QPixmap pixmap(kIconSize * 2, kIconSize);
  pixmap.fill(color);
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  // A one-pixel pen draws one pixel beyond the given width and height, so the outline of the 32 by
  // 16 swatch is asked for as 31 by 15; otherwise its right and bottom edges would fall outside
  // the pixmap.
  painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
  return QIcon(pixmap);
}

// A colour's swatch and name; `mixed` when there is no one colour to show.
void ShowColour(QPushButton* button, std::optional<int32_t> value, const QString& mixed) {
  if (!value) {
    // The button is reused from mark to mark, so the previous swatch has to be taken away.
    button->setIcon(QIcon());
    button->setText(mixed);
    return;
  }
  const QColor colour = FromColorValue(*value);
  button->setIcon(Swatch(colour));
  // The name is "#rrggbb", with red first, the reverse of the stored order: a stored 255 reads
  // "#ff0000".
  button->setText(colour.name());
}

// What a cell of the points table shows of a point: its longitude, its latitude or, in a
// notation without axes, its position.
QString CellText(const marks::TMarkPoint& point, int column) {
  // The conversion to double is for display; the table's cells are not the source of the points.
  // Edits start from shownPoints_, so a coordinate that is not retyped keeps its extended
  // precision.
  const double lon = point.lon.ToDouble(), lat = point.lat.ToDouble();
  if (!geo::HasAxes(Shown()))
    return QString::fromStdString(geo::FormatPosition({lat, lon}, Shown()));
  return QString::fromStdString(column == 0 ? geo::FormatLongitude(lon, Shown())
                                            : geo::FormatLatitude(lat, Shown()));
}

// A cell's text, typed in any notation, into the point: one axis in any notation of degrees,
// or a whole position in any notation.
void ReadCell(const QString& text, int column, marks::TMarkPoint& point) {
  const std::string typed = text.toStdString();
  if (geo::HasAxes(Shown())) {
    try {
      // The parse comes before the assignment, so a refused text leaves the point as it was. The
      // other axis is not touched and keeps its exact value.
      const double value = column == 0 ? geo::ParseLongitude(typed) : geo::ParseLatitude(typed);
      (column == 0 ? point.lon : point.lat) = text::Extended80::FromDouble(value);
      return;
    } catch (const geo::GeoError&) {
      try {
        // A whole position typed or pasted into either column sets both axes, whichever column it
        // was typed in.
        const geo::LatLon position = geo::ParsePosition(typed);
        point.lon = text::Extended80::FromDouble(position.lon);
        point.lat = text::Extended80::FromDouble(position.lat);
        return;
      } catch (const geo::GeoError&) {
      }
      throw;  // the axis's reason: what the column asks for
    }
  }
  // Without axes the single cell stands for both coordinates, so nothing less than a whole
  // position is accepted, and its error goes straight to the caller.
  const geo::LatLon position = geo::ParsePosition(typed);
  point.lon = text::Extended80::FromDouble(position.lon);
  point.lat = text::Extended80::FromDouble(position.lat);
}

// Returns the untranslated source text; ShowPoints passes it to tr(). The context named in each
// macro has to match the class whose tr() looks it up, or the translation would not be found.
const char* KindText(marks::GeometryKind kind) {
  switch (kind) {
    case marks::GeometryKind::Point:
      return QT_TRANSLATE_NOOP("orvenna::app::DetailsPane", "Point");
    case marks::GeometryKind::Line:
      return QT_TRANSLATE_NOOP("orvenna::app::DetailsPane", "Line");
    case marks::GeometryKind::Polygon:
      return QT_TRANSLATE_NOOP("orvenna::app::DetailsPane", "Polygon");
    default:
      return QT_TRANSLATE_NOOP("orvenna::app::DetailsPane", "No points");
  }
}

}  // namespace

// The order of the steps matters. Both form layouts exist before rows are added to them,
// AlignLabels measures labels that are already there, and ConnectEdits needs the widgets of all
// three builders. ReloadIcons comes last because it ends in Refresh, which fills the whole form.
DetailsPane::DetailsPane(catalogue::CatalogueWindow& catalogue, UserDialogs& dialogs,
                         ErrorReport reportError, QWidget* parent)
    : QScrollArea(parent), catalogue_(catalogue), dialogs_(dialogs), run_(std::move(reportError)) {
  setObjectName("pnlDetails");
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  // Narrow, the pane scrolls: it never makes the marks grid's column wider.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* content = new QWidget(this);
  content_ = content;
  // The name and the icon take the pane's whole width; the other fields sit beside the points.
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(4, 4, 4, 4);
  top_ = new QFormLayout;
  top_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  rows->addLayout(top_);
  auto* columns = new QHBoxLayout;
  rows->addLayout(columns, 1);

  form_ = new QFormLayout;
  form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  BuildTopRows(content);
  BuildFieldRows(content);
  columns->addLayout(form_, 1);
  AlignLabels();
  QVBoxLayout* pointsColumn = BuildPointsColumn(content);
  pointsColumn_ = pointsColumn;
  columns->addLayout(pointsColumn, 0);
  setWidget(content);
  ConnectEdits();
  catalogue_.DSMarks().Attach(this);
  ReloadIcons();
}

void DetailsPane::BuildTopRows(QWidget* content) {
  auto* nameRow = new QHBoxLayout;
  name_ = new QLineEdit(content);
  name_->setObjectName("DetailsName");
  nameRow->addWidget(name_, 1);
  visible_ = new QCheckBox(tr("&Visible"), content);
  visible_->setObjectName("DetailsVisible");
  nameRow->addWidget(visible_);
  // QFormLayout makes a buddy by itself only when a row's field is a widget. This row's field is a
  // layout, so the label's shortcut is tied to the name box by hand.
  auto* nameLabel = new QLabel(tr("&Name"), content);
  nameLabel->setBuddy(name_);
  top_->addRow(nameLabel, nameRow);
  icon_ = new QComboBox(content);
  icon_->setObjectName("DetailsIcon");
  icon_->setIconSize(QSize(kIconSize, kIconSize));
  // The box's width follows the twelve characters set below, not the longest icon name, so a long
  // name cannot widen the pane. UpdateIconTip makes up for names that are cut.
  icon_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  icon_->setMinimumContentsLength(12);
  // A resize can cut the shown name or make room for it, so eventFilter renews the tooltip then.
  icon_->installEventFilter(this);
  top_->addRow(tr("&Icon"), icon_);
}

void DetailsPane::BuildFieldRows(QWidget* content) {
  description_ = new QPlainTextEdit(content);
  description_->setObjectName("DetailsDescription");
  // Tab leaves the box instead of being typed into it, and leaving the box is what commits the
  // description.
  description_->setTabChangesFocus(true);
  // Whole lines: the line spacing, the document's margins, the pixel that the box keeps below
  // its last line and the frame.
  const qreal lines = kDescriptionLines * QFontMetricsF(description_->font()).lineSpacing() +
                      2 * description_->document()->documentMargin();
  // With a line spacing of 16, a document margin of 4 and a frame of 1, this is 4 * 16 + 8 = 72,
  // then 1 and 2 more: 75 pixels.
  description_->setMinimumHeight(static_cast<int>(std::ceil(lines)) + 1 +
                                 2 * description_->frameWidth());
  form_->addRow(tr("&Description"), description_);
  auto* scales = new QHBoxLayout;
  for (QLineEdit** box : {&scale1_, &scale2_}) {
    // Text, not a spin box: an empty scale shows empty, and a value the field cannot hold is
    // refused with its reason rather than cut as it is typed.
    *box = new QLineEdit(content);
    // Narrower than the widest value: scales are small numbers.
    (*box)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    (*box)->setMinimumWidth(fontMetrics().horizontalAdvance("000") + 24);
    scales->addWidget(*box, 1);
  }
  scale1_->setObjectName("DetailsScale1");
  scale2_->setObjectName("DetailsScale2");
  form_->addRow(tr("Scales"), scales);
  color1_ = new QPushButton(content);
  color1_->setObjectName("DetailsColor1");
  form_->addRow(tr("&Line colour"), color1_);
  color2_ = new QPushButton(content);
  color2_->setObjectName("DetailsColor2");
  form_->addRow(tr("&Fill colour"), color2_);
}

// The two form layouts size their label columns separately, so their fields would start at
// different places. The widest label of both sets the least width for all: labels of 40 and 70
// pixels both get 70. Labels added later would need another call.
void DetailsPane::AlignLabels() {
  std::vector<QWidget*> labels;
  for (QFormLayout* form : {top_, form_}) {
    for (int r = 0; r < form->rowCount(); ++r) {
      if (QLayoutItem* label = form->itemAt(r, QFormLayout::LabelRole)) {
        labels.push_back(label->widget());
      }
    }
  }
  int labelWidth = 0;
  for (const QWidget* label : labels) labelWidth = std::max(labelWidth, label->sizeHint().width());
  for (QWidget* label : labels) label->setMinimumWidth(labelWidth);
}

// Returns the column for the constructor to place. ShowPointColumns has to run before
// FitPointColumns, which measures as many columns as the table has by then.
QVBoxLayout* DetailsPane::BuildPointsColumn(QWidget* content) {
  auto* pointsColumn = new QVBoxLayout;
  kind_ = new QLabel(content);
  kind_->setObjectName("DetailsKind");
  pointsColumn->addWidget(kind_);
  measures_ = new QLabel(content);
  measures_->setObjectName("DetailsMeasures");
  measures_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  pointsColumn->addWidget(measures_);
  points_ = new QTableWidget(0, 2, content);
  points_->setObjectName("DetailsPoints");
  ShowPointColumns();
  // Widths come from FitPointColumns, not from the user's dragging; the last column takes what is
  // left over.
  points_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  points_->horizontalHeader()->setStretchLastSection(true);
  points_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  points_->setSelectionBehavior(QAbstractItemView::SelectRows);
  points_->setSelectionMode(QAbstractItemView::SingleSelection);
  points_->setMinimumHeight(4 * (fontMetrics().height() + 4));
  FitPointColumns();
  // The table sees its keys in eventFilter first, which is where the shortcuts named in the
  // buttons' tips are handled.
  points_->installEventFilter(this);
  pointsColumn->addWidget(points_, 1);
  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const QString& caption, const QString& tip) {
    auto* b = new QToolButton(content);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(tip);
    buttons->addWidget(b);
    return b;
  };
  addPoint_ = button("DetailsAddPoint", "+", tr("Add a point after the selected one (Insert)"));
  removePoint_ = button("DetailsRemovePoint", QString(QChar(0x2212)),
                        tr("Remove the selected point (Delete)"));
  pointUp_ = button("DetailsPointUp", QString(QChar(0x2191)), tr("Move the point up (Ctrl+Up)"));
  pointDown_ =
      button("DetailsPointDown", QString(QChar(0x2193)), tr("Move the point down (Ctrl+Down)"));
  buttons->addStretch(1);
  pointsColumn->addLayout(buttons);
  return pointsColumn;
}

// The signals are chosen by who raises them. QComboBox::activated and QCheckBox::clicked come from
// the user and not from setCurrentIndex or setChecked, so their handlers need no filling_ check.
// cellChanged also comes from setText, so PointEdited has to check it. editingFinished comes even
// when nothing was changed, so the commits compare texts.
void DetailsPane::ConnectEdits() {
  connect(name_, &QLineEdit::editingFinished, this, &DetailsPane::CommitName);
  // QPlainTextEdit has no editingFinished signal; eventFilter commits the description when the
  // focus leaves.
  description_->installEventFilter(this);
  connect(icon_, &QComboBox::activated, this, [this](int index) {
    // The item that says the marks' icons differ writes nothing.
    if (!icon_->itemData(index).isValid()) return;
    // The "(none)" entry holds an empty string, which is valid data, so picking it gets past the
    // check above and writes an empty icon name.
    const QString name = icon_->itemData(index).toString();
    Write([&] { catalogue::SetMarkText(catalogue_.CDMarks(), kMarkPicname, ToCodePage(name)); });
  });
  connect(scale1_, &QLineEdit::editingFinished, this,
          [this] { CommitScale(scale1_, kMarkScale1); });
  connect(scale2_, &QLineEdit::editingFinished, this,
          [this] { CommitScale(scale2_, kMarkScale2); });
  connect(visible_, &QCheckBox::clicked, this, [this](bool checked) {
    Write([&] { catalogue::SetMarkVisible(catalogue_.CDMarks(), checked); });
  });
  connect(color1_, &QPushButton::clicked, this, [this] { PickColor(kMarkColor1); });
  connect(color2_, &QPushButton::clicked, this, [this] { PickColor(kMarkColor2); });
  connect(points_, &QTableWidget::cellChanged, this, &DetailsPane::PointEdited);
  // Up needs a row above and down a row below: of three points, the first can only go down, the
  // last only up. ShowPoints applies the same rule.
  connect(points_, &QTableWidget::currentCellChanged, this, [this] {
    const int row = points_->currentRow();
    removePoint_->setEnabled(row >= 0);
    pointUp_->setEnabled(row > 0);
    pointDown_->setEnabled(row >= 0 && row + 1 < points_->rowCount());
  });
  connect(addPoint_, &QToolButton::clicked, this, &DetailsPane::AddPoint);
  connect(removePoint_, &QToolButton::clicked, this, &DetailsPane::RemovePoint);
  connect(pointUp_, &QToolButton::clicked, this, [this] { MovePoint(-1); });
  connect(pointDown_, &QToolButton::clicked, this, [this] { MovePoint(1); });

  connect(&CoordinateNotation::Instance(), &CoordinateNotation::Changed, this, [this] {
    ShowPointColumns();
    // Rewriting the cells raises cellChanged; without the flag a mere change of notation would be
    // written to the mark as an edit. The texts are made anew from shownPoints_, so switching back
    // and forth loses no precision.
    filling_ = true;
    ShowPoints(shownPoints_);
    filling_ = false;
  });
}

// Going to one column drops the items of the second; ShowPoints makes them again when two columns
// return. The two therefore go together, this one first.
void DetailsPane::ShowPointColumns() {
  if (geo::HasAxes(Shown())) {
    points_->setColumnCount(2);
    points_->setHorizontalHeaderLabels({tr("Longitude"), tr("Latitude")});
  } else {
    points_->setColumnCount(1);
    points_->setHorizontalHeaderLabels({tr("Position")});
  }
}

// The constructor attached the pane; detaching keeps the marks' source from calling a pane that no
// longer exists.
DetailsPane::~DetailsPane() { catalogue_.DSMarks().Detach(this); }

void DetailsPane::OnLinkEvent(recordset::LinkEvent) {
  // The pane's own writes raise these events too. Refreshing in the middle of one would replace
  // the form's contents before the write is over; Write refreshes once at its end instead.
  if (writing_) return;
  // With several marks selected the pane reads all of them: a walk of the cursor over many
  // rows (a range selected row by row) is shown once, when it is over.
  if (HasMark() && catalogue_.MarksSelection().SelectedCount() >= 2) {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    // A timer of zero runs when control returns to the event loop, so a burst of events leads to
    // one refresh. The flag is cleared before Refresh so that later events can queue another, and
    // Refresh counts the selection anew, as it may have changed meanwhile. With the pane as
    // context, the call is dropped if the pane is destroyed first.
    QTimer::singleShot(0, this, [this] {
      refreshQueued_ = false;
      Refresh();
    });
    return;
  }
  Refresh();
}

// True when there is a record to show or edit. A mark being inserted counts even while the view
// has no rows, so the first mark of an empty table can be filled in.
bool DetailsPane::HasMark() const {
  const recordset::TRecordTable& marks = catalogue_.CDMarks();
  return marks.Active() && (marks.ViewCount() > 0 || marks.State() == TableState::Insert);
}

bool DetailsPane::eventFilter(QObject* watched, QEvent* event) {
  // The event is not consumed: it goes on to the base class below, and the box still handles its
  // loss of focus.
  if (watched == description_ && event->type() == QEvent::FocusOut) CommitDescription();
  if (watched == icon_ && event->type() == QEvent::Resize) UpdateIconTip();
  // Key events of a cell editor go to the editor, not here.
  if (watched == points_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keys of the numeric keypad carry a modifier of their own; without it, Ctrl+Up on the keypad
    // compares equal to plain Ctrl+Up.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
      AddPoint();
      return true;
    }
    if (key->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
      RemovePoint();
      return true;
    }
    if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && mods == Qt::ControlModifier) {
      MovePoint(key->key() == Qt::Key_Up ? -1 : 1);
      // Consumed, or the table would act on the arrow as well and move its current cell away from
      // the moved point.
      return true;
    }
  }
  return QScrollArea::eventFilter(watched, event);
}

// The one way from the form to the marks table. `write` changes the mark at the cursor; with
// several marks selected it is handed to EditSelectedMarks instead. It should therefore read the
// fields it depends on when it runs, not before. An exception thrown in it is the way to refuse an
// edit. Without a mark nothing happens.
template <class F>
void DetailsPane::Write(F&& write) {
  if (!HasMark()) return;
  writing_ = true;
  try {
    // The selection as it is now, whatever the pane last showed.
    if (catalogue_.MarksSelection().SelectedCount() >= 2) {
      catalogue_.EditSelectedMarks(write);
    } else {
      write();
    }
  } catch (const std::exception& e) {
    // Cleared before the refresh and the report, so that table events arriving from here on are
    // followed again.
    writing_ = false;
    // The stored values come back before the error is reported. The refused text then no longer
    // differs from what was shown, so a loss of focus to a message does not commit it a second
    // time.
    Refresh();
    run_.Report(e);
    return;
  }
  writing_ = false;
  Refresh();
}

// Commits what is still being edited, for a caller that cannot wait for the focus to leave the
// box. Unchanged boxes write nothing; CommitScale does its own comparison.
void DetailsPane::CommitEdits() {
  if (!HasMark()) return;
  if (name_->text() != shownName_) CommitName();
  if (description_->toPlainText() != shownDescription_) CommitDescription();
  CommitScale(scale1_, kMarkScale1);
  CommitScale(scale2_, kMarkScale2);
}

// The comparison matters because merely leaving the box, or pressing Enter in it, ends up here
// too.
void DetailsPane::CommitName() {
  if (filling_ || name_->text() == shownName_) return;
  const QString text = name_->text();
  Write([&] { catalogue::SetMarkText(catalogue_.CDMarks(), kMarkName, ToCodePage(text)); });
}

// Both sides of the comparison have "\n" breaks, the form in which Refresh records the text.
// Comparing with the stored "\r\n" form would make each description of several lines look edited.
void DetailsPane::CommitDescription() {
  if (filling_ || description_->toPlainText() == shownDescription_) return;
  QString text = description_->toPlainText();
  text.replace("\n", "\r\n");  // the catalogues' line breaks
  Write([&] { catalogue::SetMarkText(catalogue_.CDMarks(), kMarkDescr, ToCodePage(text)); });
}

// `field` also picks the shown text to compare with: the first scale is at 0, the second at 1.
// Spaces around the number do not count, so " 500 " over a shown "500" writes nothing.
void DetailsPane::CommitScale(QLineEdit* box, size_t field) {
  if (filling_ || !HasMark()) return;
  const QString text = box->text().trimmed();
  if (text == shownScales_[field == kMarkScale1 ? 0 : 1]) return;
  // The checks are inside the write so that their exceptions reach Write's handler, which restores
  // the box and reports the reason. Emptying the box also ends in Refresh, which brings the old
  // number back.
  Write([&] {
    // Emptied, a scale keeps what it holds: only a number is written.
    if (text.isEmpty()) return;
    bool number = false;
    // Parsed as 64 bits so that 3000000000 is recognised as a number and refused as too large. A
    // number beyond 64 bits fails the parse and gets the message that it is not a scale, as does
    // "1,000", since group separators are not accepted.
    const qlonglong value = text.toLongLong(&number);
    if (!number) {
      throw catalogue::CatalogueError(
          tr("\"%1\" is not a scale: a scale is a whole number.").arg(text).toStdString());
    }
    if (value < 0) {
      throw catalogue::CatalogueError(
          tr("A scale cannot be negative: %1.").arg(value).toStdString());
    }
    if (value > std::numeric_limits<int32_t>::max()) {
      throw catalogue::CatalogueError(tr("A scale of %1 is too large: the largest is %2.")
                                          .arg(text)
                                          .arg(std::numeric_limits<int32_t>::max())
                                          .toStdString());
    }
    catalogue::SetMarkInteger(catalogue_.CDMarks(), field, static_cast<int32_t>(value));
  });
}

// A null scale gives an empty text, while a stored zero gives "0", so the two can be told apart in
// the form.
QString DetailsPane::ScaleText(size_t field) const {
  if (!HasMark()) return {};
  const recordset::Field& stored = catalogue_.CDMarks().FieldAt(field);
  return stored.IsNullValue() ? QString() : QString::number(stored.IntegerValue());
}

void DetailsPane::PickColor(size_t field) {
  if (!HasMark()) return;
  const int32_t old = catalogue_.CDMarks().FieldAt(field).IntegerValue();
  // Asked outside Write, so writing_ is not set while the dialog is open and the pane still
  // follows the table.
  const std::optional<QColor> color = dialogs_.AskColor(
      FromColorValue(old),
      (field == kMarkColor1 ? tr("Line colour") : tr("Fill colour")).toStdString());
  // A cancelled dialog gives no colour, and nothing is written.
  if (!color || !color->isValid()) return;
  Write([&] {
    // Each mark keeps its own top byte.
    recordset::TRecordTable& marks = catalogue_.CDMarks();
    // The field is read again here instead of using `old`, which belongs to the mark that was
    // current before the dialog opened.
    catalogue::SetMarkInteger(marks, field,
                              ToColorValue(*color, marks.FieldAt(field).IntegerValue()));
  });
}

void DetailsPane::PointEdited(int row, int column) {
  // shownPoints_ has one entry per table row, so this check also keeps points[row] below within
  // range.
  if (filling_ || row < 0 || static_cast<size_t>(row) >= shownPoints_.size()) return;
  // The edit is made in a copy: if the text is refused, shownPoints_ still matches the stored
  // mark.
  marks::TArrayExtended points = shownPoints_;
  Write([&] {
    ReadCell(points_->item(row, column)->text(), column, points[row]);
    catalogue::SetMarkPoints(catalogue_.CDMarks(), points);
  });
  points_->setCurrentCell(row, column);
}

void DetailsPane::AddPoint() {
  marks::TArrayExtended points = shownPoints_;
  const int row = points_->currentRow();
  // After the selected point, or at the end when none is selected: of three points with the second
  // selected (row 1) the new one goes to 2, with none selected to 3.
  const int at = row < 0 ? static_cast<int>(points.size()) : row + 1;
  // A new point starts where the selected one is, for the user to move it.
  marks::TMarkPoint point = catalogue::MakePoint(0, 0);
  if (!points.empty()) {
    // Only the coordinates are copied; whatever else a point holds stays as MakePoint gave it.
    const marks::TMarkPoint& from = points[row < 0 ? points.size() - 1 : static_cast<size_t>(row)];
    point.lon = from.lon;
    point.lat = from.lat;
  }
  // A copy that would close the mark by itself (the first point again, at the end) goes beside
  // the point it copies: a one-point mark becomes a line, not a polygon of one place.
  if (!points.empty() && at == static_cast<int>(points.size()) &&
      text::ExactlyEqual(point.lon, points.front().lon) &&
      text::ExactlyEqual(point.lat, points.front().lat)) {
    // The step goes east unless that would pass 180 degrees: 10 becomes 10.001, but 180 becomes
    // 179.999. The latitude stays, and a difference in one axis is enough to keep the two points
    // apart.
    const double lon = point.lon.ToDouble();
    point.lon = text::Extended80::FromDouble(lon + kNewPointStep <= 180 ? lon + kNewPointStep
                                                                        : lon - kNewPointStep);
  }
  points.insert(points.begin() + at, point);
  Write([&] { catalogue::SetMarkPoints(catalogue_.CDMarks(), points); });
  // After a refused addition at the end there is no row `at`, and the selection stays as Refresh
  // left it.
  if (at < points_->rowCount()) {
    points_->setCurrentCell(at, 0);
    points_->setFocus();
  }
}

void DetailsPane::RemovePoint() {
  const int row = points_->currentRow();
  if (row < 0 || static_cast<size_t>(row) >= shownPoints_.size()) return;
  marks::TArrayExtended points = shownPoints_;
  points.erase(points.begin() + row);
  Write([&] { catalogue::SetMarkPoints(catalogue_.CDMarks(), points); });
  // The selection stays on the same row, now holding the next point, so that repeated removals
  // work their way down. With the last of three points removed, min(2, 1) selects the new last
  // row.
  if (points_->rowCount() > 0) points_->setCurrentCell(std::min(row, points_->rowCount() - 1), 0);
}

// Swaps the current point with its neighbour; `by` is -1 for up and 1 for down.
void DetailsPane::MovePoint(int by) {
  const int row = points_->currentRow();
  const int to = row + by;
  // The row is checked as well as the target: with nothing selected, -1 + 1 would give a valid
  // target of 0.
  if (row < 0 || to < 0 || static_cast<size_t>(to) >= shownPoints_.size()) return;
  marks::TArrayExtended points = shownPoints_;
  std::swap(points[row], points[to]);
  Write([&] { catalogue::SetMarkPoints(catalogue_.CDMarks(), points); });
  // The selection follows the moved point, so pressing the key again carries it further.
  points_->setCurrentCell(to, std::max(points_->currentColumn(), 0));
}

// Sets column widths from the texts, but the table's own width from the widest coordinates of the
// notation alone. A longer text widens its column and makes the table scroll, while the pane's
// layout stays put. It runs after the cells are filled, as it measures their items.
void DetailsPane::FitPointColumns() {
  const QFontMetrics metrics = points_->fontMetrics();
  // What an item view keeps on each side of its text before it elides it.
  const int margins = 2 * (points_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
  const int least =
      metrics.horizontalAdvance(WidestCoordinates(Shown())) + margins + kPointColumnGap;
  const int columns = points_->columnCount();
  for (int c = 0; c < columns; ++c) {
    int width = least;
    for (int r = 0; r < points_->rowCount(); ++r) {
      if (const QTableWidgetItem* item = points_->item(r, c)) {
        width =
            std::max(width, metrics.horizontalAdvance(item->text()) + margins + kPointColumnGap);
      }
    }
    points_->setColumnWidth(c, width);
  }
  // The point numbers keep one width for the marks of up to 999 points.
  QHeaderView* numbers = points_->verticalHeader();
  // 12 points still get room for three digits, 1500 points get four.
  const int digits =
      std::max(kPointNumberDigits, static_cast<int>(QString::number(points_->rowCount()).size()));
  numbers->setFixedWidth(numbers->fontMetrics().horizontalAdvance(QString(digits, u'0')) +
                         2 * numbers->style()->pixelMetric(QStyle::PM_HeaderMargin) + 2);
  // Room for the columns of any coordinates in range and the scroll bar that many points bring.
  points_->setFixedWidth(2 * points_->frameWidth() + numbers->width() + columns * least +
                         points_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// The height at which the rows show without vertical scrolling. It reads minimum sizes from the
// nested layouts, so these must be up to date; ShowColourRows invalidates them for that reason.
int DetailsPane::RowsHeight() const {
  // Hidden colour rows count: the pane keeps one height for every kind of mark.
  int form = form_->minimumSize().height();
  for (QPushButton* field : {color1_, color2_}) {
    // A visible row is already counted in the form's minimum height; a hidden one is added by
    // hand, as the taller of its field and label plus the spacing.
    if (!field->isHidden()) continue;
    const QWidget* label = form_->labelForField(field);
    form += std::max(field->sizeHint().height(), label ? label->sizeHint().height() : 0) +
            std::max(form_->verticalSpacing(), 0);
  }
  const auto* rows = static_cast<const QBoxLayout*>(content_->layout());
  const QMargins margins = rows->contentsMargins();
  // The points column stands beside the form, so only the taller of the two counts. With margins
  // of 4, top rows of 60, a spacing of 6, a form of 200 and a points column of 180, this is 4 + 60
  // + 6 + 200 + 4 = 274.
  int height = margins.top() + top_->minimumSize().height() + std::max(rows->spacing(), 0) +
               std::max(form, pointsColumn_->minimumSize().height()) + margins.bottom();
  if (narrow_) height += horizontalScrollBar()->sizeHint().height();
  return height + 2 * frameWidth();
}

void DetailsPane::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  const bool narrow = width() < content_->minimumSizeHint().width() + 2 * frameWidth();
  // Only a change between narrow and wide alters the height asked for. Calling updateGeometry on
  // each resize would ask the parent for a new layout again and again.
  if (narrow == narrow_) return;
  narrow_ = narrow;
  updateGeometry();  // the scroll bar below the rows takes room of its own
}

QSize DetailsPane::sizeHint() const {
  return {content_->sizeHint().width() + 2 * frameWidth(), RowsHeight()};
}

// Fills the list anew: "(none)" at index 0 and the library's icon i at index i + 1, an offset that
// ShowIcon relies on. Clearing loses the mark's choice, and the closing Refresh sets it again.
void DetailsPane::ReloadIcons() {
  filling_ = true;
  icon_->clear();
  icon_->addItem(tr("(none)"), QString());
  const catalogue::IconList& icons = catalogue_.Icons();
  for (int i = 0; i < icons.Count(); ++i) {
    const catalogue::IconEntry& entry = icons.At(i);
    const QString name = FromCodePage(entry.name);
    icon_->addItem(QIcon(QPixmap::fromImage(IconImage(entry.image).copy())), name, name);
  }
  // Entries from this index on are temporary ones, added for a single display and removed by the
  // next ShowIcon.
  iconCount_ = icon_->count();
  filling_ = false;
  Refresh();
}

void DetailsPane::ShowIcon(const QString& name) {
  while (icon_->count() > iconCount_) icon_->removeItem(icon_->count() - 1);
  // An empty name gives -1, and the 1 added below turns that into index 0, "(none)"; icon 4 of the
  // library gives index 5.
  const int found = name.isEmpty() ? -1 : catalogue_.Icons().IndexOf(ToCodePage(name));
  if (name.isEmpty() || found >= 0) {
    icon_->setCurrentIndex(found + 1);
  } else {
    // The mark's own name is kept visible and as the entry's data, so picking this entry writes
    // the same name back rather than clearing it.
    icon_->addItem(tr("%1 (not in the icon library)").arg(name), name);
    icon_->setCurrentIndex(icon_->count() - 1);
  }
  UpdateIconTip();
}

void DetailsPane::UpdateIconTip() {
  // Where the box has no room for its whole text, the tooltip shows it.
  QStyleOptionComboBox option;
  option.initFrom(icon_);
  option.currentText = icon_->currentText();
  option.currentIcon = icon_->itemIcon(icon_->currentIndex());
  option.iconSize = icon_->iconSize();
  int room = icon_->style()
                 ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, icon_)
                 .width();
  // The icon takes its width and 4 pixels of the field: from a field of 120 with a 16-pixel icon,
  // 100 remain, and a text wider than 98 counts as cut.
  if (!option.currentIcon.isNull()) room -= option.iconSize.width() + 4;
  const bool cut = icon_->fontMetrics().horizontalAdvance(option.currentText) > room - 2;
  icon_->setToolTip(cut ? option.currentText : QString());
}

// The caller has to set filling_ first, since the setText calls raise cellChanged, which
// PointEdited would otherwise take for edits.
void DetailsPane::ShowPoints(const marks::TArrayExtended& points) {
  // Remembered before the row count changes, as removing rows can move the table's current cell.
  const int current = points_->currentRow();
  const int column = std::max(points_->currentColumn(), 0);
  points_->setRowCount(static_cast<int>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    for (int c = 0; c < points_->columnCount(); ++c) {
      // Items are kept: this runs while the table reports an edit of one of them.
      QTableWidgetItem* item = points_->item(static_cast<int>(i), c);
      if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        points_->setItem(static_cast<int>(i), c, item);
      }
      item->setText(CellText(points[i], c));
    }
  }
  FitPointColumns();
  if (!points.empty()) {
    // A filled table gets a current row: -1 becomes 0, and a row past the end becomes the last.
    // The column is limited too, for a notation with a single column.
    points_->setCurrentCell(std::clamp(current, 0, static_cast<int>(points.size()) - 1),
                            std::min(column, points_->columnCount() - 1));
  }
  shownPoints_ = points;
  const marks::GeometryKind kind = marks::KindOf(points);
  const QString measures = MeasuresText(points);
  measures_->setText(measures);
  measures_->setHidden(measures.isEmpty());
  // One and many are separate sources, as in the status bar.
  const int count = static_cast<int>(points.size());
  // The count goes in for %n and the kind for %1, giving for example "Line, 2 points"; without
  // points the kind's text stands alone.
  kind_->setText(points.empty()
                     ? tr(KindText(kind))
                     : tr(count == 1 ? QT_TR_N_NOOP("%1, %n point") : QT_TR_N_NOOP("%1, %n points"),
                          nullptr, count)
                           .arg(tr(KindText(kind))));
  ShowColourRows(kind == marks::GeometryKind::Line || kind == marks::GeometryKind::Polygon);
  // Set here as well, because the row count can change while the current cell stays, and then no
  // currentCellChanged comes: the last row can move down once a point is added below it.
  const int row = points_->currentRow();
  removePoint_->setEnabled(row >= 0);
  pointUp_->setEnabled(row > 0);
  pointDown_->setEnabled(row >= 0 && row + 1 < points_->rowCount());
}

void DetailsPane::ShowColourRows(bool shown) {
  // Both colour rows are shown and hidden together, so the first one answers for both. Returning
  // early spares the invalidation below when nothing changes.
  if (form_->isRowVisible(color1_) == shown) return;
  form_->setRowVisible(color1_, shown);
  form_->setRowVisible(color2_, shown);
  // The nested layouts keep their sizes until told: the pane's height is asked at once.
  for (QLayout* layout : content_->findChildren<QLayout*>()) layout->invalidate();
}

// Undoes what RefreshSelected leaves on the widgets: placeholders, tooltips and the third state.
// Both refreshes call it before filling, so nothing of an earlier mixed display remains, and
// RefreshSelected sets its own marks afterwards.
void DetailsPane::ShowOneMarkFields(bool one) {
  for (QWidget* field : std::initializer_list<QWidget*>{name_, description_, points_}) {
    field->setEnabled(one);
  }
  name_->setPlaceholderText(QString());
  visible_->setTristate(false);
  for (QLineEdit* box : {scale1_, scale2_}) {
    box->setPlaceholderText(QString());
    box->setToolTip(QString());
  }
}

// Shows the table's present state; with two or more marks selected, RefreshSelected does the work.
// Without a mark the form is emptied and disabled.
void DetailsPane::Refresh() {
  const bool has = HasMark();
  const int selected = has ? catalogue_.MarksSelection().SelectedCount() : 0;
  if (selected >= 2) {
    RefreshSelected(selected);
    return;
  }
  filling_ = true;
  widget()->setEnabled(has);
  ShowOneMarkFields(true);
  const recordset::TRecordTable& marks = catalogue_.CDMarks();
  const marks::MarkValues values = has ? catalogue_.ReadCurrentMark() : marks::MarkValues{};
  shownName_ = FromCodePage(values.name);
  // Set only when different, because setText would move the cursor to the end and drop the undo
  // history. The description below is treated the same way.
  if (name_->text() != shownName_) name_->setText(shownName_);
  // 32767 is QLineEdit's own default, used when there is no mark whose field could give a size.
  name_->setMaxLength(has ? std::max(marks.FieldAt(kMarkName).Size(), 1) : 32767);
  QString description = FromCodePage(values.description);
  description.replace("\r\n", "\n");
  shownDescription_ = description;
  if (description_->toPlainText() != description) description_->setPlainText(description);
  ShowIcon(FromCodePage(values.iconName));
  shownScales_[0] = ScaleText(kMarkScale1);
  shownScales_[1] = ScaleText(kMarkScale2);
  scale1_->setText(shownScales_[0]);
  scale2_->setText(shownScales_[1]);
  // `has` comes first so that no field is read when there is no current mark.
  visible_->setChecked(has && marks.FieldAt(catalogue::kMarkVisible).BooleanValue());
  // A null colour is no colour, not black.
  ShowColour(color1_, values.color1Null ? std::nullopt : std::optional(values.color1), {});
  ShowColour(color2_, values.color2Null ? std::nullopt : std::optional(values.color2), {});
  ShowPoints(values.points);
  addPoint_->setEnabled(has);
  filling_ = false;
}

void DetailsPane::RefreshSelected(int count) {
  filling_ = true;
  widget()->setEnabled(true);
  ShowOneMarkFields(false);
  // The values come in the order asked: icon at 0, scales at 1 and 2, visibility at 3, colours at
  // 4 and 5. An empty optional means that the marks differ; a null value inside one means that
  // they share having none.
  const std::vector<std::optional<recordset::Variant>> shared = catalogue_.SharedSelectedValues(
      {kMarkPicname, kMarkScale1, kMarkScale2, catalogue::kMarkVisible, kMarkColor1, kMarkColor2});
  const QString mixed = tr("(mixed)");
  // The recorded texts are cleared along with the boxes, so a later commit finds no difference and
  // cannot write an empty name or description.
  shownName_.clear();
  name_->clear();
  name_->setPlaceholderText(tr("%n marks selected", nullptr, count));
  shownDescription_.clear();
  description_->clear();
  if (shared[0]) {
    ShowIcon(FromCodePage(shared[0]->AsString()));
  } else {
    // Shown as no icon first, which also removes a temporary entry left from before; the "(mixed)"
    // entry added next is removed in the same way later.
    ShowIcon(QString());
    icon_->addItem(mixed);  // no data: picking it writes nothing
    icon_->setCurrentIndex(icon_->count() - 1);
    UpdateIconTip();
  }
  QLineEdit* scales[] = {scale1_, scale2_};
  for (int i = 0; i < 2; ++i) {
    const std::optional<recordset::Variant>& value = shared[1 + i];
    // Scales of 500 in every selected mark show "500", shared nulls show an empty box, and
    // differing scales show an empty box with "(mixed)" as its placeholder. Both empty cases
    // record an empty text, so leaving the box untouched writes nothing.
    shownScales_[i] = value && !value->IsNull() ? QString::number(value->AsInteger()) : QString();
    scales[i]->setText(shownScales_[i]);
    // The box may be too narrow for the whole word.
    scales[i]->setPlaceholderText(value ? QString() : mixed);
    scales[i]->setToolTip(value ? QString() : mixed);
  }
  // Mixed, the box shows its third state; a click then makes every mark visible.
  visible_->setTristate(!shared[3]);
  if (shared[3]) {
    visible_->setChecked(shared[3]->AsBoolean());
  } else {
    visible_->setCheckState(Qt::PartiallyChecked);
  }
  QPushButton* colours[] = {color1_, color2_};
  for (int i = 0; i < 2; ++i) {
    const std::optional<recordset::Variant>& value = shared[4 + i];
    // Nulls shared by the marks show a blank button, as for a single mark without a colour;
    // "(mixed)" is kept for differing values.
    const bool none = value && value->IsNull();
    ShowColour(colours[i], value && !none ? std::optional(value->AsInteger()) : std::nullopt,
               none ? QString() : mixed);
  }
  // Empties shownPoints_ together with the table. It also sets the kind's text and hides the
  // colour rows, which is why the lines that change both come after it.
  ShowPoints({});
  kind_->clear();  // the name's box tells how many
  // The colours are the lines' and polygons' among the marks.
  ShowColourRows(true);
  addPoint_->setEnabled(false);
  filling_ = false;
}

}  // namespace orvenna::app
