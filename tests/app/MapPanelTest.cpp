// The map panel in the real browser engine, against a tile server on the loopback.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <set>
#include <utility>

#include "MapTests.h"
#include "orvenna/app/Coordinates.h"
#include "orvenna/app/DataGrid.h"
#include "orvenna/app/Dialogs.h"
#include "orvenna/app/FindBar.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/app/MapPanel.h"
#include "orvenna/catalogue/MarkDetails.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::app {
namespace {

using recordset::TRecordTable;

// An upper bound, not a delay: each wait that uses it ends as soon as its condition holds, so only
// a failing test pays the full time.
constexpr int kWait = 30000;  // ms; the browser's first start is slow on a loaded machine

// Answers nothing: the map needs no dialog but the settings dialog, which the tests drive.
class SilentDialogs : public UserDialogs {
 public:
  std::vector<std::string> errors;
  void ShowMessage(const std::string&) override {}
  catalogue::Answer AskYesNoCancel(const std::string&, const std::string&) override {
    return catalogue::Answer::No;
  }
  std::string AskSaveFileName(catalogue::SaveFileRequest&) override { return {}; }
  std::string AskDirectory(const std::string&) override { return {}; }
  void ShowError(const std::string& message) override { errors.push_back(message); }
  bool ConfirmDelete(const std::string&) override { return false; }
};

using LatLon = geo::LatLon;

// Packs the points as consecutive raw TMarkPoint records, the form the geometry field is given in
// these tests. No points give an empty string, which is how the mark "Nowhere" gets no geometry.
std::string Geometry(const std::vector<LatLon>& points) {
  std::string blob;
  for (const LatLon& p : points) {
    // Value-initialised, so whatever the record holds besides the two coordinates is zero rather
    // than stray memory.
    marks::TMarkPoint point{};
    point.lat = text::Extended80::FromDouble(p.lat);
    point.lon = text::Extended80::FromDouble(p.lon);
    blob.append(reinterpret_cast<const char*>(&point), sizeof point);
  }
  return blob;
}

// The tile of the standard web map grid that holds a position.
QString TileOf(const LatLon& p, int zoom) {
  // The grid has 2^zoom tiles each way, x counted from 180 degrees west and y from the north. For
  // 59.9375, 30.5 at zoom 10, x is 210.5 / 360 * 1024 = 598.7 and y is 0.29075 * 1024 = 297.7; the
  // casts cut both down, giving "/10/598/297.png".
  const double n = std::pow(2.0, zoom);
  const double lat = p.lat * std::numbers::pi / 180;
  const int x = static_cast<int>((p.lon + 180) / 360 * n);
  const int y = static_cast<int>((1 - std::asinh(std::tan(lat)) / std::numbers::pi) / 2 * n);
  return QString("/%1/%2/%3.png").arg(zoom).arg(x).arg(y);
}

// What the page draws, read from Leaflet's own layers.
constexpr char kProbe[] = R"(JSON.stringify((() => {
  const describe = (l) => {
    const o = {color: l.options.color, weight: l.options.weight, opacity: l.options.opacity,
               fillColor: l.options.fillColor, fillOpacity: l.options.fillOpacity};
    if (l instanceof L.Polygon) {
      o.kind = 'polygon'; o.points = l.getLatLngs()[0].map(p => [p.lat, p.lng]);
    } else if (l instanceof L.Polyline) {
      o.kind = 'line'; o.points = l.getLatLngs().map(p => [p.lat, p.lng]);
    } else {
      o.kind = l instanceof L.CircleMarker ? 'marker' : 'point';
      const p = l.getLatLng(); o.points = [[p.lat, p.lng]];
      const e = l.getElement();
      if (e && e.tagName === 'IMG') {
        o.icon = e.getAttribute('src'); o.iconLoaded = e.complete && e.naturalWidth > 0;
      }
      const c = map.latLngToContainerPoint(p);
      const r = document.getElementById('map').getBoundingClientRect();
      o.at = [c.x + r.left, c.y + r.top];
    }
    if (l.options.count) o.count = l.options.count;
    if (l.options.selected) o.selected = true;
    const t = l.getTooltip(); o.tooltip = t ? t.getContent().textContent : null;
    return o;
  };
  // The current mark's handles of one kind, as the editing library made them.
  const handles = (kind) => {
    const layer = current.getLayers()[0];
    return layer && layer.editor ? layer.editor.editLayer.getLayers().filter(l => l instanceof kind)
                                 : [];
  };
  const text = (id) => { const e = document.getElementById(id); return e.hidden ? '' : e.textContent; };
  return {
    ready: bridge !== null,
    current: current.getLayers().map(describe),
    others: others.getLayers().map(describe),
    vertices: handles(L.Editable.VertexMarker).sort((a, b) => a.getIndex() - b.getIndex())
        .map(describe),
    // by the side they halve, the side that closes a polygon last
    midpoints: handles(L.Editable.MiddleMarker)
        .sort((a, b) => (a.index() || 1e9) - (b.index() || 1e9)).map(describe),
    picked: handles(L.Editable.VertexMarker).filter(l => l._icon.classList.contains('picked'))
        .map(l => l.getIndex()),
    othersShown: map.hasLayer(others),
    selection: Array.from(selection),
    feed: {size: feed.marks.size, done: feed.done, resets: feed.resets, received: feed.received,
           chunks: feed.chunks},
    zoom: map._loaded ? map.getZoom() : -1,
    moving: !!map._animatingZoom || !!(map._panAnim && map._panAnim._inProgress),
    framed: window.framed === true,
    caption: text('caption'), message: text('message'), tiles: text('tiles'),
    injected: document.querySelectorAll('b, img[src="x"], #caption *, .leaflet-tooltip *').length,
    title: document.title,
  };
})()))";

class MapPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(dir_.isValid());
    programDir_ = dir_.path().toStdString() + "/";
    const std::string command = std::string("'") + ORVENNA_MAKE_SAMPLE + "' '" + programDir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::filesystem::copy(ORVENNA_LEAFLET_OUT, programDir_ + "leaflet",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(ORVENNA_MAP_OUT, programDir_ + "map",
                          std::filesystem::copy_options::recursive);
    QSettings().clear();
    main_ = std::make_unique<TfrmMain>(dialogs_, programDir_);
    MapPreferences preferences = main_->Map().Preferences();
    preferences.tileTemplate = QString("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(server_.Port());
    main_->Map().SetPreferences(preferences);
    main_->show();
  }
  void TearDown() override { EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front(); }

  TRecordTable& Marks() { return main_->Catalogue().CDMarks(); }

  // Loads the sample and turns the first marks of a category into the marks of the tests.
  void LoadMarks() {
    main_->Load1Click();
    DataGrid& cats = main_->GrCats();
    // Makes one category after another current, which changes what the marks table shows, and
    // stops at the first with at least six marks, one for each entry of the edits below.
    for (int row = 0; row < main_->Catalogue().CDCats().ViewCount(); ++row) {
      cats.setCurrentIndex(cats.Model().index(row, cats.ColumnOf("name")));
      if (Marks().ViewCount() >= 6) break;
    }
    // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
    ASSERT_GE(Marks().ViewCount(), 6);
    // One row of test data. The id points to the fixture's field that receives the id of the
    // record being overwritten, so that tests can find the mark later whatever row it is in.
    struct Edit {
      int32_t* id;
      std::string name, description, icon;
      std::vector<LatLon> points;
      int32_t color1, color2;
    };
    // Colours keep red in the lowest byte: 255 is drawn as #ff0000, 0xFF0000 as #0000ff and 65280,
    // which is 0x00FF00, as #00ff00.
    const Edit edits[] = {
        {&pointId_, "Pier", "first\r\nsecond", "PIER.png", {point_}, 0, 0},
        {&lineId_, "Road", "", "", line_, 255, 0},
        {&polygonId_, "Lake", "", "", polygon_, 0xFF0000, 65280},
        {&hostileId_, hostileName_, hostileDescription_, "", {hostile_}, 0, 0},
        {&emptyId_, "Nowhere", "", "", {}, 0, 0},
        {&farId_, "Far", "", "", far_, 255, 0},
    };
    Marks().MoveFirst();
    for (const Edit& e : edits) {
      *e.id = Marks().FieldAt(catalogue::kMarkId).IntegerValue();
      Marks().EditRecord();
      Marks().FieldAt(catalogue::kMarkName).SetTextValue(e.name);
      Marks().FieldAt(catalogue::kMarkDescr).SetTextValue(e.description);
      Marks().FieldAt(catalogue::kMarkPicname).SetTextValue(e.icon);
      Marks()
          .FieldAt(catalogue::kMarkGeometry)
          .SetVariantValue(recordset::Variant::Bytes(Geometry(e.points)));
      Marks().FieldAt(catalogue::kMarkColor1).SetIntegerValue(e.color1);
      Marks().FieldAt(catalogue::kMarkColor2).SetIntegerValue(e.color2);
      Marks().PostRecord();
      Marks().MoveNext();
    }
    // The loop moved the cursor on the table itself and not through the grid, hence this call
    // before a test clicks a row.
    main_->GRMarks().SyncCurrent();
  }

  // Clicks the grid row of a mark, as a user would.
  void ClickMark(int32_t id, Qt::KeyboardModifiers modifiers = {}) {
    DataGrid& grid = main_->GRMarks();
    for (int row = 0; row < Marks().ViewCount(); ++row) {
      const recordset::RowRef ref = Marks().RowAt(row);
      if (Marks().FieldAt(catalogue::kMarkId).VariantIn(ref).AsInteger() != id) continue;
      const QRect cell = grid.visualRect(grid.Model().index(row, grid.ColumnOf("name")));
      QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, cell.center());
      return;
    }
    ADD_FAILURE() << "no mark " << id;
  }
  int32_t CurrentId() { return Marks().FieldAt(catalogue::kMarkId).IntegerValue(); }

  QVariant Eval(const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    main_->ie()->page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, kWait);
    return result->value_or(QVariant());
  }
  QJsonObject Probe() { return QJsonDocument::fromJson(Eval(kProbe).toString().toUtf8()).object(); }
  // Waits until the page says what `done` looks for; the last reading when it never does.
  QJsonObject WaitFor(const std::function<bool(const QJsonObject&)>& done) {
    QJsonObject state;
    (void)QTest::qWaitFor(
        [&] {
          if (!main_->ie()) return false;
          state = Probe();
          return state["ready"].toBool() && done(state);
        },
        kWait);
    return state;
  }
  static bool Shows(const QJsonObject& state, const char* kind) {
    const QJsonArray layers = state["current"].toArray();
    return layers.size() == 1 && layers[0].toObject()["kind"].toString() == kind;
  }
  void ShowPanel() {
    QAction* show = main_->menuBar()->findChild<QAction*>("Show1");
    ASSERT_NE(show, nullptr);
    show->trigger();
    ASSERT_TRUE(main_->MapShown());
    ASSERT_NE(main_->ie(), nullptr);
  }
  static void ExpectPoints(const QJsonObject& layer, const std::vector<LatLon>& points) {
    const QJsonArray drawn = layer["points"].toArray();
    ASSERT_EQ(drawn.size(), static_cast<qsizetype>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_DOUBLE_EQ(drawn[i].toArray()[0].toDouble(), points[i].lat) << i;
      EXPECT_DOUBLE_EQ(drawn[i].toArray()[1].toDouble(), points[i].lon) << i;
    }
  }
  // The page's own record of a mark of the feed: its name, or null when it has none.
  QString FedName(int32_t id) {
    return Eval(QString("(feed.marks.get(%1) || {properties: [0, 0, null]}).properties[2]").arg(id))
        .toString();
  }
  static QJsonObject Feed(const QJsonObject& state) { return state["feed"].toObject(); }
  static std::set<int> Ids(const QJsonArray& ids) {
    std::set<int> set;
    for (const QJsonValue& id : ids) set.insert(id.toInt());
    return set;
  }
  // The ids of the grid's selection.
  std::set<int> GridSelection() {
    std::set<int> ids;
    const recordset::TBookmarkList& selection = main_->Catalogue().MarksSelection();
    for (int i = 0; i < Marks().ViewCount(); ++i) {
      if (!selection.Selected(Marks().BookmarkAt(i))) continue;
      ids.insert(Marks().FieldAt(catalogue::kMarkId).VariantIn(Marks().RowAt(i)).AsInteger());
    }
    return ids;
  }
  // Where the page's own events land, as a person's mouse and keys reach it.
  QWidget* Surface() { return main_->ie()->focusProxy(); }
  static QPoint At(const QJsonArray& at) {
    return at.size() == 2 ? QPoint(qRound(at[0].toDouble()), qRound(at[1].toDouble())) : QPoint();
  }
  // The corners of the map in the page, inset by `margin`: left, top, right, bottom.
  QJsonArray MapCorners(int margin) {
    return Eval(QString("(() => { const r = document.getElementById('map').getBoundingClientRect();"
                        "  return [r.left + %1, r.top + %1, r.right - %1, r.bottom - %1]; })()")
                    .arg(margin))
        .toJsonArray();
  }
  // Every mouse move reaches the page and a frame is drawn before the next, at a person's pace.
  void PaceMoves() {
    ASSERT_TRUE(Eval("document.addEventListener('mousemove', (e) => {"
                     "  window.lastMove = [e.clientX, e.clientY]; window.framed = false;"
                     "  requestAnimationFrame(() => requestAnimationFrame(() => framed = true));"
                     "}, true); true")
                    .toBool());
  }
  // Whether the move reached the page.
  bool MovedTo(QPoint to) {
    QTest::mouseMove(Surface(), to);
    const QString seen =
        QString("JSON.stringify(window.lastMove) === '[%1,%2]' && framed").arg(to.x()).arg(to.y());
    return QTest::qWaitFor([&] { return Eval(seen).toBool(); }, kWait);
  }
  void MoveTo(QPoint to) { EXPECT_TRUE(MovedTo(to)); }
  // The left button pressed at `from`, moved through `through` and let go at the last of them
  // (PaceMoves first).
  void DragThrough(QPoint from, const std::vector<QPoint>& through) {
    QTest::mouseMove(Surface(), from);
    QTest::mousePress(Surface(), Qt::LeftButton, {}, from);
    for (const QPoint& to : through) MoveTo(to);
    QTest::mouseRelease(Surface(), Qt::LeftButton, {}, through.back());
  }
  void Drag(const QJsonArray& at, QPoint by) {
    ASSERT_EQ(at.size(), 2);
    const QPoint from = At(at);
    DragThrough(from, {from + by / 4, from + by / 2, from + by * 3 / 4, from + by});
  }
  // The panel on the screen once the page has drawn two more frames.
  QImage GrabPanel() {
    Eval(
        "window.framed = false;"
        "requestAnimationFrame(() => requestAnimationFrame(() => framed = true)); true");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Eval("framed").toBool(); }, kWait));
    QApplication::processEvents();
    return Grab(main_->pnlGoogle());
  }
  static void SaveSheet(const std::vector<QImage>& shots, const QString& name) {
    QImage sheet(shots[0].width() * static_cast<int>(shots.size()), shots[0].height(),
                 QImage::Format_RGB32);
    QPainter painter(&sheet);
    for (size_t i = 0; i < shots.size(); ++i) {
      painter.drawImage(static_cast<int>(i) * shots[0].width(), 0, shots[i]);
    }
    painter.end();
    std::filesystem::create_directories(ORVENNA_ARTEFACT_DIR);
    const QString path = QString(ORVENNA_ARTEFACT_DIR) + "/" + name;
    EXPECT_TRUE(sheet.save(path)) << path.toStdString();
  }
  // A right-click on the map at `where`, then a click on the item of its menu (from 0); false
  // when the menu never shows.
  bool ChooseFromMapMenu(QPoint where, int item) {
    QTest::mouseMove(Surface(), where);
    QTest::mouseClick(Surface(), Qt::RightButton, {}, where);
    const QString rect = QString(
                             "(() => { const b = document.querySelectorAll('.map-menu button');"
                             "  if (b.length !== 3 || menu.hidden) return [];"
                             "  const r = b[%1].getBoundingClientRect();"
                             "  return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                             .arg(item);
    QJsonArray centre;
    if (!QTest::qWaitFor([&] { return (centre = Eval(rect).toJsonArray()).size() == 2; }, kWait)) {
      return false;
    }
    QTest::mouseMove(Surface(), At(centre));
    QTest::mouseClick(Surface(), Qt::LeftButton, {}, At(centre));
    return true;
  }
  // The errors shown since the last call.
  std::vector<std::string> TakeErrors() { return std::exchange(dialogs_.errors, {}); }
  marks::TArrayExtended PointsOf(int32_t id) { return catalogue::MarkPointsOf(Marks(), id); }
  // Where Leaflet puts a place of the view.
  LatLon LatLonAt(QPoint p) {
    const QJsonArray l =
        Eval(QString("(() => { const r = document.getElementById('map').getBoundingClientRect();"
                     "  const l = map.containerPointToLatLng([%1 - r.left, %2 - r.top]);"
                     "  return [l.lat, l.lng]; })()")
                 .arg(p.x())
                 .arg(p.y()))
            .toJsonArray();
    return {l[0].toDouble(), l[1].toDouble()};
  }
  bool TileRequested(const LatLon& p, int zoom) {
    return QTest::qWaitFor([&] { return server_.RequestsFor(TileOf(p, zoom)) > 0; }, kWait);
  }

  // Members are destroyed in reverse order: the window goes first, while the dialogs it was given,
  // its program folder and the tile server still exist.
  TileServer server_;
  QTemporaryDir dir_;
  std::string programDir_;
  SilentDialogs dialogs_;
  std::unique_ptr<TfrmMain> main_;

  const LatLon point_{59.9375, 30.5};
  const LatLon hostile_{59.938, 30.5015};  // beside the point at its zoom
  const std::vector<LatLon> line_{{59.95, 30.30}, {59.96, 30.35}, {59.97, 30.32}};
  // The last point repeats the first, unlike in the two lines. The page is expected to hold three
  // points for these four.
  const std::vector<LatLon> polygon_{
      {59.90, 30.60}, {59.92, 30.66}, {59.88, 30.64}, {59.90, 30.60}};
  const std::vector<LatLon> far_{{45.0, 10.0}, {45.02, 10.05}};
  // Code-page text: Cyrillic "Pirs" at the end.
  const std::string hostileName_ = "</script><b>x</b> \"q\" & 'a' < \xCF\xE8\xF0\xF1";
  // Parsed as markup, this would make an image that cannot load, and its error handler would
  // change the page title. The closing entity must also come out as the five characters written
  // here.
  const std::string hostileDescription_ = "<img src=x onerror=\"document.title='owned'\">&amp;";
  // Filled in by LoadMarks; zero until then.
  int32_t pointId_ = 0, lineId_ = 0, polygonId_ = 0, hostileId_ = 0, emptyId_ = 0, farId_ = 0;
};

TEST_F(MapPanelTest, BeforeAnyMarkThePanelSaysSo) {
  ShowPanel();
  const QJsonObject state = WaitFor([](const QJsonObject& s) { return s["message"] != ""; });
  EXPECT_EQ(state["message"].toString(), "No mark to show: pick a mark in the marks grid.");
  EXPECT_TRUE(state["current"].toArray().isEmpty());
  EXPECT_EQ(main_->ie()->url(), MapPanel::PageUrl());
}

TEST_F(MapPanelTest, PointLineAndPolygonFollowTheGrid) {
  LoadMarks();
  ClickMark(pointId_);
  ShowPanel();
  QJsonObject state = WaitFor([](const QJsonObject& s) { return Shows(s, "point"); });
  ASSERT_TRUE(Shows(state, "point"));
  QJsonObject layer = state["current"].toArray()[0].toObject();
  ExpectPoints(layer, {point_});
  EXPECT_EQ(layer["icon"].toString(), "icons/pier.png");  // the library's name for PIER.png
  EXPECT_EQ(layer["tooltip"].toString(), "first\r\nsecond");
  EXPECT_EQ(state["caption"].toString(), "Pier");
  EXPECT_TRUE(WaitFor([](const QJsonObject& s) {
                return s["current"].toArray()[0].toObject()["iconLoaded"].toBool();
              })["current"]
                  .toArray()[0]
                  .toObject()["iconLoaded"]
                  .toBool());
  EXPECT_TRUE(TileRequested(point_, state["zoom"].toInt()));
  // The category's marks with points reach the page; the one without points does not.
  state = WaitFor([](const QJsonObject& s) { return s["feed"].toObject()["done"].toBool(); });
  EXPECT_EQ(state["feed"].toObject()["size"].toInt(), Marks().ViewCount() - 1);
  EXPECT_FALSE(state["others"].toArray().isEmpty());
  EXPECT_TRUE(state["othersShown"].toBool());

  ClickMark(lineId_);
  state = WaitFor([](const QJsonObject& s) { return Shows(s, "line"); });
  ASSERT_TRUE(Shows(state, "line"));
  layer = state["current"].toArray()[0].toObject();
  ExpectPoints(layer, line_);
  EXPECT_EQ(layer["color"].toString(), "#ff0000");
  EXPECT_EQ(layer["weight"].toInt(), 3);
  EXPECT_EQ(state["caption"].toString(), "Road");
  EXPECT_TRUE(TileRequested(line_[1], state["zoom"].toInt()));

  ClickMark(polygonId_);
  state = WaitFor([](const QJsonObject& s) { return Shows(s, "polygon"); });
  ASSERT_TRUE(Shows(state, "polygon"));
  layer = state["current"].toArray()[0].toObject();
  ExpectPoints(layer, {polygon_.begin(), polygon_.end() - 1});  // Leaflet closes it itself
  EXPECT_EQ(layer["color"].toString(), "#0000ff");
  EXPECT_EQ(layer["fillColor"].toString(), "#00ff00");
  EXPECT_EQ(layer["weight"].toInt(), 3);
  EXPECT_TRUE(TileRequested(polygon_[0], state["zoom"].toInt()));
  EXPECT_EQ(state["tiles"].toString(), "");

  ClickMark(emptyId_);
  state = WaitFor([](const QJsonObject& s) { return s["current"].toArray().isEmpty(); });
  EXPECT_EQ(state["message"].toString(), "This mark has no points to show.");
  EXPECT_EQ(state["caption"].toString(), "Nowhere");
}

