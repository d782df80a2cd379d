// Marks that may stand for one place twice.
#include "orvenna/catalogue/Twins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>

#include "orvenna/catalogue/MarkDetails.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/geo/Measures.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::catalogue {
namespace {

// Spaces, punctuation and quotes, which names that mean the same place write differently.
bool SetAside(char32_t c) {
  // The range test also keeps isalnum to arguments it accepts. Above ASCII only the no-break
  // space, the angle quotes and the dashes, quotes and dots of the last range are dropped; letters
  // of other alphabets stay.
  if (c < 0x80) return !(std::isalnum(static_cast<int>(c)) != 0);
  return c == 0xA0 || c == 0xAB || c == 0xBB || (c >= 0x2010 && c <= 0x2027);
}

// Folds a name to the form in which names are compared, so "A-1" and "A 1" have the same key. The
// name is read byte by byte as code page text, and the cast keeps bytes above 0x7F from turning
// negative. A name of punctuation alone gives an empty key, which KeysAlike never matches.
std::u32string NameKey(std::string_view name) {
  std::u32string key;
  for (const char byte : name) {
    const char32_t c = text::FoldedCodePoint(static_cast<unsigned char>(byte));
    if (!SetAside(c)) key += c;
  }
  return key;
}

// Whether the edit distance of a and b is at most limit (a small one).
bool WithinEdits(const std::u32string& a, const std::u32string& b, size_t limit) {
  // Each edit changes the length by one at most, so a greater difference in length settles it
  // without the table.
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return false;
  // One row of the edit distance table is enough: after step i, row[j] is the distance between the
  // first i characters of a and the first j of b. The value up and to the left is overwritten
  // before it is needed, so diagonal carries it along.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    size_t best = row[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
      best = std::min(best, row[j]);
    }
    // The least value of a row never falls from one row to the next, so once it is over the limit
    // the final distance is too.
    if (best > limit) return false;
  }
  return row[b.size()] <= limit;
}

// The tolerance grows with the shorter key: under 4 characters the keys must be equal, from 4 to 9
// one edit is allowed, from 10 on two. So "lake" and "lakes" are alike, but "cat" and "cats" are
// not.
bool KeysAlike(const std::u32string& a, const std::u32string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  const size_t shorter = std::min(a.size(), b.size());
  if (shorter < 4) return false;
  return WithinEdits(a, b, shorter >= 10 ? 2 : 1);
}

// A mark with all that the pairing compares worked out beforehand, since it may be held against
// many others. The position appears three times: in degrees for the exact distance, as a point on
// the sphere for the quick test, and as the grid cell for the lookup.
struct Candidate {
  FoundMark mark;
  int32_t id;  // the older mark has the smaller
  marks::GeometryKind kind;
  geo::LatLon at;
  std::u32string key;
  std::array<double, 3> at3;  // on the unit sphere
  std::array<int64_t, 3> cell;
};

// The smallest radius of curvature of the ellipsoid (the meridian's at the equator): no
// geodesic of a length is shorter on the unit sphere than that length over it, so cells of
// that size never part two marks within the distance.
constexpr double kLeastRadius = 6335439.0;

// Adds a mark to the candidates, standing at its first point even if it is a line or an area.
// Marks with no points, or whose first point is not finite or lies outside the degree ranges, are
// passed over; a NaN must not reach the cell index, where it has no integer value.
void AddCandidate(std::vector<Candidate>& out, const recordset::TRecordTable& marks,
                  const recordset::RowRef& row, int32_t categoryId, const std::string& category,
                  double cellSize) {
  const marks::MarkValues values = ReadMarkIn(marks, row);
  if (values.points.empty()) return;
  const double lat = values.points.front().lat.ToDouble();
  const double lon = values.points.front().lon.ToDouble();
  if (!std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 90 || std::abs(lon) > 180) {
    return;
  }
  constexpr double kDegree = 3.14159265358979323846 / 180;
  const double x = std::cos(lat * kDegree) * std::cos(lon * kDegree);
  const double y = std::cos(lat * kDegree) * std::sin(lon * kDegree);
  const double z = std::sin(lat * kDegree);
  // floor, not a plain cast: a cast rounds towards zero and would merge the cells on both sides of
  // it, so -0.5 must give -1 and 0.5 give 0.
  auto index = [&](double v) { return static_cast<int64_t>(std::floor(v / cellSize)); };
  out.push_back({{categoryId, category, values.name, row.recordNumber},
                 marks.FieldAt(kMarkId).IntegerIn(row),
                 marks::KindOf(values.points),
                 {lat, lon},
                 NameKey(values.name),
                 {x, y, z},
                 {index(x), index(y), index(z)}});
}

