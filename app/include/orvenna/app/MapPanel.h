// The map panel: the current mark drawn on a web page beside the grids.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvenna/app/CommandRunner.h"
#include "orvenna/app/MapSettings.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/MarkView.h"
#include "orvenna/geo/Notation.h"
#include "orvenna/preview/MarkMap.h"

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace orvenna::app {

class DataGrid;
class MapBridge;
class MapPage;
class MapTiles;

// The scheme of the map page's own files; registered before the application object exists.
inline constexpr char kMapScheme[] = "orvenna-map";
void RegisterMapScheme();

// The browser panel's content: the tile map of the current mark (following the marks grid
// while shown, a click on another mark makes it current) or, as the classic choice, the
// classic page on a double-click. The page reads only its own files (map/ and leaflet/ of the
// program's data folder), the icon library and the tiles the program hands it (MapTiles);
// the browser starts when the panel is first shown. Every mark of the category reaches the
// page through a feed: once, in chunks between which the window goes on with its work, then
// only the marks that changed.
class MapPanel : public QWidget, private recordset::DataLink {
  Q_OBJECT

 public:
  // The most marks in one chunk of the feed, and the longest the window reads for one.
  static constexpr size_t kFeedChunkMarks = 20000;
  static constexpr int kFeedSliceMs = 15;
  // What the map does to a point of a mark.
  enum class PointEdit { Move, Insert, Remove };

  // dataDir: the folder of map/ and leaflet/, ending in '/'.
  MapPanel(catalogue::CatalogueWindow& catalogue, DataGrid& marksGrid, std::string dataDir,
           ErrorReport reportError, QWidget* parent = nullptr);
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
  // The tile map centres on the position and marks it (once its page has loaded).
  void GoTo(geo::LatLon position);

  // What the tile map shows now (no mark before the classic page's first double-click).
  preview::MapView CurrentView() const;
  // The classic page of the current mark; none for a mark without points.
  std::optional<std::string> ClassicPage() const;
  // Asks the tile map what part of the earth it shows; the answer comes later, none when no
  // tile map is shown.
  void AskViewBounds(std::function<void(std::optional<catalogue::GeoBounds>)> answer);
  // Longitudes from -180 to 180, the whole round for a map that shows more than it.
  static catalogue::GeoBounds Wrapped(catalogue::GeoBounds bounds);

 signals:
  // The tile map page has loaded (ok: without an error).
  void PageLoaded(bool ok);
  // The mouse is over this place of the tile map, or has left the map.
  void PointerMoved(double lat, double lon);
  void PointerLeft();
  // The map's Go To button was clicked.
  void GoToAsked();
  // The tile map came to rest showing another part of the earth.
  void ViewBoundsChanged(catalogue::GeoBounds bounds);

 private:
  enum class Mode { None, TileMap, ClassicPage };
  // What the page holds of a mark: its feed text's hash, and the scan that last saw it.
  struct SentMark {
    size_t hash;
    uint32_t generation;
  };

  void OnLinkEvent(recordset::LinkEvent event) override;
  // The marks may have changed: a scan of the category compares them with what the page holds
  // and sends the difference, a chunk at a time.
  void FeedChanged();
  void FeedStep();
  void FeedRow(const recordset::RowRef& row, preview::MapFeedChunk& chunk);
  // Which marks the feed covers: the category, or all categories, of the current opening.
  std::string FeedScope() const;

  void EnsureBrowser();
  // The tiles come from where the preferences say; a file that cannot be read is reported.
  void UseTileSource();
  // Loads the tile map page when another page is shown, and hands it the view.
  void ShowTileMap(const preview::MapView& view);
  void ScheduleUpdate();
  // withMark: the current mark is on it (the classic choice shows none before a double-click).
  preview::MapView BuildView(bool withMark) const;
  void SelectMark(int id);
  // The marks of the category with these ids become the grid's selection.
  void SelectMarks(const std::vector<int32_t>& ids);
  // The page shows the grid's selection: sent after the burst of changes that altered it.
  void ScheduleSelection();
  void ZoomToCategory();
  // A point of the mark with this id moved, added before the point `index` or removed on the
  // map (a polygon's first point takes its closing point along): one change, one undo step.
  // index counts the points whose coordinates are numbers. Refused, the page gets the mark
  // and the view as they are.
  void EditPoint(int32_t id, PointEdit edit, int index, double lat, double lon);
  void ResendMark(int32_t id);
  // Refuses a change on the map, with the reason, when the marks are read-only or the find bar
  // hides the mark with this id (none: a new mark).
  void CheckMapEdit(std::optional<int32_t> id) const;
  // A mark drawn on the map (latitude, longitude of each point): a new mark of the category,
  // current and selected; one undo step.
  void AddMark(const std::vector<std::pair<double, double>>& latLons);
  // The mark an edit on the map changed becomes current and the whole selection.
  void SelectTheChangedMark();
  bool Classic() const { return preferences_.provider == MapPreferences::Provider::ClassicWebMap; }

  catalogue::CatalogueWindow& catalogue_;
  DataGrid& marksGrid_;
  std::string dataDir_;
  CommandRunner run_;
  MapPreferences preferences_;
  MapTiles* tiles_ = nullptr;
  QWebEngineProfile* profile_ = nullptr;
  MapPage* page_ = nullptr;
  QWebEngineView* view_ = nullptr;
  QWebChannel* channel_ = nullptr;
  MapBridge* bridge_ = nullptr;
  Mode mode_ = Mode::None;
  bool shown_ = false;
  bool updatePending_ = false;
  bool pageReady_ = false;
  std::optional<geo::LatLon> goTo_;  // asked for before the page listened
  // The feed: the scope the page holds, and what it holds of it.
  std::optional<std::string> feedScope_;
  std::unordered_map<int32_t, SentMark> sent_;
  std::unordered_set<int> iconsSent_;
  bool feedPending_ = false;  // a step is scheduled
  bool feedRestart_ = false;  // the marks changed since the scan began
  bool doneSent_ = false;
  bool selectionPending_ = false;
  std::optional<std::string> selectionSent_;
  int scanRow_ = 0;
  std::vector<int> scanRecords_;  // the records of a scan of all categories
  uint32_t generation_ = 0;
};

}  // namespace orvenna::app
