// Sorting and filtering what a grid shows of its table's view.
#include "orvenna/catalogue/MarkView.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "orvenna/catalogue/Schema.h"
#include "orvenna/marks/Mark.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::catalogue {

using recordset::Variant;

// Copies what sorting needs out of the table, one key for each row of the view, so SortedRows
// works on the keys alone. The view version is kept with them to tell which view the row positions
// belong to. A closed table gives no keys.
SortKeys TakeSortKeys(const recordset::TRecordTable& table, size_t field) {
  SortKeys result;
  if (!table.Active()) return result;
  result.version = table.CurrentViewVersion();
  const recordset::Field& f = table.FieldAt(field);
  const int n = table.ViewCount();
  result.keys.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    SortKeys::Key& key = result.keys[static_cast<size_t>(i)];
    const Variant value = f.VariantIn(table.RowAt(i));
    switch (value.kind()) {
      case Variant::Kind::Null:
        // A null keeps the key as resize constructed it; the other cases clear the null flag.
        break;
      case Variant::Kind::Integer:
        key.null = false;
        key.number = value.AsInteger();
        break;
      case Variant::Kind::Double:
        key.null = false;
        key.number = value.AsDouble();
        break;
      case Variant::Kind::Boolean:
        key.null = false;
        key.number = value.AsBoolean() ? 1 : 0;
        break;
      case Variant::Kind::Text:
      case Variant::Kind::Bytes:
        key.null = false;
        key.number = 1;  // after the nulls; texts never share a column with numbers
        text::AppendCaseKeys(key.text, value.AsString());
        break;
    }
  }
  return result;
}

// Returns view positions in sorted order. Descending reverses the comparison, not the finished
// list, so equal rows keep their view order both ways: keys 2, 1, 2 give 1, 0, 2 ascending and 0,
// 2, 1 descending. Nulls come first ascending and last descending. A stopped sort returns an empty
// list.
std::vector<int> SortedRows(const SortKeys& keys, bool descending, std::stop_token stop) {
  std::vector<int> rows(keys.keys.size());
  std::iota(rows.begin(), rows.end(), 0);
  const auto order = [&](const SortKeys::Key& a, const SortKeys::Key& b) {
    if (a.null != b.null) return a.null ? -1 : 1;
    if (a.number != b.number) return a.number < b.number ? -1 : 1;
    const int c = a.text.compare(b.text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  };
  // Counts comparisons so that the stop token is asked once in 65536 of them, not on each one.
  size_t compared = 0;
  bool stopped = false;
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
    // A sort asked to stop runs on without looking (the result is dropped).
    if (stopped || ((++compared & 0xFFFF) == 0 && (stopped = stop.stop_requested()))) {
      return false;
    }
    const int c = order(keys.keys[static_cast<size_t>(a)], keys.keys[static_cast<size_t>(b)]);
    return descending ? c > 0 : c < 0;
  });
  if (stopped) rows.clear();
  return rows;
}

namespace {

constexpr size_t kLargestBatch = 1 << 18;
constexpr size_t kTextChunk = 1 << 22;

// One bit a geometry kind, in the kinds' order.
uint8_t KindBit(marks::GeometryKind kind) {
  // A kind whose enum value is 3 becomes 1 << 3 = 8, so a filter can hold a set of kinds in one
  // byte and test membership with a single AND.
  return static_cast<uint8_t>(1u << static_cast<unsigned>(kind));
}
// Ties the named kind constants to the enum's order; reordering the enum so that either of these
// moves stops the build.
static_assert(kKindNone == 1u << static_cast<unsigned>(marks::GeometryKind::None) &&
              kKindPolygon == 1u << static_cast<unsigned>(marks::GeometryKind::Polygon));

// Both ranges include their ends, so a mark that just touches the edge of the filter's bounds
// counts as overlapping.
bool Overlaps(double west, double east, double from, double to) {
  return west <= to && east >= from;
}

}  // namespace

