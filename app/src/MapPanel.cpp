// The map panel and its web channel.
#include "orvenna/app/MapPanel.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <tuple>

#include "orvenna/app/CodePageText.h"
#include "orvenna/app/Coordinates.h"
#include "orvenna/app/DataGrid.h"
#include "orvenna/app/MapTiles.h"
#include "orvenna/catalogue/MarkDetails.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/text/Error.h"

namespace orvenna::app {

// The program's side of the web channel: the view as JSON, and what the page reports.
class MapBridge : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString view READ View NOTIFY viewChanged)
  Q_PROPERTY(QString measures READ Measures NOTIFY measuresChanged)
  Q_PROPERTY(QString rulerTexts READ RulerTexts CONSTANT)

 public:
  using QObject::QObject;
  QString View() const { return view_; }
  // An equal view emits nothing, so callers may rebuild the view as often as they like. After
  // ForgetView the stored text is empty, so the next JSON text differs from it and goes out.
  void SetView(const QString& view) {
    if (view == view_) return;
    view_ = view;
    emit viewChanged(view_);
  }
  // The page may show something else than the view last sent (a mark dragged there): the next
  // view is sent whatever it is.
  void ForgetView() { view_.clear(); }
  // The current mark's measures, as the page shows them.
  QString Measures() const { return measures_; }
  // The text is empty when the view has no current mark; that is sent too, so the page drops the
  // measures of the mark before.
  void SetMeasures(const QString& measures) {
    if (measures == measures_) return;
    measures_ = measures;
    emit measuresChanged(measures_);
  }
  // The ruler's button and hints, as a JSON object.
  QString RulerTexts() const {
    // The property is CONSTANT and so has no change signal: a text that could change while the
    // page is open would need one.
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"ruler", MapPanel::tr("Ruler")},
                                  {"start", MapPanel::tr("Click where the ruler starts.")},
                                  {"end", MapPanel::tr("Click where it ends; Esc puts it away.")},
                                  {"goTo", MapPanel::tr("Go To...")}})
            .toJson(QJsonDocument::Compact));
  }

 public slots:
  // The page's script calls these slots through the channel. Apart from course, which answers at
  // once, they only pass their arguments on as capitalised signals, which EnsureBrowser connects
  // to the panel.
  void selectMark(int id) { emit MarkSelected(id); }
  // ids: a JSON array of mark ids, the marks inside a box drawn on the map.
  void selectMarks(const QString& ids) { emit MarksSelected(ids); }
  void zoomToCategory() { emit ZoomToCategoryAsked(); }
  // points: a JSON array lat, lon, lat, lon... of a mark drawn on the map.
  void addMark(const QString& points) { emit MarkDrawn(points); }
  // A point of a mark dragged elsewhere: index counts the points the page was given.
  void movePoint(int id, int index, double lat, double lon) {
    // The edit kind crosses the signal as an int; EnsureBrowser casts it back to PointEdit before
    // it calls EditPoint.
    emit PointEdited(id, int(MapPanel::PointEdit::Move), index, lat, lon);
  }
  // A new point before the point `index` (the page's count again).
  void insertPoint(int id, int index, double lat, double lon) {
    emit PointEdited(id, int(MapPanel::PointEdit::Insert), index, lat, lon);
  }
  void removePoint(int id, int index) {
    // The zeros only fill the signal's parameters: EditPoint reads no coordinates for Remove.
    emit PointEdited(id, int(MapPanel::PointEdit::Remove), index, 0, 0);
  }
  void setShowOthers(bool shown) { emit ShowOthersChanged(shown); }
  void setAllCategories(bool all) { emit AllCategoriesChanged(all); }
  // The map came to rest showing this part of the earth.
  void viewMoved(double west, double south, double east, double north) {
    // The bounds are passed on as the map gives them, so longitudes may lie past 180 here; the
    // panel wraps them before it emits ViewBoundsChanged.
    emit ViewMoved({west, south, east, north});
  }
  // The page listens and holds no marks yet.
  void pageReady() { emit PageReady(); }
  // The ruler's reading between two places, on the ellipsoid.
  QString course(double lat1, double lon1, double lat2, double lon2) {
    // The channel is asynchronous, so the script gets this text in a callback and not as the
    // direct result of its call.
    return CourseText(geo::CourseBetween({lat1, lon1}, {lat2, lon2}));
  }
  // The mouse is over this place of the map, or has left it.
  void pointerAt(double lat, double lon) { emit PointerAt(lat, lon); }
  void pointerLeft() { emit PointerLeft(); }
  // The map's Go To button.
  void goToAsked() { emit GoToAsked(); }

 signals:
  // Signals that begin with a small letter carry data to the page; the capitalised ones carry the
  // page's reports to MapPanel.
  void viewChanged(const QString& view);
  // A chunk of the marks feed (MapFeedJson).
  void marksFed(const QString& chunk);
  // The ids of the marks the grid has selected, as a JSON array.
  void selectionChanged(const QString& ids);
  // [[south, west], [north, east]] to show.
  void fitBounds(const QString& bounds);
  void measuresChanged(const QString& measures);
  // The map centres on this place and marks it.
  void goTo(double lat, double lon);
  void PointerAt(double lat, double lon);
  void PointerLeft();
  void GoToAsked();
  void MarkSelected(int id);
  void MarksSelected(const QString& ids);
  void ZoomToCategoryAsked();
  // edit holds a MapPanel::PointEdit as an int, and index counts the points as the page has them,
  // which EditPoint translates to the stored ones.
  void PointEdited(int id, int edit, int index, double lat, double lon);
  void MarkDrawn(const QString& points);
  void ShowOthersChanged(bool shown);
  void AllCategoriesChanged(bool all);
  void ViewMoved(catalogue::GeoBounds bounds);
  void PageReady();

 private:
  // The view last sent, compared in SetView; empty means that nothing is known of what the page
  // shows.
  QString view_;
  QString measures_;
};