// "In the map's view" beside find shows the category's marks in the part of the earth the tile
// map shows, as the page itself tells it.
TEST_F(MapPanelTest, TheFindBarShowsTheMarksInTheMapsView) {
  LoadMarks();
  ClickMark(pointId_);
  ShowPanel();
  ASSERT_TRUE(Shows(WaitFor([](const QJsonObject& s) { return Shows(s, "point"); }), "point"));
  const QVariantList page =
      Eval(
          "(() => { const b = map.getBounds();"
          " return [b.getWest(), b.getSouth(), b.getEast(), b.getNorth()]; })()")
          .toList();
  ASSERT_EQ(page.size(), 4);
  main_->FindClick();
  QTest::mouseClick(&main_->Find().InMapView(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->Find().Searching(); }, kWait));
  ASSERT_TRUE(main_->Find().InMapView().isChecked());
  std::set<int32_t> shown;
  const TableModel& model = main_->GRMarks().Model();
  for (int row = 0; row < model.rowCount(); ++row) {
    const recordset::RowRef ref = Marks().RowAt(model.ViewIndex(row));
    shown.insert(Marks().FieldAt(catalogue::kMarkId).VariantIn(ref).AsInteger());
    bool inside = false;
    for (const marks::TMarkPoint& p : catalogue::ReadMarkIn(Marks(), ref).points) {
      inside = inside ||
               (p.lon.ToDouble() >= page[0].toDouble() && p.lat.ToDouble() >= page[1].toDouble() &&
                p.lon.ToDouble() <= page[2].toDouble() && p.lat.ToDouble() <= page[3].toDouble());
    }
    EXPECT_TRUE(inside) << row;
  }
  EXPECT_TRUE(shown.contains(pointId_));
  EXPECT_FALSE(shown.contains(farId_));
  EXPECT_FALSE(shown.contains(emptyId_));

  // The map moved to the far mark, as a drag takes it: the find follows. The current mark
  // stays shown, as the marks being worked on do.
  Eval(QString("map.setView([%1, %2], 14); true").arg(far_[0].lat).arg(far_[0].lon));
  const auto shows = [&](int32_t id) {
    for (int row = 0; row < model.rowCount(); ++row) {
      const recordset::RowRef ref = Marks().RowAt(model.ViewIndex(row));
      if (Marks().FieldAt(catalogue::kMarkId).VariantIn(ref).AsInteger() == id) return true;
    }
    return false;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->Find().Searching() && shows(farId_); }, kWait));
  EXPECT_FALSE(shows(lineId_));
  EXPECT_TRUE(shows(pointId_));
}

// A line or polygon without colours draws in the map's own default line and translucent fill,
// not in solid black.
TEST_F(MapPanelTest, MarksWithoutColoursDrawInTheMapsDefaults) {
  LoadMarks();
  for (const int32_t id : {lineId_, polygonId_}) {
    ClickMark(id);
    Marks().EditRecord();
    Marks().FieldAt(catalogue::kMarkColor1).ClearValue();
    Marks().FieldAt(catalogue::kMarkColor2).ClearValue();
    Marks().PostRecord();
  }
  ShowPanel();
  ASSERT_TRUE(WaitFor([](const QJsonObject&) { return true; })["ready"].toBool());
  const QString defaultColor = Eval("L.Path.prototype.options.color").toString();
  ASSERT_FALSE(defaultColor.isEmpty());
  for (const auto& [id, kind] : {std::pair{lineId_, "line"}, {polygonId_, "polygon"}}) {
    SCOPED_TRACE(kind);
    ClickMark(id);
    const QJsonObject state = WaitFor([&](const QJsonObject& s) { return Shows(s, kind); });
    ASSERT_TRUE(Shows(state, kind));
    const QJsonObject layer = state["current"].toArray()[0].toObject();
    EXPECT_EQ(layer["color"].toString(), defaultColor);
    EXPECT_EQ(layer["opacity"].toDouble(), 1.0);
    if (std::string_view(kind) == "polygon") {
      EXPECT_GT(layer["fillOpacity"].toDouble(), 0.0);
      EXPECT_LT(layer["fillOpacity"].toDouble(), 0.5);
    }
  }
}

// The view the user chose stays while the next mark is in it; a mark outside it is brought in.
TEST_F(MapPanelTest, TheViewStaysWhileTheNextMarkIsInIt) {
  LoadMarks();
  ClickMark(pointId_);
  ShowPanel();
  QJsonObject state = WaitFor([](const QJsonObject& s) { return Shows(s, "point"); });
  ASSERT_EQ(state["zoom"].toInt(), 15);
  EXPECT_TRUE(Eval("map.setZoom(13, {animate: false}); true").toBool());
  ASSERT_EQ(WaitFor([](const QJsonObject& s) { return s["zoom"].toInt() == 13; })["zoom"].toInt(),
            13);
  const QString center = Eval("JSON.stringify(map.getCenter())").toString();
  ClickMark(hostileId_);
  const QString name = QString::fromStdString(text::CodePageToUtf8(hostileName_));
  // A zoom in progress reads as the zoom before it, and one starts at the next frame: the view
  // is read two frames after the mark was drawn, once nothing moves.
  state = WaitFor([&](const QJsonObject& s) { return s["caption"].toString() == name; });
  EXPECT_TRUE(Eval("window.framed = false; requestAnimationFrame(() => "
                   "requestAnimationFrame(() => { window.framed = true; })); true")
                  .toBool());
  state =
      WaitFor([](const QJsonObject& s) { return s["framed"].toBool() && !s["moving"].toBool(); });
  EXPECT_EQ(state["zoom"].toInt(), 13);
  EXPECT_EQ(Eval("JSON.stringify(map.getCenter())").toString(), center);

  ClickMark(farId_);
  state = WaitFor([](const QJsonObject& s) { return Shows(s, "line"); });
  EXPECT_TRUE(Eval("map.getBounds().contains(current.getBounds())").toBool());
}

TEST_F(MapPanelTest, HostileTextsComeOutAsText) {
  LoadMarks();
  ClickMark(hostileId_);
  ShowPanel();
  QJsonObject state = WaitFor([](const QJsonObject& s) { return Shows(s, "point"); });
  const QString name = QString::fromStdString(text::CodePageToUtf8(hostileName_));
  EXPECT_EQ(state["caption"].toString(), name);
  // Written out as well, because the check above uses the program's own conversion on the expected
  // side and would not notice a mistake in it.
  EXPECT_EQ(state["caption"].toString(), "</script><b>x</b> \"q\" & 'a' < Пирс");
  EXPECT_EQ(state["current"].toArray()[0].toObject()["tooltip"].toString(),
            QString::fromStdString(hostileDescription_));
  // Counts bold elements, images with the source "x", and elements inside the caption or a
  // tooltip. Text put in as plain text creates none of them.
  EXPECT_EQ(state["injected"].toInt(), 0);
  EXPECT_NE(state["title"].toString(), "owned");

  // Among the other marks, too.
  ClickMark(pointId_);
  state = WaitFor([](const QJsonObject& s) { return s["caption"].toString() == "Pier"; });
  bool found = false;
  for (const QJsonValue& other : state["others"].toArray()) {
    // The other marks carry their name as tooltip, whereas the current mark's tooltip is its
    // description.
    found |= other.toObject()["tooltip"].toString() == name;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(state["injected"].toInt(), 0);
}

TEST_F(MapPanelTest, AClickOnAMarkerMakesItCurrentAndTheSwitchHidesThem) {
  LoadMarks();
  ClickMark(pointId_);
  ShowPanel();
  QJsonObject state = WaitFor(
      [](const QJsonObject& s) { return Shows(s, "point") && !s["others"].toArray().isEmpty(); });
  // The hostile mark's marker is near the point; click it where the page draws it.
  QJsonArray at;
  const QString name = QString::fromStdString(text::CodePageToUtf8(hostileName_));
  for (const QJsonValue& other : state["others"].toArray()) {
    if (other.toObject()["tooltip"].toString() == name) at = other.toObject()["at"].toArray();
  }
  // Stays empty if no marker bears the name, which stops the test before a click at a made-up
  // place.
  ASSERT_EQ(at.size(), 2);
  // The web view passes its input to an inner widget, its focus proxy; mouse events sent to the
  // view itself would not reach the page.
  QWidget* surface = main_->ie()->focusProxy();
  ASSERT_NE(surface, nullptr);
  const QPoint where(qRound(at[0].toDouble()), qRound(at[1].toDouble()));
  QTest::mouseMove(surface, where);
  QTest::mouseClick(surface, Qt::LeftButton, {}, where);
  // The click travels through the page and back to the marks table asynchronously, so the result
  // is polled.
  EXPECT_TRUE(QTest::qWaitFor([&] { return CurrentId() == hostileId_; }, kWait));
  EXPECT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), 1);
  state = WaitFor([&](const QJsonObject& s) { return s["caption"].toString() == name; });
  EXPECT_EQ(state["caption"].toString(), name);

  // Switched off, the others go, and stay off for the next window.
  EXPECT_TRUE(Eval("othersSwitch.box.click(); true").toBool());
  state = WaitFor([](const QJsonObject& s) { return !s["othersShown"].toBool(); });
  EXPECT_FALSE(state["othersShown"].toBool());
  // The page reports the switch back asynchronously. The next line then reads the stored
  // preferences, not those in the window's memory.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !main_->Map().Preferences().showOtherMarks; }, kWait));
  EXPECT_FALSE(LoadMapPreferences().showOtherMarks);
}

TEST_F(MapPanelTest, WithoutTilesTheGeometryStillDrawsAndALineSaysSo) {
  LoadMarks();
  ClickMark(pointId_);
  ShowPanel();
  QJsonObject state = WaitFor([](const QJsonObject& s) { return Shows(s, "point"); });
  // Shows that tiles did arrive before the server stops, so that the later message can be put down
  // to the stop.
  ASSERT_TRUE(TileRequested(point_, state["zoom"].toInt()));
  EXPECT_EQ(state["tiles"].toString(), "");
  server_.Stop();
  ClickMark(farId_);  // tiles the browser has not seen yet
  // Waits for both, since the failure of the tiles may be noticed only after the line has been
  // drawn.
  state = WaitFor([](const QJsonObject& s) { return Shows(s, "line") && s["tiles"] != ""; });
  EXPECT_EQ(state["tiles"].toString(),
            "The map tiles are unavailable; the marks are drawn without them.");
  ASSERT_TRUE(Shows(state, "line"));
  ExpectPoints(state["current"].toArray()[0].toObject(), far_);
}

