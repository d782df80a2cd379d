// What a grid shows of its table's view: the rows in another order, and only the marks that
// pass a filter. Nothing here changes a table; the files keep the catalogue's order.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvenna/recordset/Table.h"

namespace orvenna::catalogue {

// The values of one column of a view, taken so that they can be sorted on any thread.
struct SortKeys {
  // One key a row, in view order: null first, then numbers, then the texts' case keys.
  struct Key {
    bool null = true;
    double number = 0;
    std::string text;
  };
  std::vector<Key> keys;
  recordset::TRecordTable::ViewVersion version;
};

// The keys of the view's rows in the field at that position: texts without regard to letter
// case, booleans false before true.
SortKeys TakeSortKeys(const recordset::TRecordTable& table, size_t field);

// The view's rows (indexes from 0) ordered by their keys, ascending or descending; rows of
// equal keys keep the view's order either way. Empty when stopped.
std::vector<int> SortedRows(const SortKeys& keys, bool descending, std::stop_token stop = {});

// Which geometry kinds a filter lets through.
enum KindBits : uint8_t {
  kKindNone = 1,  // no points
  kKindPoint = 2,
  kKindLine = 4,
  kKindPolygon = 8,
  kEveryKind = 15,
};

// A part of the earth in degrees; west above east crosses the antimeridian.
struct GeoBounds {
  double west = 0, south = 0, east = 0, north = 0;
};

// What a mark must be to be shown. Texts are code-page text.
struct MarkFilter {
  std::string text;  // in the name or the description, letters in any case
  uint8_t kinds = kEveryKind;
  std::optional<bool> visible;
  std::optional<std::string> icon;  // the icon's name, letters in any case; "" for none
  std::optional<GeoBounds> bounds;  // some part of the mark lies within
  // Records shown whatever they hold (the marks being worked on), ascending.
  std::vector<int32_t> keep;
  bool Filters() const { return !text.empty() || kinds != kEveryKind || visible || icon || bounds; }
};

// The marks of every category prepared for filtering on any thread, in the marks table's order
// (so that a category's view is one stretch of it): case keys of every name and description,
// each mark's category, kind, visible flag, icon and extent.
class MarkIndex {
 public:
  struct Entry {
    int32_t record = 0;
    int64_t category = 0;                   // categoryid; kNoCategory for null
    uint32_t chunk = 0;                     // the case keys' chunk of texts
    uint32_t name = 0, descr = 0, end = 0;  // and their ranges in it
    uint32_t icon = 0;                      // its case keys' index in icons
    uint8_t kind = kKindNone;
    int8_t visible = -1;  // -1 null
    double west = 0, south = 0, east = 0, north = 0;
  };
  static constexpr int64_t kNoCategory = INT64_MIN;
  // What an index was made of: it serves as long as the table holds the same.
  struct Basis {
    uint32_t identity = 0, stamp = 0;
    int changes = -1;
    friend bool operator==(const Basis&, const Basis&) = default;
  };
  static Basis BasisOf(const recordset::TRecordTable& marks);

  int Count() const { return static_cast<int>(entries_.size()); }
  const Entry& At(int position) const { return entries_[static_cast<size_t>(position)]; }
  const Basis& MadeOf() const { return basis_; }
  bool Matches(int position, const MarkFilter& filter, std::string_view textKeys,
               std::optional<uint32_t> icon) const;
  // The case keys of an entry's name, description and icon.
  std::string_view NameKeys(int position) const;
  std::string_view DescrKeys(int position) const;
  std::string_view IconKeys(int position) const { return icons_[At(position).icon]; }
  // The index of an icon name's case keys; none when no mark has it.
  std::optional<uint32_t> IconOf(std::string_view name) const;

  // Brings the index up to the marks as they are now by taking back and making again the
  // changes of the table's log since it was made, in their places; false when that cannot be
  // done, or would cost about as much as making it anew: the index is then of no more use.
  // Nothing may read the index meanwhile.
  bool Follow(const recordset::TRecordTable& marks);

 private:
  friend class MarkIndexBuilder;
  // The entry of a mark, its texts added to the last chunk.
  Entry Make(const recordset::TRecordTable& marks, recordset::RowRef row, std::string& scratch);
  Entry MakeOfRecord(const recordset::TRecordTable& marks, int32_t record);
  bool Holds(int position, int32_t record) const {
    return position >= 0 && position < Count() && At(position).record == record;
  }
  void Drop(int position);
  // Moves the entry at `from` to `to`, the ones between closing up; the entry then shows the
  // mark of the record.
  void Move(int from, int to, Entry entry);

  std::vector<Entry> entries_;
  // In chunks, so that growing never copies all of them at once.
  std::vector<std::string> texts_;
  size_t textSize_ = 0, unusedText_ = 0;  // of all the texts, and of those no entry reads
  std::vector<std::string> icons_;
  std::unordered_map<std::string, uint32_t> iconIds_;  // into icons_
  Basis basis_;
  // The table's log when the index was made, where each change took place.
  struct Change {
    recordset::ChangeLogEntry entry;
    recordset::ChangePlaces places;
  };
  std::vector<Change> log_;
  uint64_t logStart_ = 0;
};

// Builds the index of a marks table a slice at a time, so that the window can go on between
// slices; the table must not change in between (Stale tells).
class MarkIndexBuilder {
 public:
  explicit MarkIndexBuilder(const recordset::TRecordTable& marks);
  // Adds up to `rows` more marks; true when the index holds them all.
  bool Step(const recordset::TRecordTable& marks, int rows);
  bool Stale(const recordset::TRecordTable& marks) const {
    return MarkIndex::BasisOf(marks) != index_->basis_;
  }
  // The index, once Step has made all of it.
  std::shared_ptr<MarkIndex> Take();

 private:
  std::shared_ptr<MarkIndex> index_;
  std::string scratch_;
};

// The marks from position `first` of the index, `count` of them (a view's stretch, or all),
// that pass the filter, as positions from `first`: those of `order` (all of them in the
// index's order when empty) in that order, handed to `found` a batch at a time as they are
// found, the batches growing from `batch`. Stops early, returning false, when asked to.
bool FilterMarks(const MarkIndex& index, const MarkFilter& filter, int first, int count,
                 std::span<const int> order, std::stop_token stop,
                 const std::function<void(std::vector<int>)>& found, size_t batch = 4096);

}  // namespace orvenna::catalogue