// Links open in the user's web browser; the panel itself never leaves its page.
class MapPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  // Loads started by the program (load, setHtml) are not link clicks and pass. A clicked link is
  // refused here in every case; an http or https link in the main frame is handed to the desktop
  // first, and one in a subframe or with another scheme does nothing.
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    if (type != NavigationTypeLinkClicked) return true;
    if (isMainFrame && (url.scheme() == "http" || url.scheme() == "https")) {
      QDesktopServices::openUrl(url);
    }
    return false;
  }
};

namespace {

// The host part of the page's address. PageUrl builds with it and MapSchemeHandler denies a
// request for another host, so both must use this constant.
constexpr char kHost[] = "app";

// Only the page's own scheme and the web reach the network stack: no file, no resource of
// the program, no other scheme. The tile map takes its tiles from the program, so it reaches
// no web address at all; only the classic page does.
class MapRequestInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  // The first-party URL tells which page asks. An https image wanted by the tile map is blocked,
  // while the same image wanted by the classic page, whose base is about:blank, passes.
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    static const QStringList kAllowed{kMapScheme, "http", "https", "data", "blob"};
    static const QStringList kAllowedToTheTileMap{kMapScheme, "data", "blob"};
    const QString scheme = info.requestUrl().scheme();
    const bool fromTileMap = info.firstPartyUrl().scheme() == kMapScheme;
    if (!(fromTileMap ? kAllowedToTheTileMap : kAllowed).contains(scheme)) info.block(true);
  }
};

// A file that cannot be opened and an empty file both give an empty array, which requestStarted
// answers as not found. Paths that begin with ":/" read from the program's resources.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The page's own files, Leaflet's files, the icon library's images and the tiles; nothing
// else.
class MapSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  // The icons and the tiles are held by reference and must outlive this handler. The handler
  // belongs to the profile, which ~MapPanel deletes while the tiles still exist.
  MapSchemeHandler(const catalogue::IconList& icons, QString dataDir, MapTiles& tiles,
                   QObject* parent)
      : QWebEngineUrlSchemeHandler(parent),
        icons_(icons),
        dataDir_(std::move(dataDir)),
        tiles_(tiles) {}

  // Tile requests are handed over whole and answered by MapTiles; for the rest, Resolve fills in
  // the body and its type, and an empty body becomes a UrlNotFound failure.
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET" || url.host() != kHost) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    // Decoding comes before the comparison with known names, so that an icon whose name holds a
    // space, sent as %20, is found under its real name.
    const QString path = url.path(QUrl::FullyDecoded);
    static const QString kTiles = "/tiles/";
    if (path.startsWith(kTiles)) {
      tiles_.Serve(job, path.mid(kTiles.size()));
      return;
    }
    QByteArray body;
    QByteArray mime;
    Resolve(path, body, mime);
    if (body.isEmpty()) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    // The buffer is a child of the job: it must stay alive while the browser reads the reply, and
    // it goes with the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(body);
    job->reply(mime, buffer);
  }

 private:
  // Leaves body empty for whatever it does not recognise. The branches are tried in order: exact
  // page files, the channel script, Leaflet's folder, then the icon folder.
  void Resolve(const QString& path, QByteArray& body, QByteArray& mime) const {
    auto file = [](std::string_view name) { return "/" + QString::fromUtf8(name); };
    static const QMap<QString, QByteArray> kPageFiles{
        {file(preview::kPageFile), "text/html"},
        {file(preview::kScriptFile), "text/javascript"},
        {file(preview::kRulerScriptFile), "text/javascript"},
        {file(preview::kStyleFile), "text/css"},
        {file(preview::kClusterScriptFile), "text/javascript"},
        {file(preview::kEditScriptFile), "text/javascript"},
        {file(preview::kLassoScriptFile), "text/javascript"},
    };
    if (const auto page = kPageFiles.constFind(path); page != kPageFiles.constEnd()) {
      // The path keeps its leading slash, so the file is dataDir_, then "map", then "/name".
      // dataDir_ must therefore end with a separator itself.
      body = ReadFile(dataDir_ + kPageFolder + path);
      mime = *page;
    } else if (path == file(preview::kChannelScriptFile)) {
      // Qt WebChannel carries its own client script as a resource; it is not among the files in
      // the data folder.
      body = ReadFile(":/qtwebchannel/qwebchannel.js");
      mime = "text/javascript";
    } else if (const QString leaflet = file(preview::kLeafletFolder); path.startsWith(leaflet)) {
      // The anchored pattern admits the two named files and PNG files directly in images.
      // "images/marker-icon.png" matches; "images/a/b.png" and "../leaflet.js" do not, because a
      // slash or a dot is not allowed within the image's name.
      static const QRegularExpression kLeafletFile(
          R"(^(leaflet\.js|leaflet\.css|images/[A-Za-z0-9_-]+\.png)$)");
      const QString name = path.mid(leaflet.size());
      if (!kLeafletFile.match(name).hasMatch()) return;
      // mid(1) drops the slash that file() put in front, since dataDir_ already ends with a
      // separator.
      body = ReadFile(dataDir_ + leaflet.mid(1) + name);
      mime = name.endsWith(".js")    ? "text/javascript"
             : name.endsWith(".css") ? "text/css"
                                     : "image/png";
    } else if (const QString icons = file(preview::kIconFolder); path.startsWith(icons)) {
      // The library looks names up in its code page, so the decoded Unicode name is converted
      // first. The PNG is encoded anew for each request; an unknown name leaves the body empty.
      if (const catalogue::RgbaImage* image = icons_.Find(ToCodePage(path.mid(icons.size())))) {
        body = QByteArray::fromStdString(catalogue::EncodePng(*image));
        mime = "image/png";
      }
    }
  }

  static constexpr char kPageFolder[] = "map";
  const catalogue::IconList& icons_;
  QString dataDir_;
  MapTiles& tiles_;
};

}  // namespace