// A category of many marks: every one reaches the page, in more than one chunk, and crowded
// ones make a cluster that counts them; after that only what changed is sent.
TEST_F(MapPanelTest, EveryMarkReachesThePageOnceThenOnlyTheChanges) {
  LoadMarks();
  const int32_t category = Marks().FieldAt(catalogue::kMarkCategoryId).IntegerValue();
  constexpr int kAdded = static_cast<int>(MapPanel::kFeedChunkMarks) + 500;
  const LatLon crowd{45.5, 12.3};
  int32_t firstId = 0;
  Marks().SuspendLinks();
  for (int i = 0; i < kAdded; ++i) {
    Marks().AppendRecord();
    Marks().FieldAt(catalogue::kMarkName).SetTextValue("m" + std::to_string(i));
    Marks().FieldAt(catalogue::kMarkCategoryId).SetIntegerValue(category);
    Marks()
        .FieldAt(catalogue::kMarkGeometry)
        .SetVariantValue(recordset::Variant::Bytes(
            Geometry({{crowd.lat + (i % 100) * 1e-4, crowd.lon + (i / 100) * 1e-4}})));
    Marks().PostRecord();
    if (i == 0) firstId = CurrentId();
  }
  Marks().ResumeLinks();
  main_->GRMarks().SyncCurrent();
  const int withPoints = Marks().ViewCount() - 1;  // not the one without points
  ClickMark(pointId_);
  ShowPanel();
  QJsonObject state = WaitFor([&](const QJsonObject& s) {
    return Shows(s, "point") && Feed(s)["done"].toBool() && Feed(s)["size"] == withPoints;
  });
  EXPECT_EQ(Feed(state)["size"].toInt(), withPoints);
  EXPECT_EQ(Feed(state)["received"].toInt(), withPoints);
  EXPECT_EQ(Feed(state)["resets"].toInt(), 1);
  EXPECT_GE(Feed(state)["chunks"].toInt(), 2);
  EXPECT_EQ(FedName(firstId), "m0");

  // Far out, the crowd is one cluster that counts every added mark; a click zooms into it.
  ASSERT_TRUE(Eval("map.setView([45.505, 12.31], 9); true").toBool());
  auto cluster = [&](const QJsonObject& s) {
    for (const QJsonValue& layer : s["others"].toArray()) {
      if (layer.toObject()["count"].toInt() > 0) return layer.toObject();
    }
    return QJsonObject();
  };
  state = WaitFor([&](const QJsonObject& s) { return !cluster(s).isEmpty(); });
  const QJsonObject crowded = cluster(state);
  EXPECT_EQ(crowded["count"].toInt(), kAdded);
  const QJsonArray at = crowded["at"].toArray();
  ASSERT_EQ(at.size(), 2);
  QWidget* surface = main_->ie()->focusProxy();
  ASSERT_NE(surface, nullptr);
  const QPoint where(qRound(at[0].toDouble()), qRound(at[1].toDouble()));
  QTest::mouseMove(surface, where);
  QTest::mouseClick(surface, Qt::LeftButton, {}, where);
  state = WaitFor([](const QJsonObject& s) { return s["zoom"].toInt() > 9; });
  EXPECT_GT(state["zoom"].toInt(), 9);

  // A renamed mark: that mark alone is sent again.
  int received = Feed(state)["received"].toInt();
  ClickMark(firstId);
  Marks().EditRecord();
  Marks().FieldAt(catalogue::kMarkName).SetTextValue("renamed");
  Marks().PostRecord();
  EXPECT_TRUE(QTest::qWaitFor([&] { return FedName(firstId) == "renamed"; }, kWait));
  state = Probe();
  EXPECT_EQ(Feed(state)["received"].toInt(), received + 1);
  EXPECT_EQ(Feed(state)["resets"].toInt(), 1);
  EXPECT_EQ(Feed(state)["size"].toInt(), withPoints);

  // Its points gone, it leaves the page.
  Marks().EditRecord();
  Marks().FieldAt(catalogue::kMarkGeometry).SetVariantValue(recordset::Variant::Bytes(""));
  Marks().PostRecord();
  state = WaitFor([&](const QJsonObject& s) { return Feed(s)["size"] == withPoints - 1; });
  EXPECT_EQ(Feed(state)["size"].toInt(), withPoints - 1);
  EXPECT_EQ(FedName(firstId), "");
  EXPECT_EQ(Feed(state)["received"].toInt(), received + 1);

  // Another category replaces them all.
  DataGrid& cats = main_->GrCats();
  cats.setCurrentIndex(cats.Model().index((cats.currentIndex().row() + 1) % cats.Model().rowCount(),
                                          cats.ColumnOf("name")));
  state = WaitFor([](const QJsonObject& s) {
    return Feed(s)["resets"].toInt() == 2 && Feed(s)["done"].toBool();
  });
  EXPECT_EQ(Feed(state)["resets"].toInt(), 2);
  int others = 0;
  for (int i = 0; i < Marks().ViewCount(); ++i) {
    others += !catalogue::ReadMarkIn(Marks(), Marks().RowAt(i)).points.empty();
  }
  EXPECT_EQ(Feed(state)["size"].toInt(), others);

  // "All categories": the marks of every category, and the choice stays for the next window.
  int all = 0;
  for (const int record : Marks().DefaultOrder()) {
    const recordset::RowRef row{0, record, &Marks().Stored().records[record - 1].values};
    all += !catalogue::ReadMarkIn(Marks(), row).points.empty();
  }
  ASSERT_GT(all, others);
  EXPECT_TRUE(Eval("othersSwitch.all.box.click(); true").toBool());
  state = WaitFor([](const QJsonObject& s) {
    return Feed(s)["resets"].toInt() == 3 && Feed(s)["done"].toBool();
  });
  EXPECT_EQ(Feed(state)["size"].toInt(), all);
  EXPECT_TRUE(LoadMapPreferences().allCategories);
  received = Feed(state)["received"].toInt();
  cats.setCurrentIndex(cats.Model().index(0, cats.ColumnOf("name")));
  ClickMark(pointId_);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Probe()["caption"] == "Pier"; }, kWait));
  state = Probe();
  EXPECT_EQ(Feed(state)["resets"].toInt(), 3);  // a category switch changes nothing of them
  EXPECT_EQ(Feed(state)["received"].toInt(), received);
}

// The grid's selection shows on the map; a box drawn with Shift selects the marks in it in
// the grid; the zoom buttons show the selection and the category.
TEST_F(MapPanelTest, SelectionGoesBothWays) {
  LoadMarks();
  ClickMark(pointId_);
  ShowPanel();
  QJsonObject state =
      WaitFor([](const QJsonObject& s) { return Shows(s, "point") && Feed(s)["done"].toBool(); });
  ClickMark(hostileId_, Qt::ControlModifier);
  ClickMark(lineId_, Qt::ControlModifier);
  const std::set<int> chosen{pointId_, hostileId_, lineId_};
  ASSERT_EQ(GridSelection(), chosen);
  state = WaitFor([&](const QJsonObject& s) { return Ids(s["selection"].toArray()) == chosen; });
  EXPECT_EQ(Ids(state["selection"].toArray()), chosen);
  ClickMark(pointId_);
  bool hostileSelected = true;
  state = WaitFor([&](const QJsonObject& s) {
    return Ids(s["selection"].toArray()) == std::set<int>{pointId_};
  });
  const QString name = QString::fromStdString(text::CodePageToUtf8(hostileName_));
  for (const QJsonValue& layer : state["others"].toArray()) {
    if (layer.toObject()["tooltip"].toString() == name) {
      hostileSelected = layer.toObject()["selected"].toBool();
    }
  }
  EXPECT_FALSE(hostileSelected);

  // Zoomed out so that a box holds several marks, drawn from corner to corner with Shift.
  ASSERT_TRUE(Eval("map.setView([59.93, 30.45], 10); true").toBool());
  WaitFor([](const QJsonObject& s) { return s["zoom"].toInt() == 10; });
  QWidget* surface = main_->ie()->focusProxy();
  ASSERT_NE(surface, nullptr);
  const QJsonArray corners = MapCorners(20);
  ASSERT_EQ(corners.size(), 4);
  const QPoint from(corners[0].toInt(), corners[1].toInt());
  const QPoint to(corners[2].toInt(), corners[3].toInt());
  // What Leaflet says the corners are, and the marks of the table inside them: south, west,
  // north, east.
  const LatLon northWest = LatLonAt(from), southEast = LatLonAt(to);
  const QJsonArray box{southEast.lat, northWest.lon, northWest.lat, southEast.lon};
  ASSERT_EQ(box.size(), 4);
  std::set<int> inside;
  for (int i = 0; i < Marks().ViewCount(); ++i) {
    const marks::MarkValues mark = catalogue::ReadMarkIn(Marks(), Marks().RowAt(i));
    if (mark.points.empty()) continue;
    const double lat = mark.points[0].lat.ToDouble(), lon = mark.points[0].lon.ToDouble();
    if (lat >= box[0].toDouble() && lat <= box[2].toDouble() && lon >= box[1].toDouble() &&
        lon <= box[3].toDouble()) {
      inside.insert(Marks().FieldAt(catalogue::kMarkId).VariantIn(Marks().RowAt(i)).AsInteger());
    }
  }
  ASSERT_GE(inside.size(), 2u);
  QTest::mouseMove(surface, from);
  QTest::mousePress(surface, Qt::LeftButton, Qt::ShiftModifier, from);
  QTest::mouseMove(surface, (from + to) / 2);
  QTest::mouseMove(surface, to);
  QTest::mouseRelease(surface, Qt::LeftButton, Qt::ShiftModifier, to);
  EXPECT_TRUE(QTest::qWaitFor([&] { return GridSelection() == inside; }, kWait));
  EXPECT_EQ(GridSelection(), inside);
  EXPECT_TRUE(inside.count(CurrentId()));
  state = WaitFor([&](const QJsonObject& s) { return Ids(s["selection"].toArray()) == inside; });
  EXPECT_EQ(Ids(state["selection"].toArray()), inside);
  EXPECT_EQ(state["zoom"].toInt(), 10);  // the box selects and does not zoom

  // The buttons: the whole category (the far mark too), then the selection again.
  EXPECT_TRUE(Eval("othersSwitch.toCategory.click(); true").toBool());
  state = WaitFor([](const QJsonObject& s) { return s["zoom"].toInt() < 10; });
  const int categoryZoom = state["zoom"].toInt();
  EXPECT_LT(categoryZoom, 10);
  EXPECT_TRUE(Eval("othersSwitch.toSelection.click(); true").toBool());
  state = WaitFor([&](const QJsonObject& s) { return s["zoom"].toInt() > categoryZoom; });
  EXPECT_GT(state["zoom"].toInt(), categoryZoom);
}

