// The table engine: opening, the cursor, editing, the order and the change log.
#include "orvenna/recordset/Table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "TableImpl.h"
#include "orvenna/recordset/BuildingSort.h"

namespace orvenna::recordset {
namespace {

// Runs an in-memory table: binds fields to columns, keeps a cursor, edits a record through a
// buffer and tells data sources what changed. Records are versions numbered from 1: posting an
// edit adds one and supersedes the old, a delete marks one, and the change log lists these steps
// for counting, undo, redo and merging. The order holds the live versions, and the view is its
// stretch from first to last, narrowed to the master's key where a range is set. Moving the cursor
// first posts or cancels a pending edit, here and in tables that follow this one.
constexpr text::Form kClosedMessage =
    text::Form("Cannot perform this operation on a closed dataset");

bool IsIntegerColumn(ColumnType t) { return t == ColumnType::Int16 || t == ColumnType::Int32; }

bool SameBaseKind(uint8_t kind, ColumnType type) {
  switch (kind) {
    case kKindAutoInc:
    case kKindInteger:
    case kKindSmallint:
      return IsIntegerColumn(type);
    case kKindFloat:
      return type == ColumnType::Float64;
    case kKindBoolean:
      return type == ColumnType::Boolean;
    case kKindString:
      return type == ColumnType::String;
    case kKindMemo:
    case kKindBlob:
      return type == ColumnType::Memo || type == ColumnType::Blob;
  }
  return false;
}

int FindColumn(const std::vector<StoredColumn>& columns, std::string_view name) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (EqualsIgnoringCase(columns[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

// Folds to capitals one byte at a time, so 0xE4 becomes 0xC4, while digits and other bytes stay as
// they are. Name lookups and case-blind ordering both go through it.
unsigned char FoldCase(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c >= 0xE0) return c - 0x20;  // Windows-1251 small letters
  if (c == 0xB8) return 0xA8;
  return c;
}

// Column comparison of a DEFAULT_ORDER entry: null first, then by value.
int CompareColumn(const RecordLayout& layout, const Record& a, const Record& b, size_t col,
                  bool ignoreCase) {
  bool na = a.IsNull(layout, col), nb = b.IsNull(layout, col);
  // Two nulls are equal and a null sorts before a value; answering here keeps null from passing as
  // the zero or empty value that the readers give for it.
  if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
  switch (layout.TypeOf(col)) {
    case ColumnType::Int16:
    case ColumnType::Int32: {
      int32_t x = a.Int(layout, col), y = b.Int(layout, col);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ColumnType::Float64: {
      double x = a.Float(layout, col), y = b.Float(layout, col);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ColumnType::Boolean:
      return int(a.Bool(layout, col)) - int(b.Bool(layout, col));
    default: {
      std::string_view x = a.Bytes(layout, col), y = b.Bytes(layout, col);
      if (!ignoreCase) return x < y ? -1 : (x > y ? 1 : 0);
      size_t n = std::min(x.size(), y.size());
      for (size_t i = 0; i < n; ++i) {
        unsigned char p = FoldCase(x[i]), q = FoldCase(y[i]);
        if (p != q) return p < q ? -1 : 1;
      }
      return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
  }
}

// Exact comparison of one column of two versions, as pending changes count them.
bool SameValue(const RecordLayout& layout, const Record& a, const Record& b, size_t col) {
  bool na = a.IsNull(layout, col), nb = b.IsNull(layout, col);
  if (na || nb) return na == nb;
  switch (layout.TypeOf(col)) {
    case ColumnType::Int16:
    case ColumnType::Int32:
      return a.Int(layout, col) == b.Int(layout, col);
    case ColumnType::Float64:
      // By value, so 0.0 and -0.0 count as the same here, though ColumnDiffers tells them apart by
      // their bits.
      return a.Float(layout, col) == b.Float(layout, col);
    case ColumnType::Boolean:
      return a.Bool(layout, col) == b.Bool(layout, col);
    default:
      return a.Bytes(layout, col) == b.Bytes(layout, col);
  }
}

// Every column of two versions, walking only the columns that hold values.
bool SameValues(const RecordLayout& layout, const Record& a, const Record& b) {
  bool same = true;
  size_t held = 0;
  a.ForEachValue(layout, [&](size_t col) {
    ++held;
    if (same) same = SameValue(layout, a, b, col);
  });
  // Each of a's values is one of b's: b holds no other when it holds as many.
  b.ForEachValue(layout, [&](size_t) { --held; });
  // held ends at zero when both hold equally many values. If a holds columns 1 and 2 and b holds
  // 1, 2 and 5, it wraps below zero and the versions differ although same is true.
  return same && held == 0;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// Sits on the master's data source on behalf of the table that follows it: events from there may
// move that table's range, and the master uses CompleteOwner to have its pending edit finished
// first.
class TRecordTable::Impl::MasterLink final : public SourceBoundLink {
 public:
  explicit MasterLink(Impl& owner) : owner_(owner) {}
  void OnLinkEvent(LinkEvent event) override { owner_.MasterEvent(event); }
  void SourceGone() override {
    owner_.masterSource = nullptr;
    if (owner_.state != TableState::Closed) owner_.DropRange();
  }
  // The categories table is about to move, post or save: the marks edit goes first.
  void CompleteOwner() {
    if (owner_.state != TableState::Closed) owner_.CompletePending();
  }

 private:
  Impl& owner_;
};

// ---- Impl: errors, opening, closing ------------------------------------------------------

TRecordTable::Impl::Impl(TRecordTable& table)
    : self(table), masterLink(std::make_unique<MasterLink>(*this)) {}

TRecordTable::Impl::~Impl() {
  if (masterSource) masterSource->Detach(masterLink.get());
  for (TDataSource* s : sources) s->table_ = nullptr;
}

void TRecordTable::Impl::Fail(std::string_view message) const { throw self.Error(message); }
void TRecordTable::Impl::Fail(text::Message message) const { throw self.Error(std::move(message)); }

void TRecordTable::Impl::CheckActive() const {
  if (state == TableState::Closed) Fail(text::Message(kClosedMessage));
}

// Matches fields to columns without changing the table's own state, which is why CheckBinding can
// use it too. The result runs parallel to fields, and key becomes -1 when no order field is named.
// orderFieldNames is looked up as a single name and has to be an integer column.
std::vector<int> TRecordTable::Impl::Bind(const StoredTable& table, int& key) const {
  std::vector<int> columns;
  for (const auto& f : fields) {
    int col = FindColumn(table.columns, f->name_);
    if (col < 0) Fail(NotFound(f->name_));
    if (!SameBaseKind(f->kind_, table.columns[col].type)) {
      Fail(TypeMismatch(f->name_, f->KindName(), table.columns[col].KindName()));
    }
    columns.push_back(col);
  }
  key = -1;
  if (!orderFieldNames.empty()) {
    key = FindColumn(table.columns, orderFieldNames);
    if (key < 0) Fail(NotFound(orderFieldNames));
    if (!IsIntegerColumn(table.columns[key].type)) {
      Fail(TypeMismatch(orderFieldNames, "Integer", table.columns[key].KindName()));
    }
  }
  return columns;
}

void TRecordTable::Impl::OpenOn(StoredTable table) {
  // Old contents go before the new ones are checked, so when Bind throws the table stays closed
  // and empty.
  Close(false);
  for (auto& c : table.columns) {
    if (c.IsAutoIncSubtype()) c.attributes |= kAttrReadOnly;
  }
  int autoCol = -1;
  if (table.autoIncValue) {
    for (size_t i = 0; i < table.columns.size() && autoCol < 0; ++i) {
      if (table.columns[i].IsAutoIncSubtype()) autoCol = static_cast<int>(i);
    }
    // A counter without a column to fill is dropped. An autoIncColumn of zero or above therefore
    // means that autoIncValue is present, which PostInsert relies on.
    if (autoCol < 0) table.autoIncValue.reset();
  }
  int key = -1;
  std::vector<int> columns = Bind(table, key);

  stored = std::move(table);
  IndexSuccessors();
  layout = RecordLayout(stored.columns);
  // The builder is made after the layout is set, because it is sized from it and keeps a pointer
  // to it.
  buffer.emplace(layout);
  for (size_t i = 0; i < fields.size(); ++i) {
    Field& f = *fields[i];
    f.column_ = columns[i];
    f.size_ = f.declaredSize_;
    int width = stored.columns[f.column_].width;
    // A narrower column limits an editable string field: declared 50 on a width of 30 gives 30,
    // declared 20 stays 20.
    if (f.kind_ == kKindString && !f.readOnly_ && width > 0 && width < f.size_) f.size_ = width;
  }
  autoIncColumn = autoCol;
  keyColumn = key;
  hasContents = true;
  modified = false;
  BuildOrder();
  hasRange = false;
  if (MasterActive()) {
    hasRange = true;
    // Opening goes on when the master's key cannot be read, then without a range. The range has to
    // be settled before ToFirst, which computes the view from it.
    try {
      rangeKey = MasterCurrentKey();
    } catch (const std::exception&) {
      hasRange = false;
    }
  }
  state = TableState::Browse;
  ToFirst();
  Notify(LinkEvent::ActiveChanged);
}

// Drops an edit in progress without posting it. With keepContents the versions and the log stay
// for Reopen; without it they go even when the table is already closed, which is why that comes
// before the early return.
void TRecordTable::Impl::Close(bool keepContents) {
  if (!keepContents) {
    hasContents = false;
    stored = StoredTable{};
    successors.clear();
  }
  if (state == TableState::Closed) return;
  if (buffer) buffer->Clear();
  modified = false;
  state = TableState::Closed;
  order.clear();
  hasRange = false;
  first = 1;
  last = 0;
  // first and last were just set by hand to an empty view, so the remembered inputs no longer
  // describe them and ComputeRange must work afresh.
  rangeInputs.reset();
  pos = 0;
  status = CursorStatus::BeforeFirst;
  atEnd = atStart = true;
  for (auto& f : fields) f->column_ = -1;
  Notify(LinkEvent::ActiveChanged);
}

// ---- Impl: order and range ---------------------------------------------------------------

int64_t TRecordTable::Impl::KeyOf(int32_t record) const {
  // Without a key column all records share the key 0, so a posted edit keeps its place in the
  // order.
  if (keyColumn < 0) return 0;
  const Record& r = stored.records[record - 1].values;
  if (r.IsNull(layout, keyColumn)) return kNullKey;
  return r.Int(layout, keyColumn);
}

std::vector<int> TRecordTable::Impl::LiveRecords() const {
  std::vector<int> live;
  live.reserve(stored.records.size());
  for (size_t i = 0; i < stored.records.size(); ++i) {
    if (stored.records[i].Live()) live.push_back(static_cast<int>(i + 1));
  }
  return live;
}

std::vector<int> TRecordTable::Impl::LiveInDefaultOrder() const {
  std::vector<int> live = LiveRecords();
  if (!stored.defaultOrder || stored.defaultOrder->empty()) return live;
  // A column met again with the same case rule found its records equal the first time, so
  // only its first entry can decide: each column is compared at most once per case rule.
  struct Key {
    size_t column;
    bool ignoreCase;
    bool descending;
  };
  std::vector<Key> keys;
  std::vector<uint8_t> seen(stored.columns.size(), 0);
  for (int16_t entry : *stored.defaultOrder) {
    // An entry packs a column number from 1 in its low 14 bits, 0x4000 for ignoring case and
    // 0x8000 for descending: -32765 is 0x8003, which means column 3, exact, descending. Zero and
    // numbers past the last column are skipped.
    auto bits = static_cast<uint16_t>(entry);
    size_t col = (bits & 0x3FFF);
    if (col == 0 || col > stored.columns.size()) continue;
    const bool ignoreCase = (bits & 0x4000) != 0;
    // Rule bits 1 and 2 are kept per column. After an exact entry both kinds are skipped; after a
    // case-blind one an exact entry is still kept, since it can separate "a" from "A".
    const uint8_t rule = ignoreCase ? 1 : 2;
    // An exact comparison that found equality also settles the case-blind one.
    if ((seen[col - 1] & (rule | 2)) != 0) continue;
    seen[col - 1] |= rule;
    keys.push_back({col - 1, ignoreCase, (bits & 0x8000) != 0});
  }
  std::stable_sort(live.begin(), live.end(), [&](int a, int b) {
    const Record& x = stored.records[a - 1].values;
    const Record& y = stored.records[b - 1].values;
    for (const Key& key : keys) {
      int c = CompareColumn(layout, x, y, key.column, key.ignoreCase);
      if (key.descending) c = -c;
      if (c != 0) return c < 0;
    }
    return false;
  });
  return live;
}

void TRecordTable::Impl::BuildOrder() {
  // A new identity makes bookmarks of the former order fail to match, so stamp can start again at
  // 1.
  identity = ++identityCounter;
  stamp = 1;
  places.assign(stored.changeLog.size(), ChangePlaces{});
  ++logVersion;
  if (keyColumn < 0) {
    order = OrderList(LiveInDefaultOrder());
    return;
  }
  // The building sort starts from the live records in ascending record number.
  std::vector<int32_t> sorted = LiveRecords();
  struct Entry {
    int64_t key;
    int32_t record;
  };
  // Each key is a visit to a record of its own: they are read on several threads.
  std::vector<Entry> entries(sorted.size());
  ForSpans(sorted.size(), [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) entries[i] = {KeyOf(sorted[i]), sorted[i]};
  });
  BuildingSort(entries.data(), entries.size(),
               [](const Entry& a, const Entry& b) { return a.key < b.key; });
  for (size_t i = 0; i < entries.size(); ++i) sorted[i] = entries[i].record;
  order = OrderList(sorted);
}

// Number of records whose key is below the given one, which relies on the order ascending by key.
// With keys 10, 20, 20, 30 it gives 1 for 20, and UpperBound gives 3.
size_t TRecordTable::Impl::LowerBound(int64_t key) const {
  return order.PartitionPoint([&](int32_t r) { return KeyOf(r) < key; });
}

size_t TRecordTable::Impl::UpperBound(int64_t key) const {
  return order.PartitionPoint([&](int32_t r) { return KeyOf(r) <= key; });
}

void TRecordTable::Impl::ComputeRange() {
  // Every insertion into the order and every removal from it changes the stamp, and a new
  // order has a new identity: the range only moves when one of them or the key does.
  RangeInputs inputs{identity, stamp, hasRange, rangeKey};
  if (inputs == rangeInputs) return;
  rangeInputs = inputs;
  if (!hasRange || keyColumn < 0) {
    first = 1;
    last = static_cast<int>(order.size());
    return;
  }
  // Turns the two bounds into an inclusive stretch counted from 1. Bounds 1 and 3 give first 2 and
  // last 3; a key that no record has gives equal bounds, say 3 and 3, and so first 4 and last 3,
  // an empty view.
  first = static_cast<int>(LowerBound(rangeKey)) + 1;
  last = static_cast<int>(UpperBound(rangeKey));
}

// Positions count from 1, and 0 means that the record is not in the order. A right hint saves the
// search; otherwise the key narrows it to the records that share it.
int TRecordTable::Impl::FindPosition(int32_t record, int hint) const {
  int n = static_cast<int>(order.size());
  if (hint >= 1 && hint <= n && order[hint - 1] == record) return hint;
  if (record < 1 || static_cast<size_t>(record) > stored.records.size()) return 0;
  // A version's values never change, so its key says where in the order it can be.
  size_t from = 0, to = order.size();
  if (keyColumn >= 0) {
    int64_t key = KeyOf(record);
    from = LowerBound(key);
    to = UpperBound(key);
  }
  const size_t at = order.Find(from, to, record);
  return at == to ? 0 : static_cast<int>(at + 1);
}

// Follows a record through its edits: with 3 replaced by 7 and 7 by 9, asking for 3 gives 9 while
// 9 is live, and 0 once it is deleted.
int32_t TRecordTable::Impl::LiveVersionOf(int32_t record) const {
  // Each successor is a later version, so the walk ends.
  while (record >= 1 && static_cast<size_t>(record) <= stored.records.size()) {
    if (stored.records[record - 1].Live()) return record;
    auto next = successors.find(record);
    if (next == successors.end() || next->second <= record) break;
    record = next->second;
  }
  return 0;
}

void TRecordTable::Impl::IndexSuccessors() {
  successors.clear();
  for (const ChangeLogEntry& e : stored.changeLog) {
    if (e.kind == kChangeModify && e.previous > 0) successors[e.previous] = e.record;
  }
}

// Called before version numbers can be given out again, so that a bound link hears of it while
// they still name the old versions.
void TRecordTable::Impl::FreeVersionNumbers() {
  for (TDataSource* s : sources) {
    for (DataLink* l : s->links_) {
      if (auto* bound = dynamic_cast<SourceBoundLink*>(l)) bound->BeforeVersionsFreed();
    }
  }
}

// Goes behind the records of equal key, or to the end without a key column. Keys 10, 20, 20, 30
// put a new 20 at position 4. The changed stamp makes ComputeRange work again and sends bookmarks
// to look their record up.
int TRecordTable::Impl::InsertIntoOrder(int32_t record) {
  size_t at = keyColumn < 0 ? order.size() : UpperBound(KeyOf(record));
  order.Insert(at, record);
  ++stamp;
  return static_cast<int>(at + 1);
}

void TRecordTable::Impl::RemoveFromOrder(int position) {
  order.Erase(static_cast<size_t>(position - 1));
  ++stamp;
}

// ---- Impl: cursor ------------------------------------------------------------------------

const Record* TRecordTable::Impl::CurrentValues() const {
  if (!HasCurrent()) return nullptr;
  return &stored.records[order[pos - 1] - 1].values;
}

// Computes the range afresh, then clears both end flags; a caller that wants one set does so
// afterwards. Positions outside the view are clamped: deleting at 5 in a view of 2 to 5 leaves
// last at 4, and the cursor lands on 4.
void TRecordTable::Impl::Land(CursorStatus landing, int position) {
  ComputeRange();
  atEnd = atStart = false;
  if (ViewEmpty()) {
    status = CursorStatus::BeforeFirst;
    pos = first - 1;
    atEnd = atStart = true;
    return;
  }
  switch (landing) {
    case CursorStatus::BeforeFirst:
      position = first;
      break;
    case CursorStatus::AfterLast:
      position = last;
      break;
    default:
      position = std::clamp(position, first, last);
      break;
  }
  pos = position;
  status = CursorStatus::OnRecord;
}

// position is just a hint for the search. A record whose key left the range puts the cursor on the
// nearer end of the view, and one no longer in the order leaves it near the old position.
void TRecordTable::Impl::LandOnRecord(int32_t record, int position) {
  ComputeRange();
  int p = FindPosition(record, position);
  if (p == 0) {
    Land(CursorStatus::Deleted, pos);
  } else if (p < first) {
    Land(CursorStatus::BeforeFirst, p);
  } else if (p > last) {
    Land(CursorStatus::AfterLast, p);
  } else {
    Land(CursorStatus::OnRecord, p);
  }
}

void TRecordTable::Impl::ToFirst() {
  Land(CursorStatus::BeforeFirst, 0);
  atStart = true;
}

// Holds five numbers: position, status, version number, stamp and identity. SeekBookmark goes by
// the position while stamp and identity still match, and by the version number when just the
// identity does.
Bookmark TRecordTable::Impl::BookmarkOf(int position) const {
  int32_t values[5] = {position, static_cast<int32_t>(CursorStatus::OnRecord), order[position - 1],
                       static_cast<int32_t>(stamp), static_cast<int32_t>(identity)};
  Bookmark b(sizeof values, '\0');
  std::memcpy(b.data(), values, sizeof values);
  return b;
}

// ---- Impl: editing -----------------------------------------------------------------------

void TRecordTable::Impl::NotifyMastersToComplete() {
  if (disableCount > 0) return;
  std::vector<TDataSource*> copy = sources;
  for (TDataSource* s : copy) {
    std::vector<DataLink*> links = s->links_;
    for (DataLink* l : links) {
      if (auto* m = dynamic_cast<MasterLink*>(l)) m->CompleteOwner();
    }
  }
}

// Dependent tables come first, because their records belong to the key this table holds now. An
// edit without a field write is cancelled, so an insert left blank adds nothing. Post may throw,
// and then the edit stays open and the caller's operation does not go on.
void TRecordTable::Impl::CompletePending() {
  NotifyMastersToComplete();
  if (state != TableState::Edit && state != TableState::Insert) return;
  if (modified) {
    Post();
  } else {
    Cancel();
  }
}

void TRecordTable::Impl::StartInsert() {
  CheckActive();
  CompletePending();
  // Taken after CompletePending, which may have moved the cursor; Cancel comes back to it.
  savedPos = pos;
  savedStatus = status;
  buffer->Clear();
  modified = false;
  if (keyColumn >= 0 && MasterActive()) {
    int64_t key = kNullKey;
    try {
      key = MasterCurrentKey();
    } catch (const std::exception&) {
    }
    if (key == kNullKey) {
      buffer->SetNull(keyColumn);
    } else {
      // Written straight into the buffer, past EndFieldWrite, so modified stays false and an
      // insert holding just the master's key is still cancelled by CompletePending.
      buffer->SetInt(keyColumn, static_cast<int32_t>(key));
    }
  }
  state = TableState::Insert;
  status = CursorStatus::Between;
  Notify(LinkEvent::StateChanged);
}

void TRecordTable::Impl::StartEdit() {
  CheckActive();
  CompletePending();
  if (!HasCurrent()) {
    StartInsert();
    return;
  }
  editRecord = order[pos - 1];
  // A copy: the stored version stays as it is, which lets Cancel just clear the buffer and
  // PostEdit compare against it.
  buffer->Load(stored.records[editRecord - 1].values);
  modified = false;
  state = TableState::Edit;
  Notify(LinkEvent::StateChanged);
}

// PostInsert skips the auto-increment column, which it fills right after; PostEdit passes -1 and
// skips nothing. An empty text counts as missing in a String column, but not in a memo or blob.
void TRecordTable::Impl::CheckRequired(int skipColumn) const {
  for (size_t c = 0; c < stored.columns.size(); ++c) {
    if (!(stored.columns[c].attributes & kAttrRequired) || static_cast<int>(c) == skipColumn) {
      continue;
    }
    if (buffer->IsNull(c) ||
        (stored.columns[c].type == ColumnType::String && buffer->Bytes(c).empty())) {
      throw ETableEngineError(text::Message(text::Form("Field value required.")),
                              kErrFieldRequired);
    }
  }
}

bool TRecordTable::Impl::ColumnDiffers(const Record& old, size_t col) const {
  bool nb = buffer->IsNull(col);
  if (nb != old.IsNull(layout, col)) return true;
  if (nb) return false;
  switch (layout.TypeOf(col)) {
    case ColumnType::Int16:
    case ColumnType::Int32:
      return buffer->Int(col) != old.Int(layout, col);
    case ColumnType::Float64:
      // By bits, so a NaN equals itself and an untouched one does not look like an edit, while 0.0
      // and -0.0 differ.
      return std::bit_cast<uint64_t>(buffer->Float(col)) !=
             std::bit_cast<uint64_t>(old.Float(layout, col));
    case ColumnType::Boolean:
      return buffer->Bool(col) != old.Bool(layout, col);
    default:
      return buffer->Bytes(col) != old.Bytes(layout, col);
  }
}

void TRecordTable::Impl::Post() {
  if (state == TableState::Insert) {
    PostInsert();
  } else if (state == TableState::Edit) {
    PostEdit();
  }
}

// The counter moves on after the record is in place, so a post that fails the required check uses
// up no number. The cursor and the listeners follow last, when records, log and order agree.
void TRecordTable::Impl::PostInsert() {
  CheckRequired(autoIncColumn);
  if (autoIncColumn >= 0) buffer->SetInt(autoIncColumn, *stored.autoIncValue);
  stored.records.push_back({kStateInserted, buffer->Build()});
  auto record = static_cast<int32_t>(stored.records.size());
  stored.changeLog.push_back({record, 0, kChangeInsert});
  ++logVersion;
  if (autoIncColumn >= 0) {
    // Added as unsigned, so that 2147483647 wraps to the lowest int32 instead of overflowing.
    stored.autoIncValue = static_cast<int32_t>(static_cast<uint32_t>(*stored.autoIncValue) + 1u);
  }
  int p = InsertIntoOrder(record);
  // Places count from 0, unlike positions, and -1 means none: an insert took nothing out and put
  // its version in at p - 1.
  NotePlaces({-1, p - 1});
  modified = false;
  state = TableState::Browse;
  LandOnRecord(record, p);
  Notify(LinkEvent::StateChanged);
  Notify(LinkEvent::DataChanged);
  CatchUpWithMaster();
}

void TRecordTable::Impl::PostEdit() {
  // A reference into stored.records: adding the new version may move the vector's memory, so it
  // must not be used after that.
  const Record& old = stored.records[editRecord - 1].values;
  bool differs = false;
  for (size_t c = 0; c < stored.columns.size(); ++c) {
    if (!ColumnDiffers(old, c)) continue;
    differs = true;
    if (stored.columns[c].attributes & kAttrReadOnly) {
      throw ETableEngineError(text::Message(text::Form("Trying to modify read-only field.")),
                              kErrFieldReadOnly);
    }
  }
  // Nothing changed, so no version and no log entry are made, even if fields were written with
  // their old values.
  if (!differs) {
    buffer->Clear();
    modified = false;
    state = TableState::Browse;
    Notify(LinkEvent::StateChanged);
    return;
  }
  CheckRequired(-1);
  int32_t previous = editRecord;
  uint8_t inserted = stored.records[previous - 1].state & kStateInserted;
  stored.records.push_back({static_cast<uint8_t>(kStateModified | inserted), buffer->Build()});
  auto record = static_cast<int32_t>(stored.records.size());
  stored.records[previous - 1].state |= kStateSuperseded;
  stored.changeLog.push_back({record, previous, kChangeModify});
  ++logVersion;
  successors[previous] = record;
  int p = FindPosition(previous, pos);
  if (p != 0 && KeyOf(record) == KeyOf(previous)) {
    // Same key, same place: the stamp stays, so bookmarks keep working by position and lead to the
    // new version.
    order.Set(p - 1, record);
    NotePlaces({p - 1, p - 1});
  } else {
    const int removed = p - 1;
    if (p != 0) RemoveFromOrder(p);
    p = InsertIntoOrder(record);
    NotePlaces({removed, p - 1});
  }
  modified = false;
  state = TableState::Browse;
  LandOnRecord(record, p);
  Notify(LinkEvent::StateChanged);
  Notify(LinkEvent::DataChanged);
  CatchUpWithMaster();
}

void TRecordTable::Impl::Cancel() {
  if (state != TableState::Edit && state != TableState::Insert) return;
  bool wasInsert = state == TableState::Insert;
  buffer->Clear();
  modified = false;
  state = TableState::Browse;
  if (wasInsert) {
    if (savedStatus == CursorStatus::OnRecord) {
      Land(CursorStatus::OnRecord, savedPos);
    } else {
      ToFirst();
    }
  }
  Notify(LinkEvent::StateChanged);
  Notify(LinkEvent::DataChanged);
  CatchUpWithMaster();
}

// An insert is just cancelled. An edit is thrown away rather than posted, which is why the
// dependent tables alone are completed here; then the stored version is marked. It stays in
// records with its values, so that the delete can be taken back.
void TRecordTable::Impl::Delete() {
  CheckActive();
  NotifyMastersToComplete();
  if (state == TableState::Insert) {
    Cancel();
    return;
  }
  if (!HasCurrent()) {
    Fail(text::Message(text::Form("Cannot perform this operation on an empty dataset")));
  }
  bool wasEdit = state == TableState::Edit;
  if (wasEdit) {
    buffer->Clear();
    modified = false;
    state = TableState::Browse;
  }
  int32_t record = order[pos - 1];
  int p = pos;
  stored.records[record - 1].state |= kStateDeleted;
  stored.changeLog.push_back({record, 0, kChangeDelete});
  ++logVersion;
  RemoveFromOrder(p);
  NotePlaces({p - 1, -1});
  // The next record has moved up into p, so the cursor lands there, or on the new last one.
  Land(CursorStatus::Deleted, p);
  if (wasEdit) Notify(LinkEvent::StateChanged);
  Notify(LinkEvent::DataChanged);
}

void TRecordTable::Impl::BeginFieldWrite(const Field& field) {
  CheckActive();
  if (state != TableState::Edit && state != TableState::Insert) {
    Fail("Dataset not in edit or insert mode");
  }
  if (field.readOnly_) {
    throw ETableError(text::Message(text::Form("Field '%1' cannot be modified"), {field.name_}));
  }
}

void TRecordTable::Impl::EndFieldWrite(const Field& field) {
  modified = true;
  // Has to be set before the notice, because dependent tables read it in WroteMasterKey to tell
  // whether their key moved.
  lastWritten = &field;
  Notify(LinkEvent::RecordChanged);
}

// ---- Impl: links -------------------------------------------------------------------------

void TRecordTable::Impl::Notify(LinkEvent event) {
  if (disableCount > 0) {
    // While suspended, events are merged into one kept for Resume: these three raise it to
    // LayoutChanged, and the others are covered by the DataChanged that Suspend put there.
    if (event == LinkEvent::StateChanged || event == LinkEvent::LayoutChanged ||
        event == LinkEvent::ActiveChanged) {
      pendingEvent = LinkEvent::LayoutChanged;
    }
    return;
  }
  NotifyNow(event);
}

void TRecordTable::Impl::NotifyNow(LinkEvent event) {
  std::vector<TDataSource*> copy = sources;
  for (TDataSource* s : copy) {
    if (std::find(sources.begin(), sources.end(), s) != sources.end()) s->Notify(event);
  }
}

void TRecordTable::Impl::Suspend() {
  if (disableCount++ == 0) {
    disabledState = state;
    pendingEvent = LinkEvent::DataChanged;
  }
}

void TRecordTable::Impl::Resume() {
  if (disableCount == 0) return;
  if (--disableCount > 0) return;
  bool wasOpen = disabledState != TableState::Closed;
  bool isOpen = state != TableState::Closed;
  // Compares the state at both ends of the suspension: opened or closed gives ActiveChanged alone;
  // otherwise a changed state is told first and then the merged event, if the table is open.
  if (wasOpen != isOpen) {
    NotifyNow(LinkEvent::ActiveChanged);
  } else if (state != disabledState) {
    NotifyNow(LinkEvent::StateChanged);
  }
  if (wasOpen && isOpen) NotifyNow(pendingEvent);
}

// ---- Impl: master link -------------------------------------------------------------------

bool TRecordTable::Impl::MasterActive() const {
  return keyColumn >= 0 && masterSource && masterSource->Table() && masterSource->Table()->Active();
}

// A null master key becomes kNullKey, which KeyOf also gives for a null key here, so the range
// then holds the records without a key. Throws when the master has no such field.
int64_t TRecordTable::Impl::MasterCurrentKey() const {
  Field& f = masterSource->Table()->FieldNamed(masterKeyFields);
  if (f.IsNullValue()) return kNullKey;
  return f.IntegerValue();
}

void TRecordTable::Impl::MasterEvent(LinkEvent event) {
  if (state == TableState::Closed) return;
  // Of the master's field writes only one of its key can change the range.
  if (event == LinkEvent::RecordChanged && !WroteMasterKey()) return;
  // Notifications must not throw into the categories table's operation: when the pending
  // edit cannot be completed it stays pending, the next operation here reports why, and the
  // range catches up once that edit is posted or cancelled.
  try {
    if (event == LinkEvent::ActiveChanged) {
      ApplyMasterState();
      return;
    }
    if (!MasterActive()) return;
    CompletePending();
    int64_t key = MasterCurrentKey();
    if (hasRange && key == rangeKey) return;
    SetRange(key);
  } catch (const std::exception&) {
    masterBehind = true;
  }
}

bool TRecordTable::Impl::WroteMasterKey() const {
  if (!masterSource || !masterSource->Table()) return false;
  const Impl& master = *masterSource->Table()->impl_;
  return master.lastWritten != nullptr &&
         EqualsIgnoringCase(master.lastWritten->name_, masterKeyFields);
}

void TRecordTable::Impl::CatchUpWithMaster() {
  if (!masterBehind) return;
  masterBehind = false;
  if (!MasterActive()) {
    DropRange();
    return;
  }
  int64_t key = MasterCurrentKey();
  if (!hasRange || key != rangeKey) SetRange(key);
}

void TRecordTable::Impl::ApplyMasterState() {
  CompletePending();
  if (MasterActive()) {
    SetRange(MasterCurrentKey());
  } else {
    DropRange();
  }
}

// Raising selectionEpoch tells holders of a selection that the rows in view are now others. The
// cursor starts at the first row of the new range.
void TRecordTable::Impl::SetRange(int64_t key) {
  ++selectionEpoch;
  hasRange = true;
  rangeKey = key;
  ToFirst();
  Notify(LinkEvent::DataChanged);
}

void TRecordTable::Impl::DropRange() {
  if (!hasRange) return;
  ++selectionEpoch;
  hasRange = false;
  if (status == CursorStatus::OnRecord) {
    // pos counts in the whole order, not in the range, so the cursor keeps its record when the
    // view widens.
    Land(CursorStatus::OnRecord, pos);
  } else {
    ToFirst();
  }
  Notify(LinkEvent::DataChanged);
}

void TRecordTable::Impl::SetMasterSource(TDataSource* source) {
  if (masterSource == source) return;
  if (masterSource) masterSource->Detach(masterLink.get());
  masterSource = source;
  if (masterSource) masterSource->Attach(masterLink.get());
  if (state != TableState::Closed) ApplyMasterState();
}

// ---- TRecordTable ------------------------------------------------------------------------

TRecordTable::TRecordTable(std::string name)
    : name_(std::move(name)), impl_(std::make_unique<Impl>(*this)) {}

TRecordTable::~TRecordTable() = default;

ETableError TRecordTable::Error(std::string_view message) const {
  return ETableError(name_ + ": " + std::string(message));
}

ETableError TRecordTable::Error(text::Message message) const {
  return ETableError(text::Message(text::Form("%1: %2"), {name_, std::move(message)}));
}

// The kind is found by comparing KindName with the table of names, and an auto-increment field
// becomes read-only. Columns are bound in OpenOn, so a field added to an open table waits for the
// next opening.
void TRecordTable::AddField(std::unique_ptr<Field> field) {
  static constexpr std::pair<std::string_view, FieldKind> kKinds[] = {
      {"AutoInc", kKindAutoInc}, {"Integer", kKindInteger}, {"SmallInt", kKindSmallint},
      {"Float", kKindFloat},     {"Boolean", kKindBoolean}, {"String", kKindString},
      {"Memo", kKindMemo},       {"Blob", kKindBlob},
  };
  for (const auto& [name, kind] : kKinds) {
    if (name == field->KindName()) field->kind_ = kind;
  }
  field->table_ = this;
  if (field->kind_ == kKindAutoInc) field->readOnly_ = true;
  impl_->fields.push_back(std::move(field));
}

Field& TRecordTable::FieldNamed(std::string_view name) const {
  for (const auto& f : impl_->fields) {
    if (EqualsIgnoringCase(f->name_, name)) return *f;
  }
  throw Error(NotFound(std::string(name)));
}

Field& TRecordTable::FieldAt(size_t index) const {
  if (index >= impl_->fields.size()) {
    throw Error("Field index out of range: " + std::to_string(index));
  }
  return *impl_->fields[index];
}

size_t TRecordTable::FieldTotal() const { return impl_->fields.size(); }

// Takes effect at the next opening, when Bind looks the name up; the master's key name is read
// anew each time the key is.
void TRecordTable::SetOrderFieldNames(std::string names) {
  impl_->orderFieldNames = std::move(names);
}
void TRecordTable::SetMasterKeyFields(std::string names) {
  impl_->masterKeyFields = std::move(names);
}
void TRecordTable::SetMasterLinkSource(TDataSource* source) { impl_->SetMasterSource(source); }

TableState TRecordTable::State() const { return impl_->state; }

void TRecordTable::OpenOn(StoredTable stored) { impl_->OpenOn(std::move(stored)); }

void TRecordTable::CheckBinding(const StoredTable& stored) const {
  int key = -1;
  impl_->Bind(stored, key);
}
void TRecordTable::Close() { impl_->Close(true); }
bool TRecordTable::CanReopen() const { return impl_->hasContents; }

void TRecordTable::Reopen() {
  if (!impl_->hasContents) throw Error(text::Message(kMissingData));
  // Moved out first, because OpenOn begins by discarding what the table holds.
  StoredTable kept = std::move(impl_->stored);
  impl_->OpenOn(std::move(kept));
}

void TRecordTable::CloseAndDiscard() { impl_->Close(false); }
const StoredTable& TRecordTable::Stored() const { return impl_->stored; }
std::vector<int> TRecordTable::DefaultOrder() const { return impl_->LiveInDefaultOrder(); }

// Same as AppendRecord: where the record goes is settled by its key at posting, not by the cursor.
void TRecordTable::InsertRecord() { impl_->StartInsert(); }
void TRecordTable::AppendRecord() { impl_->StartInsert(); }
void TRecordTable::EditRecord() { impl_->StartEdit(); }

void TRecordTable::PostRecord() {
  impl_->CheckActive();
  impl_->NotifyMastersToComplete();
  impl_->Post();
}

void TRecordTable::CancelRecord() { impl_->Cancel(); }
void TRecordTable::DeleteRecord() { impl_->Delete(); }

void TRecordTable::CompletePendingEdit() {
  if (impl_->state == TableState::Closed) return;
  impl_->CompletePending();
}

void TRecordTable::MoveFirst() {
  impl_->CheckActive();
  impl_->CompletePending();
  impl_->ToFirst();
  impl_->Notify(LinkEvent::Scrolled);
}

void TRecordTable::MoveNext() { MoveRows(1); }

// Returns how far the cursor really went: from 8 in a view of 1 to 10, a count of 5 stops at 10,
// sets atEnd and returns 2. Landing exactly on the last row leaves atEnd false; it takes a step
// beyond.
int TRecordTable::MoveRows(int count) {
  Impl& m = *impl_;
  m.CheckActive();
  m.CompletePending();
  m.ComputeRange();
  if (m.ViewEmpty()) {
    m.atEnd = m.atStart = true;
    return 0;
  }
  if (count == 0) return 0;
  m.atEnd = m.atStart = false;
  int64_t target = int64_t{m.pos} + count;
  if (target > m.last) {
    target = m.last;
    m.atEnd = true;
  } else if (target < m.first) {
    target = m.first;
    m.atStart = true;
  }
  int moved = static_cast<int>(target - m.pos);
  m.pos = static_cast<int>(target);
  m.status = CursorStatus::OnRecord;
  if (moved != 0) m.Notify(LinkEvent::Scrolled);
  return moved;
}

bool TRecordTable::AtEnd() const { return impl_->atEnd; }
bool TRecordTable::AtStart() const { return impl_->atStart; }

// Counts from 1 inside the view; 0 stands for no current record and -1 for an insert not yet
// posted.
int TRecordTable::RowNumber() const {
  const Impl& m = *impl_;
  if (m.state == TableState::Insert) return -1;
  if (!m.HasCurrent()) return 0;
  return m.pos - m.first + 1;
}

Bookmark TRecordTable::CurrentBookmark() const {
  const Impl& m = *impl_;
  if (!m.HasCurrent() || m.state == TableState::Insert) return {};
  return m.BookmarkOf(m.pos);
}

Bookmark TRecordTable::BookmarkAt(int index) const {
  if (index < 0 || index >= ViewCount()) {
    throw Error("Row index out of range: " + std::to_string(index));
  }
  return impl_->BookmarkOf(impl_->first + index);
}

void TRecordTable::SeekBookmark(const Bookmark& bookmark) {
  if (bookmark.empty()) return;
  Impl& m = *impl_;
  m.CheckActive();
  m.CompletePending();
  m.ComputeRange();
  int64_t p = 0;
  int32_t values[5] = {};
  bool wellFormed = bookmark.size() == sizeof values;
  if (wellFormed) {
    std::memcpy(values, bookmark.data(), sizeof values);
    // Same identity and stamp: nothing was put in or taken out since, so the position still holds.
    // An edit that kept its place may have put a newer version there.
    if (static_cast<uint32_t>(values[4]) == m.identity &&
        static_cast<uint32_t>(values[3]) == m.stamp) {
      p = static_cast<uint32_t>(values[0]);
    } else if (static_cast<uint32_t>(values[4]) == m.identity) {
      // The record is followed through its later versions.
      const int32_t record = m.LiveVersionOf(values[2]);
      p = record == 0 ? 0 : m.FindPosition(record, values[0]);
    }
  }
  // A bookmark of another order leaves p at 0, below the smallest first, and so ends here, as does
  // a record outside the range.
  if (!wellFormed || p < m.first || p > m.last ||
      values[1] != static_cast<int32_t>(CursorStatus::OnRecord)) {
    throw Error("Record not found");
  }
  m.pos = static_cast<int>(p);
  m.status = CursorStatus::OnRecord;
  m.atEnd = m.atStart = false;
  m.Notify(LinkEvent::Scrolled);
}

int TRecordTable::OrderBookmarks(const Bookmark& a, const Bookmark& b) {
  // Empty bookmarks come last. The rest compare by position, their first four bytes, which means
  // something for bookmarks taken with the same order and stamp.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  uint32_t x = 0, y = 0;
  std::memcpy(&x, a.data(), std::min(a.size(), sizeof x));
  std::memcpy(&y, b.data(), std::min(b.size(), sizeof y));
  return x < y ? -1 : (x > y ? 1 : 0);
}

TRecordTable::ViewVersion TRecordTable::CurrentViewVersion() const {
  if (!Active()) return {};
  const BookmarkBasis basis = CurrentBookmarkBasis();
  return {basis.identity, basis.epoch, basis.stamp, ViewCount()};
}

TRecordTable::BookmarkBasis TRecordTable::CurrentBookmarkBasis() const {
  const Impl& m = *impl_;
  return {m.identity, m.selectionEpoch, m.stamp};
}

// Brings bookmarks up to the present order and sorts them by position. Those of another order, of
// deleted records and of records outside the range are left out.
void TRecordTable::RefreshBookmarks(std::vector<Bookmark>& bookmarks) const {
  Impl& m = *impl_;
  m.ComputeRange();
  std::vector<int> positions;
  positions.reserve(bookmarks.size());
  std::unordered_map<int32_t, bool> unplaced;  // live versions whose position moved
  for (const Bookmark& b : bookmarks) {
    int32_t values[5] = {};
    if (b.size() != sizeof values) continue;
    std::memcpy(values, b.data(), sizeof values);
    if (static_cast<uint32_t>(values[4]) != m.identity) continue;
    const int32_t record = m.LiveVersionOf(values[2]);
    if (record == 0) continue;
    if (m.hasRange && m.keyColumn >= 0 && m.KeyOf(record) != m.rangeKey) continue;
    const int hint = values[0];
    if (hint >= m.first && hint <= m.last && m.order[hint - 1] == record) {
      positions.push_back(hint);
    } else {
      unplaced.emplace(record, true);
    }
  }
  // One pass over the view finds every record that moved, however many did.
  for (int p = m.first; p <= m.last && !unplaced.empty(); ++p) {
    if (unplaced.erase(m.order[p - 1]) > 0) positions.push_back(p);
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  bookmarks.clear();
  for (int p : positions) bookmarks.push_back(m.BookmarkOf(p));
}

int TRecordTable::ViewCount() const {
  const Impl& m = *impl_;
  if (m.state == TableState::Closed) return 0;
  return m.last - m.first + 1;
}

RowRef TRecordTable::RowAt(int index) const {
  const Impl& m = *impl_;
  if (index < 0 || index >= ViewCount()) {
    throw Error("Row index out of range: " + std::to_string(index));
  }
  int32_t record = m.order[m.first - 1 + index];
  // The index is handed out counted from 1. The pointer leads into stored.records and is good
  // until versions are added or removed.
  return {index + 1, record, &m.stored.records[record - 1].values};
}

int TRecordTable::OrderCount() const {
  const Impl& m = *impl_;
  return m.state == TableState::Closed ? 0 : static_cast<int>(m.order.size());
}

RowRef TRecordTable::OrderRowAt(int position) const {
  const Impl& m = *impl_;
  if (position < 0 || position >= OrderCount()) {
    throw Error("Row index out of range: " + std::to_string(position));
  }
  const int32_t record = m.order[position];
  return {position + 1, record, &m.stored.records[record - 1].values};
}

int TRecordTable::ViewStart() const { return Active() ? impl_->first - 1 : 0; }

uint32_t TRecordTable::OrderIdentity() const { return impl_->identity; }

// Counts what is left when the log is netted by record: an insert with its edits is one change, an
// insert deleted again is none, an edited record then deleted is one, and an edited record put
// back to its old values is none. The result is kept per logVersion.
int TRecordTable::PendingChangeCount() const {
  const Impl& m = *impl_;
  if (m.state == TableState::Closed) return 0;
  // The window asks after every event; the log only changes with the table.
  if (m.pendingCount && m.pendingCount->first == m.logVersion) return m.pendingCount->second;
  const auto& log = m.stored.changeLog;
  const auto& records = m.stored.records;
  const int n = static_cast<int>(log.size());
  // Entries of each kind chained by the number they follow: modify entries by the version
  // they replaced, delete entries by the record they deleted; each chain in log order.
  std::vector<int> nextSame(n, -1);
  std::unordered_map<int32_t, int> modifyHead, deleteHead;
  modifyHead.reserve(n);
  deleteHead.reserve(n);
  // Runs from the end, so an entry becomes the head in front of the later ones and the chain comes
  // out in log order.
  for (int i = n - 1; i >= 0; --i) {
    if (log[i].kind == kChangeModify) {
      auto [it, fresh] = modifyHead.try_emplace(log[i].previous, i);
      if (!fresh) nextSame[i] = std::exchange(it->second, i);
    } else if (log[i].kind == kChangeDelete) {
      auto [it, fresh] = deleteHead.try_emplace(log[i].record, i);
      if (!fresh) nextSame[i] = std::exchange(it->second, i);
    }
  }
  std::vector<char> consumed(n, 0);
  auto nextAfter = [&](const std::unordered_map<int32_t, int>& heads, int32_t key, int after) {
    auto it = heads.find(key);
    for (int j = it == heads.end() ? -1 : it->second; j >= 0; j = nextSame[j]) {
      if (j > after && !consumed[j]) return j;
    }
    return -1;
  };
  auto version = [&](int32_t number) -> const Record* {
    if (number < 1 || static_cast<size_t>(number) > records.size()) return nullptr;
    return &records[number - 1].values;
  };
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (consumed[i]) continue;
    consumed[i] = 1;
    const ChangeLogEntry& e = log[i];
    if (e.kind == kChangeDelete) {
      ++count;
      continue;
    }
    if (e.kind != kChangeInsert && e.kind != kChangeModify) continue;
    // The chain takes whichever comes first in the log: the next modify of its version
    // or a delete of it.
    int32_t current = e.record;
    int at = i;
    int del;
    for (;;) {
      int mod = nextAfter(modifyHead, current, at);
      del = nextAfter(deleteHead, current, at);
      // With a log of insert 5, modify 5 to 6, delete 6, the modify is taken first and current
      // becomes 6; then the delete ends the chain, and insert and delete cancel out.
      if (mod < 0 || (del >= 0 && del < mod)) break;
      consumed[mod] = 1;
      current = log[mod].record;
      at = mod;
    }
    if (del >= 0) {
      consumed[del] = 1;
      if (e.kind == kChangeModify) ++count;
      continue;
    }
    if (e.kind == kChangeInsert) {
      ++count;
      continue;
    }
    const Record* a = version(e.previous);
    const Record* b = version(current);
    if (!a || !b || !SameValues(m.layout, *a, *b)) ++count;
  }
  m.pendingCount.emplace(m.logVersion, count);
  return count;
}

// Makes the present state the new starting point: versions replaced or deleted are discarded, live
// ones lose their marks and the log empties. The order stays, since live versions keep their
// numbers.
void TRecordTable::MergeChanges() {
  Impl& m = *impl_;
  m.CheckActive();
  m.CompletePending();
  auto& records = m.stored.records;
  for (const ChangeLogEntry& e : m.stored.changeLog) {
    for (int32_t number : {e.record, e.previous}) {
      if (number < 1 || static_cast<size_t>(number) > records.size()) continue;
      StoredRecord& v = records[number - 1];
      if (v.state & (kStateSuperseded | kStateDeleted)) {
        v.state = kStateDiscarded;
        v.values = Record();
      } else if (!(v.state & kStateDiscarded)) {
        // A version met a second time through another entry is already discarded and must not come
        // back as unchanged.
        v.state = kStateUnchanged;
      }
    }
  }
  m.stored.changeLog.clear();
  m.places.clear();
  m.logStart = ++m.changeSerial;
  ++m.logVersion;
  // Numbers of discarded versions at the end are free again.
  m.FreeVersionNumbers();
  while (!records.empty() && records.back().state == kStateDiscarded) records.pop_back();
  const auto freed = static_cast<int32_t>(records.size());
  // Freed numbers go to new records. If 3 was replaced by 9 and 9 is gone, a leftover link would
  // make LiveVersionOf take the next record 9 for a version of 3.
  std::erase_if(m.successors, [&](const auto& s) { return s.first > freed || s.second > freed; });
  m.Notify(LinkEvent::DataChanged);
}

int TRecordTable::ChangeLogLength() const {
  return static_cast<int>(impl_->stored.changeLog.size());
}

ChangePlaces TRecordTable::ChangePlacesAt(int change) const {
  const Impl& m = *impl_;
  if (change < 0 || static_cast<size_t>(change) >= m.places.size()) return {};
  return m.places[static_cast<size_t>(change)];
}

uint64_t TRecordTable::ChangeLogStart() const { return impl_->logStart; }

void TRecordTable::Impl::ReplaceInOrder(int32_t from, int32_t fromAt, int32_t to, int32_t toAt,
                                        int& at) {
  const auto size = static_cast<int32_t>(order.size());
  // A noted place counts if the order still holds from there; otherwise the place is searched for
  // below.
  const bool fromKnown = from == 0 || (fromAt >= 0 && fromAt < size && order[fromAt] == from);
  // toAt counts after from is taken out: with 5 records a replacement may go in at 0 to 4, a plain
  // insert at 0 to 5.
  const bool toKnown = to == 0 || (toAt >= 0 && toAt <= size - (from != 0 ? 1 : 0));
  if (fromKnown && toKnown) {
    if (from != 0 && to != 0 && fromAt == toAt) {
      order.Set(toAt, to);
      ++stamp;
    } else {
      // Taken out first, because toAt was noted for the order without it.
      if (from != 0) RemoveFromOrder(fromAt + 1);
      if (to != 0) {
        order.Insert(toAt, to);
        ++stamp;
      }
    }
    at = (to != 0 ? toAt : fromAt) + 1;
    return;
  }
  // Not known: where a posted change would put it.
  at = from != 0 ? FindPosition(from, pos) : 0;
  if (from != 0 && to != 0 && at != 0 && KeyOf(from) == KeyOf(to)) {
    order.Set(at - 1, to);
    ++stamp;
    return;
  }
  if (at != 0) RemoveFromOrder(at);
  // With no version to put in, at keeps the place where from stood, and the cursor lands there.
  if (to != 0) at = InsertIntoOrder(to);
}

// Reverses the last log entry, in Browse state alone, and returns what ReapplyChange needs to do
// it again. The log entry is copied first and removed last, after the order and the records are
// back.
TakenChange TRecordTable::TakeBackLastChange() {
  Impl& m = *impl_;
  m.CheckActive();
  auto& records = m.stored.records;
  auto& log = m.stored.changeLog;
  if (m.state != TableState::Browse) {
    m.Fail(text::Message(text::Form("Cannot undo while a record is being edited")));
  }
  if (log.empty()) m.Fail("Nothing to undo");
  TakenChange taken{log.back(), {}, {}};
  const ChangeLogEntry& e = taken.entry;
  // Inserts and modifies add the newest version: only the last one can be taken back.
  if (e.kind != kChangeDelete && static_cast<size_t>(e.record) != records.size()) {
    m.Fail("Cannot undo a change that later versions follow");
  }
  if (m.places.size() == log.size()) taken.places = m.places.back();
  // Backwards: out of the place the change put a version in, into the one it took it from.
  const int32_t added = taken.places.added;
  const int32_t removed = taken.places.removed;
  int32_t land = e.record;
  int at = 0;
  switch (e.kind) {
    case kChangeInsert:
      // The order is put right before the version leaves records, because the search for its place
      // may read its key there.
      m.ReplaceInOrder(e.record, added, 0, -1, at);
      taken.version = std::move(records.back());
      records.pop_back();
      if (m.autoIncColumn >= 0) {
        m.stored.autoIncValue =
            static_cast<int32_t>(static_cast<uint32_t>(*m.stored.autoIncValue) - 1u);
      }
      land = 0;
      break;
    case kChangeModify:
      records[e.previous - 1].state &= ~kStateSuperseded;
      m.successors.erase(e.previous);
      m.ReplaceInOrder(e.record, added, e.previous, removed, at);
      taken.version = std::move(records.back());
      records.pop_back();
      land = e.previous;
      break;
    case kChangeDelete:
      // The version stayed in records, so clearing the mark and putting it back in the order is
      // enough; taken.version stays empty.
      records[e.record - 1].state &= ~kStateDeleted;
      m.ReplaceInOrder(0, -1, e.record, removed, at);
      break;
    default:
      m.Fail("Unknown change in the change log");
  }
  log.pop_back();
  if (m.places.size() > log.size()) m.places.pop_back();
  ++m.logVersion;
  // Version numbers taken back are given out again: a selection cannot follow them.
  ++m.selectionEpoch;
  if (land != 0) {
    m.LandOnRecord(land, at);
  } else {
    m.Land(CursorStatus::Deleted, at == 0 ? m.pos : at);
  }
  m.Notify(LinkEvent::DataChanged);
  return taken;
}

void TRecordTable::ReapplyChange(const TakenChange& change) {
  Impl& m = *impl_;
  m.CheckActive();
  if (m.state != TableState::Browse) {
    m.Fail(text::Message(text::Form("Cannot redo while a record is being edited")));
  }
  auto& records = m.stored.records;
  const ChangeLogEntry& e = change.entry;
  const bool adds = e.kind != kChangeDelete;
  // An insert or modify has to get back the number it had: with 9 versions stored, just a change
  // that adds number 10 fits. A delete has to name a version that exists.
  if ((adds && static_cast<size_t>(e.record) != records.size() + 1) ||
      (!adds && (e.record < 1 || static_cast<size_t>(e.record) > records.size()))) {
    m.Fail("Cannot redo a change out of its order");
  }
  const int32_t removed = change.places.removed;
  const int32_t added = change.places.added;
  int at = 0;
  switch (e.kind) {
    case kChangeInsert:
      records.push_back(change.version);
      if (m.autoIncColumn >= 0) {
        m.stored.autoIncValue =
            static_cast<int32_t>(static_cast<uint32_t>(*m.stored.autoIncValue) + 1u);
      }
      m.ReplaceInOrder(0, -1, e.record, added, at);
      break;
    case kChangeModify:
      // Added before the order changes, since placing it may read its key from records.
      records.push_back(change.version);
      records[e.previous - 1].state |= kStateSuperseded;
      m.successors[e.previous] = e.record;
      m.ReplaceInOrder(e.previous, removed, e.record, added, at);
      break;
    case kChangeDelete:
      records[e.record - 1].state |= kStateDeleted;
      m.ReplaceInOrder(e.record, removed, 0, -1, at);
      break;
    default:
      m.Fail("Unknown change in the change log");
  }
  m.stored.changeLog.push_back(e);
  ++m.logVersion;
  if (m.places.size() + 1 == m.stored.changeLog.size()) m.places.push_back(change.places);
  ++m.selectionEpoch;
  if (adds) {
    m.LandOnRecord(e.record, at);
  } else {
    m.Land(CursorStatus::Deleted, at == 0 ? m.pos : at);
  }
  m.Notify(LinkEvent::DataChanged);
}

// Looks for exactly this version: unlike SeekBookmark it does not follow later ones, so a
// superseded or deleted number gives false. A pending edit has been completed by then even if the
// cursor does not move.
bool TRecordTable::SeekRecord(int32_t record) {
  Impl& m = *impl_;
  m.CheckActive();
  m.CompletePending();
  m.ComputeRange();
  const int p = m.FindPosition(record, m.pos);
  if (p == 0 || p < m.first || p > m.last) return false;
  m.Land(CursorStatus::OnRecord, p);
  m.Notify(LinkEvent::Scrolled);
  return true;
}

void TRecordTable::SuspendLinks() { impl_->Suspend(); }
void TRecordTable::ResumeLinks() { impl_->Resume(); }
bool TRecordTable::LinksSuspended() const { return impl_->disableCount > 0; }

}  // namespace orvenna::recordset