// Qt WebEngine needs custom schemes registered at startup, before any of its classes is used. Host
// syntax means that the addresses have a host but no port or user part, which is the form PageUrl
// builds.
void RegisterMapScheme() {
  QWebEngineUrlScheme scheme(kMapScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl MapPanel::PageUrl() {
  return QUrl(QString("%1://%2/%3").arg(kMapScheme, kHost, QString::fromUtf8(preview::kPageFile)));
}

// No browser is made here: EnsureBrowser starts it when the panel is first shown. The tiles are
// made at once because BuildView and UseTileSource use them.
MapPanel::MapPanel(catalogue::CatalogueWindow& catalogue, DataGrid& marksGrid, std::string dataDir,
                   ErrorReport reportError, QWidget* parent)
    : QWidget(parent),
      catalogue_(catalogue),
      marksGrid_(marksGrid),
      dataDir_(std::move(dataDir)),
      run_(std::move(reportError)) {
  setObjectName("MapPanel");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The preferences are loaded before UseTileSource below, which reads the cache limit from them.
  preferences_ = LoadMapPreferences();
  tiles_ = new MapTiles(this);
  // Told after the browser's request is answered, not inside it.
  connect(
      tiles_, &MapTiles::SourceFailed, this,
      [this](const QString& message) { run_.Report(text::Error(message.toStdString())); },
      Qt::QueuedConnection);
  UseTileSource();
  // Cursor moves come from the grid's model, while changes to the records come through OnLinkEvent
  // once the panel is attached to the marks' data source. Both end in scheduled updates, so a
  // burst costs one.
  connect(&marksGrid_.Model(), &TableModel::CursorMoved, this, &MapPanel::ScheduleUpdate);
  connect(&marksGrid_.Model(), &QAbstractItemModel::modelReset, this, &MapPanel::ScheduleUpdate);
  connect(&marksGrid_, &DataGrid::SelectionChanged, this, &MapPanel::ScheduleSelection);
  catalogue_.DSMarks().Attach(this);
}

MapPanel::~MapPanel() {
  // Detaching first keeps record events from reaching a panel whose browser is being taken apart.
  catalogue_.DSMarks().Detach(this);
  // The page goes before its profile, and the profile, which serves the tiles, before them.
  delete view_;
  // The page is a child of the profile, so deleting it first takes it off the profile's list; the
  // profile then takes its interceptor and scheme handler with it.
  delete page_;
  delete profile_;
}

// Does its work once. view_ is the sign that the browser exists and is set near the end, after the
// page, the channel and the bridge, so a non-null view_ means that those are there too.
void MapPanel::EnsureBrowser() {
  if (view_) return;
  profile_ = new QWebEngineProfile(this);  // off the record: nothing is stored on disk
  profile_->setUrlRequestInterceptor(new MapRequestInterceptor(profile_));
  profile_->installUrlSchemeHandler(
      kMapScheme, new MapSchemeHandler(catalogue_.Icons(), QString::fromStdString(dataDir_),
                                       *tiles_, profile_));
  profile_->setHttpUserAgent(profile_->httpUserAgent() + " OrvennaMarksEditor");
  QWebEngineSettings* s = profile_->settings();
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  // Loading a page leaves the keyboard focus where it is, for instance in the marks grid.
  s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);

  page_ = new MapPage(profile_);
  bridge_ = new MapBridge(this);
  channel_ = new QWebChannel(this);
  // The bridge is registered and the channel set before a page is loaded, so the page's script
  // finds the object under this name when it connects.
  channel_->registerObject(QString::fromUtf8(preview::kChannelObject), bridge_);
  page_->setWebChannel(channel_);
  connect(bridge_, &MapBridge::MarkSelected, this, &MapPanel::SelectMark);
  connect(bridge_, &MapBridge::MarksSelected, this, [this](const QString& ids) {
    std::vector<int32_t> marks;
    // Text that is not a JSON array yields an empty list, which SelectMarks takes as a cleared
    // selection. Elements that are not numbers are left out.
    for (const QJsonValue& id : QJsonDocument::fromJson(ids.toUtf8()).array()) {
      if (id.isDouble()) marks.push_back(id.toInt());
    }
    SelectMarks(marks);
  });
  connect(bridge_, &MapBridge::ZoomToCategoryAsked, this, &MapPanel::ZoomToCategory);
  connect(bridge_, &MapBridge::ViewMoved, this,
          [this](catalogue::GeoBounds bounds) { emit ViewBoundsChanged(Wrapped(bounds)); });
  connect(bridge_, &MapBridge::PointEdited, this,
          [this](int id, int edit, int index, double lat, double lon) {
            EditPoint(id, static_cast<PointEdit>(edit), index, lat, lon);
          });
  connect(bridge_, &MapBridge::MarkDrawn, this, [this](const QString& json) {
    const QJsonArray flat = QJsonDocument::fromJson(json.toUtf8()).array();
    std::vector<std::pair<double, double>> points;  // lat, lon
    // The bound i + 1 drops a last latitude without its longitude: [59.5, 18, 60] gives the one
    // point 59.5, 18. An element that is not a number becomes NAN.
    for (qsizetype i = 0; i + 1 < flat.size(); i += 2) {
      points.emplace_back(flat[i].toDouble(NAN), flat[i + 1].toDouble(NAN));
    }
    AddMark(points);
  });
  connect(bridge_, &MapBridge::PointerAt, this, &MapPanel::PointerMoved);
  connect(bridge_, &MapBridge::PointerLeft, this, &MapPanel::PointerLeft);
  connect(bridge_, &MapBridge::GoToAsked, this, &MapPanel::GoToAsked);
  // A freshly loaded page has nothing, so what was remembered as sent is forgotten. pageReady_ is
  // set first because FeedChanged and ScheduleSelection start no work without it. A place asked
  // for during loading goes out once and is then dropped.
  connect(bridge_, &MapBridge::PageReady, this, [this] {
    pageReady_ = true;
    if (goTo_) emit bridge_->goTo(goTo_->lat, goTo_->lon);
    goTo_.reset();
    feedScope_.reset();  // whatever it was, the page holds nothing
    selectionSent_.reset();
    FeedChanged();
    ScheduleSelection();
  });
  connect(bridge_, &MapBridge::ShowOthersChanged, this, [this](bool shown) {
    // A value that is already set is neither saved nor sent to the page again.
    if (preferences_.showOtherMarks == shown) return;
    MapPreferences p = preferences_;
    p.showOtherMarks = shown;
    SetPreferences(p);
  });
  connect(bridge_, &MapBridge::AllCategoriesChanged, this, [this](bool all) {
    if (preferences_.allCategories == all) return;
    MapPreferences p = preferences_;
    p.allCategories = all;
    SetPreferences(p);
    // The choice is part of FeedScope, so the new run finds another scope and replaces all the
    // marks on the page.
    FeedChanged();
  });
  // The classic page ends its loading with this signal too; only the tile map's loading is
  // announced.
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (mode_ == Mode::TileMap) emit PageLoaded(ok);
  });

  view_ = new QWebEngineView(this);
  view_->setObjectName("ie");
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  view_->setPage(page_);
  layout()->addWidget(view_);
  // The constructor's call came before there was a view and set only the cache limit; now that
  // view_ exists this one opens the source.
  UseTileSource();
}