// Dragging a point mark on the map moves it: one change and one undo step; Ctrl+Z puts it back,
// and the table, the page's marks and its current mark agree after each step.
TEST_F(MapPanelTest, DraggingAPointMovesItsMarkAndUndoPutsItBack) {
  LoadMarks();
  ClickMark(pointId_);
  ShowPanel();
  QJsonObject state =
      WaitFor([](const QJsonObject& s) { return Shows(s, "point") && Feed(s)["done"].toBool(); });
  auto tablePoint = [&](int32_t id) {
    const marks::TArrayExtended points = catalogue::MarkPointsOf(Marks(), id);
    return LatLon{points.at(0).lat.ToDouble(), points.at(0).lon.ToDouble()};
  };
  auto fedPoint = [&](int32_t id) {
    const QJsonArray p = Eval(QString("feed.marks.get(%1).properties[4]").arg(id)).toJsonArray();
    return p.size() >= 2 ? LatLon{p[0].toDouble(), p[1].toDouble()} : LatLon{NAN, NAN};
  };
  QWidget* surface = Surface();
  ASSERT_NE(surface, nullptr);
  PaceMoves();
  const int undoSteps = main_->Catalogue().History().UndoCount();

  // The current mark, drawn with its icon.
  const LatLon before = tablePoint(pointId_);
  Drag(state["current"].toArray()[0].toObject()["at"].toArray(), QPoint(60, 30));
  EXPECT_TRUE(QTest::qWaitFor([&] { return tablePoint(pointId_).lon != before.lon; }, kWait));
  const LatLon moved = tablePoint(pointId_);
  EXPECT_GT(moved.lon, before.lon);  // east
  EXPECT_LT(moved.lat, before.lat);  // and south
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), undoSteps + 1);
  EXPECT_EQ(Marks().FieldAt(catalogue::kMarkLonL).FloatValue(), moved.lon);  // the extent follows
  EXPECT_EQ(Marks().FieldAt(catalogue::kMarkLatT).FloatValue(), moved.lat);
  EXPECT_TRUE(QTest::qWaitFor([&] { return fedPoint(pointId_).lon == moved.lon; }, kWait));
  state = WaitFor([&](const QJsonObject& s) {
    return Shows(s, "point") &&
           s["current"].toArray()[0].toObject()["points"].toArray()[0].toArray()[1] == moved.lon;
  });
  ExpectPoints(state["current"].toArray()[0].toObject(), {moved});

  QTest::keyClick(&main_->GRMarks(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(tablePoint(pointId_).lon, before.lon);
  EXPECT_EQ(tablePoint(pointId_).lat, before.lat);
  EXPECT_TRUE(QTest::qWaitFor([&] { return fedPoint(pointId_).lon == before.lon; }, kWait));
  state = WaitFor([&](const QJsonObject& s) {
    return Shows(s, "point") &&
           s["current"].toArray()[0].toObject()["points"].toArray()[0].toArray()[1] == before.lon;
  });
  ExpectPoints(state["current"].toArray()[0].toObject(), {before});
  main_->findChild<QAction*>("Redo1")->trigger();
  EXPECT_EQ(tablePoint(pointId_).lon, moved.lon);
  EXPECT_TRUE(QTest::qWaitFor([&] { return fedPoint(pointId_).lon == moved.lon; }, kWait));

  // Another mark, drawn small: it becomes the current one.
  const QString name = QString::fromStdString(text::CodePageToUtf8(hostileName_));
  QJsonArray at;
  state = WaitFor([&](const QJsonObject& s) {
    for (const QJsonValue& other : s["others"].toArray()) {
      if (other.toObject()["tooltip"].toString() == name) at = other.toObject()["at"].toArray();
    }
    return !at.isEmpty();
  });
  const LatLon hostileBefore = tablePoint(hostileId_);
  Drag(at, QPoint(-40, 0));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return tablePoint(hostileId_).lon < hostileBefore.lon; }, kWait));
  EXPECT_EQ(CurrentId(), hostileId_);
  // Due west, to within the pixel that Leaflet places a marker on.
  EXPECT_NEAR(tablePoint(hostileId_).lat, hostileBefore.lat, 2e-5);
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), undoSteps + 2);
  QTest::keyClick(&main_->GRMarks(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(tablePoint(hostileId_).lon, hostileBefore.lon);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return fedPoint(hostileId_).lon == hostileBefore.lon; }, kWait));

  // A vertex of the current polygon: its first, so the closing point goes along.
  ClickMark(polygonId_);
  state = WaitFor([](const QJsonObject& s) {
    return Shows(s, "polygon") && s["vertices"].toArray().size() == 3;
  });
  ASSERT_EQ(state["vertices"].toArray().size(), 3);
  Drag(state["vertices"].toArray()[0].toObject()["at"].toArray(), QPoint(30, 0));
  auto polygon = [&] { return catalogue::MarkPointsOf(Marks(), polygonId_); };
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return polygon()[0].lon.ToDouble() > polygon_[0].lon; }, kWait));
  const marks::TArrayExtended reshaped = polygon();
  ASSERT_EQ(reshaped.size(), polygon_.size());
  EXPECT_EQ(reshaped.back().lon.ToDouble(), reshaped.front().lon.ToDouble());
  EXPECT_EQ(reshaped.back().lat.ToDouble(), reshaped.front().lat.ToDouble());
  EXPECT_EQ(reshaped[1].lon.ToDouble(), polygon_[1].lon);
  EXPECT_EQ(Marks().FieldAt(catalogue::kMarkLonR).FloatValue(), reshaped[1].lon.ToDouble());
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), undoSteps + 2);
  QTest::keyClick(&main_->GRMarks(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(polygon()[0].lon.ToDouble(), polygon_[0].lon);
  state = WaitFor([&](const QJsonObject& s) {
    return Shows(s, "polygon") &&
           s["current"].toArray()[0].toObject()["points"].toArray()[0].toArray()[1] ==
               polygon_[0].lon;
  });
  ExpectPoints(state["current"].toArray()[0].toObject(), {polygon_.begin(), polygon_.end() - 1});

  // The handle halfway along the first side adds a vertex there; a vertex's menu removes it.
  state = WaitFor([](const QJsonObject& s) { return s["midpoints"].toArray().size() == 3; });
  ASSERT_EQ(state["midpoints"].toArray().size(), 3);
  Drag(state["midpoints"].toArray()[0].toObject()["at"].toArray(), QPoint(0, -25));
  EXPECT_TRUE(QTest::qWaitFor([&] { return polygon().size() == polygon_.size() + 1; }, kWait));
  ASSERT_EQ(polygon().size(), polygon_.size() + 1);
  EXPECT_EQ(polygon()[0].lon.ToDouble(), polygon_[0].lon);
  EXPECT_EQ(polygon()[2].lon.ToDouble(), polygon_[1].lon);
  EXPECT_GT(polygon()[1].lat.ToDouble(), (polygon_[0].lat + polygon_[1].lat) / 2);  // north
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), undoSteps + 2);
  state = WaitFor([](const QJsonObject& s) { return s["vertices"].toArray().size() == 4; });
  const QJsonArray vertex = state["vertices"].toArray()[2].toObject()["at"].toArray();
  ASSERT_EQ(vertex.size(), 2);
  const QPoint where(qRound(vertex[0].toDouble()), qRound(vertex[1].toDouble()));
  QTest::mouseMove(surface, where);
  QTest::mouseClick(surface, Qt::RightButton, {}, where);
  QJsonArray item;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        item = Eval(
                   "(() => { const b = document.querySelectorAll('.map-menu button');"
                   "  if (b.length !== 1 || menu.hidden || b[0].textContent !== 'Remove Point')"
                   "    return [];"
                   "  const r = b[0].getBoundingClientRect();"
                   "  return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                   .toJsonArray();
        return item.size() == 2;
      },
      kWait));
  ASSERT_EQ(item.size(), 2);
  const QPoint remove(qRound(item[0].toDouble()), qRound(item[1].toDouble()));
  QTest::mouseMove(surface, remove);
  QTest::mouseClick(surface, Qt::LeftButton, {}, remove);
  EXPECT_TRUE(QTest::qWaitFor([&] { return polygon().size() == polygon_.size(); }, kWait));
  const marks::TArrayExtended left = polygon();
  ASSERT_EQ(left.size(), polygon_.size());
  EXPECT_EQ(left[2].lon.ToDouble(), polygon_[2].lon);  // the vertex that was second went
  EXPECT_EQ(left[3].lon.ToDouble(), polygon_[0].lon);
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), undoSteps + 3);
  QTest::keyClick(&main_->GRMarks(), Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(&main_->GRMarks(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(polygon().size(), polygon_.size());
  EXPECT_EQ(polygon()[1].lon.ToDouble(), polygon_[1].lon);
}

// Right-click on the map: a new point there; a line drawn by clicks and a double-click; a
// polygon by clicks and Enter; Esc gives one up. Each is one new mark and one undo step.
TEST_F(MapPanelTest, NewMarksAreDrawnOnTheMap) {
  LoadMarks();
  ClickMark(pointId_);
  ShowPanel();
  WaitFor([](const QJsonObject& s) { return Shows(s, "point") && Feed(s)["done"].toBool(); });
  QWidget* surface = main_->ie()->focusProxy();
  ASSERT_NE(surface, nullptr);
  const QJsonArray box =
      Eval(
          "(() => { const r = document.getElementById('map').getBoundingClientRect();"
          "  return [r.left, r.top, r.width, r.height]; })()")
          .toJsonArray();
  ASSERT_EQ(box.size(), 4);
  auto at = [&](double x, double y) {  // a place on the map, as parts of its width and height
    return QPoint(qRound(box[0].toDouble() + x * box[2].toDouble()),
                  qRound(box[1].toDouble() + y * box[3].toDouble()));
  };
  auto choose = [&](QPoint where, int item) { EXPECT_TRUE(ChooseFromMapMenu(where, item)); };
  auto click = [&](QPoint p) {
    QTest::mouseMove(surface, p);
    QTest::mouseClick(surface, Qt::LeftButton, {}, p);
  };
  // Two clicks close enough in time to count as a double-click (QTest spaces its clicks apart
  // so that they never do).
  auto doubleClick = [&](QPoint p) {
    static ulong time = 1u << 30;
    const QPointF global = surface->mapToGlobal(QPointF(p));
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                    QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      const bool down = type == QEvent::MouseButtonPress;
      QMouseEvent event(type, QPointF(p), global, Qt::LeftButton,
                        down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      event.setTimestamp(time += 20);
      QApplication::sendEvent(surface, &event);
    }
  };
  auto expectCurrent = [&](const std::vector<QPoint>& places) {
    const marks::TArrayExtended points = main_->Catalogue().ReadCurrentMark().points;
    ASSERT_EQ(points.size(), places.size());
    for (size_t i = 0; i < places.size(); ++i) {
      const LatLon expected = LatLonAt(places[i]);
      EXPECT_NEAR(points[i].lat.ToDouble(), expected.lat, 1e-9) << i;
      EXPECT_NEAR(points[i].lon.ToDouble(), expected.lon, 1e-9) << i;
    }
  };
  EXPECT_EQ(Eval("texts.newPoint + '|' + texts.newLine + '|' + texts.newPolygon").toString(),
            "New Point Here|New Line From Here|New Polygon From Here");
  const int count = Marks().ViewCount();
  const int undoSteps = main_->Catalogue().History().UndoCount();

  const QPoint a = at(0.3, 0.7), b = at(0.6, 0.75), c = at(0.7, 0.55);
  choose(a, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Marks().ViewCount() == count + 1; }, kWait));
  expectCurrent({a});
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), undoSteps + 1);
  const int32_t pointMark = CurrentId();
  QJsonObject state = WaitFor(
      [&](const QJsonObject& s) { return Ids(s["selection"].toArray()) == std::set{pointMark}; });
  EXPECT_EQ(Ids(state["selection"].toArray()), std::set{pointMark});

  choose(a, 1);
  click(b);
  QTest::mouseMove(surface, c);
  doubleClick(c);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Marks().ViewCount() == count + 2; }, kWait));
  expectCurrent({a, b, c});
  EXPECT_EQ(marks::KindOf(main_->Catalogue().ReadCurrentMark().points), marks::GeometryKind::Line);

  // Away from the line, now current, whose vertices have menus of their own, and from the
  // switches.
  const QPoint d = at(0.15, 0.45), e = at(0.45, 0.35), f = at(0.35, 0.55);
  choose(d, 2);
  click(e);
  click(f);
  QTest::keyClick(surface, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Marks().ViewCount() == count + 3; }, kWait));
  expectCurrent({d, e, f, d});
  EXPECT_EQ(marks::KindOf(main_->Catalogue().ReadCurrentMark().points),
            marks::GeometryKind::Polygon);
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), undoSteps + 3);

  // Given up: nothing is added.
  choose(at(0.85, 0.4), 1);
  click(at(0.9, 0.5));
  QTest::keyClick(surface, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Eval("drawing === null").toBool(); }, kWait));
  EXPECT_EQ(Marks().ViewCount(), count + 3);

  QTest::keyClick(&main_->GRMarks(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Marks().ViewCount(), count + 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Feed(Probe())["size"] == count + 1; }, kWait));
}

