// The tile map's tiles, as the program hands them to the page.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "orvenna/app/MapSettings.h"

class QNetworkDiskCache;
class QWebEngineUrlRequestJob;

namespace orvenna::preview {
class MbTilesFile;
}

namespace orvenna::app {

// The tiles fetched from the web, kept on disk in the user's cache folder by their HTTP
// caching headers (fresh ones served without asking, stale ones revalidated), within a size
// limit; one for every window of the program.
class TileCache : public QObject {
  Q_OBJECT

 public:
  static TileCache& Shared();
  // The folder of the cache: tiles/ in the user's cache folder.
  static QString Folder();

  void SetLimit(qint64 bytes);
  qint64 Limit() const;
  // Every request carries the program's own User-Agent, as tile servers ask.
  static QByteArray UserAgent();
  QNetworkAccessManager& Network() { return network_; }
  // Drops every kept tile.
  void Clear();

 private:
  TileCache();

  QNetworkAccessManager network_;
  QNetworkDiskCache* cache_;
};

// One panel's tile source. The page asks for tiles/<source>/<z>/<x>/<y> of its own address:
// the program fetches them from the tile address the settings name (the cache standing in
// when the network is gone) or reads them from the MBTiles file. Nothing is fetched that the
// page did not ask for.
class MapTiles : public QObject {
  Q_OBJECT

 public:
  explicit MapTiles(QObject* parent = nullptr);
  ~MapTiles() override;

  // Takes the source the preferences name; throws, with the message for the user, when their
  // MBTiles file cannot be read, and then serves no tile until another source is set.
  void SetSource(const MapPreferences& preferences);

  // The template of tile addresses for the page, relative to the page's own address.
  QString PageTemplate() const;
  // The highest zoom the source has tiles of; the map enlarges those beyond it.
  std::optional<int> MaxNativeZoom() const;
  // The source's own attribution, or the settings' one.
  QString Attribution() const;

  // Answers a request for a tile: path is what follows tiles/ in the page's address.
  void Serve(QWebEngineUrlRequestJob* job, const QString& path);

 signals:
  // The MBTiles file failed while the map read it, the message in the user's language; no tile
  // of it is served after that.
  void SourceFailed(const QString& message);

 private:
  void Fetch(QWebEngineUrlRequestJob* job, const QString& address, bool fromCacheOnly);

  int serial_ = 0;  // which source the page's addresses name
  QString template_;
  QString attribution_;
  std::unique_ptr<preview::MbTilesFile> file_;
  bool failed_ = false;
};

}  // namespace orvenna::app
