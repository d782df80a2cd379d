// The tile map's tiles: fetched through the cache on disk, or read from an MBTiles file.
#include "orvenna/app/MapTiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QNetworkDiskCache>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineUrlRequestJob>

#include "orvenna/app/Translation.h"
#include "orvenna/preview/MarkMap.h"
#include "orvenna/preview/Tiles.h"
#include "orvenna/text/Error.h"

namespace orvenna::app {
namespace {

// Long enough for a slow line; a network that has gone answers with the cache sooner.
constexpr int kTransferTimeoutMs = 20000;

// The network or the server failed, rather than the tile being missing or refused: a kept
// copy, however stale, is better than none.
bool Unreachable(QNetworkReply::NetworkError error) {
  return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
         (error >= QNetworkReply::InternalServerError &&
          error <= QNetworkReply::UnknownServerError);
}

// Qt's disk cache, held to its limit: a tile kept goes in after the cache has made room for
// tiles in general, so the room is made again once it is in. An expiry counts as stale from
// its own second on (Qt would take max-age=0 as fresh for the rest of that second).
class TileDiskCache : public QNetworkDiskCache {
 public:
  using QNetworkDiskCache::QNetworkDiskCache;

  QIODevice* prepare(const QNetworkCacheMetaData& metaData) override {
    return QNetworkDiskCache::prepare(ExpiringEarlier(metaData));
  }
  void updateMetaData(const QNetworkCacheMetaData& metaData) override {
    QNetworkDiskCache::updateMetaData(ExpiringEarlier(metaData));
  }
  void insert(QIODevice* device) override {
    QNetworkDiskCache::insert(device);
    if (cacheSize() > maximumCacheSize()) expire();
  }

 private:
  static QNetworkCacheMetaData ExpiringEarlier(QNetworkCacheMetaData metaData) {
    if (metaData.expirationDate().isValid()) {
      metaData.setExpirationDate(metaData.expirationDate().addSecs(-1));
    }
    return metaData;
  }
};

void ReplyWith(QWebEngineUrlRequestJob* job, const QByteArray& body, QByteArray type) {
  const std::string_view known = preview::TileImageType(body.toStdString());
  if (!known.empty()) type = QByteArray(known.data(), static_cast<qsizetype>(known.size()));
  auto* buffer = new QBuffer(job);
  buffer->setData(body);
  job->reply(type, buffer);
}

}  // namespace

TileCache& TileCache::Shared() {
  // Goes with the application, as the network objects must.
  static TileCache* cache = [] {
    auto* made = new TileCache;
    made->setParent(QCoreApplication::instance());
    return made;
  }();
  return *cache;
}

QString TileCache::Folder() {
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/tiles";
}

TileCache::TileCache() : cache_(new TileDiskCache(this)) {
  // Through the proxy the desktop names, as the browser went before.
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  cache_->setCacheDirectory(Folder());
  cache_->setMaximumCacheSize(qint64{MapPreferences().tileCacheMegabytes} << 20);
  network_.setCache(cache_);
}

void TileCache::SetLimit(qint64 bytes) {
  // A smaller limit holds at once: the cache drops its oldest tiles to it.
  cache_->setMaximumCacheSize(bytes);
}

qint64 TileCache::Limit() const { return cache_->maximumCacheSize(); }

void TileCache::Clear() { cache_->clear(); }

QByteArray TileCache::UserAgent() {
  const QString version = QCoreApplication::applicationVersion();
  return "OrvennaMarksEditor" + (version.isEmpty() ? QByteArray() : "/" + version.toUtf8());
}

MapTiles::MapTiles(QObject* parent) : QObject(parent) {}

MapTiles::~MapTiles() = default;

void MapTiles::SetSource(const MapPreferences& preferences) {
  ++serial_;
  template_ = preferences.tileTemplate;
  attribution_ = preferences.tileAttribution;
  file_.reset();
  failed_ = false;
  if (preferences.tileSource != MapPreferences::TileSource::MbTiles) return;
  try {
    file_ = std::make_unique<preview::MbTilesFile>(
        QFile::encodeName(preferences.mbTilesFile).toStdString());
  } catch (...) {
    failed_ = true;
    throw;
  }
  if (!file_->Attribution().empty()) attribution_ = QString::fromStdString(file_->Attribution());
}

QString MapTiles::PageTemplate() const { return QString("tiles/%1/{z}/{x}/{y}").arg(serial_); }

std::optional<int> MapTiles::MaxNativeZoom() const {
  return file_ ? file_->MaxZoom() : std::nullopt;
}

QString MapTiles::Attribution() const { return attribution_; }

void MapTiles::Serve(QWebEngineUrlRequestJob* job, const QString& path) {
  const QStringList parts = path.split('/');
  bool ok = parts.size() == 4;
  int numbers[4] = {};
  for (qsizetype i = 0; ok && i < 4; ++i) numbers[i] = parts[i].toInt(&ok);
  const auto [serial, z, x, y] = numbers;
  // An address of an earlier source: the page is about to ask for the new one's.
  if (!ok || serial != serial_ || !preview::IsTileOfGrid(z, x, y)) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    return;
  }
  if (failed_) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  if (!file_) {
    const std::string address = preview::TileAddress(template_.toStdString(), z, x, y);
    Fetch(job, QString::fromStdString(address), false);
    return;
  }
  std::optional<std::string> tile;
  try {
    tile = file_->Tile(z, x, y);
  } catch (const std::exception& e) {
    failed_ = true;  // one report, not one for every tile in view
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    emit SourceFailed(TranslatedMessage(text::MessageOf(e)));
    return;
  }
  if (!tile) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  ReplyWith(job, QByteArray::fromStdString(*tile), "application/octet-stream");
}

void MapTiles::Fetch(QWebEngineUrlRequestJob* job, const QString& address, bool fromCacheOnly) {
  QNetworkRequest request{QUrl(address)};
  request.setHeader(QNetworkRequest::UserAgentHeader, TileCache::UserAgent());
  request.setTransferTimeout(kTransferTimeoutMs);
  request.setAttribute(
      QNetworkRequest::CacheLoadControlAttribute,
      fromCacheOnly ? QNetworkRequest::AlwaysCache : QNetworkRequest::PreferNetwork);
  QNetworkReply* reply = TileCache::Shared().Network().get(request);
  // The page gave up on the tile (panned away, closed): so does the program.
  connect(job, &QObject::destroyed, reply, &QNetworkReply::abort);
  QPointer<QWebEngineUrlRequestJob> waiting(job);
  QPointer<MapTiles> self(this);
  connect(reply, &QNetworkReply::finished, reply, [reply, waiting, self, address, fromCacheOnly] {
    reply->deleteLater();
    if (!waiting) return;
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError) {
      ReplyWith(waiting, reply->readAll(),
                reply->header(QNetworkRequest::ContentTypeHeader).toString().toLatin1());
    } else if (!fromCacheOnly && self && Unreachable(error)) {
      self->Fetch(waiting, address, true);
    } else {
      waiting->fail(error == QNetworkReply::ContentNotFoundError
                        ? QWebEngineUrlRequestJob::UrlNotFound
                        : QWebEngineUrlRequestJob::RequestFailed);
    }
  });
}

}  // namespace orvenna::app
