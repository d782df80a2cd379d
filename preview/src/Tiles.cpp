// Tile addresses and MBTiles files.
#include "orvenna/preview/Tiles.h"

#include <sqlite3.h>
#include <unistd.h>

#include <charconv>

#include "orvenna/text/Error.h"
#include "orvenna/text/Files.h"

namespace orvenna::preview {
namespace {

// Builds the web addresses of map tiles, tells a tile's image format from its leading bytes, and
// reads tiles out of an SQLite file. The constructor opens the file read-only and prepares one
// query, which Tile binds anew for each lookup; calls on one object share that statement and must
// not overlap. Tile checks its coordinates with IsTileOfGrid, while TileAddress does not and
// expects ones already in the grid.
bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

// The whole text must be the number: "14" gives 14, while "", "14 " and a value too large for int
// give nullopt.
std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A null column reads as empty text. The length is asked for after the text, because fetching the
// text may convert the value and change its byte count.
std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(statement, column)))
              : std::string();
}

}  // namespace

bool IsTileOfGrid(int z, int64_t x, int64_t y) {
  // Checked before the shift below, which is undefined for a negative zoom.
  if (z < 0 || z > kMaxTileZoom) return false;
  const int64_t side = int64_t{1} << z;
  return x >= 0 && x < side && y >= 0 && y < side;
}

std::string TileAddress(std::string_view urlTemplate, int z, int64_t x, int64_t y) {
  const int64_t side = int64_t{1} << z;
  // The same tile gets the same letter each time: x = 5, y = 3 gives 8 % 3 = 2, so "c".
  const std::string subdomain(1, static_cast<char>('a' + (x + y) % 3));
  std::string address;
  for (size_t i = 0; i < urlTemplate.size();) {
    // A brace that is never closed leaves the key empty, and an empty key is copied as plain text.
    const size_t end = urlTemplate[i] == '{' ? urlTemplate.find('}', i) : std::string_view::npos;
    const std::string_view key =
        end == std::string_view::npos ? std::string_view() : urlTemplate.substr(i + 1, end - i - 1);
    std::string value;
    bool known = true;
    if (key == "z") {
      value = std::to_string(z);
    } else if (key == "x") {
      value = std::to_string(x);
    } else if (key == "y") {
      value = std::to_string(y);
    } else if (key == "-y") {
      // Rows counted from the other edge: at zoom 3 the side is 8, so y = 2 becomes 5.
      value = std::to_string(side - 1 - y);
    } else if (key == "s") {
      value = subdomain;
    } else if (key == "r") {
      // The placeholder is known but stands for nothing, so it vanishes from the address.
      value.clear();
    } else {
      known = false;
    }
    if (known) {
      address += value;
      i = end + 1;
    } else {
      // Only one character is copied, so a known placeholder later in the same braces is still
      // found: "{a{z}" at zoom 3 becomes "{a3".
      address += urlTemplate[i++];
    }
  }
  return address;
}

std::string_view TileImageType(std::string_view bytes) {
  if (StartsWith(bytes, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (StartsWith(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
  if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return "image/gif";
  // The size test comes first because substr throws when its start lies past the end.
  if (bytes.size() >= 12 && StartsWith(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  return {};
}

MbTilesFile::MbTilesFile(const std::string& path) : path_(path) {
  // A missing file, a folder or a device is refused as any file the program reads.
  ::close(text::OpenFileToRead(path));
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed.
    Fail(text::Message::Literal(db_ ? sqlite3_errmsg(db_) : "out of memory"));
  }
  const int prepared = sqlite3_prepare_v2(
      db_, "SELECT tile_data FROM tiles WHERE zoom_level = ? AND tile_column = ? AND tile_row = ?",
      -1, &tile_, nullptr);
  // SQLite reads the file lazily, so a file of another kind can pass the open and be noticed only
  // here.
  if (prepared == SQLITE_NOTADB) {
    Fail(text::Message(text::Form("\"%1\" is not an MBTiles file: it is not an SQLite database."),
                       {path_}));
  }
  if (prepared != SQLITE_OK) {
    const std::string reason = sqlite3_errmsg(db_);
    if (reason.starts_with("no such table") || reason.starts_with("no such column")) {
      Fail(text::Message(text::Form("\"%1\" is not an MBTiles file: it has no table of tiles."),
                         {path_}));
    }
    Fail(CannotRead(reason));
  }
  // The metadata is optional to read: older sets lack some of it.
  sqlite3_stmt* metadata = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT name, value FROM metadata", -1, &metadata, nullptr) ==
      SQLITE_OK) {
    while (sqlite3_step(metadata) == SQLITE_ROW) {
      const std::string name = ColumnText(metadata, 0);
      const std::string value = ColumnText(metadata, 1);
      if (name == "attribution") attribution_ = value;
      if (name == "maxzoom") maxZoom_ = ParseInt(value);
      if (name == "format" && (value == "pbf" || value == "mvt")) {
        // Fail throws past the finalize below, and sqlite3_close refuses to close while a
        // statement is unfinalized.
        sqlite3_finalize(metadata);
        Fail(text::Message(text::Form("\"%1\" holds vector tiles, which the map cannot draw."),
                           {path_}));
      }
    }
    sqlite3_finalize(metadata);
  }
}

MbTilesFile::~MbTilesFile() {
  sqlite3_finalize(tile_);
  sqlite3_close(db_);
}

void MbTilesFile::Fail(text::Message what) const {
  // The constructor has not finished: nothing else frees the connection.
  sqlite3_finalize(tile_);
  sqlite3_close(db_);
  throw text::Error(std::move(what));
}

text::Message MbTilesFile::CannotRead(const std::string& reason) const {
  return text::Message(text::Form("Cannot read the MBTiles file \"%1\". %2"), {path_, reason});
}

std::optional<std::string> MbTilesFile::Tile(int z, int64_t x, int64_t y) {
  if (!IsTileOfGrid(z, x, y)) return std::nullopt;
  // The file counts rows from the south.
  const int64_t row = (int64_t{1} << z) - 1 - y;
  sqlite3_reset(tile_);
  sqlite3_bind_int(tile_, 1, z);
  sqlite3_bind_int64(tile_, 2, x);
  sqlite3_bind_int64(tile_, 3, row);
  const int step = sqlite3_step(tile_);
  std::optional<std::string> tile;
  if (step == SQLITE_ROW) {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(tile_, 0));
    // Copied now, since the reset invalidates the blob's pointer. A zero-length blob comes back as
    // null and gives an empty tile, distinct from nullopt for no row.
    tile.emplace(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(tile_, 0)));
  }
  const std::string reason = step == SQLITE_ROW || step == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
  // Ends the read, so that no lock on the file is held between lookups.
  sqlite3_reset(tile_);
  if (!reason.empty()) {
    // Not through Fail: the destructor still runs for a finished object and would free the
    // statement and connection twice.
    throw text::Error(CannotRead(reason));
  }
  return tile;
}

}  // namespace orvenna::preview