void MapPanel::UseTileSource() {
  // The shift turns megabytes into bytes: 50 becomes 52428800. The widening to qint64 comes first,
  // so that 2048 megabytes and more do not overflow an int.
  TileCache::Shared().SetLimit(qint64{preferences_.tileCacheMegabytes} << 20);
  if (!view_) return;  // the page starts with the source, when the panel is first shown
  // A file that cannot be read is reported; the map goes on without tiles, and its line says
  // so.
  run_([&] { tiles_->SetSource(preferences_); });
}

// The differences are worked out before preferences_ is overwritten. New settings are saved even
// when the panel is hidden; SetShown then builds the view from them.
void MapPanel::SetPreferences(const MapPreferences& preferences) {
  const bool providerChanged = preferences.provider != preferences_.provider;
  const bool tilesChanged =
      std::tie(preferences.tileTemplate, preferences.tileAttribution, preferences.tileSource,
               preferences.mbTilesFile, preferences.tileCacheMegabytes) !=
      std::tie(preferences_.tileTemplate, preferences_.tileAttribution, preferences_.tileSource,
               preferences_.mbTilesFile, preferences_.tileCacheMegabytes);
  preferences_ = preferences;
  SaveMapPreferences(preferences_);
  if (tilesChanged) UseTileSource();
  if (!shown_) return;
  // A classic page on show stays as it is unless the provider changed. Otherwise the tile map is
  // shown or refreshed; if the provider is now the classic one, it carries no mark and its text
  // asks for a double-click.
  if (providerChanged || mode_ != Mode::ClassicPage) {
    ShowTileMap(BuildView(!Classic()));
  }
}

void MapPanel::EditSettings() {
  MapSettingsDialog dialog(preferences_, window());
  // Cancelling leaves both the preferences and the notation alone. The notation is kept apart from
  // MapPreferences and is therefore set separately.
  if (dialog.exec() != QDialog::Accepted) return;
  SetPreferences(dialog.Preferences());
  CoordinateNotation::Instance().Set(dialog.ChosenNotation());
}

// Hiding only clears the flag: the browser and its page stay, and the scheduled work checks shown_
// and stops.
void MapPanel::SetShown(bool shown) {
  shown_ = shown;
  if (!shown_) return;
  EnsureBrowser();
  // Changes made while the panel was hidden set feedRestart_ but started no step, so the feed is
  // started here.
  FeedChanged();
  // The classic page stays until the next double-click; the tile map catches up.
  if (mode_ == Mode::ClassicPage && Classic()) return;
  ShowTileMap(BuildView(!Classic()));
}

// With the tile map this refreshes the view for the current mark. With the classic provider it
// replaces the page by one made for this mark, or falls back to the tile map when there is none.
void MapPanel::ShowCurrentMark() {
  if (!shown_) return;
  EnsureBrowser();
  if (!Classic()) {
    ShowTileMap(BuildView(true));
    return;
  }
  if (std::optional<std::string> page = ClassicPage()) {
    // The mode changes before the load, so that loadFinished is not announced as the tile map's.
    // Clearing pageReady_ stops the feed and the selection, which this page does not listen to.
    mode_ = Mode::ClassicPage;
    pageReady_ = false;
    // The base address is not of the map's scheme, so MapRequestInterceptor lets this page reach
    // the web.
    page_->setHtml(FromCodePage(*page), QUrl("about:blank"));
    return;
  }
  ShowTileMap(BuildView(true));  // its text says that the mark has no points
}

// When the tile map is already loaded, new bridge properties are enough and the page is not
// reloaded. Otherwise the properties are set first and the page reads them once its channel
// connects. The bridge must exist, so callers go through EnsureBrowser or make sure that the panel
// is shown.
void MapPanel::ShowTileMap(const preview::MapView& view) {
  bridge_->SetView(QString::fromStdString(preview::MapViewJson(view)));
  bridge_->SetMeasures(view.current ? MeasuresText(view.current->values.points) : QString());
  if (mode_ == Mode::TileMap) return;
  mode_ = Mode::TileMap;
  pageReady_ = false;
  page_->load(PageUrl());
}

