// Where the map's tiles come from: a web address template or an MBTiles file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvenna/text/Message.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orvenna::preview {

// The highest zoom level a tile address may name.
inline constexpr int kMaxTileZoom = 30;

// Whether z/x/y names a tile of the web map grid.
bool IsTileOfGrid(int z, int64_t x, int64_t y);

// The address of a tile from a template of the kind the tile map takes ({z}, {x}, {y}, {-y}
// for a row counted from the south, {s} for one of the subdomains a, b, c, {r} for none).
std::string TileAddress(std::string_view urlTemplate, int z, int64_t x, int64_t y);

// The media type of a tile image by its first bytes; empty for anything else.
std::string_view TileImageType(std::string_view bytes);

// A tile set in one MBTiles file (an SQLite database of raster tiles), opened to read.
class MbTilesFile {
 public:
  // Throws, with a message for the user, when the file cannot be read or is not an MBTiles
  // file of images.
  explicit MbTilesFile(const std::string& path);
  ~MbTilesFile();
  MbTilesFile(const MbTilesFile&) = delete;
  MbTilesFile& operator=(const MbTilesFile&) = delete;

  // The tile's image at z/x/y of the web map grid (rows from the north); none where the set
  // has no tile.
  std::optional<std::string> Tile(int z, int64_t x, int64_t y);

  // The file's own description, where its metadata gives one.
  const std::string& Attribution() const { return attribution_; }
  std::optional<int> MaxZoom() const { return maxZoom_; }

 private:
  [[noreturn]] void Fail(text::Message what) const;
  // "Cannot read the MBTiles file "<path>". <SQLite's reason>"
  text::Message CannotRead(const std::string& reason) const;

  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* tile_ = nullptr;
  std::string attribution_;
  std::optional<int> maxZoom_;
};

}  // namespace orvenna::preview
