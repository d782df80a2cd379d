/*
 * Shows the catalogue's marks in an embedded browser, on either a tile map page served under a
 * private URL scheme or a classic HTML page made for one mark. BuildView gathers the current mark
 * and its neighbours, ShowTileMap passes them to the bridge as JSON, and the page reads them over
 * the web channel. A click on the page comes back through the bridge to SelectMark, which moves
 * the grid's cursor, and that move schedules the next update. The browser is built when the panel
 * is first shown, while the scheme has to be registered before the application object exists.
 * mode_ records which of the two pages the browser holds.
 */
#include "orvenna/app/MapPanel.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QFile>
#include <QLocale>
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
#include <numbers>

#include "orvenna/app/DataGrid.h"
#include "orvenna/app/Dialogs.h"
#include "orvenna/catalogue/Schema.h"

namespace orvenna::app {

// The program's side of the web channel: the view as JSON, and what the page reports.
class MapBridge : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString view READ View NOTIFY viewChanged)

 public:
  using QObject::QObject;
  QString View() const { return view_; }
  // An unchanged view emits nothing, so repeated updates with the same JSON don't make the page
  // redraw.
  void SetView(const QString& view) {
    if (view == view_) return;
    view_ = view;
    emit viewChanged(view_);
  }

 public slots:
  void selectMark(int id) { emit MarkSelected(id); }
  void setShowOthers(bool shown) { emit ShowOthersChanged(shown); }

 signals:
  void viewChanged(const QString& view);
  void MarkSelected(int id);
  void ShowOthersChanged(bool shown);

 private:
  QString view_;
};

// Links open in the user's web browser; the panel itself never leaves its page.
class MapPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  // Loads started by the program arrive here with other navigation types and must pass, or neither
  // page would appear. A clicked link is refused in every case: http and https links of the main
  // frame go to the desktop's browser, while a mailto link or one inside a subframe does nothing.
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    if (type != NavigationTypeLinkClicked) return true;
    if (isMainFrame && (url.scheme() == "http" || url.scheme() == "https")) {
      QDesktopServices::openUrl(url);
    }
    return false;
  }
};

namespace {

constexpr char kHost[] = "app";

// Only the page's own scheme and the web reach the network stack: no file, no resource of
// the program, no other scheme.
class MapRequestInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    static const QStringList kAllowed{kMapScheme, "http", "https", "data", "blob"};
    if (!kAllowed.contains(info.requestUrl().scheme())) info.block(true);
  }
};

// A file that can't be opened gives an empty array, which requestStarted answers as not found.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The page, its script, Leaflet's files and the icon library's images; nothing else.
class MapSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  MapSchemeHandler(const catalogue::IconList& icons, QString leafletDir, QObject* parent)
      : QWebEngineUrlSchemeHandler(parent), icons_(icons), leafletDir_(std::move(leafletDir)) {}

  // Resolve signals an unknown path by leaving the body empty, so a file that exists but has no
  // content is also answered with UrlNotFound.
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET" || url.host() != kHost) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    QByteArray body;
    QByteArray mime;
    Resolve(url.path(QUrl::FullyDecoded), body, mime);
    if (body.isEmpty()) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    // The job reads from the buffer after this function has returned. As the job's child, the
    // buffer lives exactly as long as it is needed.
    auto* buffer = new QBuffer(job);
    buffer->setData(body);
    job->reply(mime, buffer);
  }

 private:
  // Paths are compared with their leading slash. The outputs stay untouched when nothing matches,
  // so the caller must pass them in empty.
  void Resolve(const QString& path, QByteArray& body, QByteArray& mime) const {
    auto file = [](std::string_view name) { return "/" + QString::fromUtf8(name); };
    if (path == file(preview::kPageFile)) {
      body = QByteArray::fromStdString(std::string(preview::MarkMapPageHtml()));
      mime = "text/html";
    } else if (path == file(preview::kScriptFile)) {
      body = QByteArray::fromStdString(std::string(preview::MarkMapPageScript()));
      mime = "text/javascript";
    } else if (path == file(preview::kChannelScriptFile)) {
      body = ReadFile(":/qtwebchannel/qwebchannel.js");
      mime = "text/javascript";
    } else if (const QString leaflet = file(preview::kLeafletFolder); path.startsWith(leaflet)) {
      // The name is appended straight to leafletDir_, which must therefore end in a separator. The
      // pattern keeps the result inside that folder: "images/../x.png" fails, because neither a
      // dot nor a second slash may stand in the image's base name.
      static const QRegularExpression kLeafletFile(
          R"(^(leaflet\.js|leaflet\.css|images/[A-Za-z0-9_-]+\.png)$)");
      const QString name = path.mid(leaflet.size());
      if (!kLeafletFile.match(name).hasMatch()) return;
      body = ReadFile(leafletDir_ + name);
      mime = name.endsWith(".js")    ? "text/javascript"
             : name.endsWith(".css") ? "text/css"
                                     : "image/png";
    } else if (const QString icons = file(preview::kIconFolder); path.startsWith(icons)) {
      // The URL holds the icon's name as Unicode, while the lookup takes it in the code page. An
      // unknown name leaves the body empty.
      if (const catalogue::RgbaImage* image = icons_.Find(ToCodePage(path.mid(icons.size())))) {
        body = QByteArray::fromStdString(catalogue::EncodePng(*image));
        mime = "image/png";
      }
    }
  }

  // Held by reference: the icon list must outlive the browser profile that owns this handler.
  const catalogue::IconList& icons_;
  QString leafletDir_;
};

}  // namespace