// Does nothing when the panel is hidden or the provider is classic. While the page loads only the
// latest place is kept; the PageReady handler sends it.
void MapPanel::GoTo(geo::LatLon position) {
  if (!shown_ || Classic()) return;
  if (pageReady_ && mode_ == Mode::TileMap) {
    emit bridge_->goTo(position.lat, position.lon);
  } else {
    goTo_ = position;  // once the page listens
  }
}

void MapPanel::ScheduleUpdate() {
  if (updatePending_ || !shown_ || Classic() || mode_ != Mode::TileMap) return;
  // One update after a burst of cursor moves and edits.
  updatePending_ = true;
  // The conditions are tested again because the panel may have been hidden or its mode changed
  // before the timer fires. With this as context, the timer does nothing once the panel is
  // destroyed.
  QTimer::singleShot(0, this, [this] {
    updatePending_ = false;
    if (shown_ && !Classic() && mode_ == Mode::TileMap) ShowTileMap(BuildView(true));
  });
}

preview::MapView MapPanel::CurrentView() const { return BuildView(!Classic()); }

// Fills in the tiles, the switches and the texts in every case; current stays empty without
// withMark or a current record, and the page then has a text to show instead.
preview::MapView MapPanel::BuildView(bool withMark) const {
  preview::MapView view;
  view.tileTemplate = tiles_->PageTemplate().toStdString();
  view.attribution = tiles_->Attribution().toStdString();
  view.tileMaxNativeZoom = tiles_->MaxNativeZoom();
  view.showOthers = preferences_.showOtherMarks;
  view.allCategories = preferences_.allCategories;
  view.texts.noMark = (Classic() ? tr("Double-click a mark to show it on the map.")
                                 : tr("No mark to show: pick a mark in the marks grid."))
                          .toStdString();
  view.texts.noPoints = tr("This mark has no points to show.").toStdString();
  view.texts.tilesUnavailable =
      tr("The map tiles are unavailable; the marks are drawn without them.").toStdString();
  view.texts.otherMarks = tr("Other marks").toStdString();
  view.texts.allCategories = tr("All categories").toStdString();
  view.texts.zoomToSelection = tr("Zoom to selection").toStdString();
  view.texts.zoomToCategory = tr("Zoom to category").toStdString();
  view.texts.newPoint = tr("New Point Here").toStdString();
  view.texts.newLine = tr("New Line From Here").toStdString();
  view.texts.newPolygon = tr("New Polygon From Here").toStdString();
  view.texts.removePoint = tr("Remove Point").toStdString();
  view.texts.lasso = tr("Lasso Select").toStdString();

  // A record being edited or inserted counts as current even when the view has no rows, as with
  // the first mark of an empty table; in Browse state a row is needed.
  const recordset::TRecordTable& marks = catalogue_.CDMarks();
  const bool hasCurrent =
      marks.Active() && (marks.State() != recordset::TableState::Browse || marks.ViewCount() > 0);
  if (!withMark || !hasCurrent) return view;

  preview::MapMark mark;
  mark.values = catalogue_.ReadCurrentMark();
  const recordset::Field& id = marks.FieldAt(catalogue::kMarkId);
  // A record whose id is still null is sent as -1.
  mark.id = id.IsNullValue() ? -1 : id.IntegerValue();
  const catalogue::IconList& icons = catalogue_.Icons();
  // An icon name that the library does not know leaves mark.icon unset.
  if (const int i = icons.IndexOf(mark.values.iconName); i >= 0) {
    const catalogue::IconEntry& entry = icons.At(i);
    mark.icon = preview::MapIcon{entry.name, entry.image.width, entry.image.height};
  }
  view.current = std::move(mark);
  return view;
}

void MapPanel::OnLinkEvent(recordset::LinkEvent event) {
  // A cursor move changes no mark; anything else may have.
  if (event != recordset::LinkEvent::Scrolled) {
    ScheduleUpdate();
    FeedChanged();
    ScheduleSelection();  // the selection follows its records
  }
}

// Sends the selected ids in view order, for example [4,9]. Several calls before the timer fires
// make one message, and an unchanged list is not sent again.
void MapPanel::ScheduleSelection() {
  if (selectionPending_ || !pageReady_) return;
  selectionPending_ = true;
  QTimer::singleShot(0, this, [this] {
    selectionPending_ = false;
    if (!pageReady_) return;
    std::string ids = "[";
    const recordset::TRecordTable& marks = catalogue_.CDMarks();
    const recordset::TBookmarkList& selection = catalogue_.MarksSelection();
    // Counts down the selected marks still to be found, so the loop ends at the last of them and
    // does not run through the whole view. A closed table gives 0 and so "[]".
    int left = marks.Active() ? selection.SelectedCount() : 0;
    const recordset::Field& id = marks.FieldAt(catalogue::kMarkId);
    for (int i = 0; left > 0 && i < marks.ViewCount(); ++i) {
      if (!selection.Selected(marks.BookmarkAt(i))) continue;
      --left;
      const recordset::RowRef row = marks.RowAt(i);
      // A selected mark without an id has been counted but cannot be named to the page.
      if (id.IsNullIn(row)) continue;
      if (ids.size() > 1) ids += ',';
      ids += std::to_string(id.VariantIn(row).AsInteger());
    }
    ids += ']';
    // selectionSent_ is empty after PageReady and then equals no text, so a new page gets even an
    // empty list.
    if (ids == selectionSent_) return;
    selectionSent_ = ids;
    emit bridge_->selectionChanged(QString::fromStdString(ids));
  });
}