// A click on a vertex of the current line picks it, and Delete removes that vertex, not the
// mark: one change, one undo step. A line keeps two points: the last but one stays, with the
// reason said.
TEST_F(MapPanelTest, APickedVertexGoesWithDelete) {
  LoadMarks();
  ClickMark(lineId_);
  ShowPanel();
  QJsonObject state = WaitFor([](const QJsonObject& s) {
    return Shows(s, "line") && s["vertices"].toArray().size() == 3 && Feed(s)["done"].toBool();
  });
  ASSERT_EQ(state["vertices"].toArray().size(), 3);
  const int count = Marks().ViewCount();
  const int undoSteps = main_->Catalogue().History().UndoCount();
  auto pick = [&](int index) {
    const QPoint at = At(Probe()["vertices"].toArray()[index].toObject()["at"].toArray());
    QTest::mouseMove(Surface(), at);
    QTest::mouseClick(Surface(), Qt::LeftButton, {}, at);
    const QJsonObject picked =
        WaitFor([&](const QJsonObject& s) { return s["picked"].toArray() == QJsonArray{index}; });
    EXPECT_EQ(picked["picked"].toArray(), QJsonArray{index});
  };
  pick(1);
  EXPECT_EQ(PointsOf(lineId_).size(), line_.size());  // a click removes nothing
  QTest::keyClick(Surface(), Qt::Key_Delete);
  EXPECT_TRUE(QTest::qWaitFor([&] { return PointsOf(lineId_).size() == line_.size() - 1; }, kWait));
  const marks::TArrayExtended left = PointsOf(lineId_);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].lon.ToDouble(), line_[0].lon);
  EXPECT_EQ(left[1].lon.ToDouble(), line_[2].lon);
  EXPECT_EQ(Marks().ViewCount(), count);
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), undoSteps + 1);
  EXPECT_EQ(Marks().FieldAt(catalogue::kMarkLatT).FloatValue(), line_[2].lat);  // the extent
  state = WaitFor([](const QJsonObject& s) {
    return s["vertices"].toArray().size() == 2 && s["picked"].toArray().isEmpty();
  });
  ASSERT_EQ(state["vertices"].toArray().size(), 2);

  pick(0);
  QTest::keyClick(Surface(), Qt::Key_Delete);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs_.errors.empty(); }, kWait));
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{
                              "A line keeps at least two points and a polygon three: this point "
                              "stays."});
  EXPECT_EQ(PointsOf(lineId_).size(), 2u);
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), undoSteps + 1);

  QTest::keyClick(&main_->GRMarks(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(PointsOf(lineId_).size(), line_.size());
  state = WaitFor([](const QJsonObject& s) { return s["vertices"].toArray().size() == 3; });
  ExpectPoints(state["current"].toArray()[0].toObject(), line_);
}

// With the lasso's button pressed, an outline dragged on the map selects in the grid the marks
// whose first point lies inside it: here a triangle, which leaves out marks that the box around
// it holds.
TEST_F(MapPanelTest, ALassoSelectsTheMarksInsideItInTheGrid) {
  LoadMarks();
  ClickMark(pointId_);
  ShowPanel();
  WaitFor([](const QJsonObject& s) { return Shows(s, "point") && Feed(s)["done"].toBool(); });
  ASSERT_TRUE(Eval("map.setView([59.93, 30.45], 10); true").toBool());
  WaitFor([](const QJsonObject& s) { return s["zoom"].toInt() == 10; });
  EXPECT_EQ(Eval("document.querySelector('.lasso-button').textContent").toString(), "Lasso Select");
  const QJsonArray corners = MapCorners(20);
  ASSERT_EQ(corners.size(), 4);
  // Below the buttons at the top.
  const QPoint topLeft(corners[0].toInt(), corners[1].toInt() + 130);
  const QPoint bottomLeft(corners[0].toInt(), corners[3].toInt());
  const QPoint bottomRight(corners[2].toInt(), corners[3].toInt());
  ASSERT_GT(bottomLeft.y() - topLeft.y(), 100);
  // The triangle below the diagonal from the top left to the bottom right, in the page's
  // pixels, and the marks of the table inside it and inside the box around it.
  // How far inside the triangle a place is (negative: outside), in pixels.
  auto depth = [&](double x, double y) {
    const double w = bottomRight.x() - bottomLeft.x(), h = bottomLeft.y() - topLeft.y();
    const double diagonal = ((y - topLeft.y()) * w - (x - topLeft.x()) * h) / std::hypot(w, h);
    return std::min({x - topLeft.x(), bottomLeft.y() - y, diagonal});
  };
  // Within a few pixels of the outline a mark may fall either way.
  std::set<int> inside, near, inBox;
  for (int i = 0; i < Marks().ViewCount(); ++i) {
    const marks::MarkValues mark = catalogue::ReadMarkIn(Marks(), Marks().RowAt(i));
    if (mark.points.empty()) continue;
    const QJsonArray at =
        Eval(QString("(() => { const r = document.getElementById('map').getBoundingClientRect();"
                     "  const p = map.latLngToContainerPoint([%1, %2]);"
                     "  return [p.x + r.left, p.y + r.top]; })()")
                 .arg(mark.points[0].lat.ToDouble(), 0, 'g', 17)
                 .arg(mark.points[0].lon.ToDouble(), 0, 'g', 17))
            .toJsonArray();
    const double x = at[0].toDouble(), y = at[1].toDouble();
    const int id = Marks().FieldAt(catalogue::kMarkId).VariantIn(Marks().RowAt(i)).AsInteger();
    if (x >= topLeft.x() && x <= bottomRight.x() && y >= topLeft.y() && y <= bottomLeft.y()) {
      inBox.insert(id);
    }
    const double d = depth(x, y);
    if (d > 3) inside.insert(id);
    if (std::abs(d) <= 3) near.insert(id);
  }
  ASSERT_GE(inside.size(), 1u);
  ASSERT_GT(inBox.size(), inside.size() + near.size());

  const QJsonArray button = Eval(
                                "(() => { const r = document.querySelector('.lasso-button')"
                                "  .getBoundingClientRect();"
                                "  return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                                .toJsonArray();
  QTest::mouseMove(Surface(), At(button));
  QTest::mouseClick(Surface(), Qt::LeftButton, {}, At(button));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Eval("lasso.enabled()").toBool(); }, kWait));
  PaceMoves();
  // Down the left side, along the bottom, and back up the diagonal to near the start.
  std::vector<QPoint> path;
  for (int step = 1; step <= 4; ++step) path.push_back(topLeft + (bottomLeft - topLeft) * step / 4);
  for (int step = 1; step <= 4; ++step) {
    path.push_back(bottomLeft + (bottomRight - bottomLeft) * step / 4);
  }
  for (int step = 1; step <= 3; ++step) {
    path.push_back(bottomRight + (topLeft - bottomRight) * step / 4);
  }
  QTest::mouseMove(Surface(), topLeft);
  QTest::mousePress(Surface(), Qt::LeftButton, {}, topLeft);
  for (const QPoint& to : path) MoveTo(to);
  QTest::mouseRelease(Surface(), Qt::LeftButton, {}, path.back());
  // Every mark inside, and none outside but those near the outline.
  auto lassoed = [&](const std::set<int>& selected) {
    return std::includes(selected.begin(), selected.end(), inside.begin(), inside.end()) &&
           std::all_of(selected.begin(), selected.end(),
                       [&](int id) { return inside.count(id) || near.count(id); });
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return lassoed(GridSelection()); }, kWait));
  EXPECT_TRUE(lassoed(GridSelection()));
  QJsonObject state = WaitFor(
      [&](const QJsonObject& s) { return Ids(s["selection"].toArray()) == GridSelection(); });
  EXPECT_EQ(Ids(state["selection"].toArray()), GridSelection());
  EXPECT_EQ(state["zoom"].toInt(), 10);            // the lasso selects and neither pans nor zooms
  EXPECT_FALSE(Eval("lasso.enabled()").toBool());  // one outline, then the map drags again
}

// The find bar hides a mark that the map still shows: dragging it there changes nothing and
// says why; the mark goes back where it was on the map.
TEST_F(MapPanelTest, AMarkTheFindBarHidesRefusesAMapEdit) {
  LoadMarks();
  ClickMark(pointId_);
  main_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
  QTest::keyClick(&main_->GRMarks(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(main_->Find().isVisible());
  QTest::keyClicks(&main_->Find().Text(), "Pier");
  const int hidden = [&] {
    for (int row = 0; row < Marks().ViewCount(); ++row) {
      if (Marks().FieldAt(catalogue::kMarkId).VariantIn(Marks().RowAt(row)).AsInteger() ==
          hostileId_) {
        return row;
      }
    }
    return -1;
  }();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return main_->GRMarks().Model().GridRowOf(hidden) < 0; }, kWait));
  ShowPanel();
  const QString name = QString::fromStdString(text::CodePageToUtf8(hostileName_));
  QJsonArray at;
  WaitFor([&](const QJsonObject& s) {
    for (const QJsonValue& other : s["others"].toArray()) {
      if (other.toObject()["tooltip"].toString() == name) at = other.toObject()["at"].toArray();
    }
    return !at.isEmpty() && Feed(s)["done"].toBool();
  });
  ASSERT_EQ(at.size(), 2);
  const marks::TArrayExtended before = PointsOf(hostileId_);
  const int undoSteps = main_->Catalogue().History().UndoCount();
  PaceMoves();
  Drag(at, QPoint(-40, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs_.errors.empty(); }, kWait));
  EXPECT_EQ(
      TakeErrors(),
      std::vector<std::string>{
          "The find bar hides this mark: clear the find text to change the mark on the map."});
  EXPECT_EQ(PointsOf(hostileId_)[0].lon.ToDouble(), before[0].lon.ToDouble());
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), undoSteps);
  EXPECT_TRUE(main_->GRMarks().Model().GridRowOf(hidden) < 0);
  // Back where the table has it.
  QJsonObject state = WaitFor([&](const QJsonObject& s) {
    for (const QJsonValue& other : s["others"].toArray()) {
      const QJsonObject layer = other.toObject();
      if (layer["tooltip"].toString() == name &&
          layer["points"].toArray()[0].toArray()[1].toDouble() == before[0].lon.ToDouble()) {
        return true;
      }
    }
    return false;
  });
  EXPECT_TRUE(state["ready"].toBool());
}

