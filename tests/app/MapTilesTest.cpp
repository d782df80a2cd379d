// The map's tiles in the real browser engine: the cache on disk against a tile server on the
// loopback, and MBTiles files.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>

#include "EditorFixture.h"
#include "MapTests.h"
#include "orvenna/app/DataGrid.h"
#include "orvenna/app/Dialogs.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/app/MapPanel.h"
#include "orvenna/app/MapTiles.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/testsupport/MbTiles.h"

namespace orvenna::app {
namespace {

constexpr int kWait = 30000;  // ms; the browser's first start is slow on a loaded machine

struct Tile {
  int z;
  int x, y;
  QString Path() const { return QString("/%1/%2/%3.png").arg(z).arg(x).arg(y); }
};

// The tile of the web map grid that holds a position.
Tile TileOf(double lat, double lon, int z) {
  const double n = std::pow(2.0, z);
  const double phi = lat * std::numbers::pi / 180;
  return {z, static_cast<int>((lon + 180) / 360 * n),
          static_cast<int>((1 - std::asinh(std::tan(phi)) / std::numbers::pi) / 2 * n)};
}

int CountColor(const QImage& image, QRgb color) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == color;
  return n;
}

class MapTilesTest : public EditorTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    QSettings().clear();
    TileCache::Shared().Clear();
    EditorTest::SetUp();
    std::filesystem::copy(ORVENNA_LEAFLET_OUT, programDir_ + "leaflet",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(ORVENNA_MAP_OUT, programDir_ + "map",
                          std::filesystem::copy_options::recursive);
    MapPreferences preferences = main_->Map().Preferences();
    preferences.tileTemplate = TileTemplate();
    main_->Map().SetPreferences(preferences);
    main_->show();
  }
  void TearDown() override { EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front(); }

  QString TileTemplate() const {
    return QString("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(server_.Port());
  }

  // The sample's first mark becomes a point where the tests look, current on the map.
  void ShowPointOnMap() {
    main_->Load1Click();
    ASSERT_GT(Marks().ViewCount(), 0);
    marks::TMarkPoint point{};
    point.lat = text::Extended80::FromDouble(kLat);
    point.lon = text::Extended80::FromDouble(kLon);
    Marks().MoveFirst();
    Marks().EditRecord();
    Marks()
        .FieldAt(catalogue::kMarkGeometry)
        .SetVariantValue(recordset::Variant::Bytes(
            std::string(reinterpret_cast<const char*>(&point), sizeof point)));
    Marks().PostRecord();
    main_->GRMarks().SyncCurrent();
    QAction* show = main_->menuBar()->findChild<QAction*>("Show1");
    ASSERT_NE(show, nullptr);
    show->trigger();
    ASSERT_NE(main_->ie(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return Eval("typeof tiles === 'object' && tiles !== null && map.getZoom()").toInt() > 0;
        },
        kWait));
    zoom_ = Eval("map.getZoom()").toInt();
  }