// Selects in the grid the marks with these ids. Ids that the view does not hold are ignored; if
// none is found, the selection is cleared and the cursor stays.
void MapPanel::SelectMarks(const std::vector<int32_t>& ids) {
  run_([&] {
    const std::unordered_set<int32_t> wanted(ids.begin(), ids.end());
    const recordset::TRecordTable& marks = catalogue_.CDMarks();
    const recordset::Field& id = marks.FieldAt(catalogue::kMarkId);
    std::vector<int> rows;  // RowNumbers, in the grid's order
    for (int i = 0; marks.Active() && i < marks.ViewCount(); ++i) {
      const recordset::RowRef row = marks.RowAt(i);
      if (!id.IsNullIn(row) && wanted.count(id.VariantIn(row).AsInteger())) {
        rows.push_back(row.rowNumber);
      }
    }
    // An open cell editor and pending edits are finished before the selection changes, since
    // moving the cursor would otherwise meet an unfinished edit.
    marksGrid_.CommitEditor();
    catalogue_.CompletePendingEdits();
    recordset::TBookmarkList& selection = catalogue_.MarksSelection();
    selection.ClearSelection();
    if (!rows.empty()) {
      // The cursor ends on the first of them, the grid's current row.
      catalogue_.SelectMarksByRows({rows.rbegin(), rows.rend()});
      marksGrid_.SyncCurrent();
    }
    // The bookmark list was changed outside the grid, so the repaint and the signal are given by
    // hand. The signal also leads, through ScheduleSelection, back to the page.
    marksGrid_.viewport()->update();
    emit marksGrid_.SelectionChanged();
  });
}

void MapPanel::EditPoint(int32_t id, PointEdit edit, int index, double lat, double lon) {
  // The page has changed it already; whatever comes of the edit, it gets the mark and the view
  // as they are then.
  ResendMark(id);
  run_([&] {
    marksGrid_.CommitEditor();
    CheckMapEdit(id);
    recordset::TRecordTable& marks = catalogue_.CDMarks();
    marks::TArrayExtended points = catalogue::MarkPointsOf(marks, id);
    const bool polygon = marks::KindOf(points) == marks::GeometryKind::Polygon;
    // The page has only the points whose coordinates are numbers: where its point is here.
    size_t at = points.size();
    // n counts only the points with finite coordinates, as the page does. With stored points A, B
    // without a latitude, and C, the page's index 1 stops at C, so at is 2.
    for (size_t i = 0, n = 0; i < points.size(); ++i) {
      if (!std::isfinite(points[i].lat.ToDouble()) || !std::isfinite(points[i].lon.ToDouble())) {
        continue;
      }
      if (n++ == static_cast<size_t>(index)) {
        at = i;
        break;
      }
    }
    // at stays at points.size() when the page has no such point. For Insert that means after the
    // last point; Move and Remove have nothing to work on.
    if (index < 0 || (edit != PointEdit::Insert && at == points.size())) return;
    switch (edit) {
      case PointEdit::Move:
        points[at].lat = text::Extended80::FromDouble(lat);
        points[at].lon = text::Extended80::FromDouble(lon);
        break;
      case PointEdit::Insert:
        // MakePoint takes the longitude first, the reverse of the order in which the page reports.
        points.insert(points.begin() + static_cast<std::ptrdiff_t>(at),
                      catalogue::MakePoint(lon, lat));
        break;
      case PointEdit::Remove:
        // A line or a polygon stays one: two points, or three and the closing one.
        if (points.size() <= (polygon ? 4u : 2u)) {
          throw std::runtime_error(
              tr("A line keeps at least two points and a polygon three: this point stays.")
                  .toStdString());
        }
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(at));
        break;
    }
    // A polygon's last stored point repeats its first, so moving or removing the first must change
    // the last as well. Removing A from A B C D A leaves B C D A, which becomes B C D B.
    if (polygon && at == 0 && edit != PointEdit::Insert && points.size() > 1) {
      points.back().lat = points.front().lat;  // the ring stays closed
      points.back().lon = points.front().lon;
    }
    catalogue::SetMarkPointsOf(marks, id, points);
    SelectTheChangedMark();
  });
}

// Throws a message for the user, so it is called inside run_, which reports it. Without an id, as
// for a new mark, only the read-only test applies; an id that the view does not hold passes
// silently.
void MapPanel::CheckMapEdit(std::optional<int32_t> id) const {
  const recordset::TRecordTable& marks = catalogue_.CDMarks();
  if (catalogue::MarkPointsReadOnly(marks)) {
    throw std::runtime_error(
        tr("The marks of this catalogue are read-only: the map cannot change them.").toStdString());
  }
  if (!id) return;
  const recordset::Field& key = marks.FieldAt(catalogue::kMarkId);
  for (int i = 0; marks.Active() && i < marks.ViewCount(); ++i) {
    const recordset::RowRef row = marks.RowAt(i);
    if (key.IsNullIn(row) || key.IntegerIn(row) != *id) continue;
    // A negative grid row means that the record is in the view but filtered out of the grid.
    if (marksGrid_.Model().GridRowOf(i) < 0) {
      throw std::runtime_error(tr("The find bar hides this mark: clear the find text to change "
                                  "the mark on the map.")
                                   .toStdString());
    }
    return;
  }
}

// Makes the table's current mark the only selected one, so the cursor must already be on the
// changed mark.
void MapPanel::SelectTheChangedMark() {
  marksGrid_.SyncCurrent();
  recordset::TBookmarkList& selection = catalogue_.MarksSelection();
  selection.ClearSelection();
  selection.SetCurrentSelected(true);
  marksGrid_.viewport()->update();
  emit marksGrid_.SelectionChanged();
}

void MapPanel::AddMark(const std::vector<std::pair<double, double>>& latLons) {
  run_([&] {
    marks::TArrayExtended points;
    for (const auto& [lat, lon] : latLons) points.push_back(catalogue::MakePoint(lon, lat));
    if (points.empty()) return;
    marksGrid_.CommitEditor();
    // There is no existing mark to be hidden by the find bar, so no id is given.
    CheckMapEdit(std::nullopt);
    catalogue::AddMarkWithPoints(catalogue_.CDMarks(), points);
    SelectTheChangedMark();
  });
}

