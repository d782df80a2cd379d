#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvenna/app/MapSettings.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/preview/MarkMap.h"

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace orvenna::app {

class DataGrid;
class MapBridge;
class MapPage;

// The scheme of the map page's own files; registered before the application object exists.
inline constexpr char kMapScheme[] = "orvenna-map";
void RegisterMapScheme();

// The browser panel's content: the tile map of the current mark (following the marks grid
// while shown, a click on another mark makes it current) or, as the classic choice, the
// classic page on a double-click. The page reads only its own files, Leaflet's files from the
// program's folder and the icon library; the browser starts when the panel is first shown.
// The category's other marks are read once for each category and change, and the map shows
// at most kMaxOtherMarks of them, those nearest to the current mark, saying so.
class MapPanel : public QWidget, private recordset::DataLink {
  Q_OBJECT

 public:
  static constexpr int kMaxOtherMarks = 1000;

  // leafletDir: the folder of leaflet.js and leaflet.css, ending in '/'.
  MapPanel(catalogue::CatalogueWindow& catalogue, DataGrid& marksGrid, std::string leafletDir,
           std::function<void(const std::exception&)> reportError, QWidget* parent = nullptr);
  ~MapPanel() override;

  // The browser; null until the panel is first shown.
  QWebEngineView* View() const { return view_; }
  // The address of the tile map page.
  static QUrl PageUrl();

  const MapPreferences& Preferences() const { return preferences_; }
  // Uses and remembers the preferences (the caller has checked them).
  void SetPreferences(const MapPreferences& preferences);
  // Asks for the preferences in the settings dialog.
  void EditSettings();

  // The panel was shown or hidden.
  void SetShown(bool shown);
  // The double-click: the current mark on the map.
  void ShowCurrentMark();

  // What the tile map shows now (no mark before the classic page's first double-click).
  preview::MapView CurrentView() const;
  // The classic page of the current mark; none for a mark without points.
  std::optional<std::string> ClassicPage() const;

 signals:
  // The tile map page has loaded (ok: without an error).
  void PageLoaded(bool ok);

 private:
  enum class Mode { None, TileMap, ClassicPage };
  struct OtherMark {
    int rowNumber;
    preview::MapMarker marker;
    double lat, lon;  // of its first point
  };

  void OnLinkEvent(recordset::LinkEvent event) override;
  // The category's marks with a position, read when the category or a mark changed.
  const std::vector<OtherMark>& CategoryMarks() const;
  // The other marks, at most kMaxOtherMarks: those nearest to the current mark (`nearest`) or,
  // when it has no position, the first ones; `total` counts them all.
  std::vector<preview::MapMarker> NearestOthers(const preview::MapMark& current, size_t& total,
                                                bool& nearest) const;

  void EnsureBrowser();
  // Loads the tile map page when another page is shown, and hands it the view.
  void ShowTileMap(const preview::MapView& view);
  void ScheduleUpdate();
  // withMark: the current mark is on it (the classic choice shows none before a double-click).
  preview::MapView BuildView(bool withMark) const;
  void SelectMark(int id);
  bool Classic() const { return preferences_.provider == MapPreferences::Provider::ClassicWebMap; }

  catalogue::CatalogueWindow& catalogue_;
  DataGrid& marksGrid_;
  std::string leafletDir_;
  std::function<void(const std::exception&)> reportError_;
  MapPreferences preferences_;
  QWebEngineProfile* profile_ = nullptr;
  MapPage* page_ = nullptr;
  QWebEngineView* view_ = nullptr;
  QWebChannel* channel_ = nullptr;
  MapBridge* bridge_ = nullptr;
  Mode mode_ = Mode::None;
  bool shown_ = false;
  bool updatePending_ = false;
  mutable std::vector<OtherMark> categoryMarks_;
  mutable bool categoryMarksRead_ = false;
};

}  // namespace orvenna::app