// Qt accepts custom schemes only before the application object is created. Host syntax makes "app"
// in the page's address a real host, which requestStarted then checks.
void RegisterMapScheme() {
  QWebEngineUrlScheme scheme(kMapScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl MapPanel::PageUrl() {
  return QUrl(QString("%1://%2/%3").arg(kMapScheme, kHost, QString::fromUtf8(preview::kPageFile)));
}

MapPanel::MapPanel(catalogue::CatalogueWindow& catalogue, DataGrid& marksGrid,
                   std::string leafletDir, std::function<void(const std::exception&)> reportError,
                   QWidget* parent)
    : QWidget(parent),
      catalogue_(catalogue),
      marksGrid_(marksGrid),
      leafletDir_(std::move(leafletDir)),
      reportError_(std::move(reportError)) {
  setObjectName("MapPanel");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  preferences_ = LoadMapPreferences();
  connect(&marksGrid_.Model(), &TableModel::CursorMoved, this, &MapPanel::ScheduleUpdate);
  connect(&marksGrid_.Model(), &QAbstractItemModel::modelReset, this, &MapPanel::ScheduleUpdate);
  catalogue_.DSMarks().Attach(this);
}

// Detaching comes first, so that no table event reaches a panel that is already being taken apart.
MapPanel::~MapPanel() {
  catalogue_.DSMarks().Detach(this);
  // The page goes before its profile.
  delete view_;
  // The page was created without a parent, so nothing else deletes it. The profile is a child of
  // the panel and goes later, in the base class's destructor.
  delete page_;
}

// Must have run before anything uses bridge_ or page_. Methods that don't call it rely on shown_,
// which SetShown sets just before building the browser.
void MapPanel::EnsureBrowser() {
  if (view_) return;
  profile_ = new QWebEngineProfile(this);  // off the record: nothing is stored on disk
  // The profile takes ownership of neither the interceptor nor the scheme handler, so both get it
  // as their parent.
  profile_->setUrlRequestInterceptor(new MapRequestInterceptor(profile_));
  profile_->installUrlSchemeHandler(
      kMapScheme,
      new MapSchemeHandler(catalogue_.Icons(), QString::fromStdString(leafletDir_), profile_));
  profile_->setHttpUserAgent(profile_->httpUserAgent() + " OrvennaMarksEditor");
  QWebEngineSettings* s = profile_->settings();
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  // Otherwise a page load could take the keyboard focus from the grid in which the user is moving.
  s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);

  page_ = new MapPage(profile_);
  bridge_ = new MapBridge(this);
  channel_ = new QWebChannel(this);
  // Registered before the first load, so that the page's script finds the object as soon as it
  // connects.
  channel_->registerObject(QString::fromUtf8(preview::kChannelObject), bridge_);
  page_->setWebChannel(channel_);
  connect(bridge_, &MapBridge::MarkSelected, this, &MapPanel::SelectMark);
  // The comparison ends the round trip: SetPreferences sends the page a new view, and a page that
  // reports the same value back changes nothing more.
  connect(bridge_, &MapBridge::ShowOthersChanged, this, [this](bool shown) {
    if (preferences_.showOtherMarks == shown) return;
    MapPreferences p = preferences_;
    p.showOtherMarks = shown;
    SetPreferences(p);
  });
  // The classic page's HTML finishes loading through this signal too; only the tile map's result
  // is passed on.
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (mode_ == Mode::TileMap) emit PageLoaded(ok);
  });

  view_ = new QWebEngineView(this);
  view_->setObjectName("ie");
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  view_->setPage(page_);
  layout()->addWidget(view_);
}