// The page has already drawn its own change, so both memories of what was sent must go: without
// the erase FeedRow would skip an unchanged hash, and without ForgetView SetView would skip an
// equal view. Both sends wait for a timer, so a refused edit puts the stored points back on the
// map.
void MapPanel::ResendMark(int32_t id) {
  sent_.erase(id);
  FeedChanged();
  bridge_->ForgetView();
  ScheduleUpdate();
}

// Covers the marks of the current view, whatever the all-categories switch says.
void MapPanel::ZoomToCategory() {
  const recordset::TRecordTable& marks = catalogue_.CDMarks();
  // The box starts inside out, so the first position sets all four sides, and south > north
  // afterwards means that none was found. Marks at 59.5, 18 and 58.5, 17.25 give
  // [[58.5,17.25],[59.5,18]].
  double south = 90, west = 180, north = -90, east = -180;
  for (int i = 0; marks.Active() && i < marks.ViewCount(); ++i) {
    for (const marks::TMarkPoint& point : catalogue::ReadMarkIn(marks, marks.RowAt(i)).points) {
      const double lat = point.lat.ToDouble();
      const double lon = point.lon.ToDouble();
      if (!std::isfinite(lat) || !std::isfinite(lon)) continue;
      south = std::min(south, lat);
      north = std::max(north, lat);
      west = std::min(west, lon);
      east = std::max(east, lon);
    }
  }
  if (south > north) return;  // no mark with a position
  // Seventeen significant digits are enough for a double to come back unchanged when the page
  // parses it.
  emit bridge_->fitBounds(QString("[[%1,%2],[%3,%4]]")
                              .arg(south, 0, 'g', 17)
                              .arg(west, 0, 'g', 17)
                              .arg(north, 0, 'g', 17)
                              .arg(east, 0, 'g', 17));
}

// The restart is noted even when no step can be scheduled now. A run already under way sees the
// flag at its next step and begins again from the first row.
void MapPanel::FeedChanged() {
  feedRestart_ = true;
  if (feedPending_ || !pageReady_ || !shown_) return;
  feedPending_ = true;
  QTimer::singleShot(0, this, &MapPanel::FeedStep);
}

// Names the set of marks that the page holds. With order 7 this gives "7:12" for category 12,
// "7:-" for a null category id and "7:all" for all; a closed table gives an empty text. Another
// text makes FeedStep reset the page.
std::string MapPanel::FeedScope() const {
  const recordset::TRecordTable& marks = catalogue_.CDMarks();
  const recordset::TRecordTable& cats = catalogue_.CDCats();
  if (!marks.Active() || !cats.Active()) return {};
  if (preferences_.allCategories) return std::to_string(marks.OrderIdentity()) + ":all";
  const recordset::Field& id = cats.FieldAt(catalogue::kCategoryId);
  return std::to_string(marks.OrderIdentity()) + ":" +
         (id.IsNullValue() ? std::string("-") : std::to_string(id.IntegerValue()));
}

// One slice of the feed: it sends the marks that are new or changed since they were last sent and,
// when the scan is complete, the ids that have gone. It schedules itself until the scan is done.
void MapPanel::FeedStep() {
  if (!pageReady_ || !shown_) {
    feedPending_ = false;  // a page that gets ready, or the panel shown, starts it again
    return;
  }
  preview::MapFeedChunk chunk;
  // A restart within the same scope keeps sent_, so unchanged marks are scanned again but not
  // sent. Only another scope clears the page and the memory of sent marks and icons.
  if (std::exchange(feedRestart_, false)) {
    scanRow_ = 0;
    // Marks met in this scan get the new number; those that still carry an older one at its end no
    // longer exist.
    ++generation_;
    const recordset::TRecordTable& marks = catalogue_.CDMarks();
    scanRecords_.clear();
    // The view holds only part of the marks when all categories are wanted, so the scan runs over
    // a copy of the default order. A change to the records sets feedRestart_, so the copy is made
    // anew before the next step reads it.
    if (preferences_.allCategories && marks.Active()) scanRecords_ = marks.DefaultOrder();
    if (std::string scope = FeedScope(); scope != feedScope_) {
      feedScope_ = std::move(scope);
      sent_.clear();
      iconsSent_.clear();
      chunk.reset = true;
      doneSent_ = false;
    }
  }
  try {
    const recordset::TRecordTable& marks = catalogue_.CDMarks();
    const bool all = preferences_.allCategories;
    const int count = !marks.Active() ? 0
                      : all           ? static_cast<int>(scanRecords_.size())
                                      : marks.ViewCount();
    const std::vector<recordset::StoredRecord>* records = all ? &marks.Stored().records : nullptr;
    QElapsedTimer clock;
    clock.start();
    // A slice ends at a number of changed marks or after a set time, whichever comes first, so
    // that a large catalogue does not hold up the window.
    while (scanRow_ < count && chunk.marks.size() < kFeedChunkMarks &&
           clock.elapsed() < kFeedSliceMs) {
      if (all) {
        const int record = scanRecords_[static_cast<size_t>(scanRow_++)];
        // Record numbers start at 1 and the stored vector at 0: record 5 is at index 4.
        FeedRow({0, record, &(*records)[static_cast<size_t>(record) - 1].values}, chunk);
      } else {
        FeedRow(marks.RowAt(scanRow_++), chunk);
      }
    }
    if (scanRow_ >= count) {
      // Only a complete scan can tell that a mark has gone, so removals wait for its last slice.
      std::erase_if(sent_, [&](const auto& sent) {
        if (sent.second.generation == generation_) return false;
        chunk.removed.push_back(sent.first);
        return true;
      });
      chunk.done = true;
    }
  } catch (const std::exception& e) {
    // The run ends here, so one failure is reported once and not at every step; the next
    // FeedChanged starts a new run.
    feedPending_ = false;
    run_.Report(e);
    return;
  }
  // A slice that found nothing new sends nothing. done is sent once per scope, since later runs
  // only bring corrections.
  if (chunk.reset || !chunk.marks.empty() || !chunk.removed.empty() || (chunk.done && !doneSent_)) {
    doneSent_ = doneSent_ || chunk.done;
    emit bridge_->marksFed(QString::fromStdString(preview::MapFeedJson(chunk)));
  }
  // A restart noted during this step keeps the feed going, even though this scan was complete.
  if (chunk.done && !feedRestart_) {
    feedPending_ = false;
    return;
  }
  QTimer::singleShot(0, this, &MapPanel::FeedStep);
}

