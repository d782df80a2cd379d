// The chosen notation, the texts of positions and measures, and the Go To dialog.
#include "orvenna/app/Coordinates.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "orvenna/app/Settings.h"
#include "orvenna/app/Translation.h"

namespace orvenna::app {
namespace {

// Turns positions, lengths and areas into the texts the windows show, and holds the one notation
// they share. CoordinateNotation loads it from the settings and announces a change by a signal;
// PositionText reads it at each call, so texts already shown must be set again on that signal.
// GoToDialog parses what is typed at every change and echoes it in the chosen notation.
constexpr char kNotationKey[] = "coordinates/notation";

QString AmountText(const geo::Amount& amount) {
  // The C locale gives a decimal point in every language: 2.5 with one decimal is written 2.5,
  // never 2,5.
  const QString number = QLocale::c().toString(amount.value, 'f', amount.decimals);
  switch (amount.unit) {
    case geo::Unit::Metres:
      return QObject::tr("%1 m").arg(number);
    case geo::Unit::Kilometres:
      return QObject::tr("%1 km").arg(number);
    case geo::Unit::SquareMetres:
      return QObject::tr("%1 m²").arg(number);
    case geo::Unit::Hectares:
      return QObject::tr("%1 ha").arg(number);
    case geo::Unit::SquareKilometres:
      return QObject::tr("%1 km²").arg(number);
  }
  return number;
}

}  // namespace

// An unset or unknown name in the settings falls back to decimal degrees.
CoordinateNotation::CoordinateNotation()
    : current_(geo::NotationNamed(settings::Value(kNotationKey).toString().toStdString())
                   .value_or(geo::Notation::Degrees)) {}

CoordinateNotation& CoordinateNotation::Instance() {
  static CoordinateNotation* instance = new CoordinateNotation;  // lives as long as the program
  return *instance;
}

// Saves the choice even if it equals the current one, but signals only a real change. The new
// value is stored before the signal, because listeners read it back through PositionText.
void CoordinateNotation::Set(geo::Notation notation) {
  settings::SetValue(kNotationKey, QString::fromUtf8(geo::NotationName(notation)));
  if (notation == current_) return;
  current_ = notation;
  emit Changed(notation);
}

QString NotationCaption(geo::Notation notation) {
  switch (notation) {
    case geo::Notation::Degrees:
      return QObject::tr("Decimal Degrees");
    case geo::Notation::DegreesMinutes:
      return QObject::tr("Degrees and Minutes");
    case geo::Notation::DegreesMinutesSeconds:
      return QObject::tr("Degrees, Minutes and Seconds");
    case geo::Notation::UtmUps:
      return QObject::tr("UTM/UPS");
    case geo::Notation::Mgrs:
      return QObject::tr("MGRS");
  }
  return {};
}

QString PositionText(geo::LatLon position) {
  return QString::fromStdString(
      geo::FormatPosition(position, CoordinateNotation::Instance().Current()));
}

QString LengthText(double metres) { return AmountText(geo::LengthAmount(metres)); }

QString AreaText(double squareMetres) { return AmountText(geo::AreaAmount(squareMetres)); }

// Empty when the points give nothing to measure. A line has a length only; for other shapes the
// length is the perimeter.
QString MeasuresText(const marks::TArrayExtended& points) {
  const std::optional<geo::MarkMeasures> measures = geo::MeasureMark(points);
  if (!measures) return {};
  if (measures->kind == marks::GeometryKind::Line) {
    return QObject::tr("Length %1").arg(LengthText(measures->length));
  }
  return QObject::tr("Perimeter %1, area %2")
      .arg(LengthText(measures->length), AreaText(measures->area));
}

QString CourseText(const geo::Course& course) {
  return QObject::tr("%1, bearing %2°")
      .arg(LengthText(course.distance), QLocale::c().toString(course.bearing, 'f', 1));
}

GoToDialog::GoToDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("GoToDialog");
  setWindowTitle(tr("Go To"));
  auto* rows = new QVBoxLayout(this);
  auto* label = new QLabel(tr("&Coordinates (degrees, UTM or MGRS):"), this);
  text_ = new QLineEdit(this);
  text_->setObjectName("GoToText");
  // Makes room for about 36 digits, whatever the font.
  text_->setMinimumWidth(fontMetrics().horizontalAdvance(QString(36, u'0')));
  label->setBuddy(text_);
  reading_ = new QLabel(this);
  reading_->setObjectName("GoToReading");
  // A message may repeat typed text, which must not be taken for markup.
  reading_->setTextFormat(Qt::PlainText);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  rows->addWidget(label);
  rows->addWidget(text_);
  rows->addWidget(reading_);
  rows->addWidget(buttons_);
  connect(text_, &QLineEdit::textChanged, this, &GoToDialog::Read);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Sets the first state: with an empty field OK starts disabled.
  Read();
}

void GoToDialog::Read() {
  // Cleared first, so that an empty or unreadable text leaves no earlier position behind.
  position_.reset();
  const QString text = text_->text().trimmed();
  if (text.isEmpty()) {
    reading_->clear();
  } else {
    try {
      position_ = geo::ParsePosition(text.toStdString());
      // Shows the position as understood, perhaps in another notation than the one typed, so the
      // user can check it before going there.
      reading_->setText(PositionText(*position_));
    } catch (const geo::GeoError& e) {
      reading_->setText(TranslatedMessage(e.Said()));
    }
  }
  // OK is enabled only while a position is held, so an accepted dialog has one.
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(position_.has_value());
}

}  // namespace orvenna::app