// Tests one entry, with the text search left to the end because it is the costliest step. textKeys
// and icon are the filter's text and icon already translated by the caller, which saves repeating
// that work for each entry.
bool MarkIndex::Matches(int position, const MarkFilter& filter, std::string_view textKeys,
                        std::optional<uint32_t> icon) const {
  const Entry& e = At(position);
  // A record in the keep list passes whatever the other conditions say. The list must be sorted
  // ascending, as binary_search requires.
  if (std::binary_search(filter.keep.begin(), filter.keep.end(), e.record)) return true;
  if (!(e.kind & filter.kinds)) return false;
  if (filter.visible && (e.visible == 1) != *filter.visible) return false;
  // A filter icon that the index has never met arrives here as an empty icon and matches nothing,
  // instead of being ignored.
  if (filter.icon && (!icon || e.icon != *icon)) return false;
  if (filter.bounds) {
    const GeoBounds& b = *filter.bounds;
    if (e.kind == kKindNone || e.south > b.north || e.north < b.south) return false;
    // Bounds with west greater than east cross the 180 degree meridian and are tested as two
    // ranges. For west 170 and east -170 these are 170 to 180 and -180 to -170, so a mark at 175
    // matches and one at 0 does not.
    const bool across = b.west > b.east;
    if (across ? !(Overlaps(e.west, e.east, b.west, 180) || Overlaps(e.west, e.east, -180, b.east))
               : !Overlaps(e.west, e.east, b.west, b.east)) {
      return false;
    }
  }
  if (textKeys.empty()) return true;
  // Name and description are searched apart, so a match cannot begin in one and end in the other.
  return NameKeys(position).find(textKeys) != std::string_view::npos ||
         DescrKeys(position).find(textKeys) != std::string_view::npos;
}

std::string_view MarkIndex::NameKeys(int position) const {
  const Entry& e = At(position);
  // An entry's keys lie back to back in one chunk: the name runs from name to descr, the
  // description from descr to end. The returned view points into that chunk and is valid only as
  // long as the chunk is.
  return std::string_view(texts_[e.chunk]).substr(e.name, e.descr - e.name);
}

std::string_view MarkIndex::DescrKeys(int position) const {
  const Entry& e = At(position);
  return std::string_view(texts_[e.chunk]).substr(e.descr, e.end - e.descr);
}

// Looks the name up by its case keys, the form in which Make stores icons. The position in icons_
// is the icon's number in the entries.
std::optional<uint32_t> MarkIndex::IconOf(std::string_view name) const {
  std::string keys;
  text::AppendCaseKeys(keys, name);
  const auto it = std::find(icons_.begin(), icons_.end(), keys);
  if (it == icons_.end()) return std::nullopt;
  return static_cast<uint32_t>(it - icons_.begin());
}

// Names the table state an index describes. Follow compares two of these to see whether there is
// anything to catch up with.
MarkIndex::Basis MarkIndex::BasisOf(const recordset::TRecordTable& marks) {
  if (!marks.Active()) return {};
  const recordset::TRecordTable::ViewVersion version = marks.CurrentViewVersion();
  return {version.identity, version.stamp, marks.ChangeLogLength()};
}