// Nearest first, then by category and names, so that pairs at equal distances don't come out in
// the order in which they were found.
bool Nearer(const TwinPair& x, const TwinPair& y) {
  if (x.metres != y.metres) return x.metres < y.metres;
  if (x.first.categoryId != y.first.categoryId) return x.first.categoryId < y.first.categoryId;
  return std::pair(x.first.name, x.second.name) < std::pair(y.first.name, y.second.name);
}

// Drops all but the nearest pairs without sorting them; what is left is in no particular order, so
// FindTwinMarks sorts at the end. The size test also keeps the middle iterator within the list.
void KeepNearest(std::vector<TwinPair>& pairs, size_t most) {
  if (pairs.size() <= most) return;
  std::nth_element(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(most), pairs.end(),
                   Nearer);
  pairs.resize(most);
}

struct CellHash {
  size_t operator()(const std::array<int64_t, 3>& c) const {
    return std::hash<int64_t>()(c[0] * 73856093 ^ c[1] * 19349663 ^ c[2] * 83492791);
  }
};

}  // namespace

bool NamesAlike(std::string_view a, std::string_view b) {
  return KeysAlike(NameKey(a), NameKey(b));
}

// Gathers the candidates, files them in a grid of cubes on the unit sphere and compares each with
// those in its own and the neighbouring cells, instead of with the whole list. A pair must share
// category and geometry kind, have names alike and lie within the distance. The result is sorted
// nearest first and holds at most mostPairs.
std::vector<TwinPair> FindTwinMarks(const CatalogueWindow& window, const TwinSearch& search) {
  const recordset::TRecordTable& cats = window.CDCats();
  const recordset::TRecordTable& marks = window.CDMarks();
  std::vector<TwinPair> pairs;
  // Written as a negation so that a NaN distance is refused along with a negative one.
  if (!cats.Active() || !marks.Active() || !(search.withinMetres >= 0)) return pairs;
  // A chord on the unit sphere, a little longer than the distance for rounding.
  const double cellSize = std::max(search.withinMetres / kLeastRadius * 1.001, 1e-12);
  std::vector<Candidate> candidates;
  const recordset::Field& catId = cats.FieldAt(kCategoryId);
  const recordset::Field& catName = cats.FieldAt(kCategoryName);
  if (!search.wholeCatalogue) {
    if (cats.ViewCount() == 0) return pairs;
    const recordset::Variant id = catId.VariantValue();
    if (id.IsNull()) return pairs;
    const std::string name = catName.TextValue();
    // The view of the marks is taken to show just the current category, so each row gets that
    // category's id and name without a check.
    for (int i = 0; i < marks.ViewCount(); ++i) {
      AddCandidate(candidates, marks, marks.RowAt(i), id.AsInteger(), name, cellSize);
    }
  } else {
    std::map<int32_t, std::string> shown;  // the first category of an id in the view
    for (int i = 0; i < cats.ViewCount(); ++i) {
      const recordset::RowRef row = cats.RowAt(i);
      const recordset::Variant id = catId.VariantIn(row);
      if (!id.IsNull()) shown.emplace(id.AsInteger(), catName.TextIn(row));
    }
    // The view would show only part of the marks, so the stored records are walked instead. Record
    // numbers start at 1 and the vector at 0, hence the subtraction. The rows point into the
    // table, which must not change during the loop.
    const std::vector<recordset::StoredRecord>& records = marks.Stored().records;
    const recordset::Field& categoryId = marks.FieldAt(kMarkCategoryId);
    for (const int record : marks.DefaultOrder()) {
      const recordset::RowRef row{0, record, &records[static_cast<size_t>(record) - 1].values};
      const recordset::Variant id = categoryId.VariantIn(row);
      if (id.IsNull()) continue;
      const auto category = shown.find(id.AsInteger());
      // A mark whose category is not in the view of categories is left out, so a filter there
      // narrows the search too.
      if (category == shown.end()) continue;
      AddCandidate(candidates, marks, row, category->first, category->second, cellSize);
    }
  }

  std::unordered_map<std::array<int64_t, 3>, std::vector<size_t>, CellHash> cells;
  for (size_t i = 0; i < candidates.size(); ++i) cells[candidates[i].cell].push_back(i);
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& a = candidates[i];
    // Two points no further apart than a cell's side differ by at most one in each index, so these
    // 27 cells hold every possible partner.
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dz = -1; dz <= 1; ++dz) {
          const auto cell = cells.find({a.cell[0] + dx, a.cell[1] + dy, a.cell[2] + dz});
          if (cell == cells.end()) continue;
          for (const size_t j : cell->second) {
            // Takes each pair once, from its earlier member, and never a mark with itself.
            if (j <= i) continue;
            const Candidate& b = candidates[j];
            const double dx3 = a.at3[0] - b.at3[0], dy3 = a.at3[1] - b.at3[1],
                         dz3 = a.at3[2] - b.at3[2];
            // The cheap tests come first, and the edit distance and the geodesic run only for what
            // is left. The chord test may let through a pair slightly too far apart, which the
            // exact distance then refuses.
            if (b.mark.categoryId != a.mark.categoryId || b.kind != a.kind ||
                dx3 * dx3 + dy3 * dy3 + dz3 * dz3 > cellSize * cellSize ||
                !KeysAlike(a.key, b.key)) {
              continue;
            }
            const double metres = geo::CourseBetween(a.at, b.at).distance;
            if (metres > search.withinMetres) continue;
            // The smaller id goes first, and MergeTwins keeps the first.
            if (a.id < b.id) {
              pairs.push_back({a.mark, b.mark, metres});
            } else {
              pairs.push_back({b.mark, a.mark, metres});
            }
            // Trims the list now and then, so that a crowded catalogue can't fill the memory: with
            // mostPairs at 100 it is cut back whenever it reaches 200. Nothing wanted is lost, as
            // a dropped pair already has 100 before it in the order. With mostPairs at 0 the
            // threshold is 2, not 0.
            if (pairs.size() >= 2 * std::max<size_t>(search.mostPairs, 1))
              KeepNearest(pairs, search.mostPairs);
          }
        }
      }
    }
  }
  KeepNearest(pairs, search.mostPairs);
  std::sort(pairs.begin(), pairs.end(), Nearer);
  return pairs;
}