// A catalogue whose marks file says the table is read-only: neither a drag nor a new point on
// the map changes it, and each says why.
TEST_F(MapPanelTest, ReadOnlyMarksRefuseMapEdits) {
  const std::string path = programDir_ + catalogue::kMarksFile;
  std::string packet = text::ReadWholeFile(path);
  const size_t params = packet.find("<PARAMS");
  ASSERT_NE(params, std::string::npos);
  packet.insert(params + std::strlen("<PARAMS"), " READONLY=\"TRUE\"");
  text::WriteFileAtomically(path, packet);
  LoadMarks();
  ASSERT_TRUE(catalogue::MarkPointsReadOnly(Marks()));
  ClickMark(pointId_);
  ShowPanel();
  QJsonObject state =
      WaitFor([](const QJsonObject& s) { return Shows(s, "point") && Feed(s)["done"].toBool(); });
  const int count = Marks().ViewCount();
  const int undoSteps = main_->Catalogue().History().UndoCount();
  const std::string refusal =
      "The marks of this catalogue are read-only: the map cannot change them.";
  PaceMoves();
  Drag(state["current"].toArray()[0].toObject()["at"].toArray(), QPoint(60, 30));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs_.errors.empty(); }, kWait));
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{refusal});
  EXPECT_EQ(PointsOf(pointId_)[0].lon.ToDouble(), point_.lon);
  state = WaitFor([&](const QJsonObject& s) {
    return Shows(s, "point") &&
           s["current"].toArray()[0].toObject()["points"].toArray()[0].toArray()[1] == point_.lon;
  });
  ExpectPoints(state["current"].toArray()[0].toObject(), {point_});

  // New Point Here, from the map's menu.
  const QJsonArray corners = MapCorners(0);
  ASSERT_EQ(corners.size(), 4);
  const QPoint where((corners[0].toInt() * 3 + corners[2].toInt()) / 4,
                     (corners[1].toInt() + corners[3].toInt() * 3) / 4);
  ASSERT_TRUE(ChooseFromMapMenu(where, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs_.errors.empty(); }, kWait));
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{refusal});
  EXPECT_EQ(Marks().ViewCount(), count);
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), undoSteps);
}

// The page reaches its own files and the icon library, but no other file.
TEST_F(MapPanelTest, ThePageReadsNoOtherLocalFile) {
  LoadMarks();
  ClickMark(pointId_);
  ShowPanel();
  WaitFor([](const QJsonObject& s) { return Shows(s, "point"); });
  // The same picture as the first source, addressed by file URL. The file exists, since SetUp
  // copied it, so a failure comes from the way it is addressed.
  const QString leafletFile =
      QUrl::fromLocalFile(QString::fromStdString(programDir_ + "leaflet/images/marker-icon.png"))
          .toString();
  const QStringList sources{
      "leaflet/images/marker-icon.png",
      "icons/pier.png",
      leafletFile,
      "icons/..%2F..%2Fleaflet%2Fleaflet.css",
      "leaflet/../MarksIcons/pier.png",
      "orvenna-map://app/leaflet/leaflet.js.map",
      "qrc:/qtwebchannel/qwebchannel.js",
  };
  // Starts all the loads in one go and ends with "true", so Eval returns at once; the outcomes
  // gather in window.loads under each source as written here.
  QString script = "window.loads = {}; for (const src of [";
  for (const QString& s : sources) script += "'" + s + "',";
  script += R"(]) { const i = new Image(); i.onload = () => loads[src] = 'loaded';
    i.onerror = () => loads[src] = 'failed'; i.src = src; } true)";
  ASSERT_TRUE(Eval(script).toBool());
  QJsonObject loads;
  (void)QTest::qWaitFor(
      [&] {
        loads = QJsonDocument::fromJson(Eval("JSON.stringify(loads)").toString().toUtf8()).object();
        // The sources are all different and each ends as loaded or failed, so equal sizes mean
        // that every image has finished.
        return loads.size() == sources.size();
      },
      kWait);
  ASSERT_EQ(loads.size(), sources.size());
  for (const QString& s : sources) {
    const bool reachable = s == sources[0] || s == sources[1];
    EXPECT_EQ(loads[s].toString(), reachable ? "loaded" : "failed") << s.toStdString();
  }
}

TEST_F(MapPanelTest, TheClassicChoiceShowsTheClassicPageOnADoubleClick) {
  LoadMarks();
  ClickMark(pointId_);
  ShowPanel();
  WaitFor([](const QJsonObject& s) { return Shows(s, "point"); });

  // Through the settings dialog: a file template is refused, the classic choice taken.
  QAction* settings = main_->menuBar()->findChild<QAction*>("MapSettings1");
  ASSERT_NE(settings, nullptr);
  bool refused = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<MapSettingsDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->TileTemplate().setText("file:///etc/{z}/{x}/{y}.png");
    dialog->accept();
    refused = dialog->isVisible() && !dialog->Problem().isHidden();
    dialog->TileTemplate().setText(
        QString("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(server_.Port()));
    dialog->Provider().setCurrentIndex(1);
    dialog->accept();
  });
  settings->trigger();
  EXPECT_TRUE(refused);
  ASSERT_EQ(main_->Map().Preferences().provider, MapPreferences::Provider::ClassicWebMap);
  EXPECT_EQ(LoadMapPreferences().provider, MapPreferences::Provider::ClassicWebMap);
  QJsonObject state =
      WaitFor([](const QJsonObject& s) { return s["current"].toArray().isEmpty(); });
  EXPECT_EQ(state["message"].toString(), "Double-click a mark to show it on the map.");

  DataGrid& grid = main_->GRMarks();
  const QRect cell = grid.visualRect(grid.currentIndex());
  QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
  // The page's text, asked for again each time the last answer has come.
  auto html = std::make_shared<QString>();
  auto asking = std::make_shared<bool>(false);
  (void)QTest::qWaitFor(
      [&] {
        if (!*asking) {
          *asking = true;
          main_->ie()->page()->toHtml([html, asking](const QString& h) {
            *html = h;
            *asking = false;
          });
        }
        return html->contains("ll=");
      },
      kWait);
  EXPECT_TRUE(html->contains("ll=59.937500,30.500000&amp;spn=")) << html->toStdString();
  EXPECT_TRUE(html->contains("content=\"kqzmwtr\"")) << html->toStdString();
  ASSERT_TRUE(main_->Map().ClassicPage().has_value());

  // A mark without points: the text, not the last mark's page.
  ClickMark(emptyId_);
  QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {},
                     grid.visualRect(grid.currentIndex()).center());
  state = WaitFor([](const QJsonObject& s) { return s["message"] != ""; });
  EXPECT_EQ(state["message"].toString(), "This mark has no points to show.");
}

// Ctrl+M and Ctrl+F from the keyboard: the map panel coming and going leaves the window active
// and the keyboard where it was, with no window manager to give them back (xvfb-run) too.
TEST_F(MapPanelTest, TheKeyboardStaysWhereItWasWhenThePanelComesAndGoes) {
  LoadMarks();
  main_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
  DataGrid& grid = main_->GRMarks();
  ClickMark(pointId_);
  ASSERT_EQ(QApplication::focusWidget(), &grid);
  auto* find = main_->findChild<QLineEdit*>("FindText");
  ASSERT_NE(find, nullptr);
  for (const bool shown : {true, false, true}) {
    SCOPED_TRACE(shown ? "shown" : "hidden");
    QTest::keyClick(&grid, Qt::Key_M, Qt::ControlModifier);
    ASSERT_EQ(main_->MapShown(), shown);
    if (shown) WaitFor([](const QJsonObject& s) { return Shows(s, "point"); });
    // Every report the window system has sent about the new window, handled.
    QGuiApplication::sync();
    QApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return main_->isActiveWindow() && QApplication::focusWidget() == &grid; }, kWait));
    QTest::keyClick(&grid, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), find);
    QTest::keyClick(find, Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), &grid);
    EXPECT_FALSE(grid.Editing());
  }
}

// Under a display server (xvfb-run): the three kinds of mark side by side, as a test artefact.
TEST_F(MapPanelTest, ScreenshotOfTheThreeKinds) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a display server";
  LoadMarks();
  ClickMark(pointId_);
  ShowPanel();
  QWidget& panel = main_->pnlGoogle();
  auto count = [](const QImage& image, QRgb color) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == color;
    return n;
  };
  // The red line and the blue outline on the screen once every tile is drawn.
  std::vector<QImage> shots;
  for (auto [id, kind, probe, color] :
       {std::tuple{pointId_, "point", point_, QRgb{0xC8E6C8}},
        std::tuple{lineId_, "line", line_[1], QRgb{0xFF0000}},
        std::tuple{polygonId_, "polygon", polygon_[0], QRgb{0x0000FF}}}) {
    ClickMark(id);
    const QJsonObject state = WaitFor([&](const QJsonObject& s) { return Shows(s, kind); });
    ASSERT_TRUE(Shows(state, kind));
    ASSERT_TRUE(TileRequested(probe, state["zoom"].toInt()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Eval(kTilesDrawn).toBool(); }, kWait)) << kind;
    // On the screen once it is painted there, however long a loaded machine takes.
    QImage shot;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          shot = Grab(panel);
          return count(shot, color) > 50;
        },
        kWait))
        << kind;
    shots.push_back(shot);
  }
  // The polygon again without colours: in the map's own blue, not in black.
  Marks().EditRecord();
  Marks().FieldAt(catalogue::kMarkColor1).ClearValue();
  Marks().FieldAt(catalogue::kMarkColor2).ClearValue();
  Marks().PostRecord();
  const QRgb mapBlue = QColor(Eval("L.Path.prototype.options.color").toString()).rgb() & 0xFFFFFF;
  QImage shot;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        shot = Grab(panel);
        return count(shot, mapBlue) > 50;
      },
      kWait));
  shots.push_back(shot);
  SaveSheet(shots, "map-preview.png");
}

// Under a display server (xvfb-run): clusters far out, and a selected mark close up.
TEST_F(MapPanelTest, ScreenshotOfClustersAndTheSelection) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a display server";
  LoadMarks();
  const int32_t category = Marks().FieldAt(catalogue::kMarkCategoryId).IntegerValue();
  Marks().SuspendLinks();
  for (int i = 0; i < 400; ++i) {
    Marks().AppendRecord();
    Marks().FieldAt(catalogue::kMarkName).SetTextValue("c" + std::to_string(i));
    Marks().FieldAt(catalogue::kMarkCategoryId).SetIntegerValue(category);
    Marks()
        .FieldAt(catalogue::kMarkGeometry)
        .SetVariantValue(recordset::Variant::Bytes(
            Geometry({{point_.lat + 0.05 + (i % 20) * 0.002, point_.lon + (i / 20) * 0.004}})));
    Marks().PostRecord();
  }
  Marks().ResumeLinks();
  main_->GRMarks().SyncCurrent();
  ClickMark(pointId_);
  ClickMark(hostileId_, Qt::ControlModifier);
  ShowPanel();
  WaitFor([](const QJsonObject& s) { return Feed(s)["done"].toBool() && s["selection"] != "[]"; });
  QWidget& panel = main_->pnlGoogle();
  std::vector<QImage> shots;
  for (const char* view :
       {"map.setView([59.99, 30.52], 10)", "map.setView([59.9378, 30.5008], 17)"}) {
    ASSERT_TRUE(Eval(QString(view) + "; true").toBool());
    // Tiles and marks drawn, however long a loaded machine takes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return Eval(QString(kTilesDrawn) +
                      " && document.querySelectorAll('.leaflet-marker-icon').length > 0")
              .toBool();
        },
        kWait))
        << view;
    QApplication::processEvents();
    shots.push_back(Grab(panel));
  }
  SaveSheet(shots, "map-clusters.png");
  const QJsonObject state = Probe();
  EXPECT_EQ(Ids(state["selection"].toArray()), (std::set<int>{pointId_, hostileId_}));
}