  QVariant Eval(const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    main_->ie()->page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, kWait);
    return result->value_or(QVariant());
  }
  // Has the page load one tile of its tile layer, as the layer names it, at an address of its
  // own so that the browser cannot answer from memory: "loaded" or "failed".
  QString LoadTile(const Tile& tile) {
    const QString tag = QString::number(++loads_);
    Eval(QString("window.loads = window.loads || {}; { const i = new Image();"
                 " i.onload = () => loads[%4] = i.naturalWidth === 256 ? 'loaded' : 'odd';"
                 " i.onerror = () => loads[%4] = 'failed';"
                 " i.src = L.Util.template(tiles._url, {z: %1, x: %2, y: %3}) + '?' + %4; } true")
             .arg(tile.z)
             .arg(tile.x)
             .arg(tile.y)
             .arg(tag));
    QString result;
    (void)QTest::qWaitFor(
        [&] {
          result = Eval(QString("(window.loads || {})[%1] || ''").arg(tag)).toString();
          return !result.isEmpty();
        },
        kWait);
    return result;
  }
  Tile Near(int dx, int dy) const {
    const Tile centre = TileOf(kLat, kLon, zoom_);
    return {zoom_, centre.x + dx, centre.y + dy};
  }
  // Map Settings as the user fills them in.
  void InSettings(const std::function<void(MapSettingsDialog&)>& fill) {
    QAction* settings = main_->menuBar()->findChild<QAction*>("MapSettings1");
    ASSERT_NE(settings, nullptr);
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<MapSettingsDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      seen = true;
      fill(*dialog);
      if (dialog->isVisible()) dialog->reject();
    });
    settings->trigger();
    ASSERT_TRUE(seen);
  }
  static void Type(QLineEdit& edit, const QString& text) {
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClicks(&edit, text);
  }
  void UseMbTiles(const QString& path) {
    InSettings([&](MapSettingsDialog& dialog) {
      dialog.TileSource().setCurrentIndex(1);
      Type(dialog.MbTilesFile(), path);
      dialog.accept();
    });
  }
  // The map panel on the screen, once `ready` holds of it.
  QImage Screenshot(const std::function<bool(const QImage&)>& ready) {
    QWidget& panel = main_->pnlGoogle();
    QImage shot;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          shot = Grab(panel);
          return ready(shot);
        },
        kWait));
    return shot;
  }
  void SaveArtefact(const QImage& image, const char* name) {
    std::filesystem::create_directories(ORVENNA_ARTEFACT_DIR);
    const QString path = QString(ORVENNA_ARTEFACT_DIR) + "/" + name;
    EXPECT_TRUE(image.save(path)) << path.toStdString();
  }
  // An MBTiles file of one colour around the point, each tile outlined and named by its
  // z/x/y on the web grid; the file counts rows from the south, as the format keeps them.
  QString WriteAreaFile(const char* name, QColor color, int maxZoom) {
    std::map<testsupport::TmsTile, std::string> tiles;
    for (int z = maxZoom - 1; z <= maxZoom; ++z) {
      const Tile centre = TileOf(kLat, kLon, z);
      for (int dx = -3; dx <= 3; ++dx) {
        for (int dy = -3; dy <= 3; ++dy) {
          const Tile at{z, centre.x + dx, centre.y + dy};
          QImage image(256, 256, QImage::Format_RGB32);
          image.fill(color);
          QPainter painter(&image);
          painter.setPen(Qt::white);
          painter.drawRect(0, 0, 255, 255);
          painter.drawText(8, 20, at.Path());
          painter.end();
          tiles[{z, at.x, (1 << z) - 1 - at.y}] = Png(image).toStdString();
        }
      }
    }
    const QString path = dir_.filePath(name);
    testsupport::WriteMbTiles(path.toStdString(), tiles,
                              {{"name", "Area"},
                               {"format", "png"},
                               {"maxzoom", std::to_string(maxZoom)},
                               {"attribution", "<b>Area</b> survey"}});
    return path;
  }

  static constexpr double kLat = 59.9375, kLon = 30.5;
  TileServer server_;
  int zoom_ = 0;
  int loads_ = 0;
};

// Every request names the program; with the server gone, the tiles seen before still come,
// stale as they are, and only those.
TEST_F(MapTilesTest, TheCacheServesTilesWithTheServerStopped) {
  ShowPointOnMap();
  const Tile seen = TileOf(kLat, kLon, zoom_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Eval(kTilesDrawn).toBool(); }, kWait));
  ASSERT_GT(server_.RequestsFor(seen.Path()), 0u);
  for (const TileServer::Request& r : server_.Requests()) {
    EXPECT_TRUE(r.head.contains("\r\nuser-agent: orvennamarkseditor")) << r.head.toStdString();
  }
  server_.Stop();
  EXPECT_EQ(LoadTile(seen), "loaded");
  EXPECT_EQ(LoadTile(Near(0, 20)), "failed");
  EXPECT_EQ(Eval("document.getElementById('tiles').hidden").toBool(), true);
}

// The tiles come through the program: the page itself reaches no web address, the tile
// server's included.
TEST_F(MapTilesTest, TheTileMapReachesNoWebAddressItself) {
  ShowPointOnMap();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Eval(kTilesDrawn).toBool(); }, kWait));
  const QString direct = QString("http://127.0.0.1:%1/direct.png").arg(server_.Port());
  EXPECT_TRUE(Eval("window.direct = ''; { const i = new Image();"
                   " i.onload = () => direct = 'loaded'; i.onerror = () => direct = 'failed';"
                   " i.src = '" +
                   direct + "'; } true")
                  .toBool());
  EXPECT_TRUE(QTest::qWaitFor([&] { return Eval("direct").toString() == "failed"; }, kWait));
  EXPECT_EQ(server_.RequestsFor("/direct.png"), 0u);
  EXPECT_TRUE(Eval("fetch('" + direct +
                   "').then(() => window.fetched = 'yes',"
                   " () => window.fetched = 'no'); true")
                  .toBool());
  EXPECT_TRUE(QTest::qWaitFor([&] { return Eval("window.fetched").toString() == "no"; }, kWait));
  EXPECT_EQ(server_.RequestsFor("/direct.png"), 0u);
}