// Preferences are saved even while the panel is hidden, and SetShown applies them later. If a
// classic page is on screen and the provider stays the same, it is left as it is until the next
// double-click.
void MapPanel::SetPreferences(const MapPreferences& preferences) {
  // Has to be compared before the assignment below, after which the two would be equal.
  const bool providerChanged = preferences.provider != preferences_.provider;
  preferences_ = preferences;
  SaveMapPreferences(preferences_);
  if (!shown_) return;
  if (providerChanged || mode_ != Mode::ClassicPage) {
    ShowTileMap(BuildView(!Classic()));
  }
}

void MapPanel::EditSettings() {
  MapSettingsDialog dialog(preferences_, window());
  if (dialog.exec() == QDialog::Accepted) SetPreferences(dialog.Preferences());
}

// Hiding only clears the flag and keeps the loaded page. Updates skipped in the meantime are made
// up for by the fresh view built on the next showing.
void MapPanel::SetShown(bool shown) {
  shown_ = shown;
  if (!shown_) return;
  EnsureBrowser();
  // The classic page stays until the next double-click; the tile map catches up.
  if (mode_ == Mode::ClassicPage && Classic()) return;
  ShowTileMap(BuildView(!Classic()));
}

// With the classic provider this is the step that puts a mark on screen; the other paths then
// build a view without one.
void MapPanel::ShowCurrentMark() {
  if (!shown_) return;
  EnsureBrowser();
  if (!Classic()) {
    ShowTileMap(BuildView(true));
    return;
  }
  if (std::optional<std::string> page = ClassicPage()) {
    // Set before the HTML, so that its loadFinished isn't announced as the tile map's, and so that
    // the next ShowTileMap loads its page again.
    mode_ = Mode::ClassicPage;
    page_->setHtml(FromCodePage(*page), QUrl("about:blank"));
    return;
  }
  ShowTileMap(BuildView(true));  // its text says that the mark has no points
}

void MapPanel::ShowTileMap(const preview::MapView& view) {
  // The view is stored before any load, so a new page finds it on connecting. A page already
  // loaded gets it through viewChanged and needs no reload.
  bridge_->SetView(QString::fromStdString(preview::MapViewJson(view)));
  if (mode_ == Mode::TileMap) return;
  mode_ = Mode::TileMap;
  page_->load(PageUrl());
}

void MapPanel::ScheduleUpdate() {
  if (updatePending_ || !shown_ || Classic() || mode_ != Mode::TileMap) return;
  // One update after a burst of cursor moves and edits.
  updatePending_ = true;
  // The zero timer fires once control is back in the event loop: of ten cursor moves made in one
  // go, the first sets the flag, the other nine return early, and one view is built. The
  // conditions are tested again because the panel may have been hidden or the provider changed in
  // between.
  QTimer::singleShot(0, this, [this] {
    updatePending_ = false;
    if (shown_ && !Classic() && mode_ == Mode::TileMap) ShowTileMap(BuildView(true));
  });
}

preview::MapView MapPanel::CurrentView() const { return BuildView(!Classic()); }

