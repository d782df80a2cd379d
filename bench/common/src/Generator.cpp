// The generator of large catalogues.
#include "orvenna/bench/Generator.h"

#include <cstring>
#include <random>

#include "orvenna/catalogue/Schema.h"
#include "orvenna/text/Extended80.h"

namespace orvenna::bench {
namespace {

// Windows-1251 capital and small letters.
constexpr unsigned char kCyrUpper = 0xC0;
// Each case fills 32 consecutive codes: capitals run from 0xC0 to 0xDF, small letters from 0xE0 to
// 0xFF. An offset of 0 to 31 therefore stays within its case.
constexpr unsigned char kCyrLower = 0xE0;

// Builds a word of 3 to 9 letters, the first a capital. One byte is one letter in both alphabets.
std::string Word(std::mt19937_64& rng, bool cyrillic) {
  std::uniform_int_distribution<int> len(3, 9);
  std::uniform_int_distribution<int> letter(0, cyrillic ? 31 : 25);
  int n = len(rng);
  std::string w;
  for (int i = 0; i < n; ++i) {
    int k = letter(rng);
    if (cyrillic) {
      w.push_back(static_cast<char>((i == 0 ? kCyrUpper : kCyrLower) + k));
    } else {
      w.push_back(static_cast<char>((i == 0 ? 'A' : 'a') + k));
    }
  }
  return w;
}

std::string Description(std::mt19937_64& rng, bool multiLine, bool cyrillic) {
  static const char* const kPieces[] = {
      "<b>", "</b>", " & ", "\"quoted\"", "'single'", "\r\n", "\t", "C:\\marks\\", " > ", " < ",
  };
  std::uniform_int_distribution<int> words(2, 12);
  std::uniform_int_distribution<int> piece(0, std::size(kPieces) - 1);
  std::string d;
  int n = words(rng);
  for (int i = 0; i < n; ++i) {
    if (i) d.push_back(' ');
    d += Word(rng, cyrillic);
    // The two low bits are both zero in about one word out of four. With multiLine off, the short
    // circuit draws nothing here, so that option also shifts every later random value of the
    // table.
    if (multiLine && (rng() & 3) == 0) d += kPieces[piece(rng)];
  }
  return d;
}

}  // namespace

std::string EncodeExtended(double value) {
  text::Extended80 e = text::Extended80::FromDouble(value);
  return std::string(reinterpret_cast<const char*>(e.bytes), sizeof e.bytes);
}

double DecodeExtended(const char* data) {
  text::Extended80 e;
  std::memcpy(e.bytes, data, sizeof e.bytes);
  return e.ToDouble();
}

std::string EncodePoint(double lon, double lat, uint32_t tail) {
  std::string p = EncodeExtended(lon) + EncodeExtended(lat);
  // The two coordinates take 10 bytes each; growing from 20 to 24 makes room for the tail, which
  // is copied in the machine's own byte order.
  p.resize(24);
  std::memcpy(p.data() + 20, &tail, 4);
  return p;
}

recordset::StoredTable GenerateMarks(const MarksOptions& options) {
  recordset::StoredTable t;
  t.columns = catalogue::MarkFileColumns();
  t.autoIncValue = options.count + 1;
  // The layout comes from the columns, so they have to be set first.
  recordset::RecordLayout layout = t.Layout();
  recordset::RecordBuilder b(layout);
  // One engine feeds every field, so adding, removing or reordering a draw changes all the values
  // after it, even with the same seed.
  std::mt19937_64 rng(options.seed);
  // The distribution needs its lower bound no greater than its upper. With categories at 0 the
  // range becomes 1 to 1; likewise below, a maxPoints under minPoints gives exactly minPoints.
  std::uniform_int_distribution<int32_t> category(1, std::max(1, options.categories));
  std::uniform_int_distribution<int32_t> points(options.minPoints,
                                                std::max(options.minPoints, options.maxPoints));
  std::uniform_real_distribution<double> lon(-180, 180), lat(-85, 85), step(-0.01, 0.01);
  std::uniform_int_distribution<int32_t> scale(0, 20), color(0, 0xFFFFFF);
  static const char* const kIcons[] = {"pier.png",   "fuel.png",   "lake.png", "camp.png",
                                       "church.png", "bridge.png", "peak.png"};
  std::uniform_int_distribution<int> icon(0, std::size(kIcons) - 1);
  t.records.reserve(options.count);
  std::string geometry;
  for (int32_t id = 1; id <= options.count; ++id) {
    b.SetInt(catalogue::kMarkId, id);
    // The id suffix keeps names distinct even when the same random word comes up twice.
    b.SetBytes(catalogue::kMarkName, Word(rng, options.cyrillicNames) + " " + std::to_string(id));
    b.SetBytes(catalogue::kMarkDescr,
               Description(rng, options.multiLineDescriptions, options.cyrillicNames));
    b.SetInt(catalogue::kMarkScale1, scale(rng));
    b.SetInt(catalogue::kMarkScale2, scale(rng));
    int n = points(rng);
    double x = lon(rng), y = lat(rng);
    // The bounding box starts as the first point alone, so a mark with one point gets west equal
    // to east and north equal to south.
    double west = x, east = x, north = y, south = y;
    geometry.clear();
    // The points form a random walk with steps of at most 0.01 degrees on each axis. The box is
    // widened before the step, so the move drawn after the last point never reaches it.
    for (int i = 0; i < n; ++i) {
      geometry += EncodePoint(x, y);
      west = std::min(west, x), east = std::max(east, x);
      south = std::min(south, y), north = std::max(north, y);
      x += step(rng), y += step(rng);
    }
    b.SetBytes(catalogue::kMarkGeometry, geometry);
    b.SetFloat(catalogue::kMarkLonL, west);
    b.SetFloat(catalogue::kMarkLatT, north);
    b.SetFloat(catalogue::kMarkLonR, east);
    b.SetFloat(catalogue::kMarkLatB, south);
    b.SetInt(catalogue::kMarkColor1, color(rng));
    b.SetInt(catalogue::kMarkColor2, color(rng));
    b.SetBool(catalogue::kMarkVisible, (rng() & 1) != 0);
    b.SetBytes(catalogue::kMarkPicname, kIcons[icon(rng)]);
    b.SetInt(catalogue::kMarkCategoryId, category(rng));
    // Records are stored as unchanged, so the table carries no pending edits, unlike one that was
    // filled by inserting.
    t.records.push_back({recordset::kStateUnchanged, b.Build()});
  }
  return t;
}

recordset::StoredTable GenerateCategories(const CategoriesOptions& options) {
  recordset::StoredTable t;
  t.columns = catalogue::CategoryFileColumns();
  t.autoIncValue = options.count + 1;
  recordset::RecordLayout layout = t.Layout();
  recordset::RecordBuilder b(layout);
  std::mt19937_64 rng(options.seed);
  std::uniform_int_distribution<int32_t> scale(0, 20);
  t.records.reserve(options.count);
  for (int32_t id = 1; id <= options.count; ++id) {
    // Fields are addressed by position here, so the numbers 0 to 4 must follow the order of
    // CategoryFileColumns: id, name, visibility, then the two scales.
    b.SetInt(0, id);
    b.SetBytes(1, Word(rng, options.cyrillicNames) + " " + std::to_string(id));
    b.SetBool(2, (rng() & 1) != 0);
    b.SetInt(3, scale(rng));
    b.SetInt(4, scale(rng));
    t.records.push_back({recordset::kStateUnchanged, b.Build()});
  }
  return t;
}

}  // namespace orvenna::bench