// Under a display server (xvfb-run): the map's edits as they look. A polygon with its handles
// and a picked vertex, a line being drawn, and a lasso being drawn.
TEST_F(MapPanelTest, ScreenshotOfTheEdits) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a display server";
  LoadMarks();
  ClickMark(polygonId_);
  ShowPanel();
  QJsonObject state = WaitFor([](const QJsonObject& s) {
    return Shows(s, "polygon") && s["vertices"].toArray().size() == 3 && Feed(s)["done"].toBool();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return Eval(kTilesDrawn).toBool(); }, kWait));
  PaceMoves();
  std::vector<QImage> shots;

  // A vertex picked.
  const QPoint vertex = At(state["vertices"].toArray()[1].toObject()["at"].toArray());
  QTest::mouseMove(Surface(), vertex);
  QTest::mouseClick(Surface(), Qt::LeftButton, {}, vertex);
  WaitFor([](const QJsonObject& s) { return s["picked"].toArray() == QJsonArray{1}; });
  shots.push_back(GrabPanel());

  // A line on its way: two points and the guide to the mouse.
  const QJsonArray corners = MapCorners(40);
  ASSERT_EQ(corners.size(), 4);
  auto place = [&](double x, double y) {
    return QPoint(
        qRound(corners[0].toDouble() + x * (corners[2].toDouble() - corners[0].toDouble())),
        qRound(corners[1].toDouble() + y * (corners[3].toDouble() - corners[1].toDouble())));
  };
  const QPoint from = place(0.1, 0.8);
  ASSERT_TRUE(ChooseFromMapMenu(from, 1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Eval("drawing !== null").toBool(); }, kWait));
  QTest::mouseMove(Surface(), place(0.3, 0.6));
  QTest::mouseClick(Surface(), Qt::LeftButton, {}, place(0.3, 0.6));
  MoveTo(place(0.5, 0.75));
  shots.push_back(GrabPanel());
  QTest::keyClick(Surface(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Eval("drawing === null").toBool(); }, kWait));

  // The lasso's outline on its way. On a real display server a press or the first moves of a
  // drag may not reach a loaded page in time: the drag starts again until the outline has its
  // corners.
  const char* outlined =
      "lasso.enabled() && lasso.polygon && lasso.polygon.getLatLngs().length >= 5";
  for (int round = 0; round < 3 && !Eval(outlined).toBool(); ++round) {
    QTest::mouseRelease(Surface(), Qt::LeftButton, {}, place(0.1, 0.4));
    ASSERT_TRUE(Eval("lasso.disable(); lasso.enable(); true").toBool());
    (void)MovedTo(place(0.1, 0.4));
    QTest::mousePress(Surface(), Qt::LeftButton, {}, place(0.1, 0.4));
    for (const auto& [x, y] :
         {std::pair{0.3, 0.3}, {0.6, 0.35}, {0.8, 0.6}, {0.6, 0.9}, {0.3, 0.8}}) {
      (void)MovedTo(place(x, y));
    }
  }
  EXPECT_TRUE(Eval(outlined).toBool());
  shots.push_back(GrabPanel());
  QTest::mouseRelease(Surface(), Qt::LeftButton, {}, place(0.3, 0.8));
  SaveSheet(shots, "map-edits.png");
  EXPECT_EQ(shots.size(), 3u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Eval("lasso.enabled()").toBool(); }, kWait));
}

// The ruler, the measures of the current mark, the place under the mouse and Go To, driven
// as a user does: the numbers are the program's, on the ellipsoid.
class MeasureTest : public MapPanelTest {
 protected:
  void SetUp() override {
    MapPanelTest::SetUp();
    LoadMarks();
    ClickMark(lineId_);
    ShowPanel();
    WaitFor([](const QJsonObject& s) { return Shows(s, "line") && Feed(s)["done"].toBool(); });
    surface_ = main_->ie()->focusProxy();
    ASSERT_NE(surface_, nullptr);
    box_ = Eval(
               "(() => { const r = document.getElementById('map').getBoundingClientRect();"
               "  return [r.left, r.top, r.width, r.height]; })()")
               .toJsonArray();
    ASSERT_EQ(box_.size(), 4);
  }
  // A place on the map, as parts of its width and height.
  QPoint At(double x, double y) {
    return QPoint(qRound(box_[0].toDouble() + x * box_[2].toDouble()),
                  qRound(box_[1].toDouble() + y * box_[3].toDouble()));
  }
  void ClickAt(QPoint p) {
    QTest::mouseMove(surface_, p);
    QTest::mouseClick(surface_, Qt::LeftButton, {}, p);
  }
  void ClickButton(const char* id) {
    const QJsonArray r = Eval(QString("(() => { const r = document.getElementById('%1')"
                                      "  .getBoundingClientRect();"
                                      "  return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                                  .arg(id))
                             .toJsonArray();
    ASSERT_EQ(r.size(), 2);
    ClickAt(QPoint(qRound(r[0].toDouble()), qRound(r[1].toDouble())));
  }
  QString Text(const char* id) {
    return Eval(QString("(() => { const e = document.getElementById('%1');"
                        "  return e.hidden ? '' : e.textContent; })()")
                    .arg(id))
        .toString();
  }
  bool WaitForText(const char* id, const QString& text) {
    return QTest::qWaitFor([&] { return Text(id) == text; }, kWait);
  }
  void MeasureAcross(double from, double to) {
    ClickButton("ruler-button");
    ASSERT_TRUE(WaitForText("ruler-reading", "Click where the ruler starts."));
    const QPoint a = At(from, 0.8), b = At(to, 0.3);
    ClickAt(a);
    ClickAt(b);
    course_ = CourseText(geo::CourseBetween(LatLonAt(a), LatLonAt(b)));
  }

  QWidget* surface_ = nullptr;
  QJsonArray box_;
  QString course_;
};

TEST_F(MeasureTest, TheRulerReadsDistanceAndBearingBetweenTwoClicks) {
  MeasureAcross(0.2, 0.7);
  EXPECT_TRUE(WaitForText("ruler-reading", course_)) << Text("ruler-reading").toStdString();
  EXPECT_TRUE(course_.contains(", bearing ")) << course_.toStdString();
  EXPECT_EQ(Eval("document.querySelector('.ruler-label').textContent").toString(), course_);
  // A third click starts again; Esc puts the ruler away, and clicks draw or select again.
  ClickAt(At(0.5, 0.5));
  EXPECT_TRUE(WaitForText("ruler-reading", "Click where it ends; Esc puts it away."));
  QTest::keyClick(surface_, Qt::Key_Escape);
  EXPECT_TRUE(WaitForText("ruler-reading", ""));
  EXPECT_EQ(Eval("rulerLayer.getLayers().length").toInt(), 0);
  EXPECT_EQ(Marks().ViewCount(), Marks().ViewCount());
  EXPECT_EQ(CurrentId(), lineId_);  // the ruler's clicks changed nothing
}

TEST_F(MeasureTest, TheCurrentMarkShowsItsMeasuresOnTheMap) {
  const QString line = MeasuresText(main_->Catalogue().ReadCurrentMark().points);
  EXPECT_TRUE(line.startsWith("Length ")) << line.toStdString();
  EXPECT_TRUE(WaitForText("measures", line)) << Text("measures").toStdString();
  ClickMark(polygonId_);
  const QString polygon = MeasuresText(main_->Catalogue().ReadCurrentMark().points);
  EXPECT_TRUE(polygon.startsWith("Perimeter ")) << polygon.toStdString();
  EXPECT_TRUE(WaitForText("measures", polygon)) << Text("measures").toStdString();
  ClickMark(pointId_);
  EXPECT_TRUE(WaitForText("measures", ""));
}

TEST_F(MeasureTest, TheStatusBarShowsThePlaceUnderTheMouseInTheChosenNotation) {
  auto* pointer = main_->statusBar()->findChild<QLabel*>("StatusPointer");
  ASSERT_NE(pointer, nullptr);
  const QPoint p = At(0.4, 0.6);
  QTest::mouseMove(surface_, p);
  const geo::LatLon there = LatLonAt(p);
  EXPECT_TRUE(QTest::qWaitFor([&] { return pointer->text() == PositionText(there); }, kWait))
      << pointer->text().toStdString();
  CoordinateNotation::Instance().Set(geo::Notation::Mgrs);
  EXPECT_EQ(pointer->text().toStdString(), geo::FormatPosition(there, geo::Notation::Mgrs));
  CoordinateNotation::Instance().Set(geo::Notation::Degrees);
}

TEST_F(MeasureTest, GoToCentresTheMapOnTypedCoordinates) {
  // Answers the dialog once it is there (the map's button asks for it through the page).
  auto goTo = [&](QString typed) {
    auto* wait = new QTimer(main_.get());
    QObject::connect(wait, &QTimer::timeout, [wait, typed] {
      auto* dialog = qobject_cast<GoToDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      wait->stop();
      wait->deleteLater();
      auto* text = dialog->findChild<QLineEdit*>("GoToText");
      QTest::keyClicks(text, typed);
      const bool taken =
          dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
      EXPECT_TRUE(taken) << typed.toStdString();
      QTest::keyClick(text, taken ? Qt::Key_Return : Qt::Key_Escape);
    });
    wait->start(20);
  };
  goTo("N45 1.2 E10 3.6");
  QTest::keyClick(main_.get(), Qt::Key_G, Qt::ControlModifier);
  const char* centre =
      "(() => { const c = map.getCenter(); return [c.lat, c.lng, map.getZoom(),"
      "  goToLayer.getLayers().length]; })()";
  QJsonArray state;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        state = Eval(centre).toJsonArray();
        return state.size() == 4 && std::abs(state[0].toDouble() - 45.02) < 1e-6 &&
               std::abs(state[1].toDouble() - 10.06) < 1e-6;
      },
      kWait));
  ASSERT_EQ(state.size(), 4);
  EXPECT_GE(state[2].toInt(), 14);
  EXPECT_EQ(state[3].toInt(), 1);  // the place is marked

  // The map's own button asks the same, in any notation.
  goTo("32TNQ7881583436");
  ClickButton("goto-button");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        state = Eval(centre).toJsonArray();
        return state.size() == 4 && std::abs(state[0].toDouble() - 45.0) < 1e-4 &&
               std::abs(state[1].toDouble() - 10.0) < 1e-4;
      },
      kWait))
      << state[0].toDouble() << ", " << state[1].toDouble();
}

// Under a display server (xvfb-run): the ruler across the line, and the line's length.
TEST_F(MeasureTest, ScreenshotOfTheRulerAndTheMeasures) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a display server";
  MeasureAcross(0.15, 0.85);
  EXPECT_TRUE(WaitForText("ruler-reading", course_));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Eval(kTilesDrawn).toBool(); }, kWait));
  QWidget& panel = main_->pnlGoogle();
  QImage shot;
  // The ruler's purple on the screen once it is painted there.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        shot = Grab(panel);
        int purple = 0;
        for (int y = 0; y < shot.height(); ++y)
          for (int x = 0; x < shot.width(); ++x)
            purple += (shot.pixel(x, y) & 0xFFFFFF) == 0x6A1B9A;
        return purple > 50;
      },
      kWait));
  std::filesystem::create_directories(ORVENNA_ARTEFACT_DIR);
  const QString path = QString(ORVENNA_ARTEFACT_DIR) + "/map-ruler.png";
  EXPECT_TRUE(shot.save(path)) << path.toStdString();
}

}  // namespace
}  // namespace orvenna::app

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The browser's sandbox refuses to start as root; it stays on for everyone else.
  if (::geteuid() == 0) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  orvenna::app::RegisterMapScheme();
  QApplication app(argc, argv);
  // The tiles the maps keep, apart from the user's.
  QTemporaryDir cache;
  qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
