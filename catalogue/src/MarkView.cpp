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

std::vector<int> SortedRows(const SortKeys& keys, bool descending, std::stop_token stop) {
  std::vector<int> rows(keys.keys.size());
  std::iota(rows.begin(), rows.end(), 0);
  const auto order = [&](const SortKeys::Key& a, const SortKeys::Key& b) {
    if (a.null != b.null) return a.null ? -1 : 1;
    if (a.number != b.number) return a.number < b.number ? -1 : 1;
    const int c = a.text.compare(b.text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  };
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
  return static_cast<uint8_t>(1u << static_cast<unsigned>(kind));
}
static_assert(kKindNone == 1u << static_cast<unsigned>(marks::GeometryKind::None) &&
              kKindPolygon == 1u << static_cast<unsigned>(marks::GeometryKind::Polygon));

bool Overlaps(double west, double east, double from, double to) {
  return west <= to && east >= from;
}

}  // namespace

bool MarkIndex::Matches(int position, const MarkFilter& filter, std::string_view textKeys,
                        std::optional<uint32_t> icon) const {
  const Entry& e = At(position);
  if (std::binary_search(filter.keep.begin(), filter.keep.end(), e.record)) return true;
  if (!(e.kind & filter.kinds)) return false;
  if (filter.visible && (e.visible == 1) != *filter.visible) return false;
  if (filter.icon && (!icon || e.icon != *icon)) return false;
  if (filter.bounds) {
    const GeoBounds& b = *filter.bounds;
    if (e.kind == kKindNone || e.south > b.north || e.north < b.south) return false;
    const bool across = b.west > b.east;
    if (across ? !(Overlaps(e.west, e.east, b.west, 180) || Overlaps(e.west, e.east, -180, b.east))
               : !Overlaps(e.west, e.east, b.west, b.east)) {
      return false;
    }
  }
  if (textKeys.empty()) return true;
  const std::string_view texts(texts_[e.chunk]);
  return texts.substr(e.name, e.descr - e.name).find(textKeys) != std::string_view::npos ||
         texts.substr(e.descr, e.end - e.descr).find(textKeys) != std::string_view::npos;
}

std::optional<uint32_t> MarkIndex::IconOf(std::string_view name) const {
  std::string keys;
  text::AppendCaseKeys(keys, name);
  const auto it = std::find(icons_.begin(), icons_.end(), keys);
  if (it == icons_.end()) return std::nullopt;
  return static_cast<uint32_t>(it - icons_.begin());
}

MarkIndex::Basis MarkIndex::BasisOf(const recordset::TRecordTable& marks) {
  if (!marks.Active()) return {};
  const recordset::TRecordTable::ViewVersion version = marks.CurrentViewVersion();
  return {version.identity, version.stamp, marks.ChangeLogLength()};
}

MarkIndexBuilder::MarkIndexBuilder(const recordset::TRecordTable& marks)
    : index_(std::make_shared<MarkIndex>()) {
  index_->basis_ = MarkIndex::BasisOf(marks);
  if (marks.Active()) index_->entries_.reserve(static_cast<size_t>(marks.OrderCount()));
}

bool MarkIndexBuilder::Step(const recordset::TRecordTable& marks, int rows) {
  MarkIndex& index = *index_;
  if (!marks.Active()) return true;
  const int total = marks.OrderCount();
  const recordset::Field& category = marks.FieldAt(kMarkCategoryId);
  const recordset::Field& name = marks.FieldAt(kMarkName);
  const recordset::Field& descr = marks.FieldAt(kMarkDescr);
  const recordset::Field& geometry = marks.FieldAt(kMarkGeometry);
  const recordset::Field& visible = marks.FieldAt(kMarkVisible);
  const recordset::Field& icon = marks.FieldAt(kMarkPicname);
  for (int i = index.Count(); i < total && rows > 0; ++i, --rows) {
    const recordset::RowRef row = marks.OrderRowAt(i);
    MarkIndex::Entry e;
    e.record = row.recordNumber;
    e.category = category.IsNullIn(row) ? MarkIndex::kNoCategory : category.IntegerIn(row);
    const std::string nameText = name.TextIn(row);
    scratch_.clear();
    descr.WriteContentIn(row, scratch_);
    const size_t size = nameText.size() + scratch_.size();
    if (index.texts_.empty() || index.texts_.back().size() + size > kTextChunk) {
      index.texts_.emplace_back().reserve(std::max(size, kTextChunk));
    }
    std::string& texts = index.texts_.back();
    e.chunk = static_cast<uint32_t>(index.texts_.size() - 1);
    e.name = static_cast<uint32_t>(texts.size());
    text::AppendCaseKeys(texts, nameText);
    e.descr = static_cast<uint32_t>(texts.size());
    text::AppendCaseKeys(texts, scratch_);
    e.end = static_cast<uint32_t>(texts.size());
    if (!visible.IsNullIn(row)) e.visible = visible.VariantIn(row).AsBoolean() ? 1 : 0;
    std::string iconKeys;
    text::AppendCaseKeys(iconKeys, icon.TextIn(row));
    const auto [known, fresh] =
        iconIds_.try_emplace(iconKeys, static_cast<uint32_t>(index.icons_.size()));
    if (fresh) index.icons_.push_back(std::move(iconKeys));
    e.icon = known->second;
    scratch_.clear();
    geometry.WriteContentIn(row, scratch_);
    const marks::TArrayExtended points = marks::DecodeGeometry(scratch_);
    e.kind = KindBit(marks::KindOf(points));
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
    index.entries_.push_back(e);
  }
  return index.Count() >= total;
}

bool FilterMarks(const MarkIndex& index, const MarkFilter& filter, int first, int count,
                 std::span<const int> order, std::stop_token stop,
                 const std::function<void(std::vector<int>)>& found, size_t batch) {
  std::string keys;
  text::AppendCaseKeys(keys, filter.text);
  const std::optional<uint32_t> icon = filter.icon ? index.IconOf(*filter.icon) : std::nullopt;
  count = std::clamp(count, 0, std::max(index.Count() - first, 0));
  const size_t n = order.empty() ? static_cast<size_t>(count) : order.size();
  std::vector<int> rows;
  for (size_t i = 0; i < n; ++i) {
    if ((i & 1023) == 0 && stop.stop_requested()) return false;
    const int row = order.empty() ? static_cast<int>(i) : order[i];
    if (row < 0 || row >= count || !index.Matches(first + row, filter, keys, icon)) continue;
    rows.push_back(row);
    if (rows.size() >= batch) {
      found(std::exchange(rows, {}));
      // The first matches come soon; the many after them in few deliveries.
      batch = std::min(batch * 2, kLargestBatch);
    }
  }
  if (stop.stop_requested()) return false;
  found(std::move(rows));
  return true;
}

}  // namespace orvenna::catalogue