// Builds the entry of one row, appending its search keys to the shared chunks and registering its
// icon if that is new. The scratch string is passed in so its capacity can be reused from row to
// row.
MarkIndex::Entry MarkIndex::Make(const recordset::TRecordTable& marks, recordset::RowRef row,
                                 std::string& scratch) {
  const recordset::Field& category = marks.FieldAt(kMarkCategoryId);
  const recordset::Field& name = marks.FieldAt(kMarkName);
  const recordset::Field& descr = marks.FieldAt(kMarkDescr);
  const recordset::Field& geometry = marks.FieldAt(kMarkGeometry);
  const recordset::Field& visible = marks.FieldAt(kMarkVisible);
  const recordset::Field& icon = marks.FieldAt(kMarkPicname);
  Entry e;
  e.record = row.recordNumber;
  e.category = category.IsNullIn(row) ? kNoCategory : category.IntegerIn(row);
  const std::string nameText = name.TextIn(row);
  scratch.clear();
  descr.WriteContentIn(row, scratch);
  const size_t size = nameText.size() + scratch.size();
  // A chunk takes another record only if the source texts fit within kTextChunk: with 4194000
  // bytes used, a record of 500 starts a new chunk, as 4194500 exceeds 4194304. A record larger
  // than a whole chunk gets one reserved to its own size.
  if (texts_.empty() || texts_.back().size() + size > kTextChunk) {
    texts_.emplace_back().reserve(std::max(size, kTextChunk));
  }
  std::string& texts = texts_.back();
  const size_t before = texts.size();
  e.chunk = static_cast<uint32_t>(texts_.size() - 1);
  e.name = static_cast<uint32_t>(texts.size());
  text::AppendCaseKeys(texts, nameText);
  e.descr = static_cast<uint32_t>(texts.size());
  text::AppendCaseKeys(texts, scratch);
  e.end = static_cast<uint32_t>(texts.size());
  textSize_ += texts.size() - before;
  if (!visible.IsNullIn(row)) e.visible = visible.VariantIn(row).AsBoolean() ? 1 : 0;
  std::string iconKeys;
  text::AppendCaseKeys(iconKeys, icon.TextIn(row));
  // The number offered to a new icon is the current length of icons_, and the push that follows
  // puts the icon at just that position. The two containers must grow together, or icon numbers
  // would name the wrong icon.
  const auto [known, fresh] = iconIds_.try_emplace(iconKeys, static_cast<uint32_t>(icons_.size()));
  if (fresh) icons_.push_back(std::move(iconKeys));
  e.icon = known->second;
  scratch.clear();
  geometry.WriteContentIn(row, scratch);
  const marks::TArrayExtended points = marks::DecodeGeometry(scratch);
  e.kind = KindBit(marks::KindOf(points));
  // Starting from inverted infinities lets the first finite point set all four bounds. If there is
  // none, they stay inverted and fail the latitude test in Matches for finite filter bounds.
  e.west = e.south = HUGE_VAL;
  e.east = e.north = -HUGE_VAL;
  for (const marks::TMarkPoint& p : points) {
    const double lon = p.lon.ToDouble(), lat = p.lat.ToDouble();
    if (!std::isfinite(lon) || !std::isfinite(lat)) continue;
    e.west = std::min(e.west, lon);
    e.east = std::max(e.east, lon);
    e.south = std::min(e.south, lat);
    e.north = std::max(e.north, lat);
  }
  return e;
}

// Record numbers count from 1, hence the subtraction. The number must be within the stored
// records; Follow checks this with its known helper before calling.
MarkIndex::Entry MarkIndex::MakeOfRecord(const recordset::TRecordTable& marks, int32_t record) {
  // Versions keep their values when later ones replace them or a change is taken back.
  const std::vector<recordset::StoredRecord>& records = marks.Stored().records;
  std::string scratch;
  return Make(marks, {0, record, &records[static_cast<size_t>(record) - 1].values}, scratch);
}

void MarkIndex::Drop(int position) {
  const Entry& e = At(position);
  // The keys stay in their chunk, where other entries' offsets depend on them, and are only
  // counted as unused. This has to be read before the erase, which invalidates e.
  unusedText_ += e.end - e.name;
  entries_.erase(entries_.begin() + position);
}

// Takes the entry from one position to another and puts a new version in its place. Moving 1 to 3
// in A B C D E rotates to A C D B E, and then B is replaced. The entries between shift by one, as
// they would after a removal and an insertion.
void MarkIndex::Move(int from, int to, Entry entry) {
  unusedText_ += At(from).end - At(from).name;
  const auto at = [&](int position) { return entries_.begin() + position; };
  if (from < to) {
    std::rotate(at(from), at(from + 1), at(to + 1));
  } else if (to < from) {
    std::rotate(at(to), at(from), at(from + 1));
  }
  entries_[static_cast<size_t>(to)] = entry;
}