// Tile settings and texts are filled in every case, so a view without a mark still tells the user
// what to do.
preview::MapView MapPanel::BuildView(bool withMark) const {
  preview::MapView view;
  view.tileTemplate = preferences_.tileTemplate.toStdString();
  view.attribution = preferences_.tileAttribution.toStdString();
  view.showOthers = preferences_.showOtherMarks;
  view.texts.noMark = (Classic() ? tr("Double-click a mark to show it on the map.")
                                 : tr("No mark to show: pick a mark in the marks grid."))
                          .toStdString();
  view.texts.noPoints = tr("This mark has no points to show.").toStdString();
  view.texts.tilesUnavailable =
      tr("The map tiles are unavailable; the marks are drawn without them.").toStdString();
  view.texts.otherMarks = tr("Other marks").toStdString();

  const recordset::TRecordTable& marks = catalogue_.CDMarks();
  // A record being edited or inserted counts even if the view has no rows, as with the first mark
  // entered into an empty table.
  const bool hasCurrent =
      marks.Active() && (marks.State() != recordset::TableState::Browse || marks.ViewCount() > 0);
  if (!withMark || !hasCurrent) return view;

  preview::MapMark mark;
  mark.values = catalogue_.ReadCurrentMark();
  const recordset::Field& id = marks.FieldAt(catalogue::kMarkId);
  // A mark without an id yet goes to the page as -1.
  mark.id = id.IsNullValue() ? -1 : id.IntegerValue();
  const catalogue::IconList& icons = catalogue_.Icons();
  // Only the icon's name and size travel with the view; the image is served separately by
  // MapSchemeHandler. A name missing from the library leaves the icon unset.
  if (const int i = icons.IndexOf(mark.values.iconName); i >= 0) {
    const catalogue::IconEntry& entry = icons.At(i);
    mark.icon = preview::MapIcon{entry.name, entry.image.width, entry.image.height};
  }
  view.current = std::move(mark);
  // Reached when the classic provider had no page for this mark; it is then sent without its
  // neighbours.
  if (Classic()) return view;

  if (!view.showOthers) return view;
  size_t total = 0;
  bool nearest = false;
  view.others = NearestOthers(*view.current, total, nearest);
  // The note appears only if marks were left out. With 1200 others and a cap of 500, it would
  // speak of the 500 nearest of 1,200, with digits grouped as the locale does.
  if (view.others.size() < total) {
    const QLocale locale;
    const QString shown = locale.toString(static_cast<qlonglong>(view.others.size()));
    const QString all = locale.toString(static_cast<qlonglong>(total));
    view.texts.othersNote =
        (nearest ? tr("The %1 nearest of %2 other marks") : tr("The first %1 of %2 other marks"))
            .arg(shown, all)
            .toStdString();
  }
  return view;
}

// Clears just the flag; the rows are read again when CategoryMarks is next called, so several
// edits without a redraw between them cost one read.
void MapPanel::OnLinkEvent(recordset::LinkEvent event) {
  // A cursor move changes no mark; anything else may have.
  if (event != recordset::LinkEvent::Scrolled) categoryMarksRead_ = false;
}

// The returned reference, and pointers to its elements, hold only until the next rereading. Marks
// without an id or without a usable first point are left out, and so aren't counted in the totals
// shown to the user.
const std::vector<MapPanel::OtherMark>& MapPanel::CategoryMarks() const {
  if (categoryMarksRead_) return categoryMarks_;
  categoryMarks_.clear();
  const recordset::TRecordTable& marks = catalogue_.CDMarks();
  if (marks.Active()) {
    const recordset::Field& id = marks.FieldAt(catalogue::kMarkId);
    const recordset::Field& geometry = marks.FieldAt(catalogue::kMarkGeometry);
    const recordset::Field& name = marks.FieldAt(catalogue::kMarkName);
    for (int i = 0; i < marks.ViewCount(); ++i) {
      const recordset::RowRef row = marks.RowAt(i);
      if (id.IsNullIn(row)) continue;
      std::string bytes;  // of the first point only
      geometry.WriteContentIn(row, bytes, sizeof(marks::TMarkPoint));
      const marks::TArrayExtended first = marks::DecodeGeometry(bytes);
      if (first.empty()) continue;
      const double lat = first.front().lat.ToDouble();
      const double lon = first.front().lon.ToDouble();
      // A NaN here would later give a NaN distance, which has no place in an ordering and would
      // break the selection in NearestOthers.
      if (!std::isfinite(lat) || !std::isfinite(lon)) continue;
      categoryMarks_.push_back({row.rowNumber,
                                {id.VariantIn(row).AsInteger(), name.TextIn(row), first.front()},
                                lat,
                                lon});
    }
  }
  // Set last: if reading a row throws, the list counts as unread and the next call starts afresh.
  categoryMarksRead_ = true;
  return categoryMarks_;
}