void MapPanel::FeedRow(const recordset::RowRef& row, preview::MapFeedChunk& chunk) {
  const recordset::TRecordTable& marks = catalogue_.CDMarks();
  const recordset::Field& id = marks.FieldAt(catalogue::kMarkId);
  if (id.IsNullIn(row)) return;
  const int32_t markId = id.VariantIn(row).AsInteger();
  const marks::MarkValues values = catalogue::ReadMarkIn(marks, row);
  const catalogue::IconList& icons = catalogue_.Icons();
  // -1 stands for no icon, either because the mark names none or because the library does not have
  // it.
  const int icon = values.iconName.empty() ? -1 : icons.IndexOf(values.iconName);
  std::optional<std::string> text = preview::MapFeatureJson(markId, values, icon);
  if (!text) return;  // nowhere to draw it: it goes from the page as a removed mark
  // Only a hash of each sent mark is kept, to save holding the whole text of every mark on the
  // page.
  const size_t hash = std::hash<std::string>{}(*text);
  auto [sent, added] = sent_.try_emplace(markId, SentMark{hash, generation_});
  // The generation is renewed before the hash test, because an unchanged mark must also count as
  // seen or the end of the scan would remove it.
  sent->second.generation = generation_;
  if (!added && sent->second.hash == hash) return;
  sent->second.hash = hash;
  // An icon's name and size go with the first mark that uses it, once until the next reset.
  if (icon >= 0 && iconsSent_.insert(icon).second) {
    const catalogue::IconEntry& entry = icons.At(icon);
    chunk.icons.push_back({icon, {entry.name, entry.image.width, entry.image.height}});
  }
  chunk.marks.push_back(std::move(*text));
}

std::optional<std::string> MapPanel::ClassicPage() const {
  return catalogue_.CurrentMarkMapPage(preferences_.ClassicSettings());
}

// The click on a map mark, carried to the grid: the cursor moves to its row and it becomes the
// only selected mark. An id that is not in the view changes nothing.
void MapPanel::SelectMark(int markId) {
  run_([&] {
    const recordset::TRecordTable& marks = catalogue_.CDMarks();
    const recordset::Field& id = marks.FieldAt(catalogue::kMarkId);
    for (int i = 0; i < marks.ViewCount(); ++i) {
      const recordset::RowRef row = marks.RowAt(i);
      if (id.IsNullIn(row) || id.VariantIn(row).AsInteger() != markId) continue;
      marksGrid_.CommitEditor();
      // The cursor stays in its column, or takes the first when the grid has no current cell.
      const int column =
          marksGrid_.currentIndex().isValid() ? marksGrid_.currentIndex().column() : 0;
      const int shown = marksGrid_.Model().GridRowOf(i);
      if (shown < 0) return;  // a filter hides it
      marksGrid_.setCurrentIndex(marksGrid_.Model().index(shown, column));
      if (marksGrid_.Model().CurrentRow() != shown) return;  // the grid kept a failing edit
      recordset::TBookmarkList& selection = catalogue_.MarksSelection();
      selection.ClearSelection();
      selection.SetCurrentSelected(true);
      marksGrid_.viewport()->update();
      emit marksGrid_.SelectionChanged();
      return;
    }
  });
}

// Brings longitudes into -180 to 180 and leaves latitudes alone. A box from 170 to 190 becomes 170
// to -170, so west may be greater than east when the box crosses the 180th meridian; a box of 360
// degrees or more becomes the whole range.
catalogue::GeoBounds MapPanel::Wrapped(catalogue::GeoBounds bounds) {
  // A map panned round the earth gives longitudes past 180.
  if (bounds.east - bounds.west >= 360) {
    bounds.west = -180;
    bounds.east = 180;
  } else {
    bounds.west = std::remainder(bounds.west, 360.0);
    bounds.east = std::remainder(bounds.east, 360.0);
  }
  return bounds;
}

// The answer comes before this returns, with no bounds, when no tile map is ready; otherwise it
// comes later, when the page has run the script.
void MapPanel::AskViewBounds(std::function<void(std::optional<catalogue::GeoBounds>)> answer) {
  if (!shown_ || !page_ || mode_ != Mode::TileMap || !pageReady_) {
    answer(std::nullopt);
    return;
  }
  // The script reads the page's global map variable and returns the sides in the order of
  // GeoBounds: west, south, east, north.
  page_->runJavaScript(
      QStringLiteral("(() => { const b = map.getBounds();"
                     " return [b.getWest(), b.getSouth(), b.getEast(), b.getNorth()]; })()"),
      [answer = std::move(answer)](const QVariant& result) {
        const QVariantList b = result.toList();
        // A script that fails gives no list, so the size test turns that into an answer without
        // bounds.
        if (b.size() != 4) {
          answer(std::nullopt);
          return;
        }
        answer(Wrapped({b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble()}));
      });
}

}  // namespace orvenna::app

#include "MapPanel.moc"
