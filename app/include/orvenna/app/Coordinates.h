// Positions and measures as the editor shows them, and the Go To dialog.
#pragma once

#include <QDialog>
#include <QObject>
#include <QString>
#include <optional>

#include "orvenna/geo/Measures.h"
#include "orvenna/geo/Notation.h"
#include "orvenna/marks/Mark.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace orvenna::app {

// The notation every window shows positions in, remembered between runs; a change reaches
// every window at once.
class CoordinateNotation : public QObject {
  Q_OBJECT

 public:
  static CoordinateNotation& Instance();
  geo::Notation Current() const { return current_; }
  void Set(geo::Notation notation);

 signals:
  void Changed(geo::Notation notation);

 private:
  CoordinateNotation();
  geo::Notation current_;
};

// The notation's name in menus: "Decimal Degrees", ...
QString NotationCaption(geo::Notation notation);
// In the chosen notation.
QString PositionText(geo::LatLon position);
// "1.25 km", "850 m"; "2.5 ha", "12309 km²".
QString LengthText(double metres);
QString AreaText(double squareMetres);
// "Length 1.25 km" or "Perimeter 4.1 km, area 2.5 ha"; empty for what has neither.
QString MeasuresText(const marks::TArrayExtended& points);
// "1.25 km, bearing 45.2°".
QString CourseText(const geo::Course& course);

// Asks for a position in any notation; the position as read, or why not, shows as it is
// typed, and OK takes only a position.
class GoToDialog : public QDialog {
  Q_OBJECT

 public:
  explicit GoToDialog(QWidget* parent = nullptr);
  std::optional<geo::LatLon> Position() const { return position_; }

 private:
  void Read();

  QLineEdit* text_;
  QLabel* reading_;
  QDialogButtonBox* buttons_;
  std::optional<geo::LatLon> position_;
};

}  // namespace orvenna::app