// On return, total is the number of other marks before the cap, and nearest tells whether the
// current mark has a position to measure from, even if nothing had to be cut.
std::vector<preview::MapMarker> MapPanel::NearestOthers(const preview::MapMark& current,
                                                        size_t& total, bool& nearest) const {
  const std::vector<OtherMark>& all = CategoryMarks();
  const int currentRow = catalogue_.CDMarks().RowNumber();
  std::vector<const OtherMark*> others;
  others.reserve(all.size());
  for (const OtherMark& m : all) {
    if (m.rowNumber != currentRow) others.push_back(&m);
  }
  total = others.size();
  const size_t cap = kMaxOtherMarks;
  const marks::TArrayExtended& points = current.values.points;
  // NAN stands for a mark without points; it fails the finite test below, and the first marks in
  // grid order are taken instead.
  const double lat = points.empty() ? NAN : points.front().lat.ToDouble();
  const double lon = points.empty() ? NAN : points.front().lon.ToDouble();
  nearest = std::isfinite(lat) && std::isfinite(lon);
  if (others.size() > cap && nearest) {
    // A degree of longitude narrows with the cosine of the latitude. At 60 degrees the factor is
    // 0.5, so a mark 2 degrees east counts as far away as one 1 degree north.
    const double lonScale = std::cos(lat * std::numbers::pi / 180);
    std::vector<std::pair<double, const OtherMark*>> near;
    near.reserve(others.size());
    for (const OtherMark* m : others) {
      const double dlat = m->lat - lat;
      const double dlon = (m->lon - lon) * lonScale;
      // Squared distances order the marks just as true ones would, so no root is taken.
      near.emplace_back(dlat * dlat + dlon * dlon, m);
    }
    // Moves the cap nearest marks to the front, in no particular order, without sorting the rest.
    // Equal distances are decided by the pointers, so the mark earlier in the grid wins.
    std::nth_element(near.begin(), near.begin() + cap, near.end());
    others.resize(cap);
    for (size_t i = 0; i < cap; ++i) others[i] = near[i].second;
    // In the grid's order, as when every mark is shown: they lie in that order in `all`.
    std::sort(others.begin(), others.end());
  } else if (others.size() > cap) {
    others.resize(cap);
  }
  std::vector<preview::MapMarker> markers;
  markers.reserve(others.size());
  for (const OtherMark* m : others) markers.push_back(m->marker);
  return markers;
}

std::optional<std::string> MapPanel::ClassicPage() const {
  return catalogue_.CurrentMarkMapPage(preferences_.ClassicSettings());
}

// Called from the page through the bridge, so exceptions are reported here rather than thrown into
// Qt's event handling. An id that no row in the grid's present view has, such as that of a mark
// since deleted, changes nothing.
void MapPanel::SelectMark(int markId) {
  try {
    const recordset::TRecordTable& marks = catalogue_.CDMarks();
    const recordset::Field& id = marks.FieldAt(catalogue::kMarkId);
    for (int i = 0; i < marks.ViewCount(); ++i) {
      const recordset::RowRef row = marks.RowAt(i);
      if (id.IsNullIn(row) || id.VariantIn(row).AsInteger() != markId) continue;
      // Text still in an open cell editor belongs to the old row and must be stored before the
      // cursor leaves it.
      marksGrid_.CommitEditor();
      const int column =
          marksGrid_.currentIndex().isValid() ? marksGrid_.currentIndex().column() : 0;
      marksGrid_.setCurrentIndex(marksGrid_.Model().index(i, column));
      if (marksGrid_.Model().CurrentRow() != i) return;  // the grid kept a failing edit
      recordset::TBookmarkList& selection = catalogue_.MarksSelection();
      // Done only after the cursor has arrived, because SetCurrentSelected acts on the current
      // record.
      selection.ClearSelection();
      selection.SetCurrentSelected(true);
      // The selection was changed behind the view's back, so the repaint has to be requested.
      marksGrid_.viewport()->update();
      return;
    }
  } catch (const std::exception& e) {
    reportError_(e);
  }
}

}  // namespace orvenna::app

#include "MapPanel.moc"
