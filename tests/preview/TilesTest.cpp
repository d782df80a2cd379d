// Tile addresses from templates, and tiles read from MBTiles files.
#include <gtest/gtest.h>

#include <fstream>

#include "orvenna/preview/Tiles.h"
#include "orvenna/testsupport/MbTiles.h"
#include "orvenna/testsupport/TempDir.h"

namespace orvenna::preview {
namespace {

using testsupport::WriteMbTiles;
using namespace std::string_view_literals;

// Checks how a template becomes a tile's address, which tiles exist at a zoom, how an image's type
// is told from its bytes, and how MbTilesFile serves a file. WriteMbTiles puts small files into a
// temporary directory with rows counted from the south, while Tile takes rows from the north, so
// the expected rows are mirrored. Unfit files are refused by the constructor, which throws with
// the reason.
const std::string kPng("\x89PNG\r\n\x1A\n-a-tile", 15);
const std::string kJpeg("\xFF\xD8\xFF\xE0-another", 12);

TEST(TilesTest, TemplatesGiveTheTilesAddress) {
  struct Case {
    const char* urlTemplate;
    int z;
    int64_t x, y;
    const char* address;
  };
  // {-y} is the row counted from the other end: at zoom 3 there are 8 rows, so row 2 gives 8 - 1 -
  // 2 = 5. The letter for {s} changes with the tile: column 1 gives b in row 0 and c in row 1. {r}
  // becomes nothing, while an unknown name or a lone brace stays as written. A placeholder used
  // twice is filled in twice.
  const Case cases[] = {
      {"https://tile.example/{z}/{x}/{y}.png", 3, 4, 2, "https://tile.example/3/4/2.png"},
      {"https://tile.example/{z}/{x}/{-y}.png", 3, 4, 2, "https://tile.example/3/4/5.png"},
      {"https://{s}.tile.example/{z}/{x}/{y}{r}.png", 2, 1, 0, "https://b.tile.example/2/1/0.png"},
      {"https://{s}.tile.example/{z}/{x}/{y}.png", 2, 1, 1, "https://c.tile.example/2/1/1.png"},
      {"https://t.example/{z}/{x}/{y}?key={key}&a={", 0, 0, 0,
       "https://t.example/0/0/0?key={key}&a={"},
      {"https://t.example/{y}/{y}/{x}/{z}", 30, 1073741823, 7,
       "https://t.example/7/7/1073741823/30"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TileAddress(c.urlTemplate, c.z, c.x, c.y), c.address) << c.urlTemplate;
  }
}

// Zoom z has 2^z columns and rows numbered from 0, so 8 is the first row outside zoom 3. Zooms run
// from 0 to 30.
TEST(TilesTest, OnlyTilesOfTheGridAreNamed) {
  EXPECT_TRUE(IsTileOfGrid(0, 0, 0));
  EXPECT_TRUE(IsTileOfGrid(30, (int64_t{1} << 30) - 1, 0));
  EXPECT_FALSE(IsTileOfGrid(0, 1, 0));
  EXPECT_FALSE(IsTileOfGrid(3, 0, 8));
  EXPECT_FALSE(IsTileOfGrid(3, -1, 0));
  EXPECT_FALSE(IsTileOfGrid(-1, 0, 0));
  EXPECT_FALSE(IsTileOfGrid(31, 0, 0));
}

TEST(TilesTest, ImagesAreKnownByTheirFirstBytes) {
  EXPECT_EQ(TileImageType(kPng), "image/png");
  EXPECT_EQ(TileImageType(kJpeg), "image/jpeg");
  EXPECT_EQ(TileImageType("GIF89a..."), "image/gif");
  // The sv suffix keeps the length; as a plain C string the text would end at the first zero byte,
  // before the format's name. RIFF alone is not enough, as the WAVE case shows.
  EXPECT_EQ(TileImageType("RIFF\x10\0\0\0WEBPVP8 "sv), "image/webp");
  EXPECT_EQ(TileImageType("RIFF\x10\0\0\0WAVE"sv), "");
  EXPECT_EQ(TileImageType("\x1F\x8B\x08 a gzipped vector tile"), "");
  EXPECT_EQ(TileImageType(""), "");
}

TEST(TilesTest, AFileServesItsTilesWithTheRowsFlipped) {
  catalogue::TempDir dir;
  const std::string path = (dir.path() / "area.mbtiles").string();
  // Rows from the south: row 0 of zoom 2 is the grid's row 3.
  WriteMbTiles(
      path, {{{2, 1, 0}, kPng}, {{2, 1, 3}, kJpeg}, {{0, 0, 0}, kPng}},
      {{"name", "Area"}, {"format", "png"}, {"maxzoom", "2"}, {"attribution", "<b>Survey</b>"}});
  MbTilesFile file(path);
  EXPECT_EQ(file.Tile(2, 1, 3), kPng);
  EXPECT_EQ(file.Tile(2, 1, 0), kJpeg);
  EXPECT_EQ(file.Tile(0, 0, 0), kPng);
  // This tile is on the grid but not in the file. It gives nullopt just as a tile off the grid
  // does, and no exception.
  EXPECT_EQ(file.Tile(2, 2, 3), std::nullopt);
  EXPECT_EQ(file.Tile(2, 1, 4), std::nullopt);  // off the grid
  EXPECT_EQ(file.Tile(3, 1, 3), std::nullopt);
  EXPECT_EQ(file.Attribution(), "<b>Survey</b>");
  EXPECT_EQ(file.MaxZoom(), 2);
}

TEST(TilesTest, AFileWithoutMetadataStillServes) {
  catalogue::TempDir dir;
  const std::string path = (dir.path() / "bare.mbtiles").string();
  // A maxzoom that is no number counts as absent and does not stop the file from opening.
  WriteMbTiles(path, {{{1, 0, 0}, kPng}}, {{"maxzoom", "high"}});
  MbTilesFile file(path);
  EXPECT_EQ(file.Tile(1, 0, 1), kPng);
  EXPECT_EQ(file.Attribution(), "");
  EXPECT_EQ(file.MaxZoom(), std::nullopt);
}

TEST(TilesTest, FilesThatAreNotRasterMbTilesAreRefusedWithTheirReason) {
  catalogue::TempDir dir;
  const std::string text = (dir.path() / "notes.mbtiles").string();
  std::ofstream(text) << "These are not tiles, however long the text goes on. "
                      << std::string(200, 'x');
  const std::string empty = (dir.path() / "empty.mbtiles").string();
  // The temporary is closed at once and leaves a file of zero bytes. SQLite takes that for an
  // empty database, so the complaint is about the missing table. The braces matter: with
  // parentheses this would declare a stream named empty.
  std::ofstream{empty};
  const std::string vector = (dir.path() / "vector.mbtiles").string();
  WriteMbTiles(vector, {{{0, 0, 0}, "\x1F\x8B"}}, {{"format", "pbf"}});
  const std::string missing = (dir.path() / "missing.mbtiles").string();
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {text, "\"" + text + "\" is not an MBTiles file: it is not an SQLite database."},
      {empty, "\"" + empty + "\" is not an MBTiles file: it has no table of tiles."},
      {vector, "\"" + vector + "\" holds vector tiles, which the map cannot draw."},
      {missing, "Cannot open file \"" + missing + "\". No such file or directory"},
      {dir.path().string(), "Cannot open file \"" + dir.path().string() + "\". Is a directory"},
  };
  for (const Case& c : cases) {
    try {
      MbTilesFile file(c.path);
      // Reached only if the constructor did not throw.
      ADD_FAILURE() << c.path << " opened";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace orvenna::preview