// Brings the index up to date from the change log instead of reading the whole table again: it
// undoes the logged changes the table no longer has, then applies the new ones. False means a new
// index must be built; by then the entries may already be partly changed, while basis_ still names
// the old state.
bool MarkIndex::Follow(const recordset::TRecordTable& marks) {
  if (!marks.Active()) return false;
  const Basis now = BasisOf(marks);
  if (now == basis_) return true;
  // Another table, or a log that starts elsewhere, shares no history with this index that could be
  // replayed.
  if (now.identity != basis_.identity || marks.ChangeLogStart() != logStart_) return false;
  const std::vector<recordset::ChangeLogEntry>& log = marks.Stored().changeLog;
  const size_t records = marks.Stored().records.size();
  // The changes both logs share; a change taken back and made again anew differs.
  size_t same = 0;
  while (same < log_.size() && same < log.size() && log_[same].entry == log[same] &&
         log_[same].places.serial == marks.ChangePlacesAt(static_cast<int>(same)).serial) {
    ++same;
  }
  // Moving entries is cheap beside making them, up to a point.
  const size_t budget = 8 * entries_.size() + 65536;
  size_t shifted = 0;
  // Adds up the distance of each move and turns false once the total passes the budget; callers
  // then give up in favour of a new index.
  const auto cost = [&](int from, int to) {
    shifted += static_cast<size_t>(std::abs(to - from));
    return shifted <= budget;
  };
  const auto known = [&](int32_t record) {
    return record >= 1 && static_cast<size_t>(record) <= records;
  };
  // Back to where the logs part, the latest change first. A version the table has taken back
  // since stands in only until the change that added it is taken back too.
  int standIns = 0;
  const auto version = [&](int32_t record) {
    if (known(record)) return MakeOfRecord(marks, record);
    ++standIns;
    MarkIndex::Entry e;
    e.record = record;
    e.kind = 0;  // what no mark is
    return e;
  };
  const auto leaving = [&](int position) {
    if (At(position).kind == 0) --standIns;
  };
  while (log_.size() > same) {
    const auto [e, at] = log_.back();
    log_.pop_back();
    // A change with serial 0 has no places that could be followed.
    if (at.serial == 0) return false;
    switch (e.kind) {
      case recordset::kChangeInsert:
        // Undoing an insert removes the record from the place it was added, after checking that it
        // is really there.
        if (!Holds(at.added, e.record) || !cost(at.added, Count())) return false;
        leaving(at.added);
        Drop(at.added);
        break;
      case recordset::kChangeModify:
        // Undoing a change goes backwards, from the place the new version was added to the one the
        // old was removed from, and restores the previous version's values.
        if (!Holds(at.added, e.record) || at.removed < 0 || at.removed >= Count() ||
            !cost(at.added, at.removed)) {
          return false;
        }
        leaving(at.added);
        Move(at.added, at.removed, version(e.previous));
        break;
      case recordset::kChangeDelete:
        // A deleted record may have been the last one, so a place equal to Count() is valid here
        // and inserts at the end.
        if (at.removed < 0 || at.removed > Count() || !cost(at.removed, Count())) return false;
        entries_.insert(entries_.begin() + at.removed, version(e.record));
        break;
      default:
        return false;
    }
  }
  if (standIns != 0) return false;
  // Then the table's changes since, in their order.
  for (size_t i = same; i < log.size(); ++i) {
    const recordset::ChangeLogEntry& e = log[i];
    const recordset::ChangePlaces at = marks.ChangePlacesAt(static_cast<int>(i));
    if (at.serial == 0 || !known(e.record)) return false;
    switch (e.kind) {
      case recordset::kChangeInsert:
        if (at.added < 0 || at.added > Count() || !cost(at.added, Count())) return false;
        entries_.insert(entries_.begin() + at.added, MakeOfRecord(marks, e.record));
        break;
      case recordset::kChangeModify:
        if (!Holds(at.removed, e.previous) || at.added < 0 || at.added >= Count() ||
            !cost(at.removed, at.added)) {
          return false;
        }
        Move(at.removed, at.added, MakeOfRecord(marks, e.record));
        break;
      case recordset::kChangeDelete:
        if (!Holds(at.removed, e.record) || !cost(at.removed, Count())) return false;
        Drop(at.removed);
        break;
      default:
        return false;
    }
    // Recorded after the change is applied, so log_ again matches the table's log up to this
    // change for the next call.
    log_.push_back({e, at});
  }
  // The texts of gone entries are given back by a new index once they are most of them.
  if (Count() != marks.OrderCount() || 2 * unusedText_ > textSize_ + kTextChunk) return false;
  // Set last, once the count and the share of unused text have passed, so the new basis is claimed
  // only for entries that reached it.
  basis_ = now;
  return true;
}