// Fresh tiles are not asked for again; stale ones are revalidated with their ETag or date,
// and a 304 serves the kept tile; a tile that may not be stored is asked for plainly.
TEST_F(MapTilesTest, RevalidationHonoursTheHeaders) {
  ShowPointOnMap();
  struct Case {
    QByteArray headers;
    bool askedAgain;
    QByteArray condition;  // what the second request carries
  };
  const Case cases[] = {
      {"Cache-Control: max-age=3600\r\nETag: \"v1\"\r\n", false, ""},
      {"Cache-Control: no-cache\r\nETag: \"v1\"\r\n", true, "\r\nif-none-match: \"v1\""},
      {"Cache-Control: max-age=0\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n", true,
       "\r\nif-modified-since: tue, 01 dec 2026 10:00:00 gmt"},
      {"Cache-Control: no-store\r\nETag: \"v1\"\r\n", true, ""},
  };
  int dx = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers.toStdString());
    server_.SetHeaders(c.headers);
    const Tile tile = Near(dx++, 0);
    EXPECT_EQ(LoadTile(tile), "loaded");
    ASSERT_EQ(server_.RequestsFor(tile.Path()), 1u);
    EXPECT_EQ(LoadTile(tile), "loaded");
    ASSERT_EQ(server_.RequestsFor(tile.Path()), c.askedAgain ? 2u : 1u);
    if (!c.askedAgain) continue;
    const QByteArray second =
        std::find_if(server_.Requests().rbegin(), server_.Requests().rend(), [&](const auto& r) {
          return r.path == tile.Path();
        })->head;
    if (c.condition.isEmpty()) {
      EXPECT_FALSE(second.contains("\r\nif-")) << second.toStdString();
    } else {
      EXPECT_TRUE(second.contains(c.condition)) << second.toStdString();
    }
  }
}

qint64 FolderSize(const QString& folder) {
  qint64 size = 0;
  QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) size += files.nextFileInfo().size();
  return size;
}

// Tiles of noise, ten times what the limit holds: the cache keeps to the limit and still
// serves the latest without asking.
TEST_F(MapTilesTest, TheCacheKeepsToItsSizeLimit) {
  InSettings([](MapSettingsDialog& dialog) {
    dialog.TileCacheSize().setValue(1);
    dialog.accept();
  });
  EXPECT_EQ(LoadMapPreferences().tileCacheMegabytes, 1);
  EXPECT_EQ(TileCache::Shared().Limit(), qint64{1} << 20);
  ShowPointOnMap();
  QImage noise(256, 256, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, random.generate());
  const QByteArray tile = Png(noise);
  ASSERT_GT(tile.size(), 150000);
  server_.SetTile(tile);
  server_.SetHeaders("Cache-Control: max-age=3600\r\n");
  const int count = 10 * (1 << 20) / static_cast<int>(tile.size());
  Tile last{};
  for (int i = 0; i < count; ++i) {
    last = Near(40 + i, 0);
    ASSERT_EQ(LoadTile(last), "loaded") << i;
    EXPECT_LE(FolderSize(TileCache::Folder()), qint64{1} << 20) << i;
  }
  EXPECT_GT(FolderSize(TileCache::Folder()), tile.size());
  server_.Stop();
  EXPECT_EQ(LoadTile(last), "loaded");
  EXPECT_EQ(server_.RequestsFor(last.Path()), 1u);
}

// The file picked in Map Settings draws the map with no network at all, enlarged beyond its
// highest zoom, with its own attribution as text; the choice is remembered.
TEST_F(MapTilesTest, AnMbTilesFileServesTiles) {
  ShowPointOnMap();
  const QString path = WriteAreaFile("area.mbtiles", QColor(90, 140, 220), zoom_);
  server_.Stop();
  const size_t before = server_.Requests().size();
  UseMbTiles(path);
  const MapPreferences remembered = LoadMapPreferences();
  EXPECT_EQ(remembered.tileSource, MapPreferences::TileSource::MbTiles);
  EXPECT_EQ(remembered.mbTilesFile, path);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Eval("tiles._url.startsWith('tiles/') && " + QString(kTilesDrawn)).toBool(); },
      kWait));
  EXPECT_EQ(Eval("document.getElementById('tiles').hidden").toBool(), true);
  EXPECT_EQ(Eval("document.querySelector('.leaflet-control-attribution').textContent").toString(),
            QString::fromUtf8("Leaflet | <b>Area</b> survey"));
  EXPECT_EQ(LoadTile(Near(2, -2)), "loaded");
  EXPECT_EQ(LoadTile(Near(5, 0)), "failed");  // outside the file's area
  // Two levels closer than the file goes: its tiles enlarged.
  EXPECT_TRUE(Eval(QString("map.setZoom(%1, {animate: false}); true").arg(zoom_ + 2)).toBool());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return Eval("map.getZoom()").toInt() == zoom_ + 2 && Eval(kTilesDrawn).toBool() &&
               Eval(
                   "[...document.querySelectorAll('.leaflet-tile')].every(e =>"
                   " /\\/tiles\\/\\d+\\/" +
                   QString::number(zoom_) + "\\//.test(e.src))")
                   .toBool();
      },
      kWait));
  EXPECT_EQ(server_.Requests().size(), before);
}

