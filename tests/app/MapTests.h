// What the map tests share: a tile server on the loopback, the page's tiles, the screen.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QHostAddress>
#include <QImage>
#include <QScreen>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWidget>
#include <algorithm>
#include <map>
#include <vector>

namespace orvenna::app {

// True once every tile in view is loaded and faded in.
constexpr char kTilesDrawn[] =
    "(() => { const t = [...document.querySelectorAll('.leaflet-tile')];"
    " return t.length > 0 && t.every(e => e.classList.contains('leaflet-tile-loaded')"
    " && getComputedStyle(e).opacity === '1'); })()";

// What a widget shows on the screen now.
inline QImage Grab(QWidget& widget) {
  const QPoint origin = widget.mapToGlobal(QPoint(0, 0));
  return widget.screen()
      ->grabWindow(0, origin.x(), origin.y(), widget.width(), widget.height())
      .toImage();
}

inline QByteArray Png(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

// Serves one tile for every path with the caching headers it is given, answers a conditional
// request with 304, and remembers every request.
class TileServer : public QObject {
 public:
  struct Request {
    QString path;
    QByteArray head;  // the request line and headers, lower case
  };

  TileServer() {
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(200, 230, 200));
    tile_ = Png(tile);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  bool Start() { return server_.listen(QHostAddress::LocalHost, 0); }
  void Stop() { server_.close(); }
  quint16 Port() const { return server_.serverPort(); }
  void SetHeaders(QByteArray headers) { headers_ = std::move(headers); }
  void SetTile(QByteArray tile) { tile_ = std::move(tile); }
  const std::vector<Request>& Requests() const { return requests_; }
  size_t RequestsFor(const QString& path) const {
    return std::count_if(requests_.begin(), requests_.end(),
                         [&](const Request& r) { return r.path == path; });
  }

 private:
  void Answer(QTcpSocket* socket) {
    QByteArray& request = pending_[socket];
    request += socket->readAll();
    if (!request.contains("\r\n\r\n")) return;
    const QByteArray head = request.left(request.indexOf("\r\n\r\n")).toLower();
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    pending_.erase(socket);
    requests_.push_back({line.size() >= 2 ? QString::fromLatin1(line[1]) : QString(), head});
    if (head.contains("\r\nif-none-match:") || head.contains("\r\nif-modified-since:")) {
      socket->write("HTTP/1.1 304 Not Modified\r\n" + headers_ + "Connection: close\r\n\r\n");
    } else {
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                    QByteArray::number(tile_.size()) + "\r\n" + headers_ +
                    "Connection: close\r\n\r\n" + tile_);
    }
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QByteArray tile_;
  QByteArray headers_;
  std::map<QTcpSocket*, QByteArray> pending_;
  std::vector<Request> requests_;
};

}  // namespace orvenna::app