// Returns false and deletes nothing if the mark can't be reached; the delete acts on the current
// record, so the move must succeed first.
bool DeleteTwin(CatalogueWindow& window, const FoundMark& mark) {
  if (!GoToFoundMark(window, mark)) return false;
  window.CDMarks().DeleteRecord();
  return true;
}

// Keeps the first mark of the pair and deletes the second, after taking over the description and
// icon that the first lacks. The second is read first, so that the first is the current record
// when its texts are set. If either can't be reached, nothing has been changed yet.
bool MergeTwins(CatalogueWindow& window, const TwinPair& pair) {
  recordset::TRecordTable& marks = window.CDMarks();
  if (!GoToFoundMark(window, pair.second)) return false;
  const marks::MarkValues second = window.ReadCurrentMark();
  if (!GoToFoundMark(window, pair.first)) return false;
  const marks::MarkValues first = window.ReadCurrentMark();
  // Opened once both marks are found, and alive to the end of the function, so that the filled
  // texts and the delete belong to one group of the history.
  const UndoHistory::Group step(window.History());
  if (first.description.empty() && !second.description.empty()) {
    SetMarkText(marks, kMarkDescr, second.description);
  }
  if (first.iconName.empty() && !second.iconName.empty()) {
    SetMarkText(marks, kMarkPicname, second.iconName);
  }
  // The delete needs the second mark to be current, so the place of the kept one is noted to come
  // back to it afterwards.
  const recordset::Bookmark kept = marks.CurrentBookmark();
  if (!marks.SeekRecord(pair.second.record)) return false;
  marks.DeleteRecord();
  marks.SeekBookmark(kept);
  return true;
}

}  // namespace orvenna::catalogue