MarkIndexBuilder::MarkIndexBuilder(const recordset::TRecordTable& marks)
    : index_(std::make_shared<MarkIndex>()) {
  MarkIndex& index = *index_;
  // Basis and log are taken before any row is read. The table must stay unchanged until Step has
  // returned true, or the rows would not belong to the recorded state.
  index.basis_ = MarkIndex::BasisOf(marks);
  if (!marks.Active()) return;
  index.entries_.reserve(static_cast<size_t>(marks.OrderCount()));
  index.logStart_ = marks.ChangeLogStart();
  const std::vector<recordset::ChangeLogEntry>& log = marks.Stored().changeLog;
  index.log_.reserve(log.size());
  for (size_t i = 0; i < log.size(); ++i) {
    index.log_.push_back({log[i], marks.ChangePlacesAt(static_cast<int>(i))});
  }
}

// Adds at most the given number of rows and returns true once the index is complete, so a caller
// can spread the build over several calls. The entry count is the resume point; a closed table is
// complete at once.
bool MarkIndexBuilder::Step(const recordset::TRecordTable& marks, int rows) {
  MarkIndex& index = *index_;
  if (!marks.Active()) return true;
  const int total = marks.OrderCount();
  for (int i = index.Count(); i < total && rows > 0; ++i, --rows) {
    index.entries_.push_back(index.Make(marks, marks.OrderRowAt(i), scratch_));
  }
  return index.Count() >= total;
}

// Hands over the index and leaves the builder empty, so Step must not be called afterwards.
std::shared_ptr<MarkIndex> MarkIndexBuilder::Take() { return std::move(index_); }

// Filters the count entries from first on and delivers matching rows, relative to first, in
// batches. A given order sets the sequence of delivery; an empty one means index order. False
// means it was stopped, though batches delivered before that stand.
bool FilterMarks(const MarkIndex& index, const MarkFilter& filter, int first, int count,
                 std::span<const int> order, std::stop_token stop,
                 const std::function<void(std::vector<int>)>& found, size_t batch) {
  std::string keys;
  text::AppendCaseKeys(keys, filter.text);
  const std::optional<uint32_t> icon = filter.icon ? index.IconOf(*filter.icon) : std::nullopt;
  // Limits the range to what the index holds: with 10 entries and first 8, a count of 5 becomes 2;
  // with first 12 it becomes 0.
  count = std::clamp(count, 0, std::max(index.Count() - first, 0));
  const size_t n = order.empty() ? static_cast<size_t>(count) : order.size();
  std::vector<int> rows;
  for (size_t i = 0; i < n; ++i) {
    if ((i & 1023) == 0 && stop.stop_requested()) return false;
    const int row = order.empty() ? static_cast<int>(i) : order[i];
    // An order may name rows outside the range, for instance when it was made for a longer view;
    // they are skipped.
    if (row < 0 || row >= count || !index.Matches(first + row, filter, keys, icon)) continue;
    rows.push_back(row);
    if (rows.size() >= batch) {
      found(std::exchange(rows, {}));
      // The first matches come soon; the many after them in few deliveries.
      batch = std::min(batch * 2, kLargestBatch);
    }
  }
  if (stop.stop_requested()) return false;
  // The last delivery is made even when it is empty, so a run that finishes calls found at least
  // once.
  found(std::move(rows));
  return true;
}

}  // namespace orvenna::catalogue