// A file that is not MBTiles: the dialog says why and stays; one that goes bad later is
// reported once and the map says it has no tiles.
TEST_F(MapTilesTest, ABadMbTilesFileGivesItsMessage) {
  ShowPointOnMap();
  const QString text = dir_.filePath("notes.mbtiles");
  std::ofstream(text.toStdString())
      << "Not tiles at all, however long it goes on. " << std::string(300, '-');
  InSettings([&](MapSettingsDialog& dialog) {
    dialog.TileSource().setCurrentIndex(1);
    Type(dialog.MbTilesFile(), "");
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Problem().text(), "Choose the MBTiles file of the offline tiles.");
    Type(dialog.MbTilesFile(), text);
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.Problem().isHidden());
    EXPECT_EQ(dialog.Problem().text(),
              "\"" + text + "\" is not an MBTiles file: it is not an SQLite database.");
  });
  EXPECT_EQ(main_->Map().Preferences().tileSource, MapPreferences::TileSource::Web);

  const QString gone = WriteAreaFile("gone.mbtiles", QColor(90, 140, 220), zoom_);
  UseMbTiles(gone);
  ASSERT_EQ(main_->Map().Preferences().mbTilesFile, gone);
  ASSERT_TRUE(QFile::remove(gone));
  // The next start of the program, or of the map, finds it gone.
  MapPreferences other = main_->Map().Preferences();
  other.tileAttribution = "moved";
  main_->Map().SetPreferences(other);
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(dialogs_.errors[0],
            "Cannot open file \"" + gone.toStdString() + "\". No such file or directory.");
  dialogs_.errors.clear();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !Eval("document.getElementById('tiles').hidden").toBool(); }, kWait));
}

// Under a display server (xvfb-run): the map from the cache with the server stopped, and
// from an MBTiles file, as test artefacts.
TEST_F(MapTilesTest, ScreenshotOfTilesFromTheCacheAndFromMbTiles) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a display server";
  ShowPointOnMap();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Eval(kTilesDrawn).toBool(); }, kWait));
  server_.Stop();
  // The page asks for every tile anew, and the cache has them.
  MapPreferences p = main_->Map().Preferences();
  p.tileAttribution = "Tiles from the cache";
  main_->Map().SetPreferences(p);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return Eval("tiles.options.attribution === 'Tiles from the cache' && " +
                    QString(kTilesDrawn))
            .toBool();
      },
      kWait));
  const QImage cached = Screenshot(
      [](const QImage& s) { return CountColor(s, 0xC8E6C8) > s.width() * s.height() / 2; });
  const QString area = WriteAreaFile("area.mbtiles", QColor(90, 140, 220), zoom_);
  InSettings([&](MapSettingsDialog& dialog) {
    dialog.TileSource().setCurrentIndex(1);
    Type(dialog.MbTilesFile(), area);
    SaveArtefact(dialog.grab().toImage(), "map-settings.png");
    dialog.accept();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return Eval(kTilesDrawn).toBool(); }, kWait));
  const QImage offline = Screenshot(
      [](const QImage& s) { return CountColor(s, 0x5A8CDC) > s.width() * s.height() / 2; });
  QImage sheet(cached.width() * 2, cached.height(), QImage::Format_RGB32);
  QPainter painter(&sheet);
  painter.drawImage(0, 0, cached);
  painter.drawImage(cached.width(), 0, offline);
  painter.end();
  SaveArtefact(sheet, "map-tiles.png");
}

}  // namespace
}  // namespace orvenna::app

int main(int argc, char** argv) { return orvenna::app::RunEditorTests(argc, argv); }
